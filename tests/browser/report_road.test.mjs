// The analyst's report road in a real Chromium, in Turkish and in English, each on a fresh
// installation, over the sales export of tests/fixtures/sources (its rows written into the store
// as a dataset): the designer fills in no drill levels a user did not set, and the report prints
// a drill-down monthly line at the months the dashboard draws; a bar click only highlights until
// the bar's own mode says filter, and then filters the statistic, the line, the yearly bar and
// the pivot to the city, with the Filter widget showing it; a month click names its month, never
// a filter's internal form; a drill into 2023 gives its twelve months in calendar order with their
// year, a month its days in order; the report's pivot lists the cities in the language's order;
// every report button shows that it works and takes one press; an account whose user chose the
// other language gets the alarm notification and mail (through the SMTP sink of
// scripts/test-services) in that language, the mail's condition naming its aggregate.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { foreignWordsIn, mailText } from './page_language.mjs';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened, closed, plotlyCharts, smtpSink, mailsTo } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');
const alarmCheck = process.env.VEXORANT_ALARM_CHECK || path.join(SOURCE_DIR, 'build', 'browser_alarm_check');
const EXPORT = path.join(SOURCE_DIR, 'tests', 'fixtures', 'sources', 'satis_2023_2024_cp1254.csv');
const TURKISH_ORDER = ['Ankara', 'Çanakkale', 'İstanbul', 'İzmir', 'Muğla', 'Şanlıurfa'];

// The export's rows: "dd.mm.yyyy" dates, "1.234,56" amounts.
function exportRows() {
  const [header, ...lines] = new TextDecoder('windows-1254').decode(readFileSync(EXPORT)).trim().split(/\r?\n/);
  assert.equal(header, 'Tarih;Şehir;Ürün;Tutar;Miktar');
  return lines.map((line) => {
    const [date, city, product, amount, quantity] = line.split(';');
    const [d, m, y] = date.split('.');
    return { day: `${y}-${m}-${d}`, month: `${y}-${m}`, year: y, city, product,
      kurus: Number(amount.replace(/\./g, '').replace(',', '')), quantity: Number(quantity) };
  });
}

// Sums of the amounts in kuruş by `key`, the keys in ascending order.
function sums(rows, key) {
  const out = new Map();
  for (const r of rows) out.set(key(r), (out.get(key(r)) || 0) + r.kurus);
  return [...out.entries()].sort(([a], [b]) => (a < b ? -1 : 1));
}

// An amount in kuruş as a page shows it.
function money(kurus, lang) {
  const [group, decimal] = lang === 'tr' ? ['.', ','] : [',', '.'];
  const whole = Math.floor(kurus / 100).toString().replace(/\B(?=(\d{3})+(?!\d))/g, group);
  return `${whole}${decimal}${String(kurus % 100).padStart(2, '0')}`;
}

function localDate() {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
}

const PASSWORDS = { admin: 'Yonetici-Parola-1', ayse: 'Ayse-Parola-1' };

