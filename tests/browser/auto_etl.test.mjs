// Datasets generated from an uploaded SQLite file on the data source page, in a real Chromium:
// the administrator uploads and saves the file, picks it and a subject in the generation panel,
// sees its tables ticked, starts the generation and follows it to its end. subjects.json then
// holds one saved query per table and one "(Otomatik)" dataset per table with rows, and the
// stopped server's store holds their tables.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { startServer, launchBrowser, SOURCE_DIR, signIn, addSqliteSource } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const probe = process.env.VEXORANT_STORE_PROBE || path.join(SOURCE_DIR, 'build', 'store_probe');

test('data source page: datasets generated from the tables of an uploaded SQLite file', async () => {
  const server = await startServer(binary);
  const browser = await launchBrowser();
  let stopped = false;
  try {
    const page = await browser.newPage({ viewport: { width: 1360, height: 1000 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    await page.goto(`${server.url}/manage_subjects`);
    await page.fill('#add-name', 'Stok');
    await Promise.all([page.waitForNavigation(), page.click('#ms-add-form button[type="submit"]')]);

    const file = path.join(server.baseDir, 'depo.db');
    execFileSync('/usr/bin/python3', ['-c', `import sqlite3,sys
c = sqlite3.connect(sys.argv[1])
c.execute("create table urunler(id integer primary key, ad text, fiyat real)")
c.executemany("insert into urunler values (?, ?, ?)", [(1, "Kalem", 12.5), (2, "Defter", 30), (3, "Silgi", 5)])
c.execute('create table "Sayım 2024" (urun_id integer, adet integer)')
c.executemany('insert into "Sayım 2024" values (?, ?)', [(1, 40), (2, 15)])
c.execute("create table bos(x integer)")
c.commit()`, file]);

    await addSqliteSource(page, server.url, 'Depo', file);

    // The new connection reaches the panel without a reload; its tables come ticked.
    await page.waitForFunction(() => [...document.querySelectorAll('#ds-auto-connection option')].some((o) => o.textContent === 'Depo'));
    await page.selectOption('#ds-auto-connection', { label: 'Depo' });
    await page.waitForSelector('#ds-auto-tables input[data-vx-table]');
    const offered = await page.$$eval('#ds-auto-tables input[data-vx-table]', (inputs) => inputs.map((i) => [i.dataset.vxTable, i.checked]));
    assert.deepEqual(offered, [['Sayım 2024', true], ['bos', true], ['urunler', true]]);
    assert.equal(await page.textContent('#ds-auto-count'), '3 tablo seçili');
    await page.click('#ds-auto-start');
    await page.waitForSelector('#ds-auto[data-vx-done], #ds-auto-progress .bg-danger', { timeout: 60000 });
    assert.equal(await page.textContent('#ds-auto-progress [data-vx-auto-message]'), 'Tamamlandı: 3 tablodan 2 veri seti oluşturuldu.');
    assert.equal(await page.getAttribute('#ds-auto-progress .progress', 'aria-valuenow'), '100');
    assert.deepEqual(errors, []);

    const [subject] = JSON.parse(readFileSync(path.join(server.baseDir, 'config', 'subjects.json'), 'utf8')).subjects;
    assert.deepEqual(subject.queries.map((q) => [q.name, q.sql]), [
      ['Auto_Sayım 2024', 'SELECT * FROM "Sayım 2024"'], ['Auto_bos', 'SELECT * FROM "bos"'], ['Auto_urunler', 'SELECT * FROM "urunler"']]);
    assert.deepEqual(subject.etl.map((e) => [e.name, e.row_count, e.source_query_id]), [
      ['Sayım 2024 (Otomatik)', 2, subject.queries[0].id], ['urunler (Otomatik)', 3, subject.queries[2].id]]);

    await server.stop();
    stopped = true;
    const store = path.join(server.baseDir, 'DataSet', 'datastudio.duckdb');
    const rows = JSON.parse(execFileSync(probe, [store, `SELECT ad, fiyat FROM ${subject.etl[1].duckdb_table} ORDER BY id`], { encoding: 'utf8' }));
    assert.deepEqual(rows, [{ ad: 'Kalem', fiyat: '12.5' }, { ad: 'Defter', fiyat: '30.0' }, { ad: 'Silgi', fiyat: '5.0' }]);
  } finally {
    await browser.close();
    if (!stopped) await server.stop();
  }
});
