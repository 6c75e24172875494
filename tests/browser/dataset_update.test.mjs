// Updating a dataset from the data source page in a real Chromium, in Turkish and in English:
// the administrator makes a dataset from an uploaded SQLite file's table and a bar chart is
// drawn over it; the update panel lists the subject's datasets and the connection's tables and
// passes the table as it was. The table then loses a column and changes its rows: the panel
// ticks the table's key column under the name the dataset gives it ("Sipariş No" is
// `sipariş_no`; a column the dataset lacks offered disabled), says what the update waits for while it cannot start, shows the check's warning
// for the lost column and starts only once the administrator accepts it; the run is followed to its end, the dataset's row count
// follows, and the chart is drawn again over the new rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { startServer, launchBrowser, SOURCE_DIR, signIn, addSqliteSource, plotlyCharts } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

const TEXTS = {
  tr: {
    lost: 'Bu tablo veri setinin şu kolonlarını içermiyor: notlar. Güncellemede bu kolonlar yenilenmez: var olan satırlarda eski değerleri kalır, yeni satırlarda boş kalır.',
    valid: 'Veri setinin bütün kolonları bu tabloda var.',
    needsKey: 'Güncellemek için en az bir anahtar kolon işaretleyin: satırlar bu kolonların değerleriyle eşleştirilir.',
    needsAccept: 'Eksik kolonlarla güncellemek için yukarıdaki onayı işaretleyin.', keySource: 'sipariş_no(tabloda: Sipariş No)',
    done: 'Tamamlandı: 4 satır güncellendi', before: 'satislar (Otomatik) · Auto_satislar · 3 satır', after: 'satislar (Otomatik) · Auto_satislar · 4 satır',
  },
  en: {
    lost: 'This table lacks these columns of the dataset: notlar. The update does not refresh them: existing rows keep their old values and new rows leave them empty.',
    valid: 'The table has every column of the dataset.',
    needsKey: 'To update, tick at least one key column: rows are matched by the values of these columns.',
    needsAccept: 'To update with the missing columns, tick the confirmation above.', keySource: 'sipariş_no(in the table: Sipariş No)',
    done: 'Completed: 4 rows upserted', before: 'satislar (Auto) · Auto_satislar · 3 rows', after: 'satislar (Auto) · Auto_satislar · 4 rows',
  },
};

function sqlite(file, script) {
  execFileSync('/usr/bin/python3', ['-c', `import sqlite3,sys
c = sqlite3.connect(sys.argv[1])
c.executescript(sys.argv[2])
c.commit()`, file, script]);
}

// The bars of the chart page's figure: region -> amount.
async function bars(page, url) {
  await page.goto(url);
  await plotlyCharts(page);
  await page.waitForSelector('[data-vx-figure][data-vx-drawn="1"]');
  return page.$eval('[data-vx-figure]', (plot) => Object.fromEntries(plot.data[0].x.map((x, i) => [x, plot.data[0].y[i]])));
}

// On a freshly opened data source page, the update panel's dataset (the subject's first), the
// connection "Depo" and its table "satislar"; answers the dataset's entry as listed.
async function chooseUpdate(page, url) {
  await page.goto(`${url}/datasource/`);
  await page.waitForFunction(() => document.querySelectorAll('#ds-update-dataset option').length === 2);
  await page.selectOption('#ds-update-dataset', '0');
  await page.selectOption('#ds-update-connection', { label: 'Depo' });
  await page.waitForSelector('#ds-update-table option[value="satislar"]', { state: 'attached' });
  await page.selectOption('#ds-update-table', 'satislar');
  return page.textContent('#ds-update-dataset option[value="0"]');
}

