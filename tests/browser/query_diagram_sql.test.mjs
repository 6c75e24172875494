// The SQL the query diagram writes, for the shapes the page walk does not draw: a table placed
// twice, column names two tables share, names the source must quote, a join read from the new
// table's side, two links between one pair, tables no link reaches, and stored drawings that do
// not hold together.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { diagramSql, readDiagram } from '../../resources/static/js/query_diagram.js';

const quote = (name) => (/^[A-Za-z_][A-Za-z0-9_]*$/.test(name) ? name : `"${name.replaceAll('"', '""')}"`);
const node = (id, table, columns, selected = []) => ({ id, table, x: 0, y: 0, columns, selected });
const link = (from, to, join = 'INNER') => ({ id: `${from}-${to}`, from: { node: from.split('.')[0], column: from.split('.')[1] },
  to: { node: to.split('.')[0], column: to.split('.')[1] }, join });

test('the diagram writes one SELECT per drawing', () => {
  const emp = ['id', 'boss_id', 'name'];
  const cases = [
    ['one table, nothing ticked', [node('a', 'orders', ['id'])], [], 'SELECT * FROM orders', []],
    ['one table, one column', [node('a', 'orders', ['id', 'total'], ['total'])], [], 'SELECT total FROM orders', []],
    ['names the source quotes', [node('a', 'Sipariş Kalemi', ['Birim "Fiyat"'], ['Birim "Fiyat"'])], [],
      'SELECT "Birim ""Fiyat""" FROM "Sipariş Kalemi"', []],
    ['a table placed twice, shared names renamed', [node('a', 'emp', emp, ['id', 'name']), node('b', 'emp', emp, ['name'])],
      [link('a.boss_id', 'b.id')],
      'SELECT\n  emp.id,\n  emp.name AS emp_name,\n  emp_2.name AS emp_2_name\nFROM emp\nINNER JOIN emp AS emp_2 ON emp.boss_id = emp_2.id', []],
    ['a left join drawn from the table added later turns into a right join',
      [node('a', 'orders', ['cid'], ['cid']), node('b', 'customers', ['id'], ['id'])], [link('b.id', 'a.cid', 'LEFT')],
      'SELECT\n  orders.cid,\n  customers.id\nFROM orders\nRIGHT JOIN customers ON customers.id = orders.cid', []],
    ['two links between one pair are both conditions',
      [node('a', 'x', ['k1', 'k2'], ['k1']), node('b', 'y', ['k1', 'k2'], ['k2'])], [link('a.k1', 'b.k1'), link('a.k2', 'b.k2', 'FULL')],
      'SELECT\n  x.k1,\n  y.k2\nFROM x\nINNER JOIN y ON x.k1 = y.k1 AND x.k2 = y.k2', []],
    ['nothing ticked over a join lists every column',
      [node('a', 'x', ['id', 'v']), node('b', 'y', ['id'])], [link('a.id', 'b.id')],
      'SELECT\n  x.id AS x_id,\n  x.v,\n  y.id AS y_id\nFROM x\nINNER JOIN y ON x.id = y.id', []],
    ['a table no link reaches stays out', [node('a', 'x', ['id'], ['id']), node('b', 'y', ['id']), node('c', 'z', ['id'], ['id'])],
      [link('a.id', 'b.id')], 'SELECT x.id\nFROM x\nINNER JOIN y ON x.id = y.id', ['z']],
    ['a chain joins each table once it is reached', [node('a', 'x', ['id']), node('c', 'z', ['yid'], ['yid']), node('b', 'y', ['id', 'xid'])],
      [link('c.yid', 'b.id'), link('b.xid', 'a.id')],
      'SELECT z.yid\nFROM x\nINNER JOIN y ON y.xid = x.id\nINNER JOIN z ON z.yid = y.id', []],
  ];
  for (const [name, nodes, links, sql, unjoined] of cases) {
    assert.deepEqual(diagramSql({ nodes, links }, quote), { sql, unjoined }, name);
  }
  assert.deepEqual(diagramSql({ nodes: [], links: [] }, quote), { sql: '', unjoined: [] });
});

test('a stored drawing is read as far as it holds together', () => {
  const read = readDiagram({
    nodes: [{ id: 'n1', table: 'a', x: -5, y: '30', columns: ['k', 7], selected: ['k', 'k'] }, { id: 'n1', table: 'b' },
      { table: 'no id' }, { id: 'n2', table: '' }, 'text', { id: 'n3', table: 'c' }],
    links: [{ from: { node: 'n1', column: 'k' }, to: { node: 'n3', column: 'k' }, join: 'left' },
      { from: { node: 'n1', column: 'k' }, to: { node: 'gone', column: 'k' } },
      { from: { node: 'n1', column: 'k' }, to: { node: 'n1', column: 'j' } },
      { from: { node: 'n3', column: '' }, to: { node: 'n1', column: 'k' } },
      { from: { node: 'n3', column: 'k' }, to: { node: 'n1', column: 'k' }, join: 'SIDEWAYS' }],
  });
  assert.deepEqual(read.nodes, [{ id: 'n1', table: 'a', x: 0, y: 30, columns: ['k', '7'], selected: ['k'] },
    { id: 'n3', table: 'c', x: 0, y: 0, columns: [], selected: [] }]);
  assert.deepEqual(read.links.map((l) => [l.from.node, l.to.node, l.join]), [['n1', 'n3', 'LEFT'], ['n3', 'n1', 'INNER']]);
  assert.deepEqual(readDiagram(undefined), { nodes: [], links: [] });
  assert.deepEqual(readDiagram({ nodes: 'x', links: {} }), { nodes: [], links: [] });
});
