// A new administrator's first hour in a real Chromium, in Turkish and in English, from an empty
// installation to a dashboard by the links of the pages alone (no address typed after the
// sign-in): the setup checklist leads to each step. A Windows-1254 semicolon export with decimal
// commas is uploaded; the preview shows the delimiter found and proposes REAL for the amount
// columns; the proposal is accepted, the source tested and saved (its light stays green); the
// same file with one value "12,34,5" fails its save naming column and line. A dataset is built
// from the file's table, its answer names it and leads to the chart wizard with it chosen; the
// bars of the sum by city equal the sums computed here; the chart goes on a dashboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { readFileSync, writeFileSync } from 'node:fs';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const plainCsv = path.join(SOURCE_DIR, 'tests', 'fixtures', 'sources', 'sales.csv');

const CP1254 = { 'ş': 0xfe, 'Ş': 0xde, 'İ': 0xdd, 'ı': 0xfd, 'ğ': 0xf0, 'Ğ': 0xd0, 'ü': 0xfc, 'Ü': 0xdc, 'ö': 0xf6, 'Ö': 0xd6, 'ç': 0xe7, 'Ç': 0xc7 };
function cp1254(text) {
  return Buffer.from([...text].map((c) => {
    if (c in CP1254) return CP1254[c];
    if (c.charCodeAt(0) > 0x7f) throw new Error(`no Windows-1254 byte for ${c}`);
    return c.charCodeAt(0);
  }));
}

// "68.044,86": dot groups, comma decimals.
function turkish(cents) {
  const whole = Math.floor(cents / 100).toString().replace(/\B(?=(\d{3})+(?!\d))/g, '.');
  return `${whole},${String(cents % 100).padStart(2, '0')}`;
}

const CITIES = ['İstanbul', 'İzmir', 'Ankara', 'Bursa', 'Eskişehir'];

// Twenty rows; the sums by city in cents, exact. `badLine` (a file line) gets "12,34,5".
function salesFile(badLine = 0) {
  const lines = ['Şehir;Ürün;Tutar;Birim Fiyat'];
  const sums = {};
  for (let i = 0; i < 20; i++) {
    const city = CITIES[i % CITIES.length];
    const cents = 100000 + ((i * 7919 * 131) % 9000000);
    const price = 1000 + ((i * 3571) % 20000);
    sums[city] = (sums[city] || 0) + cents;
    lines.push(`${city};Ürün ${i + 1};${lines.length + 1 === badLine ? '12,34,5' : turkish(cents)};${turkish(price)}`);
  }
  return { bytes: cp1254(`${lines.join('\r\n')}\r\n`), sums };
}

const config = (server, name) => JSON.parse(readFileSync(path.join(server.baseDir, 'config', name), 'utf8'));

// The setup checklist is the brand link's page for an administrator.
async function checklistStep(page, step) {
  await Promise.all([page.waitForNavigation(), page.click('.navbar-brand')]);
  assert.equal(new URL(page.url()).pathname, '/admin_dashboard');
  await Promise.all([page.waitForNavigation(), page.click(`[data-vx-step="${step}"] a`)]);
}

