// The query builder's diagram in a real Chromium against the real server and the test PostgreSQL
// shop database, in Turkish and then in English: the administrator places the orders and
// customers tables, ticks columns, joins the two by their columns (with the pointer and with the
// keyboard), moves a table with the arrow keys, and the diagram writes the SQL into the editor.
// The query runs, is saved as a dataset, and when it is opened again the diagram is drawn as it
// was. SQL changed by hand is left alone until the diagram is asked to write again; a change that
// drops a column of the query's dataset is shown before it is saved; a query typed by hand keeps
// an empty diagram.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { readFileSync } from 'node:fs';
import { startServer, launchBrowser, testServer, SOURCE_DIR, signIn, opened, addPostgresSource } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

const storedSubjects = (server) => JSON.parse(readFileSync(path.join(server.baseDir, 'config', 'subjects.json'), 'utf8')).subjects;

const node = (page, table) => page.locator('[data-vx-node]', { has: page.locator('.vx-qb-node-name', { hasText: new RegExp(`^${table}$`) }) });
const column = (page, table, name) => node(page, table).locator(`[data-vx-column="${name}"]`);

// Saves the editor's query as a dataset of the subject and waits for the build to end.
async function saveAsDataset(page, name) {
  await page.click('#qb-save');
  await opened(page, '#qb-save-modal');
  const update = page.locator('#qb-save-update');
  if (await update.isVisible()) await update.uncheck();
  await page.selectOption('#qb-save-subject', '1');
  await page.fill('#qb-save-name', name);
  await page.click('[data-vx-save-submit]');
  await page.waitForSelector('.vx-qb-progress.is-done, .vx-qb-progress.is-failed', { timeout: 60000 });
  assert.equal(await page.isHidden('[data-vx-progress-error]'), true, await page.textContent('[data-vx-progress-error]'));
  const message = await page.textContent('[data-vx-progress-message]');
  await page.click('[data-vx-save-done]');
  await page.waitForSelector('#qb-save-modal', { state: 'hidden' });
  return message;
}

const queryNamed = (server, name) => storedSubjects(server).flatMap((s) => s.queries || []).find((q) => q.name === name);