// The installation: the export's rows as a dataset, three charts (a monthly line that recommends
// a yearly level, as the wizard stores one; a bar by city; a yearly bar), a dashboard of them with
// a Filter, a statistic and a pivot, an administrator and a user with an address.
function seeded(rows, mailbox) {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-report-road-'));
  const csv = path.join(baseDir, 'satislar.csv');
  writeFileSync(csv, `tarih,şehir,ürün,tutar,miktar\n${rows.map((r) =>
    [r.day, r.city, r.product, (r.kurus / 100).toFixed(2), r.quantity].join(',')).join('\n')}\n`);
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  assert.equal(dataset.row_count, rows.length);
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  const chart = (id, title, spec, extra = {}) => ({ id, title, subject_id: dataset.subject_id, etl_id: dataset.etl_id,
    chart_type: spec.chart_family, enabled: true, metric_spec: spec, ...extra });
  const amount = [{ column: 'tutar', aggregation: 'sum', label: 'Tutar' }];
  put('charts_config.json', { charts: [
    chart(1, 'Aylık tutar', { chart_family: 'line', x_dimension: 'tarih', x_role: 'time', time_grain: 'month', measures: amount },
      { recommended_hierarchy: [{ column: 'tarih', type: 'date', operation: 'year' }] }),
    chart(2, 'Şehirlere göre tutar', { chart_family: 'bar', x_dimension: 'şehir', measures: amount }),
    chart(3, 'Yıllık tutar', { chart_family: 'bar', x_dimension: 'tarih', x_role: 'time', time_grain: 'year', measures: amount }),
  ] });
  const levels = [{ column: 'tarih', operation: 'year' }, { column: 'tarih', operation: 'month' }, { column: 'tarih', operation: 'date' }];
  put('dashboards.json', [{ id: 'd1', name: 'Satış Panosu', subject_id: dataset.subject_id, is_default: true, layout: [
    { id: 'w-filter', x: 0, y: 0, w: 6, h: 2, 'data-widget-type': 'Filter', 'data-etl-id': dataset.etl_id,
      'data-filter-config': JSON.stringify([{ column: 'şehir', label: 'Şehir', type: 'string', operation: 'value' },
        { column: 'tarih', label: 'Tarih', type: 'date', operation: 'value' }]) },
    { id: 'w-stat', x: 6, y: 0, w: 6, h: 2, 'data-widget-type': 'Statistic', 'data-etl-id': dataset.etl_id,
      'data-stat-operation': 'sum', 'data-stat-column': 'tutar', 'data-custom-title': 'Toplam tutar' },
    { id: 'w-bar', x: 0, y: 2, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_2' },
    { id: 'w-line', x: 6, y: 2, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_1' },
    { id: 'w-year', x: 0, y: 6, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_3',
      'data-chart-is-hierarchy': 'true', 'data-chart-hierarchy': JSON.stringify(levels), 'data-interaction-mode': 'none' },
    { id: 'w-pivot', x: 6, y: 6, w: 6, h: 4, 'data-widget-type': 'Pivot', 'data-etl-id': dataset.etl_id,
      'data-pivot-rows': JSON.stringify(['şehir']), 'data-pivot-cols': JSON.stringify(['ürün']),
      'data-pivot-value': 'tutar', 'data-pivot-agg': 'sum', 'data-custom-title': 'Şehirler' },
  ], interaction_matrix: {} }]);
  const today = localDate();
  put('users.json', {
    admin: { id: 1, role: 'admin', customer_name: 'admin', password: PASSWORDS.admin, last_password_change: today },
    ayse: { id: 2, role: 'user', customer_name: 'Ayşe', password: PASSWORDS.ayse, last_password_change: today,
      email: mailbox, allowed_subjects: [dataset.subject_id] },
  });
  put('company_profile.json', { name: 'Firma', email: 'firma@firma.test' });
  return { baseDir, dataset };
}

const TEXTS = {
  tr: { highlighted: 'Vurgulanan — şehir: İstanbul', filtered: 'şehir: İstanbul', month: 'tarih: 2023-03',
    level: 'Gösterilen detay düzeyi: tarih · ay', yearly: 'Gösterilen detay düzeyi: tarih · yıl',
    preparing: 'Rapor hazırlanıyor…', working: 'İşleniyor…' },
  en: { highlighted: 'Highlighted — şehir: İstanbul', filtered: 'şehir: İstanbul', month: 'tarih: 2023-03',
    level: 'Drill-down level shown: tarih · month', yearly: 'Drill-down level shown: tarih · year',
    preparing: 'Preparing the report…', working: 'Working…' },
};
// What the account's own language writes in the alarm's notification and mail.
const ALARM = {
  tr: { notification: (n) => `ALARM: Sipariş dosyası - tutar (COUNT) değeri ${n} oldu! (Kriter: > 10)`, heading: 'Alarm tetiklendi', condition: 'Koşul' },
  en: { notification: (n) => `ALARM: Sipariş dosyası - tutar (COUNT) is now ${n}! (Condition: > 10)`, heading: 'Alarm triggered', condition: 'Condition' },
};

const pdfText = (file) => execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });

// The HTML part of a raw mail, decoded.
function mailHtml(raw) {
  const part = /Content-Type: text\/html[^\r\n]*\r?\n(?:[^\r\n]+\r?\n)*\r?\n([A-Za-z0-9+/=\r\n]+)/.exec(raw);
  assert.ok(part, raw.slice(0, 2000));
  return Buffer.from(part[1].replace(/\s+/g, ''), 'base64').toString('utf8');
}

// Records every state `selector` (a button) passes through from now on.
const watchButton = (page, selector) => page.evaluate((s) => {
  const button = document.querySelector(s);
  window.__states = window.__states || {};
  const states = (window.__states[s] = []);
  new MutationObserver(() => states.push({ disabled: button.disabled, busy: button.getAttribute('aria-busy'), text: button.textContent.trim() }))
    .observe(button, { attributes: true, childList: true, subtree: true, characterData: true });
}, selector);
const buttonStates = (page, selector) => page.evaluate((s) => window.__states[s], selector);

