// A Turkish analyst's road in a real Chromium, in Turkish and in English, each on a fresh
// installation, with the sales export of tests/fixtures/sources (a Windows-1254 CSV with
// semicolons, decimal commas and dd.mm.yyyy dates; the same rows as an .xlsx with date cells):
// both uploads propose DATE for Tarih, and a date that is none fails the save naming column and
// line; a dataset from each draws a monthly line of Tutar with the 24 months in time order, each
// equal to the month's sum computed here from the file; the assistant draws the family a model
// names when it echoes the prompt's whole skeletons, and with no provider draws bar and pie
// charts by rules; the data studio runs `filter şehir = 'İstanbul'` and answers a script that
// does not parse with 400, its line and cause; on a dashboard a Filter widget and a pivot list
// the cities in alphabetical order with the Turkish letters in their places, the grid, pivot and
// statistic show the file's amounts in the page's marks, and picking İstanbul narrows the saved
// line. On every page walked no text of the other language shows (known ones are reported).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { readFileSync, writeFileSync } from 'node:fs';
import { startServer, startFakeModelServer, launchBrowser, SOURCE_DIR, signIn, replaceFile, watchText, seenTexts, plotlyCharts } from './support.mjs';
import { useOnlineProvider, drawnAfter, ask } from './chart_wizard_support.mjs';
import { FOREIGN } from './page_language.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const FIXTURES = path.join(SOURCE_DIR, 'tests', 'fixtures', 'sources');
const CSV = path.join(FIXTURES, 'satis_2023_2024_cp1254.csv');
const XLSX = path.join(FIXTURES, 'satis_2023_2024.xlsx');

// The export's rows read here on their own: dates "dd.mm.yyyy", amounts "1.234,56".
function exportRows() {
  const [header, ...lines] = new TextDecoder('windows-1254').decode(readFileSync(CSV)).trim().split('\r\n');
  assert.equal(header, 'Tarih;Şehir;Ürün;Tutar;Miktar');
  return lines.map((line) => {
    const [date, city, product, amount, quantity] = line.split(';');
    const [d, m, y] = date.split('.');
    return { month: `${y}-${m}`, day: `${y}-${m}-${d}`, city, product,
      kurus: Number(amount.replace(/\./g, '').replace(',', '')), quantity: Number(quantity) };
  });
}

// The months in time order with their sums of Tutar in kuruş.
function monthlySums(rows) {
  const sums = new Map();
  for (const r of rows) sums.set(r.month, (sums.get(r.month) || 0) + r.kurus);
  return [...sums.entries()].sort(([a], [b]) => (a < b ? -1 : 1));
}

// The language scan's fragments of the other language (page_language.mjs).
// Texts of the other language that are already known to show on these pages and are being put
// right elsewhere: seen, reported, not failed on. The month names of date axes are drawn in
// English on Turkish pages; the chart list says a new chart was added in Turkish on English pages.
const KNOWN_LEAKS = [];
const KNOWN_TEXTS = { tr: [], en: [] };

// Month names of the other language on a date axis (`selector` holds the plot).
const MONTHS = { tr: /\b(Jan|Feb|Apr|Jun|Jul|Aug|Sep|Oct|Nov|Dec)\b/, en: /(Oca|Şub|Nis|Haz|Tem|Ağu|Eyl|Eki|Kas|Ara) \d{4}/ };
async function axisLanguage(page, lang, selector, where) {
  const ticks = await page.$$eval(`${selector} .xtick text`, (ts) => ts.map((t) => t.textContent));
  assert.ok(ticks.length > 0, `${where}: a date axis`);
  const foreign = ticks.filter((t) => MONTHS[lang].test(t));
  if (!foreign.length) return [];
  const finding = `month ticks ${foreign.join(', ')}`;
  assert.ok(KNOWN_LEAKS.some((re) => re.test(finding)), `${lang} page ${where}: ${finding}`);
  return [`${lang} ${where}: ${finding}`];
}

