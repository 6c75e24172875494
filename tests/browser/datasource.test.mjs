// An administrator registers data sources in a real Chromium against the real server: the test
// PostgreSQL server (tested from its edit form, so the stored password is used), a second
// PostgreSQL connection made the default, an uploaded CSV file with its column preview and one
// type changed, an uploaded SQLite file; then one connection is deleted. The registry file must
// hold exactly what the page shows, passwords encrypted. A restart on the same base directory
// removes the upload nobody uses and the temporary files, and keeps what the connections use.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { startServer, launchBrowser, testServer, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const salesCsv = path.join(SOURCE_DIR, 'tests', 'fixtures', 'sources', 'sales.csv');

// What the connection list shows: name, where it points, light and default mark.
async function shownCards(page) {
  return page.$$eval('#ds-connections .connection-item', (cards) => cards.map((card) => ({
    id: card.dataset.connectionId,
    name: card.querySelector('strong').childNodes[1].textContent.trim(),
    place: card.querySelector('small').textContent.trim(),
    light: card.querySelector('[data-vx-light]').dataset.vxLight,
    isDefault: card.textContent.includes('★'),
  })));
}

async function chooseProvider(page, key) {
  await page.click(`[data-vx-provider="${key}"]`);
  await page.waitForFunction((k) => document.querySelector(`[data-vx-provider="${k}"]`).classList.contains('active'), key);
  await page.waitForSelector(`#ds-connections[data-vx-for="${key}"]`, { state: 'attached' });
}

async function waitForCards(page, count) {
  await page.waitForFunction((n) => document.querySelectorAll('#ds-connections .connection-item [data-vx-light]').length === n, count);
}

async function save(page) {
  await page.click('#ds-save');
  await page.waitForSelector('#ds-message.alert-success:not([hidden])');
  await page.waitForSelector('#ds-form-card[hidden]', { state: 'attached' });
  return page.textContent('#ds-message [data-vx-text]');
}

async function fillServerForm(page, name, pg) {
  await page.fill('#ds-form-fields input[name="name"]', name);
  await page.fill('#ds-form-fields input[name="server"]', pg.host);
  await page.fill('#ds-form-fields input[name="port"]', pg.port);
  await page.fill('#ds-form-fields input[name="database"]', pg.database);
  await page.fill('#ds-form-fields input[name="username"]', pg.user);
  await page.fill('#ds-form-fields input[name="password"]', pg.password);
}