test('query diagram: draw a join, run it, save it as a dataset and find the diagram again, in both languages', async () => {
  const pg = testServer('PG');
  assert.ok(pg.shopDatabase, 'the PostgreSQL test server has no shop database (scripts/test-services start)');
  const server = await startServer(binary);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1440, height: 1100 } });
    page.on('dialog', (dialog) => dialog.accept());
    await signIn(page, server.url, 'admin', server.initialAdminPassword());

    await page.goto(`${server.url}/manage_subjects`);
    await page.fill('#add-name', 'Satış');
    await Promise.all([page.waitForNavigation(), page.click('#ms-add-form button[type="submit"]')]);
    await addPostgresSource(page, server.url, pg, 'Mağaza', pg.shopDatabase);

    const openBuilder = async () => {
      await page.goto(`${server.url}/query_builder/`);
      await page.selectOption('#qb-connection', { label: 'Mağaza' });
      await page.waitForSelector('[data-vx-table="orders"]');
      await page.waitForSelector('#qb-diagram-table:not([disabled])');
    };
    const sql = () => page.inputValue('#qb-sql');
    const live = () => page.textContent('[data-vx-diagram-live]');
    const placeOf = (table) => node(page, table).evaluate((n) => [n.style.left, n.style.top]);

    // ---- In Turkish: orders and customers, an inner join drawn with the pointer and the keyboard.
    await openBuilder();
    assert.equal((await page.textContent('#qb-diagram-title')).trim(), 'Sorgu diyagramı');
    await page.locator('[data-vx-table="orders"] .vx-qb-draw').click();
    await page.selectOption('#qb-diagram-table', 'customers');
    await page.click('#qb-diagram-add');
    assert.equal(await page.locator('[data-vx-node]').count(), 2);
    // One table alone: the diagram has written its select-all already, and says the other waits for a join.
    assert.equal(await sql(), 'SELECT * FROM orders');
    assert.match(await page.textContent('[data-vx-diagram-unjoined]'), /customers/);

    for (const name of ['order_id', 'amount']) await column(page, 'orders', name).locator('input').check();
    for (const name of ['name', 'city']) await column(page, 'customers', name).locator('input').check();
    await column(page, 'orders', 'customer_id').locator('.vx-qb-port').click();
    assert.match(await live(), /orders\.customer_id seçildi/);
    assert.equal(await column(page, 'orders', 'customer_id').locator('.vx-qb-port').getAttribute('aria-pressed'), 'true');
    await column(page, 'customers', 'id').locator('.vx-qb-port').focus();
    await page.keyboard.press('Enter');
    assert.equal(await live(), 'orders.customer_id ile customers.id birleştirildi.');
    assert.equal(await page.locator('svg[data-vx-diagram-links] path.vx-qb-link').count(), 1);
    const joined = [
      'SELECT',
      '  orders.order_id,',
      '  orders.amount,',
      '  customers.name,',
      '  customers.city',
      'FROM orders',
      'INNER JOIN customers ON orders.customer_id = customers.id',
    ].join('\n');
    assert.equal(await sql(), joined);
    assert.equal(await page.isHidden('[data-vx-diagram-unjoined]'), true);
    assert.equal((await page.textContent('[data-vx-diagram-joins] .vx-qb-join-text')).trim(), 'orders.customer_id = customers.id');

    // Moved with the arrow keys from its title.
    const [left, top] = await placeOf('customers');
    await node(page, 'customers').locator('.vx-qb-node-handle').focus();
    for (const key of ['ArrowDown', 'ArrowDown', 'ArrowRight']) await page.keyboard.press(key);
    const moved = [`${parseInt(left, 10) + 10}px`, `${parseInt(top, 10) + 20}px`];
    assert.deepEqual(await placeOf('customers'), moved);

    await page.click('#qb-run');
    await page.waitForSelector('#qb-grid:not([hidden])');
    assert.deepEqual(await page.locator('#qb-grid thead th').allTextContents(), ['#', 'order_id', 'amount', 'name', 'city']);
    assert.equal(await page.locator('#qb-grid tbody tr').count(), 1000);
    assert.match(await saveAsDataset(page, 'Sipariş müşterileri'), /Sipariş müşterileri \(Ham Veri\): 2\.500 satır yazıldı\./);

    let stored = queryNamed(server, 'Sipariş müşterileri');
    assert.equal(stored.sql, joined);
    const { diagram_data: drawn } = stored;
    assert.equal(typeof drawn.connectionId, 'string');
    assert.deepEqual(drawn.nodes.map((n) => [n.table, n.selected]), [['orders', ['order_id', 'amount']], ['customers', ['name', 'city']]]);
    assert.deepEqual(drawn.links.map((l) => [l.from.column, l.to.column, l.join]), [['customer_id', 'id', 'INNER']]);
    assert.equal(drawn.links[0].from.node, drawn.nodes[0].id);

    // Opened again after a fresh start of the page: the same drawing, the same SQL, nothing detached.
    await page.click('#qb-new');
    assert.equal(await page.locator('[data-vx-node]').count(), 0);
    await openBuilder();
    await page.locator(`#qb-saved [data-vx-query="${stored.id}"] .btn-outline-primary`).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-vx-node]').length === 2);
    assert.equal(await sql(), joined);
    assert.deepEqual(await placeOf('customers'), moved);
    assert.equal(await column(page, 'customers', 'city').locator('input').isChecked(), true);
    assert.equal(await column(page, 'orders', 'status').locator('input').isChecked(), false);
    assert.equal(await page.locator('[data-vx-diagram-joins] [data-vx-link]').count(), 1);
    assert.equal(await page.isHidden('#qb-diagram-detached'), true);

    // SQL changed by hand: the diagram leaves it and says so, until asked to write it again.
    await page.fill('#qb-sql', `${joined}\nWHERE customers.city = 'İzmir'`);
    await column(page, 'orders', 'status').locator('input').check();
    assert.match(await sql(), /WHERE customers\.city = 'İzmir'$/);
    await page.waitForSelector('#qb-diagram-detached:not([hidden])');
    await page.click('#qb-diagram-write');
    assert.match(await sql(), /orders\.amount,\n {2}orders\.status,\n {2}customers\.name/);
    assert.equal(await page.isHidden('#qb-diagram-detached'), true);

    // Saved over the query, a change that drops a column of its dataset is shown first, and the
    // query stays as it was until the administrator saves anyway.
    await column(page, 'customers', 'city').locator('input').uncheck();
    await page.click('#qb-save');
    await opened(page, '#qb-save-modal');
    assert.equal(await page.isChecked('#qb-save-update'), true);
    await page.click('[data-vx-save-submit]');
    await page.waitForSelector('[data-vx-save-invalid]:not([hidden])');
    assert.equal(await page.textContent('[data-vx-save-invalid]'),
      "Kolon uyuşmazlığı tespit edildi:\ndataset 'Sipariş müşterileri (Ham Veri)' için eksik kolonlar: city");
    assert.equal((await page.textContent('[data-vx-save-submit]')).trim(), 'Yine de kaydet');
    await page.click('[data-vx-save-cancel]');
    await page.waitForSelector('#qb-save-modal', { state: 'hidden' });
    assert.equal(queryNamed(server, 'Sipariş müşterileri').sql, joined);

    // A query typed by hand keeps an empty diagram.
    await page.click('#qb-new');
    await page.fill('#qb-sql', 'SELECT * FROM customers');
    await saveAsDataset(page, 'Müşteriler');
    assert.deepEqual(queryNamed(server, 'Müşteriler').diagram_data.nodes, []);
    assert.deepEqual(queryNamed(server, 'Müşteriler').diagram_data.links, []);

    // ---- In English: customers kept whole by a left join to their orders, every column listed.
    await page.goto(`${server.url}/set_language/en`);
    await openBuilder();
    assert.equal((await page.textContent('#qb-diagram-title')).trim(), 'Query diagram');
    await page.selectOption('#qb-diagram-table', 'customers');
    await page.click('#qb-diagram-add');
    await page.locator('[data-vx-table="orders"] .vx-qb-draw').click();
    await column(page, 'customers', 'id').locator('.vx-qb-port').focus();
    await page.keyboard.press('Space');
    assert.match(await live(), /^customers\.id chosen/);
    await column(page, 'orders', 'customer_id').locator('.vx-qb-port').click();
    assert.equal(await live(), 'Joined customers.id with orders.customer_id.');
    const kind = page.locator('[data-vx-diagram-joins] select');
    assert.deepEqual(await kind.locator('option').allTextContents(), ['Inner join', 'Left join', 'Right join', 'Full join']);
    await kind.selectOption('LEFT');
    const leftJoin = [
      'SELECT',
      ...['customers.id', 'customers.name', 'customers.city', 'orders.order_id', 'orders.customer_id', 'orders.ordered_at',
        'orders.amount', 'orders.status'].map((c, i, all) => `  ${c}${i < all.length - 1 ? ',' : ''}`),
      'FROM customers',
      'LEFT JOIN orders ON customers.id = orders.customer_id',
    ].join('\n');
    assert.equal(await sql(), leftJoin);
    await page.locator('#qb-sql').press('Control+Enter');
    await page.waitForSelector('#qb-grid:not([hidden])');
    assert.equal(await page.locator('#qb-grid thead th').count(), 9);
    assert.match(await saveAsDataset(page, 'Customer orders'), /Customer orders \(Raw data\): 2,500 rows written\./);

    stored = queryNamed(server, 'Customer orders');
    assert.equal(stored.sql, leftJoin);
    assert.deepEqual(stored.diagram_data.links.map((l) => l.join), ['LEFT']);
    await openBuilder();
    await page.locator(`#qb-saved [data-vx-query="${stored.id}"] .btn-outline-primary`).click();
    await page.waitForFunction(() => document.querySelectorAll('[data-vx-node]').length === 2);
    assert.equal(await sql(), leftJoin);
    assert.equal(await page.inputValue('[data-vx-diagram-joins] select'), 'LEFT');
    assert.equal(await page.locator('svg[data-vx-diagram-links] path.vx-qb-link.is-left').count(), 1);
    assert.equal(await page.isHidden('#qb-diagram-detached'), true);

    // Removing a table takes its join with it and gives the remaining table's SQL.
    await node(page, 'orders').locator('.vx-qb-node-remove').click();
    assert.equal(await page.locator('[data-vx-diagram-joins] [data-vx-link]').count(), 0);
    assert.equal(await sql(), 'SELECT * FROM customers');
  } finally {
    await browser.close();
    await server.stop();
  }
});