// The visible text of the page (its body's text, placeholders and titles) against the other
// language's fragments; unknown ones fail the walk, known ones are returned for the report.
async function scanLanguage(page, lang, where) {
  const visible = await page.evaluate(() => [document.body.innerText,
    ...[...document.querySelectorAll('[placeholder], [title]')].filter((e) => e.checkVisibility?.() ?? true)
      .flatMap((e) => [e.getAttribute('placeholder'), e.getAttribute('title')])].filter(Boolean).join('\n'));
  const known = KNOWN_TEXTS[lang].filter((k) => visible.includes(k));
  const rest = known.reduce((text, k) => text.replaceAll(k, ''), visible);
  const found = FOREIGN[lang].filter((f) => rest.includes(f));
  known.push(...found.filter((f) => KNOWN_LEAKS.some((re) => re.test(f))));
  const unknown = found.filter((f) => !known.includes(f));
  assert.deepEqual(unknown, [], `${lang} page ${where} shows text of the other language`);
  return known.map((f) => `${lang} ${where}: ${f}`);
}

const TEXTS = {
  tr: { rule: 'şehirlere göre çubuk grafik', ask: 'şehirlere göre tutar', pie: 'ürünlere göre pasta grafik', rows: 'satır', parse: 'İşlem hatası (dsl): Betik ayrıştırma hatası: satır 2: Beklenmeyen öğe, şunun yakınında: =' },
  en: { rule: 'bar chart of tutar by şehir', ask: 'tutar by şehir', pie: 'pie chart of tutar by ürün', rows: 'rows', parse: 'Step failed (dsl): DSL parse error: line 2: Unexpected token near: =' },
};

const TURKISH_ORDER = ['Ankara', 'Çanakkale', 'İstanbul', 'İzmir', 'Muğla', 'Şanlıurfa'];

// An amount in kuruş as the page shows it: "1.234.567,89" in Turkish, "1,234,567.89" in English.
function amountText(kurus, lang) {
  const [group, decimal] = lang === 'tr' ? ['.', ','] : [',', '.'];
  const whole = Math.floor(kurus / 100).toString().replace(/\B(?=(\d{3})+(?!\d))/g, group);
  return `${whole}${decimal}${String(kurus % 100).padStart(2, '0')}`;
}

const config = (server, name) => JSON.parse(readFileSync(path.join(server.baseDir, 'config', name), 'utf8'));

// Uploads `file` as a new file source named `name` (with `after` chosen in the form first):
// Tarih is proposed DATE; the proposal is accepted, the source tested and saved.
// A new file source's form, named `name`.
async function newFileForm(page, name) {
  await page.click('[data-vx-provider="excel"]');
  await page.click('#ds-new');
  await page.waitForSelector('#excel_file_upload');
  await page.waitForSelector('#ds-form-fields input[name="name"]');
  await page.fill('#ds-form-fields input[name="name"]', name);
}

