// Uploads read alike and numbers in the reader's marks, in a real Chromium, in Turkish and in
// English, each on a fresh installation, with the files of tests/fixtures/sources:
// - the upload form: the tab-separated stock list named .csv with ragged lines gets one answer
//   from the column preview, the connection test and the save (lines left out, counted); the
//   damaged workbook fails all three naming the file; a .tsv file is refused naming the types
//   taken; each column offers one suggestion;
// - the Turkish export (Windows-1254, ";", "32.668,96", "04.01.2023") as a dataset: the raw rows
//   in the page's marks with its dates without a time; in the chart wizard a monthly line of
//   Tutar whose value ticks carry the page's digit groups (no English suffixes on a Turkish
//   page), a pie whose shares are in the page's percent form, the mode bar's tool tips in the
//   page's language, the scatter map offered for the cities and the region map not; saved with
//   its proposals left alone, a line over its text dates with the automatic grain draws the 24
//   months in time order;
// - the same export uploaded to the playground sums to the file's total, in the page's marks,
//   and a sum over a text column answers naming column and function in the page's language.
// No page walked shows a text of the other language.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { copyFileSync, readFileSync, writeFileSync } from 'node:fs';
import { startServer, startFakeModelServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';
import { foreignTexts } from './page_language.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const FIXTURES = path.join(SOURCE_DIR, 'tests', 'fixtures', 'sources');
const EXPORT = path.join(FIXTURES, 'satis_2023_2024_cp1254.csv');
const STOCK = path.join(FIXTURES, 'stok_listesi_sekmeli.csv');
const DAMAGED = path.join(FIXTURES, 'satislar_bozuk.xls');

// The export's amounts in kuruş, and the whole file's total.
function exportKurus() {
  const [, ...lines] = new TextDecoder('windows-1254').decode(readFileSync(EXPORT)).trim().split('\r\n');
  return lines.map((line) => Number(line.split(';')[3].replace(/\./g, '').replace(',', '')));
}

const TEXTS = {
  tr: { png: 'Grafiği PNG olarak indir', accepted: '.xlsx, .xls, .csv', sumFailed: /"sum" işlevi "şehir" sütununa uygulanamıyor/,
    unreadable: '"satislar_bozuk.xls" dosyası okunamadı', proposed: 'öneri', ready: 'Hazır' },
  en: { png: 'Download plot as a PNG', accepted: '.xlsx, .xls, .csv', sumFailed: /The function "sum" cannot be applied to the column "şehir"/,
    unreadable: 'The file "satislar_bozuk.xls" could not be read', proposed: 'proposed', ready: 'Ready' },
};

// An amount in kuruş as the page writes it; a whole number with the page's digit groups.
function amountText(kurus, lang) {
  const [group, decimal] = lang === 'tr' ? ['.', ','] : [',', '.'];
  const whole = Math.floor(kurus / 100).toString().replace(/\B(?=(\d{3})+(?!\d))/g, group);
  return kurus % 100 === 0 ? whole : `${whole}${decimal}${String(kurus % 100).padStart(2, '0')}`;
}

const config = (server, name) => JSON.parse(readFileSync(path.join(server.baseDir, 'config', name), 'utf8'));

async function noForeignText(page, lang, where, leaks) {
  const found = await foreignTexts(page, lang);
  assert.deepEqual(found, [], `${lang} page ${where} shows text of the other language`);
  leaks.push(where);
}

async function newFileForm(page, name) {
  await page.goto(page.url().includes('/datasource') ? page.url() : `${new URL(page.url()).origin}/datasource/`);
  await page.click('[data-vx-provider="excel"]');
  await page.click('#ds-new');
  await page.waitForSelector('#excel_file_upload');
  await page.fill('#ds-form-fields input[name="name"]', name);
}

// The Turkish export saved as the file source `name`, its proposals applied or left alone, and
// the dataset built from it in the subject `subjectId`.
async function exportDataset(page, server, name, subjectId, { apply }) {
  await newFileForm(page, name);
  await page.setInputFiles('#excel_file_upload', EXPORT);
  await page.waitForSelector('#ds-schema tbody tr[data-vx-column="Tarih"][data-vx-proposed="DATE"]');
  if (apply) await page.click('[data-vx-apply-proposed]');
  await page.click('#ds-save');
  await page.waitForSelector('#ds-message.alert-success:not([hidden])');
  await page.goto(`${server.url}/datasource/#ds-auto`);
  await page.waitForFunction((n) => [...document.querySelectorAll('#ds-auto-connection option')].some((o) => o.textContent === n), name);
  await page.selectOption('#ds-auto-connection', { label: name });
  await page.waitForSelector('#ds-auto-tables input[data-vx-table]');
  await page.selectOption('#ds-auto-subject', String(subjectId));
  await page.click('#ds-auto-start');
  await page.waitForSelector('#ds-auto[data-vx-done], #ds-auto-progress .bg-danger', { timeout: 60000 });
  return config(server, 'subjects.json').subjects[0].etl.at(-1);
}

async function walk(lang) {
  const t = TEXTS[lang];
  const server = await startServer(binary);
  const fake = await startFakeModelServer(['{}']);
  const browser = await launchBrowser();
  // The refusals the walk asks for answer 400.
  for (const route of ['datasource/save_connection', 'datasource/get_file_schema', 'datasource/upload_db_file'])
    browser.expectConsoleError(new RegExp(`status of 400 \\(Bad Request\\) \\S+/${route}`));
  const walked = [];
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    page.on('dialog', (dialog) => dialog.accept());
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    await page.goto(`${server.url}/set_language/${lang}`);
    await page.goto(`${server.url}/manage_subjects`);
    await page.fill('#add-name', 'Satış');
    await Promise.all([page.waitForNavigation(), page.click('#ms-add-form button[type="submit"]')]);
    const [subject] = config(server, 'subjects.json').subjects;
    await page.goto(`${server.url}/datasource/`);

    // The ragged stock list: the preview reads its five columns and names the line it leaves
    // out; the test and the save read it alike.
    await newFileForm(page, 'Stok');
    await page.setInputFiles('#excel_file_upload', STOCK);
    await page.waitForSelector('#ds-schema tbody tr[data-vx-column="Birim Fiyat"]');
    assert.deepEqual(await page.$$eval('#ds-schema tbody tr[data-vx-column]', (rows) => rows.map((r) => r.dataset.vxColumn)),
      ['Stok Kodu', 'Ürün', 'Depo', 'Adet', 'Birim Fiyat']);
    assert.match(await page.textContent('[data-vx-schema-delimiter]'), /5/, 'the line left out is named');
    // One suggestion per column: a proposed type marks only its own option.
    const options = await page.$eval('#ds-schema tbody tr[data-vx-column="Birim Fiyat"] select', (s) => [...s.options].map((o) => o.textContent));
    assert.equal(options.filter((o) => o.includes(t.proposed)).length, 1, options.join(' | '));
    await page.click('#ds-test');
    await page.waitForSelector('#ds-result.alert-success:not([hidden])');
    await noForeignText(page, lang, '/datasource (stock list)', walked);
    await page.click('#ds-save');
    await page.waitForSelector('#ds-message.alert-success:not([hidden])');
    assert.match(await page.textContent('#ds-message'), /5, 8/);

    // The damaged workbook: the preview, the test and the save name the file; nothing is saved.
    const saved = config(server, 'db_config.json').excel.connections.length;
    await newFileForm(page, 'Bozuk');
    await page.setInputFiles('#excel_file_upload', DAMAGED);
    await page.waitForSelector('[data-vx-schema-error]:not([hidden])');
    assert.ok((await page.textContent('[data-vx-schema-error]')).includes(t.unreadable));
    await page.click('#ds-save');
    await page.waitForSelector('#ds-result.alert-danger:not([hidden])');
    assert.ok((await page.textContent('#ds-result')).includes(t.unreadable), await page.textContent('#ds-result'));
    assert.equal(config(server, 'db_config.json').excel.connections.length, saved, 'nothing saved');
    // A tab-separated file under its own name is refused, naming what is taken.
    const tsv = path.join(server.baseDir, 'stok.tsv');
    copyFileSync(STOCK, tsv);
    await page.setInputFiles('#excel_file_upload', tsv);
    await page.waitForSelector('#excel_upload_status.text-danger');
    assert.ok((await page.textContent('#excel_upload_status')).includes(t.accepted), await page.textContent('#excel_upload_status'));
    await noForeignText(page, lang, '/datasource (refusals)', walked);
    await page.click('#ds-cancel');

    // The Turkish export as a dataset, its proposals applied.
    const dataset = await exportDataset(page, server, 'Satış CSV', subject.id, { apply: true });
    assert.equal(dataset.name, lang === 'tr' ? 'satis_2023_2024_cp1254 (CSV, Otomatik)' : 'satis_2023_2024_cp1254 (CSV, Auto)');

    // The raw rows: amounts in the page's marks, dates without a time.
    const kurus = exportKurus();
    await page.goto(`${server.url}/raw_data?subject=${encodeURIComponent('Satış')}&etl_id=${dataset.id}`);
    const cells = await page.$$eval('#dataTable tbody tr:first-child td', (tds) => tds.map((td) => td.textContent));
    assert.ok(cells.includes(amountText(kurus[0], lang)), cells.join(' | '));
    assert.ok(cells.includes('2023-01-04'), cells.join(' | '));
    assert.ok(!(await page.textContent('#dataTable')).includes('00:00:00'));
    await noForeignText(page, lang, '/raw_data', walked);

    // The wizard: a monthly line of Tutar, its value ticks whole numbers in the page's marks.
    await page.goto(`${server.url}/chart_wizard`);
    await page.waitForSelector(`#cw-subject option[value="${subject.id}"]`, { state: 'attached' });
    await page.selectOption('#cw-subject', String(subject.id));
    await page.waitForSelector(`#cw-dataset option[value="${dataset.id}"]`, { state: 'attached' });
    await page.selectOption('#cw-dataset', dataset.id);
    await page.waitForSelector('#cw-x option[value="tarih"]', { state: 'attached' });
    // Cities are no countries: the scatter map is offered for them, the region map is not.
    assert.ok(await page.isVisible('label[for="cw-family-map_scatter"]'));
    assert.ok(await page.isHidden('label[for="cw-family-map_choropleth"]'));
    await page.click('label[for="cw-family-line"]');
    await page.selectOption('#cw-x', 'tarih');
    await page.waitForSelector('#cw-grain-box:not([hidden])');
    await page.selectOption('#cw-grain', 'month');
    await page.locator('#cw-measures [data-vx-field="column"]').first().selectOption('tutar');
    await page.locator('#cw-measures [data-vx-field="aggregation"]').first().selectOption('sum');
    await page.waitForFunction(() => (document.getElementById('cw-preview').data?.[0]?.x || []).length === 24, null, { timeout: 60000 });
    const ticks = await page.$$eval('#cw-preview .ytick text', (ts) => ts.map((x) => x.textContent));
    assert.ok(ticks.length > 2, 'value ticks');
    // Turkish pages write whole numbers in their digit groups; English ones keep plotly.js's
    // own English forms ("500k").
    const tick = lang === 'tr' ? /^-?\d{1,3}(\.\d{3})*(,\d+)?$/ : /^-?\d{1,3}(,\d{3})*(\.\d+)?[kMB]?$/;
    assert.deepEqual(ticks.filter((x) => !tick.test(x)), [], `ticks in the page's marks: ${ticks.join(' | ')}`);
    if (lang === 'tr') assert.ok(ticks.some((x) => /\d\.\d{3}$/.test(x)), `ticks of whole thousands: ${ticks.join(' | ')}`);
    // The mode bar's tool tips.
    await page.hover('#cw-preview .plot-container');
    await page.waitForSelector('#cw-preview .modebar-btn[data-title]', { state: 'attached' });
    const titles = await page.$$eval('#cw-preview .modebar-btn[data-title]', (bs) => bs.map((b) => b.getAttribute('data-title')));
    assert.ok(titles.includes(t.png), titles.join(' | '));
    await noForeignText(page, lang, '/chart_wizard (line)', walked);

    // A pie of Tutar by city: its shares in the page's percent form.
    // Read once plotly.js has drawn the answer for the pie by city: not an earlier pie of the
    // months, not a light image.
    const cityPie = page.waitForResponse((r) => {
      if (!r.url().includes('/api/preview_chart')) return false;
      const sent = JSON.parse(r.request().postData() || '{}');
      return sent.chart_type === 'pie' && sent.metric_spec?.x_dimension === 'şehir';
    });
    await page.click('label[for="cw-family-pie"]');
    await page.selectOption('#cw-x', 'şehir');
    const pieTrace = JSON.parse((await (await cityPie).json()).chart_json).data[0];
    assert.ok(Array.isArray(pieTrace.labels) && pieTrace.labels.length > 1, JSON.stringify(pieTrace.labels));
    await page.waitForFunction((labels) => {
      const plot = document.getElementById('cw-preview');
      return JSON.stringify(plot.data?.[0]?.labels) === labels && !plot.hasAttribute('data-vx-light') &&
        !document.getElementById('cw-preview-state').classList.contains('vx-preview-loading') &&
        plot.querySelector('.slicetext') !== null;
    }, JSON.stringify(pieTrace.labels));
    const shares = await page.$$eval('#cw-preview .slicetext', (ts) => ts.map((x) => x.textContent));
    const share = lang === 'tr' ? /^%\d{1,2},\d$/ : /^\d{1,2}\.\d%$/;
    assert.deepEqual(shares.filter((s) => !share.test(s)), [], `pie shares: ${shares.join(' | ')}`);
    await noForeignText(page, lang, '/chart_wizard (pie)', walked);

    // The untouched form: the same export saved with its proposals left alone keeps Tarih as
    // text; a line over it with the automatic grain draws its 24 months in time order.
    const raw = await exportDataset(page, server, 'Satış ham', subject.id, { apply: false });
    await page.goto(`${server.url}/chart_wizard`);
    await page.waitForSelector(`#cw-subject option[value="${subject.id}"]`, { state: 'attached' });
    await page.selectOption('#cw-subject', String(subject.id));
    await page.waitForSelector(`#cw-dataset option[value="${raw.id}"]`, { state: 'attached' });
    await page.selectOption('#cw-dataset', raw.id);
    await page.waitForSelector('#cw-x option[value="tarih"]', { state: 'attached' });
    await page.click('label[for="cw-family-line"]');
    await page.selectOption('#cw-x', 'tarih');
    await page.waitForSelector('#cw-grain-box:not([hidden])');
    assert.equal(await page.inputValue('#cw-grain'), 'auto');
    // Its amounts are text too: the rows are counted.
    await page.locator('#cw-measures [data-vx-field="column"]').first().selectOption('*');
    await page.locator('#cw-measures [data-vx-field="aggregation"]').first().selectOption('count');
    await page.waitForFunction(() => (document.getElementById('cw-preview').data?.[0]?.x || []).length === 24, null, { timeout: 60000 });
    const months = await page.evaluate(() => [...document.getElementById('cw-preview').data[0].x].map((x) => String(x).slice(0, 7)));
    assert.deepEqual(months, [...months].sort(), 'in time order');
    assert.equal(months[0], '2023-01');

    // The playground: the same export uploaded sums to the file's total.
    writeFileSync(path.join(server.baseDir, 'config', 'ai_settings.json'), JSON.stringify({
      default_provider: 'lm', local_providers: { lm: { enabled: true, host: '127.0.0.1', port: Number(new URL(fake.url).port), model: 'm' } },
    }));
    await page.goto(`${server.url}/playground/app`);
    const frame = page.frameLocator('#pg-frame');
    await frame.locator('#pg-file').setInputFiles(EXPORT);
    await frame.locator('#pg-upload-btn').click();
    await frame.locator('#pg-ready').waitFor({ timeout: 120000 });
    assert.match(await frame.locator('#pg-data-status').innerText(), new RegExp(t.ready));
    const table = await page.frames().find((f) => f.url().includes('/playground/?'))
      .evaluate(async () => (await (await fetch('/playground/api/session', {
        method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ session_id: sessionStorage.getItem('pg_session_id') }) })).json()).meta);
    // The store table's own spelling, as the model is shown it.
    const amount = 'tutar';
    const city = 'şehir';
    const queue = (replies) => fetch(`${fake.url}/__fake/replies`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(replies.map((text) => ({ text }))) });
    assert.equal((await queue(['{"mode": "text"}', JSON.stringify({ sql: `SELECT SUM("${amount}") AS toplam FROM ${table.duckdb_table}`, answer: '-' })])).status, 200);
    await frame.locator('#pg-message').fill(lang === 'tr' ? 'Toplam tutar nedir?' : 'What is the total amount?');
    await frame.locator('#pg-send').click();
    const total = frame.locator('.pg-msg-assistant table td');
    await total.first().waitFor();
    assert.equal(await total.first().innerText(), amountText(kurus.reduce((a, b) => a + b, 0), lang));
    assert.equal((await queue(['{"mode": "text"}', JSON.stringify({ sql: `SELECT SUM("${city}") AS toplam FROM ${table.duckdb_table}`, answer: '-' })])).status, 200);
    await frame.locator('#pg-message').fill(lang === 'tr' ? 'Şehirlerin toplamı?' : 'The sum of the cities?');
    await frame.locator('#pg-send').click();
    const failure = frame.locator('.pg-msg-assistant').filter({ hasText: '⚠️' }).first();
    await failure.waitFor({ timeout: 120000 });
    const answer = await failure.innerText();
    assert.match(answer, t.sumFailed);
    assert.doesNotMatch(answer, /Binder Error|VARCHAR|Candidate/);
    const inner = page.frames().find((f) => f.url().includes('/playground/?'));
    assert.deepEqual(await foreignTexts(inner, lang), [], `${lang} playground shows text of the other language`);
    walked.push('/playground');
  } finally {
    await browser.close();
    await server.stop();
    fake.stop();
  }
  return walked;
}

test('marks and uploads in Turkish: one answer per file, Turkish marks in grids, ticks and pies, the playground sums the export', () => walk('tr'));
test('marks and uploads in English: one answer per file, English marks in grids, ticks and pies, the playground sums the export', () => walk('en'));