// Presses a report button twice at once: the download it starts (one), the posts it made, and
// the states it went through; it shows `text` while working and is its own again afterwards.
async function pressTwice(page, selector, urlPart, text) {
  const posts = [];
  const count = (r) => { if (r.method() === 'POST' && r.url().includes(urlPart)) posts.push(r.url()); };
  page.on('request', count);
  const face = (await page.textContent(selector)).trim();
  await watchButton(page, selector);
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 120000 }), page.$eval(selector, (b) => { b.click(); b.click(); })]);
  await page.waitForFunction((s) => !document.querySelector(s).disabled, selector);
  page.off('request', count);
  const states = await buttonStates(page, selector);
  assert.ok(states.some((s) => s.disabled && s.busy === 'true' && s.text === text), `${selector} shows it works: ${JSON.stringify(states)}`);
  assert.equal(posts.length, 1, `${selector} is pressed once: ${posts}`);
  assert.equal((await page.textContent(selector)).trim(), face);
  assert.equal(await page.getAttribute(selector, 'aria-busy'), null);
  return download;
}

async function walk(lang) {
  const other = lang === 'tr' ? 'en' : 'tr';
  const t = TEXTS[lang];
  const rows = exportRows();
  const sink = smtpSink();
  const mailbox = `ayse-${lang}-${process.pid}@firma.test`;
  const { baseDir, dataset } = seeded(rows, mailbox);
  process.env.VEXORANT_SMTP_CA_FILE = sink.caFile;  // the server and the alarm check trust the sink
  const config = (name) => JSON.parse(readFileSync(path.join(baseDir, 'config', name), 'utf8'));
  let server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1400, height: 1100 }, acceptDownloads: true });
    const page = await context.newPage();
    page.on('dialog', (dialog) => dialog.accept());
    await signIn(page, server.url, 'admin', PASSWORDS.admin);
    await page.goto(`${server.url}/set_language/${lang}`);

    // 1. The designer: the monthly line added from the catalogue brings no drill levels, though
    // the chart recommends one; the levels a user then sets are kept, and the report prints the
    // line at the months the dashboard draws, saying so under the picture.
    await page.goto(`${server.url}/dashboard_manager`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready]');
    await page.fill('#dm-name', 'Aylık rapor');
    await page.click('#dm-add-chart');
    await opened(page, '#dm-picker');
    await page.click('[data-vx-pick="system_1"]');
    await closed(page, '#dm-picker');
    await page.click('#dm-save');
    await page.waitForSelector('#dm-dirty', { state: 'hidden' });
    let report = config('dashboards.json').find((d) => d.name === 'Aylık rapor');
    assert.ok(report, 'the dashboard is stored');
    let [line] = report.layout.filter((w) => w['data-widget-type'] === 'Chart');
    assert.equal(line['data-chart-is-hierarchy'], 'false', JSON.stringify(line));
    assert.equal(line['data-chart-hierarchy'], '[]', 'no level the user did not set');
    await page.goto(`${server.url}/dashboard_manager#${encodeURIComponent(report.id)}`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready]');
    await page.click(`[data-vx-edit-widget="${line.id}"]`);
    await opened(page, '#dm-widget');
    assert.equal(await page.inputValue('#dm-widget-chart-hierarchy'), '', 'the designer pre-fills nothing');
    await page.fill('#dm-widget-chart-hierarchy', 'tarih:year, tarih:month, tarih:date');
    await page.click('#dm-widget-form button[type="submit"]');
    await closed(page, '#dm-widget');
    await page.click('#dm-save');
    await page.waitForSelector('#dm-dirty', { state: 'hidden' });
    report = config('dashboards.json').find((d) => d.id === report.id);
    [line] = report.layout.filter((w) => w['data-widget-type'] === 'Chart');
    assert.deepEqual(JSON.parse(line['data-chart-hierarchy']).map((l) => `${l.column}:${l.operation}`),
      ['tarih:year', 'tarih:month', 'tarih:date']);
    await page.goto(`${server.url}/dashboard/${encodeURIComponent(report.id)}`);
    await page.waitForSelector('[data-vx-dashboard][data-vx-loaded]');
    await plotlyCharts(page);
    const monthly = sums(rows, (r) => r.month);
    assert.equal(monthly.length, 24);
    const drawnLine = await page.$eval(`[data-vx-widget="${line.id}"] [data-vx-chart-area]`, (el) => el.data[0].x.map((x) => String(x).slice(0, 7)));
    assert.deepEqual(drawnLine, monthly.map(([m]) => m), 'the screen: 24 months');
    const answer = await page.request.get(`${server.url}/export_dashboard_pdf/${encodeURIComponent(report.id)}`);
    assert.equal(answer.status(), 200);
    const monthlyPdf = path.join(baseDir, `monthly-${lang}.pdf`);
    writeFileSync(monthlyPdf, await answer.body());
    const monthlyText = pdfText(monthlyPdf);
    assert.ok(monthlyText.includes(t.level), monthlyText);
    assert.ok(!monthlyText.includes(t.yearly), 'not a yearly line');
    assert.deepEqual(foreignWordsIn(monthlyText, lang), [], `the ${lang} PDF in its language only:\n${monthlyText}`);

    // 2. Clicks on the seeded dashboard. With every mode as it came (highlight), a bar click only
    // marks its bar: it says so, and nothing is filtered or shown as filtered.
    const area = (id) => `[data-vx-widget="${id}"] [data-vx-chart-area]`;
    const click = (id, label) => page.$eval(area(id), (el, wanted) => {
      const tr = el.data[0];
      const labels = (Array.isArray(tr.customdata) && tr.customdata.every((c) => c === null || typeof c !== 'object') ? tr.customdata : tr.x).map(String);
      const i = labels.indexOf(wanted);
      if (i < 0) throw new Error(`no point ${wanted} in ${labels}`);
      el.emit('plotly_click', { points: [{ pointNumber: i, data: tr, x: tr.x[i], y: tr.y[i] }] });
    }, label);
    const points = (id) => page.$eval(area(id), (el) => {
      const tr = el.data[0];
      const labels = (Array.isArray(tr.customdata) && tr.customdata.every((c) => c === null || typeof c !== 'object') ? tr.customdata : tr.x).map(String);
      return labels.map((l, i) => [l.slice(0, 10), tr.y[i]]);
    });
    const settled = () => page.waitForFunction(() => !document.querySelector('[aria-busy]'));
    const stat = () => page.textContent('[data-vx-widget="w-stat"] [data-vx-stat-value]');
    const citySelect = '[data-vx-widget="w-filter"] select[data-vx-filter-column="şehir"]';
    const dateSelect = '[data-vx-widget="w-filter"] select[data-vx-filter-column="tarih"]';
    const total = rows.reduce((s, r) => s + r.kurus, 0);
    const assertPoints = (drawn, expected, what) => {
      assert.deepEqual(drawn.map(([x]) => x.slice(0, expected[0][0].length)), expected.map(([k]) => k), what);
      drawn.forEach(([x, y], i) => assert.ok(Math.abs(y - expected[i][1] / 100) < 1e-6, `${what} ${x}: ${y}`));
    };
    const openBoard = async () => {
      await page.goto(`${server.url}/dashboard/d1`);
      await page.waitForSelector('[data-vx-dashboard][data-vx-loaded]');
      await plotlyCharts(page);
      await settled();
    };
    await openBoard();
    assert.equal(await stat(), money(total, lang));
    await click('w-bar', 'İstanbul');
    await page.waitForSelector('[data-vx-filter-chip]:not([hidden])');
    assert.equal(await page.getAttribute('[data-vx-filter-chip]', 'data-vx-chip-kind'), 'highlight');
    assert.equal(await page.textContent('[data-vx-filter-text]'), t.highlighted);
    await settled();
    assert.equal(await stat(), money(total, lang), 'a highlight filters nothing');
    assert.equal(await page.inputValue(citySelect), '', 'and the Filter widget does not show it');
    assertPoints(await points('w-line'), monthly, 'the line unfiltered');
    await click('w-bar', 'İstanbul');
    await page.waitForSelector('[data-vx-filter-chip][hidden]', { state: 'attached' });

    // The bar and the line set to filter in the designer: a click filters every figure.
    await page.goto(`${server.url}/dashboard_manager#d1`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready]');
    for (const id of ['w-bar', 'w-line']) {
      await page.click(`[data-vx-edit-widget="${id}"]`);
      await opened(page, '#dm-widget');
      await page.selectOption('#dm-widget-mode', 'filter');
      await page.click('#dm-widget-form button[type="submit"]');
      await closed(page, '#dm-widget');
    }
    await page.click('#dm-save');
    await page.waitForSelector('#dm-dirty', { state: 'hidden' });
    const modes = Object.fromEntries(config('dashboards.json').find((d) => d.id === 'd1').layout.map((w) => [w.id, w['data-interaction-mode']]));
    assert.equal(modes['w-bar'], 'filter');
    assert.equal(modes['w-line'], 'filter');

    await openBoard();
    const istanbul = rows.filter((r) => r.city === 'İstanbul');
    await click('w-bar', 'İstanbul');
    await page.waitForSelector('[data-vx-filter-chip][data-vx-chip-kind="filter"]:not([hidden])');
    assert.equal(await page.textContent('[data-vx-filter-text]'), t.filtered);
    await page.waitForFunction((text) => document.querySelector('[data-vx-widget="w-stat"] [data-vx-stat-value]').textContent === text,
      money(istanbul.reduce((s, r) => s + r.kurus, 0), lang));
    await settled();
    assertPoints(await points('w-line'), sums(istanbul, (r) => r.month), 'the line of İstanbul');
    assertPoints(await points('w-year'), sums(istanbul, (r) => r.year), 'the years of İstanbul');
    const pivotCities = await page.$$eval('[data-vx-widget="w-pivot"] tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent.trim()));
    assert.deepEqual(pivotCities, ['İstanbul']);
    assert.equal(await page.inputValue(citySelect), 'İstanbul', 'the Filter widget shows the filter every figure follows');
    await click('w-bar', 'İstanbul');
    await page.waitForSelector('[data-vx-filter-chip][hidden]', { state: 'attached' });
    await settled();

    // A month click: the month's readable text, never a filter's internal form.
    const march = rows.filter((r) => r.month === '2023-03');
    await click('w-line', '2023-03');
    await page.waitForSelector('[data-vx-filter-chip][data-vx-chip-kind="filter"]:not([hidden])');
    assert.equal(await page.textContent('[data-vx-filter-text]'), t.month);
    await page.waitForFunction((text) => document.querySelector('[data-vx-widget="w-stat"] [data-vx-stat-value]').textContent === text,
      money(march.reduce((s, r) => s + r.kurus, 0), lang));
    await settled();
    const shown = await page.$$eval(`${dateSelect} option, ${citySelect} option`, (os) => os.map((o) => o.textContent));
    assert.deepEqual(shown.filter((s) => s.startsWith('OP:')), [], 'no internal token among the options');
    assert.equal(await page.inputValue(dateSelect), '', 'a list of days does not show a month');
    assertPoints(await points('w-bar'), sums(march, (r) => r.city).sort(([, a], [, b]) => b - a), 'the cities of March 2023');
    await click('w-line', '2023-03');
    await page.waitForSelector('[data-vx-filter-chip][hidden]', { state: 'attached' });
    await settled();

    // 3. The drill: 2023 gives its twelve months in calendar order with their year, March its
    // days in order, each the sum of its rows.
    const y2023 = rows.filter((r) => r.year === '2023');
    await click('w-year', '2023');
    await page.waitForFunction((s) => document.querySelector(s).data[0].x.length === 12, area('w-year'));
    assertPoints(await points('w-year'), sums(y2023, (r) => r.month), 'the months of 2023');
    await click('w-year', '2023-03');
    const marchDays = sums(march, (r) => r.day);
    await page.waitForFunction(([s, n]) => document.querySelector(s).data[0].x.length === n, [area('w-year'), marchDays.length]);
    assertPoints(await points('w-year'), marchDays, 'the days of March 2023');
    await page.click('[data-vx-widget="w-year"] [data-vx-drill-up]');
    await page.waitForFunction((s) => document.querySelector(s).data[0].x.length === 12, area('w-year'));
    await page.click('[data-vx-widget="w-year"] [data-vx-drill-up]');
    await page.waitForFunction((s) => document.querySelector(s).data[0].x.length === 2, area('w-year'));

    // 4. The report from the dialog: its button says it works and takes one press; the pivot
    // lists the cities in the language's order.
    await page.click('[data-vx-report-open]');
    await opened(page, '[data-vx-report]');
    const download = await pressTwice(page, '[data-vx-report-download]', '/export_dashboard_pdf/', t.preparing);
    const boardPdf = path.join(baseDir, `board-${lang}.pdf`);
    await download.saveAs(boardPdf);
    const boardText = pdfText(boardPdf);
    const at = TURKISH_ORDER.map((city) => boardText.indexOf(city));
    assert.ok(at.every((i) => i >= 0), boardText);
    assert.deepEqual([...at].sort((a, b) => a - b), at, `the pivot in the language's order: ${at}`);
    assert.ok(boardText.includes(t.yearly), 'the yearly bar at its years');
    assert.deepEqual(foreignWordsIn(boardText, lang), [], `the ${lang} PDF in its language only:\n${boardText}`);
    await page.keyboard.press('Escape');
    await closed(page, '[data-vx-report]');

    // The favourites report and the analysis report alike.
    await page.click('[data-vx-widget="w-bar"] [data-vx-favorite]');
    await page.waitForSelector('[data-vx-widget="w-bar"] [data-vx-favorite][aria-pressed="true"]');
    await page.goto(`${server.url}/favorites`);
    await page.waitForSelector('[data-vx-figure][data-vx-drawn]');
    await plotlyCharts(page);
    await page.waitForSelector('[data-vx-figure] .main-svg');
    await page.click('[data-vx-fav-report-open]');
    await opened(page, '[data-vx-fav-report]');
    const favorites = await pressTwice(page, '[data-vx-fav-pdf-download]', '/export_favorites_pdf', t.preparing);
    assert.equal(favorites.suggestedFilename(), 'favorites_report.pdf');
    const analysis = await pressTwice(page, '[data-vx-analysis-download]', '/export_pdf_favorites', t.working);
    assert.match(analysis.suggestedFilename(), /\.pdf$/);

    // 5. Alarms: the mail settings, then Ayşe chooses the other language (kept on her account)
    // and sets a count alarm with a mail.
    await page.goto(`${server.url}/smtp_config`);
    await page.fill('#smtp-server', sink.host);
    await page.fill('#smtp-port', String(sink.port));
    await page.fill('#smtp-from', sink.user);
    await page.fill('#smtp-password', sink.password);
    await Promise.all([page.waitForNavigation(), page.click('#smtp-form button[type="submit"]')]);
    assert.equal(config('smtp_config.json').test_mode, false);
    await page.goto(`${server.url}/logout`);
    await signIn(page, server.url, 'ayse', PASSWORDS.ayse);
    await page.goto(`${server.url}/set_language/${other}`);
    assert.equal(config('users.json').ayse.lang, other, 'the account keeps the language');
    await page.goto(`${server.url}/alarms`);
    await page.selectOption('#alarm-etl', dataset.etl_id);
    await page.fill('#alarm-column', 'tutar');
    await page.selectOption('#alarm-agg', 'COUNT');
    await page.selectOption('#alarm-operator', '>');
    await page.fill('#alarm-value', '10');
    await page.check('#alarm-send-email');
    await Promise.all([page.waitForNavigation(), page.click('#alarm-form button[type="submit"]')]);
    assert.equal(config('alarms.json').alarms.length, 1);
    await page.goto(`${server.url}/logout`);

    // The alarm job's run, on the stopped installation; then the bell and the mail.
    await server.stop();
    const before = mailsTo(sink, mailbox).length;
    execFileSync(alarmCheck, [baseDir], { encoding: 'utf8', env: process.env });
    server = await startServer(binary, { baseDir });
    const mails = mailsTo(sink, mailbox);
    assert.equal(mails.length, before + 1, 'one alarm mail');
    const html = mailHtml(mails.at(-1));
    const a = ALARM[other];
    assert.ok(html.includes(a.heading) && html.includes(`${a.condition}:`), html);
    assert.ok(html.includes(`COUNT(tutar) &gt; 10<`), `the condition names its aggregate: ${html}`);
    assert.ok(!html.includes(ALARM[lang].heading), 'nothing in the other language');
    assert.deepEqual(foreignWordsIn(mailText(mails.at(-1)), other), [], `the ${other} alarm mail in its language only:\n${mailText(mails.at(-1))}`);
    await signIn(page, server.url, 'ayse', PASSWORDS.ayse);
    assert.equal(await page.getAttribute('html', 'lang'), other, 'the account\'s language at sign-in');
    assert.equal(await page.textContent('[data-vx-unread]'), '1');
    await page.click('#vx-bell > a');
    await page.waitForSelector('.vx-notification');
    assert.equal((await page.textContent('.vx-notification-list')).includes(a.notification(rows.length)), true,
      await page.textContent('.vx-notification-list'));
  } finally {
    await browser.close();
    await server.stop();
  }
}

test('the report road in Turkish: designer levels, report levels and order, clicks, drills, progress, an English account\'s alarm', () => walk('tr'));
test('the report road in English: designer levels, report levels and order, clicks, drills, progress, a Turkish account\'s alarm', () => walk('en'));