async function uploadSource(page, file, name, leaks, lang, { after } = {}) {
  await newFileForm(page, name);
  if (after) {
    await page.setInputFiles('#excel_file_upload', after);
    await page.waitForSelector('[data-vx-schema-proposal]:not([hidden])');
  }
  await page.setInputFiles('#excel_file_upload', file);
  await page.waitForSelector('#ds-schema tbody tr[data-vx-column="Tarih"]');
  if (after) {
    // The workbook's schema in place of the CSV's: its amounts are numbers already.
    await page.waitForFunction(() => !document.querySelector('#ds-schema tbody tr[data-vx-column="Tutar"][data-vx-proposed]'));
    const proposal = (await page.isVisible('[data-vx-schema-proposal]')) ? await page.textContent('[data-vx-proposal-text]') : '';
    assert.ok(!proposal.includes('Tutar'), `the earlier file's proposal went with it: ${proposal}`);
  }
  const proposed = await page.$$eval('#ds-schema tbody tr[data-vx-column]', (rows) =>
    Object.fromEntries(rows.map((r) => [r.dataset.vxColumn, r.dataset.vxProposed || ''])));
  assert.equal(proposed.Tarih, 'DATE', `${path.basename(file)}: Tarih proposed as a date (${JSON.stringify(proposed)})`);
  const types = await page.$eval('#ds-schema tbody tr[data-vx-column="Tarih"] select', (s) => [...s.options].map((o) => o.value));
  assert.ok(types.includes('DATE') && types.includes('TIMESTAMP'), `date types offered: ${types}`);
  if (await page.isVisible('[data-vx-schema-proposal]')) {
    assert.match(await page.textContent('[data-vx-proposal-text]'), /Tarih/);
    await page.click('[data-vx-apply-proposed]');
  }
  assert.equal(await page.inputValue('#ds-schema tbody tr[data-vx-column="Tarih"] select'), 'DATE');
  leaks.push(...await scanLanguage(page, lang, `/datasource (${path.basename(file)})`));
  await page.click('#ds-test');
  await page.waitForSelector('#ds-result.alert-success:not([hidden])');
  // Saved when the list shows one card more (the message box may still hold an earlier save's
  // success).
  const cards = await page.locator('#ds-connections .connection-item').count();
  await page.click('#ds-save');
  await page.waitForFunction((n) => document.querySelectorAll('#ds-connections .connection-item').length === n, cards + 1);
  await page.waitForSelector('#ds-message.alert-success:not([hidden])');
  assert.ok(await page.isHidden('#ds-form-fields input[name="name"]'), 'the form is put away');
}

// The CSV with "31.13.2024" on line 250, past the rows previewed: Tarih is still proposed DATE,
// and the save fails naming column, line and value; nothing is saved.
async function refusedDate(page, server, lang) {
  const lines = readFileSync(CSV, 'latin1').split('\r\n');
  lines[249] = lines[249].replace(/^\d\d\.\d\d\.\d{4}/, '31.13.2024');
  const bad = path.join(server.baseDir, 'satis_bozuk.csv');
  writeFileSync(bad, Buffer.from(lines.join('\r\n'), 'latin1'));
  const saved = config(server, 'db_config.json').excel.connections.length;
  await newFileForm(page, 'Bozuk tarih');
  await page.setInputFiles('#excel_file_upload', bad);
  await page.waitForSelector('#ds-schema tbody tr[data-vx-column="Tarih"][data-vx-proposed="DATE"]');
  await page.click('[data-vx-apply-proposed]');
  await page.click('#ds-save');
  await page.waitForSelector('#ds-result.alert-danger:not([hidden])');
  assert.match(await page.textContent('#ds-result'), lang === 'tr'
    ? /"Tarih" sütunu, satır 250: "31\.13\.2024" bir tarih değil/ : /Column "Tarih", line 250: "31\.13\.2024" is not a date/);
  assert.equal(config(server, 'db_config.json').excel.connections.length, saved, 'nothing saved');
  await page.click('#ds-cancel');
}

// A dataset of the saved source `name`, made on the page's automatic dataset panel; its progress
// lines are all in the page's language.
async function buildDataset(page, server, name, subjectId, lang) {
  const before = (config(server, 'subjects.json').subjects[0].etl || []).length;
  await page.goto(`${server.url}/datasource/#ds-auto`);
  await page.waitForFunction((n) => [...document.querySelectorAll('#ds-auto-connection option')].some((o) => o.textContent === n), name);
  await page.selectOption('#ds-auto-connection', { label: name });
  await page.waitForSelector('#ds-auto-tables input[data-vx-table]');
  await page.selectOption('#ds-auto-subject', String(subjectId));
  // The run's progress lines, every one of them, in the page's language.
  const line = '#ds-auto-progress [data-vx-auto-message]';
  await watchText(page, line);
  await page.click('#ds-auto-start');
  await page.waitForSelector('#ds-auto[data-vx-done], #ds-auto-progress .bg-danger', { timeout: 60000 });
  const datasets = config(server, 'subjects.json').subjects[0].etl;
  assert.equal(datasets.length, before + 1, await page.textContent('#ds-auto-progress'));
  const messages = await seenTexts(page, line);
  const other = lang === 'tr' ? /\b(rows|tables?)\b/ : /satır|tablo/;
  assert.deepEqual(messages.filter((m) => other.test(m) || FOREIGN[lang].some((f) => m.includes(f))), [], `progress of ${name}: ${messages}`);
  return datasets.at(-1);
}