for (const lang of ['tr', 'en']) {
  test(`data source page (${lang}): a dataset updated from its changed source table, the chart drawn again`, async () => {
    const server = await startServer(binary);
    const browser = await launchBrowser();
    try {
      const page = await browser.newPage({ viewport: { width: 1360, height: 1000 } });
      await signIn(page, server.url, 'admin', server.initialAdminPassword());
      await page.goto(`${server.url}/set_language/${lang}`);
      await page.goto(`${server.url}/manage_subjects`);
      await page.fill('#add-name', 'Mağaza');
      await Promise.all([page.waitForNavigation(), page.click('#ms-add-form button[type="submit"]')]);

      const file = path.join(server.baseDir, 'magaza.db');
      sqlite(file, `create table satislar("Sipariş No" integer primary key, bolge text, tutar real, notlar text);
        insert into satislar values (1, 'Marmara', 100, 'ilk'), (2, 'Ege', 50, 'ikinci'), (3, 'Marmara', 25, 'üçüncü');`);

      // The connection and its dataset, made on the page.
      await addSqliteSource(page, server.url, 'Depo', file);
      await page.waitForFunction(() => [...document.querySelectorAll('#ds-auto-connection option')].some((o) => o.textContent === 'Depo'));
      await page.selectOption('#ds-auto-connection', { label: 'Depo' });
      await page.waitForSelector('#ds-auto-tables input[data-vx-table]');
      await page.click('#ds-auto-start');
      await page.waitForSelector('#ds-auto[data-vx-done], #ds-auto-progress .bg-danger', { timeout: 60000 });
      const subjectsFile = path.join(server.baseDir, 'config', 'subjects.json');
      const [subject] = JSON.parse(readFileSync(subjectsFile, 'utf8')).subjects;
      const [dataset] = subject.etl;

      writeFileSync(path.join(server.baseDir, 'config', 'charts_config.json'), JSON.stringify({ charts: [
        { id: 1, title: 'Bölge cirosu', subject_id: subject.id, etl_id: dataset.id, chart_type: 'bar', enabled: true,
          metric_spec: { chart_family: 'bar', x_dimension: 'bolge', measures: [{ column: 'tutar', aggregation: 'sum', label: 'Ciro' }] } },
      ] }));
      assert.deepEqual(await bars(page, `${server.url}/chart/1`), { Marmara: 125, Ege: 50 });

      // The table as the dataset was made from it passes the check.
      await chooseUpdate(page, server.url);
      await page.waitForSelector('#ds-update-check.alert-success:not([hidden])');
      assert.equal(await page.textContent('#ds-update-check'), TEXTS[lang].valid);
      assert.ok(await page.isHidden('#ds-update-accept-box'));
      assert.ok(await page.isEnabled('#ds-update-start'));

      // The source table loses a column, one row changes and one is added (in the uploaded copy
      // the connection reads).
      const registry = JSON.parse(readFileSync(path.join(server.baseDir, 'config', 'db_config.json'), 'utf8'));
      const source = registry.sqlite.connections[0].database;
      assert.notEqual(source, file);
      sqlite(source, `alter table satislar drop column notlar;
        alter table satislar add column yeni text;
        update satislar set tutar = 500 where "Sipariş No" = 2;
        insert into satislar ("Sipariş No", bolge, tutar) values (4, 'Akdeniz', 70);`);

      assert.equal(await chooseUpdate(page, server.url), TEXTS[lang].before);

      // The key column comes ticked from the table's primary key; the check names the lost
      // column, and the update waits for the administrator to accept it.
      assert.deepEqual(await page.$$eval('#ds-update-keys input[data-vx-key]', (inputs) => inputs.map((i) => [i.dataset.vxKey, i.checked])),
        [['sipariş_no', true], ['bolge', false], ['tutar', false], ['yeni', false]]);
      // A column the dataset does not have cannot match rows: it is offered disabled.
      await page.waitForSelector('#ds-update-keys input[data-vx-key="yeni"]:disabled');
      assert.equal(await page.textContent('#ds-update-keys label:first-child .form-check-label'), TEXTS[lang].keySource);
      await page.waitForSelector('#ds-update-check.alert-warning:not([hidden])');
      assert.equal(await page.textContent('#ds-update-check'), TEXTS[lang].lost);
      assert.ok(await page.isDisabled('#ds-update-start'));
      assert.equal(await page.textContent('#ds-update-needs'), TEXTS[lang].needsAccept);
      await page.check('#ds-update-accept');
      assert.ok(await page.isEnabled('#ds-update-start'));
      assert.ok(await page.isHidden('#ds-update-needs'));
      await page.uncheck('#ds-update-keys input[data-vx-key="sipariş_no"]');
      assert.ok(await page.isDisabled('#ds-update-start'), 'no update without a key column');
      assert.equal(await page.textContent('#ds-update-needs'), TEXTS[lang].needsKey, 'the panel says a key is needed');
      await page.check('#ds-update-keys input[data-vx-key="sipariş_no"]');

      await page.click('#ds-update-start');
      await page.waitForSelector('#ds-update[data-vx-done], #ds-update-progress .bg-danger', { timeout: 60000 });
      assert.equal(await page.textContent('#ds-update-progress [data-vx-update-message]'), TEXTS[lang].done);
      assert.equal(await page.getAttribute('#ds-update-progress .progress', 'aria-valuenow'), '100');
      await page.waitForFunction((text) => document.querySelector('#ds-update-dataset option[value="0"]')?.textContent === text, TEXTS[lang].after);
      assert.equal(await page.inputValue('#ds-update-dataset'), '0');

      const updated = JSON.parse(readFileSync(subjectsFile, 'utf8')).subjects[0].etl[0];
      assert.equal(updated.row_count, 4);
      assert.ok(updated.last_refreshed);
      assert.deepEqual(await bars(page, `${server.url}/chart/1`), { Marmara: 125, Ege: 500, Akdeniz: 70 });
    } finally {
      await browser.close();
      await server.stop();
    }
  });
}
