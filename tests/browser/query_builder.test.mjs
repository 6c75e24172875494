// The query builder in a real Chromium against the real server and the test PostgreSQL server:
// the administrator creates a subject, registers the shop database, opens the query builder,
// picks the source, browses its tables, runs SELECT * FROM orders (2,500 rows, of which the
// first 1,000 are shown), saves it as a dataset and follows the progress bar to 100 percent. The
// store then holds the whole table with its row count and its statistics row, and subjects.json
// the saved query and its raw dataset.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { startServer, launchBrowser, testServer, SOURCE_DIR, signIn, opened, addPostgresSource } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const probe = process.env.VEXORANT_STORE_PROBE || path.join(SOURCE_DIR, 'build', 'store_probe');

function storedSubjects(server) {
  return JSON.parse(readFileSync(path.join(server.baseDir, 'config', 'subjects.json'), 'utf8')).subjects;
}

// Rows of a query on the stopped server's store.
function storeRows(server, sql) {
  return JSON.parse(execFileSync(probe, [path.join(server.baseDir, 'DataSet', 'datastudio.duckdb'), sql], { encoding: 'utf8' }));
}

test('query builder: run a query, save it as a dataset and watch the build finish', async () => {
  const pg = testServer('PG');
  assert.ok(pg.shopDatabase, 'the PostgreSQL test server has no shop database (scripts/test-services start)');
  const server = await startServer(binary);
  const browser = await launchBrowser();
  // Deleting a query that a dataset uses is refused (400), as the walk checks.
  browser.expectConsoleError(/status of 400 \(Bad Request\) \S+\/query_builder\/delete_query\//);
  let stopped = false;
  try {
    const page = await browser.newPage({ viewport: { width: 1440, height: 1000 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('dialog', (dialog) => dialog.accept());
    await signIn(page, server.url, 'admin', server.initialAdminPassword());

    // A subject to save into.
    await page.goto(`${server.url}/manage_subjects`);
    await page.fill('#add-name', 'Satış');
    await Promise.all([page.waitForNavigation(), page.click('#ms-add-form button[type="submit"]')]);
    await page.waitForSelector('[data-vx-subject-row="1"]');

    // The shop database as a PostgreSQL source.
    await addPostgresSource(page, server.url, pg, 'Mağaza', pg.shopDatabase);

    // The query builder, reached from the administration menu.
    await page.goto(`${server.url}/admin_dashboard`);
    await page.click('.vx-menu a.dropdown-toggle:has(.bi-shield-lock)');
    await Promise.all([page.waitForNavigation(), page.click('a[href="/query_builder/"]')]);
    assert.match(await page.textContent('h1'), /Sorgu Oluşturucu/);
    await page.selectOption('#qb-connection', { label: 'Mağaza' });
    const orders = page.locator('[data-vx-table="orders"]');
    await orders.waitFor();
    await orders.locator('summary').click();
    const columns = await orders.locator('.vx-qb-column-name').allTextContents();
    assert.deepEqual(columns, ['order_id', 'customer_id', 'ordered_at', 'amount', 'status']);
    assert.equal(await orders.locator('.vx-qb-key').count(), 1);  // the primary key
    // The table's insert button writes the select-all statement into the empty editor.
    await orders.locator('.vx-qb-insert').click();
    assert.equal(await page.inputValue('#qb-sql'), 'SELECT * FROM orders');

    // A query the source refuses shows its error; the real one shows the first 1,000 rows.
    await page.fill('#qb-sql', 'SELECT no_such_column FROM orders');
    await page.click('#qb-run');
    await page.waitForSelector('#qb-result-error:not([hidden])');
    assert.match(await page.textContent('#qb-result-error'), /no_such_column/);
    await page.fill('#qb-sql', 'SELECT * FROM orders');
    await page.keyboard.press('Control+Enter');
    await page.waitForSelector('#qb-grid:not([hidden])');
    assert.equal(await page.locator('#qb-grid tbody tr').count(), 1000);
    assert.deepEqual(await page.locator('#qb-grid thead th').allTextContents(), ['#', 'order_id', 'customer_id', 'ordered_at', 'amount', 'status']);
    assert.match(await page.textContent('#qb-result-status'), /1\.000 satır · ilk 1\.000 satır gösteriliyor/);
    assert.equal(await page.isHidden('#qb-result-error'), true);
    // Numbers in Turkish marks, each column's alike (1.234,56; whole numbers without decimals).
    const numbers = await page.locator('#qb-grid tbody td.text-end').allTextContents();
    assert.ok(numbers.length > 0);
    for (const text of numbers) assert.match(text, /^-?\d{1,3}(\.\d{3})*(,\d\d)?$/, text);
    assert.ok(numbers.some((t) => t.includes('.')), 'thousands grouped');

    // Saved as a dataset: the dialog follows the task to 100%.
    await page.click('#qb-save');
    await opened(page, '#qb-save-modal');
    await page.selectOption('#qb-save-subject', '1');
    await page.fill('#qb-save-name', 'Siparişler');
    await page.click('[data-vx-save-submit]');
    await page.waitForSelector('[data-vx-save-progress]:not([hidden])');
    await page.waitForSelector('.vx-qb-progress.is-done, .vx-qb-progress.is-failed', { timeout: 60000 });
    assert.equal(await page.isHidden('[data-vx-progress-error]'), true, await page.textContent('[data-vx-progress-error]'));
    assert.equal(await page.getAttribute('#qb-progress', 'aria-valuenow'), '100');
    assert.equal(await page.textContent('[data-vx-progress-percent]'), '%100,0');
    assert.match(await page.textContent('[data-vx-progress-message]'), /Siparişler \(Ham Veri\): 2\.500 satır yazıldı\./);
    await page.click('[data-vx-save-done]');
    await page.waitForSelector('#qb-save-modal', { state: 'hidden' });

    // The saved query is listed under its subject and is the one the editor now updates.
    const saved = page.locator('#qb-saved [data-vx-query]');
    assert.equal(await saved.count(), 1);
    assert.match(await saved.textContent(), /Siparişler.*Mağaza · 1 veri seti, 2\.500 satır/s);
    assert.equal(await page.textContent('#qb-editing'), 'Kayıtlı sorgu: Siparişler');
    // Its dataset keeps it from being deleted.
    await saved.locator('.btn-outline-danger').click();
    await page.waitForSelector('#qb-message.alert-danger:not([hidden])');
    assert.match(await page.textContent('#qb-message'), /Siparişler \(Ham Veri\)/);
    assert.equal(await saved.count(), 1);
    assert.deepEqual(errors, []);

    const [subject] = storedSubjects(server);
    assert.equal(subject.queries.length, 1);
    const [query] = subject.queries;
    assert.deepEqual(Object.keys(query), ['id', 'name', 'sql', 'diagram_data', 'created_at', 'created_by']);
    assert.equal(query.sql, 'SELECT * FROM orders');
    assert.equal(subject.etl.length, 1);
    const [dataset] = subject.etl;
    assert.deepEqual(Object.keys(dataset), ['id', 'name', 'source_query_id', 'steps', 'duckdb_table', 'row_count', 'created_at',
      'created_by', 'last_refreshed', 'is_auto_generated']);
    assert.equal(dataset.name, 'Siparişler (Ham Veri)');
    assert.equal(dataset.source_query_id, query.id);
    assert.equal(dataset.row_count, 2500);
    assert.equal(dataset.duckdb_table, `etl_1_${dataset.id.slice(0, 8).replaceAll('-', '_')}`);

    // The store, read after the server has stopped: the whole table and its statistics row.
    await server.stop();
    stopped = true;
    const [counted] = storeRows(server, `SELECT COUNT(*) AS n, SUM(amount) AS total FROM ${dataset.duckdb_table}`);
    assert.equal(counted.n, '2500');
    const stats = storeRows(server, `SELECT etl_id, table_name, row_count FROM ai_etl_statistics`);
    assert.deepEqual(stats, [{ etl_id: dataset.id, table_name: dataset.duckdb_table, row_count: '2500' }]);
  } finally {
    await browser.close();
    if (!stopped) await server.stop();
  }
});