const plotOf = (page) => page.evaluate(() => {
  const plot = document.getElementById('cw-preview');
  return plot.data.map((t) => ({ type: t.type, mode: t.mode, x: [...(t.x || t.labels || [])].map(String), y: [...(t.y || t.values || [])] }));
});

// The wizard on `dataset`: a line of sum(tutar) over tarih by month; returns the drawn trace.
async function monthlyLine(page, server, subjectId, dataset) {
  await page.goto(`${server.url}/chart_wizard`);
  await page.waitForSelector(`#cw-subject option[value="${subjectId}"]`, { state: 'attached' });
  await page.selectOption('#cw-subject', String(subjectId));
  await page.waitForSelector(`#cw-dataset option[value="${dataset.id}"]`, { state: 'attached' });
  await page.selectOption('#cw-dataset', dataset.id);
  await page.waitForSelector('#cw-x option[value="tarih"]', { state: 'attached' });
  await page.click('label[for="cw-family-line"]');
  await page.selectOption('#cw-x', 'tarih');
  await page.waitForSelector('#cw-grain-box:not([hidden])');
  await page.selectOption('#cw-grain', 'month');
  await page.waitForSelector('#cw-measures [data-vx-field="column"] option[value="tutar"]', { state: 'attached' });
  const measures = page.locator('#cw-measures [data-vx-field="column"]');
  await measures.first().selectOption('tutar');
  await page.locator('#cw-measures [data-vx-field="aggregation"]').first().selectOption('sum');
  assert.equal(await measures.count(), 1, 'one measure');
  await page.waitForFunction(() => {
    const t = document.getElementById('cw-preview').data?.[0];
    return t && t.type === 'scatter' && (t.x || []).length === 24;
  }, null, { timeout: 60000 });
  const traces = await plotOf(page);
  assert.equal(traces.length, 1);
  return traces[0];
}

function assertMonthly(trace, expected, what) {
  assert.equal(trace.x.length, expected.length, what);
  const months = trace.x.map((x) => x.slice(0, 7));
  assert.deepEqual(months, expected.map(([m]) => m), `${what}: the months in time order`);
  trace.y.forEach((y, i) => assert.ok(Math.abs(y - expected[i][1] / 100) < 1e-6,
    `${what} ${months[i]}: ${y} != ${expected[i][1] / 100}`));
}