async function walk(lang) {
  const tr = lang === 'tr';
  const server = await startServer(binary);
  const browser = await launchBrowser();
  // The file with a value that is no number is refused (400), as the walk checks.
  browser.expectConsoleError(/status of 400 \(Bad Request\) \S+\/datasource\/save_connection/);
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('dialog', (dialog) => dialog.accept());
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    assert.equal(new URL(page.url()).pathname, '/admin_dashboard');
    if (!tr) await Promise.all([page.waitForNavigation(), page.click('.vx-lang a[hreflang="en"]')]);

    // The subject, and its page's way on to a dataset.
    await checklistStep(page, 'subject');
    assert.equal(new URL(page.url()).pathname, '/manage_subjects');
    await page.fill('#add-name', 'Satış');
    await Promise.all([page.waitForNavigation(), page.click('#ms-add-form button[type="submit"]')]);
    const [subject] = config(server, 'subjects.json').subjects;
    assert.equal(await page.getAttribute(`[data-vx-subject-row="${subject.id}"] [data-vx-make-dataset]`, 'href'), '/datasource/#ds-auto');

    // The file source: uploaded, previewed, proposal accepted, tested, saved.
    const { bytes, sums } = salesFile();
    const good = path.join(server.baseDir, 'satislar_cp1254.csv');
    writeFileSync(good, bytes);
    await checklistStep(page, 'datasource');
    await page.click('[data-vx-provider="excel"]');
    await page.click('#ds-new');
    await page.waitForSelector('#excel_file_upload');
    await page.fill('#ds-form-fields input[name="name"]', 'Satış dosyası');
    await page.setInputFiles('#excel_file_upload', good);
    await page.waitForSelector('#ds-schema tbody tr[data-vx-column]');
    assert.equal(await page.textContent('[data-vx-schema-delimiter]'), tr ? 'Bulunan ayraç: ";"' : 'Delimiter found: ";"');
    assert.equal(await page.isVisible('[data-vx-schema-proposal]'), true);
    assert.match(await page.textContent('[data-vx-proposal-text]'), /Tutar, Birim Fiyat/);
    const untouched = await page.$$eval('#ds-schema tbody select', (s) => s.map((x) => x.value));
    assert.deepEqual(untouched, ['', '', '', ''], 'a proposal is not a choice');
    await page.click('[data-vx-apply-proposed]');
    assert.equal(await page.isVisible('[data-vx-schema-proposal]'), false, 'an accepted proposal is put away');
    const chosen = await page.$$eval('#ds-schema tbody select', (s) => s.map((x) => x.value));
    assert.deepEqual(chosen, ['', '', 'REAL', 'REAL']);
    await page.click('#ds-test');
    await page.waitForSelector('#ds-result.alert-success:not([hidden])');
    assert.match(await page.textContent('#ds-result'), tr ? /AyraçOtomatik/ : /DelimiterAutomatic/);
    await page.click('#ds-save');
    await page.waitForSelector('#ds-message.alert-success:not([hidden])');
    await page.waitForFunction(() => document.querySelector('#ds-connections [data-vx-light]')?.dataset.vxLight === 'green');
    const [source] = config(server, 'db_config.json').excel.connections;
    assert.equal(source.test_status, 'success', 'the test made just before the save is kept');

    // The same file with "12,34,5" on line 17 (beyond the rows previewed): the save fails.
    const bad = path.join(server.baseDir, 'satislar_bozuk.csv');
    writeFileSync(bad, salesFile(17).bytes);
    await page.click('#ds-new');
    await page.waitForSelector('#excel_file_upload');
    await page.fill('#ds-form-fields input[name="name"]', 'Bozuk dosya');
    await page.setInputFiles('#excel_file_upload', bad);
    await page.waitForSelector('[data-vx-schema-proposal]:not([hidden])');
    // Another file in the same form, with plain numbers: the first file's proposal goes with it;
    // what is proposed now is its own date column alone.
    await page.setInputFiles('#excel_file_upload', plainCsv);
    await page.waitForSelector('#ds-schema tbody tr[data-vx-column="order_id"]');
    const proposedNow = (await page.textContent('[data-vx-proposal-text]')) || '';
    assert.ok(!/Tutar|Birim Fiyat/.test(proposedNow), `no proposal of the first file's numbers: ${proposedNow}`);
    assert.ok(proposedNow.includes('order_date'), `the plain file's date column is proposed: ${proposedNow}`);
    // The plain file's proposal is still on screen while the bad file uploads: wait for the bad
    // file's own proposal (its number columns) before accepting it.
    await page.setInputFiles('#excel_file_upload', bad);
    await page.waitForFunction(() => {
      const box = document.querySelector('[data-vx-schema-proposal]');
      return box && !box.hidden && /Tutar/.test(box.querySelector('[data-vx-proposal-text]').textContent)
        && document.querySelector('#ds-schema tbody tr[data-vx-column="Tutar"]');
    });
    await page.click('[data-vx-apply-proposed]');
    await page.click('#ds-save');
    await page.waitForSelector('#ds-result.alert-danger:not([hidden])');
    const refusal = await page.textContent('#ds-result');
    assert.match(refusal, tr ? /"Tutar" sütunu, satır 17: "12,34,5" bir sayı değil/ : /Column "Tutar", line 17: "12,34,5" is not a number/);
    assert.equal(config(server, 'db_config.json').excel.connections.length, 1, 'nothing saved');
    assert.deepEqual(config(server, 'subjects.json').subjects[0].etl || [], [], 'no dataset made');
    await page.click('#ds-cancel');

    // The dataset, built from the saved source's table; its answer leads to the chart wizard.
    await checklistStep(page, 'etl');
    await page.waitForFunction(() => [...document.querySelectorAll('#ds-auto-connection option')].some((o) => o.textContent === 'Satış dosyası'));
    await page.selectOption('#ds-auto-connection', { label: 'Satış dosyası' });
    await page.waitForSelector('#ds-auto-tables input[data-vx-table]');
    assert.equal(await page.textContent('#ds-auto-count'), tr ? '1 tablo seçili' : '1 table selected');
    await page.selectOption('#ds-auto-subject', String(subject.id));
    await page.click('#ds-auto-start');
    await page.waitForSelector('#ds-auto[data-vx-done], #ds-auto-progress .bg-danger', { timeout: 60000 });
    assert.equal(await page.textContent('#ds-auto-progress [data-vx-auto-message]'),
      tr ? 'Tamamlandı: 1 tablodan 1 veri seti oluşturuldu.' : 'Completed: 1 dataset built from 1 table.');
    const [dataset] = config(server, 'subjects.json').subjects[0].etl;
    // Named in the reader's words, with the file's type.
    const generated = tr ? 'satislar_cp1254 (CSV, Otomatik)' : 'satislar_cp1254 (CSV, Auto)';
    assert.equal(dataset.name, generated);
    assert.equal(dataset.label, `${generated} · Satış dosyası`);
    assert.ok((await page.textContent('[data-vx-auto-made]')).includes(`${generated} · Satış dosyası`));
    await Promise.all([page.waitForNavigation(), page.click(`[data-vx-chart-link="${dataset.id}"]`)]);
    assert.equal(new URL(page.url()).pathname, '/chart_wizard');
    assert.equal(await page.inputValue('#cw-subject'), String(subject.id));
    assert.equal(await page.inputValue('#cw-dataset'), dataset.id);

    // The chart: the sum of the amount by city (the store's column names), as bars equal to the
    // sums of the file.
    await page.waitForSelector('#cw-x option[value="şehir"]', { state: 'attached' });
    await page.selectOption('#cw-x', 'şehir');
    await page.waitForSelector('#cw-measures [data-vx-field="column"] option[value="tutar"]', { state: 'attached' });
    await page.selectOption('#cw-measures [data-vx-field="column"]', 'tutar');
    await page.waitForFunction((n) => document.querySelectorAll('#cw-preview .barlayer .point').length === n, CITIES.length);
    const bars = await page.evaluate(() => { const plot = document.querySelector('#cw-preview.js-plotly-plot, #cw-preview .js-plotly-plot'); return { x: plot.data[0].x, y: plot.data[0].y }; });
    assert.deepEqual([...bars.x].sort(), [...CITIES].sort());
    bars.x.forEach((city, i) => assert.ok(Math.abs(bars.y[i] - sums[city] / 100) < 1e-6, `${city}: ${bars.y[i]} != ${sums[city] / 100}`));
    await page.fill('#cw-title', 'Şehirlere göre tutar');
    await Promise.all([page.waitForURL(`${server.url}/manage_charts`), page.click('#cw-save')]);
    const [chart] = config(server, 'charts_config.json').charts;
    assert.equal(chart.etl_id, dataset.id);

    // The dashboard, reached from the checklist.
    await checklistStep(page, 'dashboard');
    await page.waitForSelector('[data-vx-dm][data-vx-ready]');
    await page.fill('#dm-name', 'İlk pano');
    await page.click('#dm-add-chart');
    await opened(page, '#dm-picker');
    await page.click(`[data-vx-pick="system_${chart.id}"]`);
    await page.waitForSelector('#dm-grid .grid-stack-item[data-vx-widget-type="Chart"]');
    await page.click('#dm-save');
    await page.waitForFunction(() => document.querySelectorAll('#dm-list [data-vx-dashboard]').length === 1);
    const [dashboard] = config(server, 'dashboards.json');
    assert.equal(dashboard.layout[0]['data-chart-id'], `system_${chart.id}`);

    // Every step but the company data is done.
    await Promise.all([page.waitForNavigation(), page.click('.navbar-brand')]);
    const done = await page.$$eval('[data-vx-step]', (items) => items.map((li) => [li.dataset.vxStep, !!li.querySelector('.text-bg-success')]));
    assert.deepEqual(done, [['company', false], ['subject', true], ['datasource', true], ['query', true], ['etl', true], ['chart', true], ['dashboard', true]]);
    assert.equal(await page.getAttribute('[data-vx-step="query"] a', 'href'), '/query_builder/');
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
}

test('first hour in Turkish: a Turkish export to a dashboard by the checklist', () => walk('tr'));
test('first hour in English: a Turkish export to a dashboard by the checklist', () => walk('en'));