test('administrator registers, tests, previews, sets the default and deletes data sources', async () => {
  const pg = testServer('PG');
  let server = await startServer(binary);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    page.on('dialog', (dialog) => dialog.accept());
    const adminPassword = server.initialAdminPassword();
    await signIn(page, server.url, 'admin', adminPassword);
    await page.goto(`${server.url}/datasource/`);
    assert.match(await page.textContent('h1'), /Veri Kaynakları/);

    // The test PostgreSQL server, saved, then tested from its edit form without retyping the password.
    await chooseProvider(page, 'postgresql');
    await page.click('#ds-new');
    await page.waitForSelector('#ds-form-fields input[name="server"]');
    await fillServerForm(page, 'Ana Veritabanı', pg);
    assert.match(await save(page), /kaydedildi/i);
    await waitForCards(page, 1);
    let cards = await shownCards(page);
    assert.equal(cards[0].light, 'red');
    assert.equal(cards[0].isDefault, true, 'a provider\'s first connection is its default');

    await page.click(`.connection-item[data-connection-id="${cards[0].id}"] .btn-outline-primary`);
    await page.waitForSelector('#ds-form-fields input[name="is_default"]');
    assert.equal(await page.inputValue('#ds-form-fields input[name="password"]'), '', 'a stored password never reaches the page');
    await page.click('#ds-test');
    await page.waitForSelector('#ds-result.alert-success:not([hidden])');
    assert.match(await page.textContent('#ds-result'), /PostgreSQL bağlantısı başarılı!/);
    assert.match(await page.textContent('#ds-result'), /PostgreSQL 15/);
    await page.waitForFunction(() => document.querySelector('#ds-connections [data-vx-light]')?.dataset.vxLight === 'green');
    await page.click('#ds-cancel');

    // A second PostgreSQL connection, made the default from its card.
    await page.click('#ds-new');
    await page.waitForSelector('#ds-form-fields input[name="server"]');
    await fillServerForm(page, 'Raporlama', pg);
    await save(page);
    await waitForCards(page, 2);
    cards = await shownCards(page);
    const reporting = cards.find((c) => c.name === 'Raporlama');
    await page.click(`[data-vx-make-default="${reporting.id}"]`);
    await page.waitForSelector('#ds-message.alert-success:not([hidden])');
    await page.waitForFunction((id) => document.querySelector(`.connection-item[data-connection-id="${id}"]`)?.textContent.includes('★'), reporting.id);

    // An uploaded CSV file: the column preview, one type chosen by hand, saved with its table.
    await chooseProvider(page, 'excel');
    await page.click('#ds-new');
    await page.waitForSelector('#excel_file_upload');
    await page.setInputFiles('#excel_file_upload', salesCsv);
    await page.waitForSelector('#ds-schema tbody tr[data-vx-column]');
    const preview = await page.$$eval('#ds-schema tbody tr[data-vx-column]', (rows) => rows.map((r) => [
      r.dataset.vxColumn, r.querySelector('.vx-ds-sample').textContent, r.querySelector('select option').textContent]));
    assert.deepEqual(preview.map((r) => r[0]), ['order_id', 'city', 'amount', 'quantity', 'order_date']);
    assert.deepEqual(preview[1].slice(0, 2), ['city', 'İstanbul']);
    assert.match(preview[0][2], /INTEGER/);
    assert.match(preview[2][2], /REAL/);
    assert.match(preview[3][2], /REAL/, 'whole numbers with a gap are real');
    assert.match(preview[4][2], /TEXT/);
    await page.selectOption('#ds-schema tr[data-vx-column="order_id"] select', 'TEXT');
    assert.match(await page.inputValue('#excel_db_path'), /DataSet\/uploads\/[0-9a-f]{32}_sales\.csv$/);
    await page.fill('#ds-form-fields input[name="name"]', 'Satışlar');
    assert.match(await save(page), /sales/, 'the saved file source names the table found');
    await waitForCards(page, 1);
    // Its edit form shows the stored file's columns again.
    await page.click('#ds-connections .connection-item .btn-outline-primary');
    await page.waitForSelector('#ds-schema tbody tr[data-vx-column="amount"]');
    await page.click('#ds-cancel');

    // An uploaded SQLite file, tested before it is saved.
    const sqliteFile = path.join(server.baseDir, 'stok.db');
    execFileSync('/usr/bin/python3', ['-c',
      'import sqlite3,sys; c=sqlite3.connect(sys.argv[1]); c.execute("create table stok(id integer primary key, ad text)"); c.commit()',
      sqliteFile]);
    await chooseProvider(page, 'sqlite');
    await page.click('#ds-new');
    await page.waitForSelector('#sqlite_file_upload');
    await page.setInputFiles('#sqlite_file_upload', sqliteFile);
    await page.waitForFunction(() => document.querySelector('#database_path').value !== '');
    await page.click('#ds-test');
    await page.waitForSelector('#ds-result.alert-success:not([hidden])');
    assert.match(await page.textContent('#ds-result'), /SQLite bağlantısı başarılı!/);
    await save(page);
    await waitForCards(page, 1);

    // The first PostgreSQL connection goes.
    await chooseProvider(page, 'postgresql');
    cards = await shownCards(page);
    const main = cards.find((c) => c.name === 'Ana Veritabanı');
    await page.click(`.connection-item[data-connection-id="${main.id}"] .btn-outline-danger`);
    await page.waitForSelector('#ds-message.alert-success:not([hidden])');
    await waitForCards(page, 1);

    // The registry holds what the page shows, for every provider.
    const registry = JSON.parse(readFileSync(path.join(server.baseDir, 'config', 'db_config.json'), 'utf8'));
    const shown = {};
    for (const key of ['postgresql', 'excel', 'sqlite']) {
      await chooseProvider(page, key);
      shown[key] = await shownCards(page);
      assert.equal(await page.textContent(`[data-vx-provider="${key}"] [data-vx-count]`), String(shown[key].length));
    }
    assert.deepEqual(Object.keys(registry).sort(), ['excel', 'postgresql', 'sqlite']);
    for (const [key, list] of Object.entries(shown)) {
      const stored = registry[key].connections;
      assert.deepEqual(stored.map((r) => r.id), list.map((c) => c.id), key);
      assert.deepEqual(stored.map((r) => r.name), list.map((c) => c.name), key);
      assert.deepEqual(stored.map((r) => r.is_default), list.map((c) => c.isDefault), key);
      assert.deepEqual(stored.map((r) => (r.test_status === 'success' ? 'green' : 'red')), list.map((c) => c.light), key);
      assert.equal(registry[key].default_connection_id, list.find((c) => c.isDefault).id, key);
      assert.equal(registry[key].total_connections, list.length, key);
    }
    const [reportingStored] = registry.postgresql.connections;
    assert.equal(reportingStored.name, 'Raporlama');
    assert.equal(shown.postgresql[0].place, `${pg.host}:${pg.port}`);
    assert.match(reportingStored.password, /^gAAAAA[A-Za-z0-9_-]+=*$/, 'the password is stored as a token');
    assert.ok(!readFileSync(path.join(server.baseDir, 'config', 'db_config.json'), 'utf8').includes(pg.password));
    assert.equal(shown.excel[0].place, 'sales.csv');
    const csvPath = registry.excel.connections[0].database;
    const sqlitePath = registry.sqlite.connections[0].database;
    assert.ok(existsSync(csvPath) && existsSync(`${csvPath}.cache.db`), 'the CSV upload and its query cache');

    // An upload nobody saved, and a temporary file, are gone after a restart; the rest stays.
    await chooseProvider(page, 'excel');
    await page.click('#ds-new');
    await page.waitForSelector('#excel_file_upload');
    await page.setInputFiles('#excel_file_upload', salesCsv);
    await page.waitForSelector('#ds-schema tbody tr[data-vx-column]');
    const orphan = await page.inputValue('#excel_db_path');
    assert.ok(existsSync(orphan));
    const temp = path.join(server.baseDir, 'DataSet', 'temp');
    mkdirSync(temp, { recursive: true });
    writeFileSync(path.join(temp, 'studio_work.parquet'), 'x');
    await server.stop();
    server = await startServer(binary, { baseDir: server.baseDir });
    assert.ok(!existsSync(orphan), 'the unused upload is removed');
    assert.deepEqual(readdirSync(temp), []);
    for (const kept of [csvPath, `${csvPath}.cache.db`, sqlitePath]) assert.ok(existsSync(kept), kept);
    assert.match(server.output(), /\[Cleanup\] Deleted 1 unused files\. Kept 3 active files\./);

    // The page after the restart still lists what was saved.
    await page.context().clearCookies();
    await signIn(page, server.url, 'admin', adminPassword);
    await page.goto(`${server.url}/datasource/#excel`);
    await waitForCards(page, 1);
    assert.deepEqual((await shownCards(page)).map((c) => c.id), shown.excel.map((c) => c.id));
  } finally {
    await browser.close();
    await server.stop();
  }
});