async function walk(lang, t) {
  const rows = exportRows();
  assert.equal(rows.length >= 200 && rows.length <= 400, true);
  const expected = monthlySums(rows);
  assert.equal(expected.length, 24);
  const istanbul = rows.filter((r) => r.city === 'İstanbul').length;
  const citySum = (city) => rows.filter((r) => r.city === city).reduce((s, r) => s + r.kurus, 0);

  const server = await startServer(binary);
  const fake = await startFakeModelServer(['{"response_mode": "text", "text": "?"}']);
  const browser = await launchBrowser();
  // The script that does not parse and the file with a date that is none are refused (400), as
  // the walk checks.
  browser.expectConsoleError(/status of 400 \(Bad Request\) \S+\/datastudio\//);
  browser.expectConsoleError(/status of 400 \(Bad Request\) \S+\/datasource\/save_connection/);
  const leaks = [];
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    page.on('dialog', (dialog) => dialog.accept());
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    await page.goto(`${server.url}/set_language/${lang}`);

    // A subject, then both files as sources and a dataset of each.
    await page.goto(`${server.url}/manage_subjects`);
    await page.fill('#add-name', 'Satış');
    await Promise.all([page.waitForNavigation(), page.click('#ms-add-form button[type="submit"]')]);
    const [subject] = config(server, 'subjects.json').subjects;
    leaks.push(...await scanLanguage(page, lang, '/manage_subjects'));
    await page.goto(`${server.url}/datasource/`);
    await uploadSource(page, CSV, 'Satış CSV', leaks, lang);
    // The workbook chosen after the CSV in the same form: its own proposal alone.
    await uploadSource(page, XLSX, 'Satış Excel', leaks, lang, { after: CSV });
    await refusedDate(page, server, lang);
    const fromCsv = await buildDataset(page, server, 'Satış CSV', subject.id, lang);
    const fromXlsx = await buildDataset(page, server, 'Satış Excel', subject.id, lang);
    leaks.push(...await scanLanguage(page, lang, '/datasource (datasets)'));

    // The monthly line of each: 24 months in time order, each the file's sum.
    assertMonthly(await monthlyLine(page, server, subject.id, fromCsv), expected, 'CSV');
    leaks.push(...await scanLanguage(page, lang, '/chart_wizard'));
    leaks.push(...await axisLanguage(page, lang, '#cw-preview', '/chart_wizard'));
    await page.fill('#cw-title', 'Aylık tutar');
    await Promise.all([page.waitForURL(`${server.url}/manage_charts`), page.click('#cw-save')]);
    leaks.push(...await scanLanguage(page, lang, '/manage_charts'));
    const [chart] = config(server, 'charts_config.json').charts;
    assert.equal(chart.metric_spec.time_grain, 'month');
    assertMonthly(await monthlyLine(page, server, subject.id, fromXlsx), expected, 'XLSX');

    // The assistant with a model echoing the prompt's skeleton, empty text and all: the bar it names.
    useOnlineProvider(server.baseDir, fake.url);
    await page.goto(`${server.url}/chart_wizard`);
    await page.selectOption('#cw-subject', String(subject.id));
    await page.waitForSelector(`#cw-dataset option[value="${fromCsv.id}"]`, { state: 'attached' });
    await page.selectOption('#cw-dataset', fromCsv.id);
    await page.waitForSelector('#cw-x option[value="şehir"]', { state: 'attached' });
    await page.waitForSelector('#cw-chat[data-vx-provider="online"]');
    await page.waitForSelector('#cw-chat-sample table tbody tr');
    await page.check('#cw-chat-approved');
    // Both answers fill every member of the prompt's skeletons, the empty text of the chart mode too.
    const style = { color_scheme: 'default', palette: 'vivid', colors: [] };
    const replies = [
      { text: JSON.stringify({ response_mode: 'chart', text: '', chart_intent: {
        edit_mode: 'rebuild', chart_family: 'pie', orientation: 'vertical', x_dimension: 'şehir', base_filters: [],
        measure_requests: [{ label: 'Tutar', column: 'tutar', aggregation: 'sum', chart_type: '', axis: 'primary', top_n: 10, sort_direction: 'desc' }],
        style } }) },
      { text: JSON.stringify({ title: 'Şehirlere göre tutar', description: '', chart_family: 'pie', orientation: 'vertical',
        x_dimension: 'şehir', x_role: 'category', x_metric: '', x_aggregation: 'sum', label_dimension: '', time_grain: '',
        breakout_dimension: '', group_mode: 'single', base_filters: [],
        measures: [{ id: 'm1', label: 'Tutar', column: 'tutar', aggregation: 'sum', role: 'value', axis: 'primary', chart_type: '',
          filters: [], top_n: null, sort_direction: 'desc' }],
        style: { template: 'plotly_white', ...style } }) },
    ];
    assert.equal((await fetch(`${fake.url}/__fake/replies`, { method: 'POST', body: JSON.stringify(replies) })).status, 200);
    let drawn = await page.evaluate(() => Number(document.getElementById('cw-preview').dataset.vxDrawn || 0));
    await ask(page, TEXTS[lang].ask);
    assert.equal(await page.getAttribute('#cw-chat', 'data-vx-chat-state'), 'done', await page.textContent('#cw-chat-log'));
    drawn = await drawnAfter(page, drawn);
    while (drawn.types[0] !== 'pie') drawn = await drawnAfter(page, drawn.count);
    assert.ok(await page.isChecked('#cw-family-pie'));
    const slices = (await plotOf(page))[0];
    assert.deepEqual([...slices.x].sort(), [...TURKISH_ORDER].sort());
    slices.x.forEach((city, i) => assert.ok(Math.abs(slices.y[i] - citySum(city) / 100) < 1e-6, `slice ${city}`));
    leaks.push(...await scanLanguage(page, lang, '/chart_wizard (assistant)'));

    // No provider: the request naming a family is drawn by rules over the uploaded dataset.
    replaceFile(path.join(server.baseDir, 'config', 'ai_settings.json'), '{}');
    await page.reload();
    await page.selectOption('#cw-subject', String(subject.id));
    await page.waitForSelector(`#cw-dataset option[value="${fromCsv.id}"]`, { state: 'attached' });
    await page.selectOption('#cw-dataset', fromCsv.id);
    await page.waitForSelector('#cw-x option[value="şehir"]', { state: 'attached' });
    await page.waitForSelector('#cw-chat[data-vx-provider="none"]');
    await ask(page, TEXTS[lang].rule);
    assert.equal(await page.getAttribute('#cw-chat', 'data-vx-chat-state'), 'done', await page.textContent('#cw-chat-log'));
    // The chart drawn by rules, the cities along its axis.
    const drawnOver = (type, values) => page.waitForFunction(([ty, vs]) => {
      const t = document.getElementById('cw-preview').data?.[0];
      const along = [...(t?.x || t?.labels || [])].map(String).sort();
      return t?.type === ty && along.length === vs.length && along.every((v, i) => v === vs[i]);
    }, [type, [...values].sort()]);
    await drawnOver('bar', TURKISH_ORDER);
    assert.equal(await page.inputValue('#cw-x'), 'şehir');
    assert.ok(await page.isChecked('#cw-family-bar'));
    const bars = (await plotOf(page))[0];
    assert.deepEqual([...bars.x].sort(), [...TURKISH_ORDER].sort());
    bars.x.forEach((city, i) => assert.ok(Math.abs(bars.y[i] - citySum(city) / 100) < 1e-6, `bar ${city}`));
    await ask(page, TEXTS[lang].pie);
    await drawnOver('pie', [...new Set(rows.map((r) => r.product))]);
    assert.equal(await page.inputValue('#cw-x'), 'ürün');
    leaks.push(...await scanLanguage(page, lang, '/chart_wizard (rules)'));

    // The data studio: a script step over a Turkish column name, then one that does not parse.
    await page.goto(`${server.url}/datastudio/`);
    await page.click(`[data-vx-open-dataset="${fromCsv.id}"]`);
    const shownRows = (n) => page.waitForFunction((t) => document.getElementById('ds-total').textContent === t, `${n} ${TEXTS[lang].rows}`);
    await shownRows(rows.length);
    await page.selectOption('#ds-step-type', 'dsl');
    await page.click('#ds-add-step');
    const code = page.locator('[data-vx-step="0"] [data-vx-param="code"]');
    await code.fill("filter şehir = 'İstanbul'");
    await shownRows(istanbul);
    const header = await page.locator('#ds-grid thead th').allTextContents();
    const cities = new Set(await page.$$eval(`#ds-grid tbody tr td:nth-child(${header.indexOf('şehir') + 1})`, (tds) => tds.map((td) => td.textContent)));
    assert.deepEqual([...cities], ['İstanbul']);
    // Its amounts alike, a whole one ("45.125,00") with two decimals as well.
    const amounts = await page.$$eval(`#ds-grid tbody tr td:nth-child(${header.indexOf('tutar') + 1})`, (tds) => tds.map((td) => td.textContent));
    assert.deepEqual(amounts.sort(), rows.filter((r) => r.city === 'İstanbul').map((r) => amountText(r.kurus, lang)).sort());
    assert.ok(await page.isHidden('#ds-error'));
    leaks.push(...await scanLanguage(page, lang, '/datastudio'));
    const refused = page.waitForResponse((r) => r.url().includes('/datastudio/') && r.request().method() === 'POST' && r.status() !== 200);
    await code.fill("filter şehir = 'İstanbul'\nfilter ürün ==");
    const answer = await refused;
    assert.equal(answer.status(), 400);
    await page.waitForSelector('#ds-error:not([hidden])');
    const error = await page.textContent('#ds-error');
    assert.ok(error.startsWith(TEXTS[lang].parse), `the line and cause in the page's language: ${error}`);
    assert.equal((await answer.json()).error, error);
    leaks.push(...await scanLanguage(page, lang, '/datastudio (refused script)'));

    // A dashboard over the CSV's dataset: the Filter widget lists the cities with the Turkish
    // letters in their alphabetical places, the pivot's rows follow the same order with sums in
    // the page's marks, the grid and the statistic too; the saved line draws the same 24 months;
    // picking İstanbul narrows the line and the statistic to its rows.
    replaceFile(path.join(server.baseDir, 'config', 'dashboards.json'), JSON.stringify([{ id: 'd1', name: 'Satış Panosu',
      subject_id: subject.id, is_default: true, layout: [
        { id: 'w-filter', x: 0, y: 0, w: 6, h: 2, 'data-widget-type': 'Filter', 'data-etl-id': fromCsv.id,
          'data-filter-config': JSON.stringify([{ column: 'şehir', label: 'Şehir', type: 'string', operation: 'value' }]) },
        { id: 'w-stat', x: 6, y: 0, w: 3, h: 2, 'data-widget-type': 'Statistic', 'data-etl-id': fromCsv.id,
          'data-stat-operation': 'sum', 'data-stat-column': 'tutar', 'data-custom-title': 'Toplam tutar' },
        // A whole sum of the amounts (no row: 0) with two decimals still; the quantities' sum without.
        { id: 'w-stat-none', x: 9, y: 0, w: 3, h: 1, 'data-widget-type': 'Statistic', 'data-etl-id': fromCsv.id,
          'data-stat-operation': 'sum', 'data-stat-column': 'tutar', 'data-custom-title': 'Sıfır',
          'data-stat-filters': JSON.stringify([{ column: 'şehir', operator: '=', value: 'Hiçbir yer' }]) },
        { id: 'w-stat-qty', x: 9, y: 1, w: 3, h: 1, 'data-widget-type': 'Statistic', 'data-etl-id': fromCsv.id,
          'data-stat-operation': 'sum', 'data-stat-column': 'miktar', 'data-custom-title': 'Miktar' },
        { id: 'w-line', x: 0, y: 2, w: 12, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': `system_${chart.id}` },
        { id: 'w-grid', x: 6, y: 6, w: 6, h: 5, 'data-widget-type': 'Grid', 'data-etl-id': fromCsv.id,
          'data-grid-columns': JSON.stringify(['şehir', 'tutar', 'miktar']), 'data-grid-limit': '500' },
        { id: 'w-pivot', x: 0, y: 6, w: 6, h: 5, 'data-widget-type': 'Pivot', 'data-etl-id': fromCsv.id,
          'data-pivot-rows': JSON.stringify(['şehir']), 'data-pivot-cols': JSON.stringify(['ürün']),
          'data-pivot-value': 'tutar', 'data-pivot-agg': 'sum', 'data-custom-title': 'Şehirler' },
      ] }]));
    await page.goto(`${server.url}/dashboard`);
    await page.waitForSelector('[data-vx-dashboard][data-vx-loaded]');
    await plotlyCharts(page);
    await page.waitForFunction(() => !document.querySelector('[aria-busy]'));
    const filterSelect = '[data-vx-widget="w-filter"] select[data-vx-filter-column="şehir"]';
    const options = await page.$$eval(`${filterSelect} option`, (os) => os.map((o) => o.value).filter(Boolean));
    assert.deepEqual(options, TURKISH_ORDER);
    const money = (kurus) => amountText(kurus, lang);
    const byCity = new Map(TURKISH_ORDER.map((c) => [c, citySum(c)]));
    // The pivot: cities down in the same order, products across in it too, each cell the sum of
    // its rows with two decimals (a whole sum as well) or empty.
    const pivotHead = await page.$$eval('[data-vx-widget="w-pivot"] thead th', (ths) => ths.map((th) => th.textContent.trim()));
    const products = [...new Set(rows.map((r) => r.product))].sort(new Intl.Collator('tr').compare);
    assert.deepEqual(pivotHead.slice(1), products);
    const pivot = await page.$$eval('[data-vx-widget="w-pivot"] tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent.trim())));
    assert.deepEqual(pivot.map((r) => r[0]), TURKISH_ORDER);
    for (const [city, ...cells] of pivot) {
      products.forEach((product, i) => {
        const mine = rows.filter((r) => r.city === city && r.product === product);
        assert.equal(cells[i], mine.length ? money(mine.reduce((s, r) => s + r.kurus, 0)) : '', `pivot ${city} × ${product}`);
      });
    }
    // The grid: amounts with two decimals each, whole ones too; quantities without.
    const grid = await page.$$eval('[data-vx-widget="w-grid"] tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((td) => td.textContent)));
    const countText = (n) => n.toLocaleString(lang === 'tr' ? 'tr-TR' : 'en-US');
    assert.deepEqual(grid.map((r) => r.join(' | ')).sort(),
      rows.map((r) => `${r.city} | ${money(r.kurus)} | ${countText(r.quantity)}`).sort());
    const total = rows.reduce((s, r) => s + r.kurus, 0);
    assert.equal(await page.textContent('[data-vx-widget="w-stat"] [data-vx-stat-value]'), money(total));
    assert.equal(await page.textContent('[data-vx-widget="w-stat-none"] [data-vx-stat-value]'), money(0), 'a whole amount');
    assert.equal(await page.textContent('[data-vx-widget="w-stat-qty"] [data-vx-stat-value]'),
      countText(rows.reduce((s, r) => s + r.quantity, 0)), 'a count');
    const linePlot = () => page.$eval('[data-vx-widget="w-line"] .js-plotly-plot', (p) => ({ x: [...p.data[0].x].map(String), y: [...p.data[0].y] }));
    assertMonthly(await linePlot(), expected, 'dashboard');
    leaks.push(...await axisLanguage(page, lang, '[data-vx-widget="w-line"]', '/dashboard'));
    leaks.push(...await scanLanguage(page, lang, '/dashboard'));
    await page.selectOption(filterSelect, 'İstanbul');
    await page.waitForFunction(() => !document.querySelector('[aria-busy]'));
    await page.waitForFunction((t) => document.querySelector('[data-vx-widget="w-stat"] [data-vx-stat-value]').textContent === t,
      money(byCity.get('İstanbul')));
    const istanbulMonths = monthlySums(rows.filter((r) => r.city === 'İstanbul'));
    await page.waitForFunction((n) => document.querySelector('[data-vx-widget="w-line"] .js-plotly-plot').data[0].x.length === n, istanbulMonths.length);
    const narrowed = await linePlot();
    assert.deepEqual(narrowed.x.map((x) => x.slice(0, 7)), istanbulMonths.map(([m]) => m));
    narrowed.y.forEach((y, i) => assert.ok(Math.abs(y - istanbulMonths[i][1] / 100) < 1e-6, `İstanbul ${istanbulMonths[i][0]}`));
  } finally {
    if (leaks.length) t.diagnostic(`known texts of the other language seen: ${leaks.join(' | ')}`);
    await browser.close();
    await server.stop();
    fake.stop();
  }
}

test('a Turkish export in Turkish: dates, monthly line, assistant, script, filter order, one language', (t) => walk('tr', t));
test('a Turkish export in English: dates, monthly line, assistant, script, filter order, one language', (t) => walk('en', t));
