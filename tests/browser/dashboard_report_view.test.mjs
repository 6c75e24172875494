// The viewer's report carries the screen, in a real Chromium against the real server, in Turkish
// and in English: with İstanbul picked in the Filter widget and 2023 drilled in the yearly chart,
// the downloaded PDF (read back with pdftotext) counts İstanbul's rows, lists İstanbul alone in
// its pivot and names the filter and the drill path on its first page; the mailed PDF does the
// same; a click on İzmir's bar, which filters the count, is carried the same way; a report asked for without the screen's state is the whole dashboard, as before, and a
// state that is no JSON object is refused with 400.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened, smtpSink, mailsTo, plotlyCharts } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');
const CITIES = ['İstanbul', 'Ankara', 'İzmir'];
const DAYS = 731;  // 2023-01-01 to 2024-12-31

function seeded(sink) {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-report-view-'));
  const csv = path.join(baseDir, 'siparisler.csv');
  const start = Date.UTC(2023, 0, 1);
  const rows = Array.from({ length: DAYS }, (_, i) =>
    `${new Date(start + i * 86400000).toISOString().slice(0, 10)},${CITIES[i % 3]},${(i % 17) + 1}`);
  writeFileSync(csv, `order_date,city,amount\n${rows.join('\n')}\n`);
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  const etl = dataset.etl_id;
  put('charts_config.json', { charts: [
    { id: 1, title: 'Yıllık ciro', subject_id: dataset.subject_id, etl_id: etl, chart_type: 'bar', enabled: true,
      metric_spec: { chart_family: 'bar', x_dimension: 'order_date', x_role: 'time', time_grain: 'year',
        measures: [{ column: 'amount', aggregation: 'sum' }] } },
    { id: 2, title: 'Şehirlere göre ciro', subject_id: dataset.subject_id, etl_id: etl, chart_type: 'bar', enabled: true,
      metric_spec: { chart_family: 'bar', x_dimension: 'city', measures: [{ column: 'amount', aggregation: 'sum' }] } },
  ] });
  const levels = ['year', 'month', 'date'].map((operation) => ({ column: 'order_date', operation }));
  put('dashboards.json', [{ id: 'd1', name: 'Şehir Panosu', subject_id: dataset.subject_id, is_default: true,
    layout: [
      { id: 'w-filter', x: 0, y: 0, w: 6, h: 2, 'data-widget-type': 'Filter', 'data-etl-id': etl,
        'data-filter-config': JSON.stringify([{ column: 'city', label: 'Şehir', type: 'string', operation: 'value' }]) },
      { id: 'w-count', x: 6, y: 0, w: 6, h: 2, 'data-widget-type': 'Statistic', 'data-etl-id': etl,
        'data-stat-operation': 'count', 'data-stat-column': '*', 'data-custom-title': 'Sipariş sayısı' },
      { id: 'w-year', x: 0, y: 2, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_1',
        'data-chart-is-hierarchy': 'true', 'data-chart-hierarchy': JSON.stringify(levels), 'data-interaction-mode': 'none' },
      { id: 'w-pivot', x: 6, y: 2, w: 6, h: 4, 'data-widget-type': 'Pivot', 'data-etl-id': etl,
        'data-pivot-rows': JSON.stringify(['city']), 'data-pivot-value': 'amount', 'data-pivot-agg': 'sum',
        'data-custom-title': 'Şehirler' },
      { id: 'w-city', x: 0, y: 6, w: 12, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_2' },
    ],
    interaction_matrix: { 'w-city': { 'w-count': 'filter', 'w-pivot': 'none', 'w-year': 'none' } } }]);
  put('smtp_config.json', { smtp_server: sink.host, smtp_port: sink.port, from_email: sink.user,
    from_password: sink.password, test_mode: false });
  return { baseDir };
}

const pdfText = (file) => execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
const firstPage = (file) => execFileSync('pdftotext', ['-layout', '-f', '1', '-l', '1', file, '-'], { encoding: 'utf8' });
const squeeze = (text) => text.replace(/\s+/g, ' ');

// The PDF attached to a raw mail, written to `file`.
function attachedPdf(mail, file) {
  const part = /Content-Disposition: attachment;[^\r\n]*\r?\n(?:[^\r\n]+\r?\n)*\r?\n([A-Za-z0-9+/=\r\n]+)/.exec(mail);
  assert.ok(part, 'a PDF attachment');
  writeFileSync(file, Buffer.from(part[1].replace(/\s+/g, ''), 'base64'));
  return file;
}

test('dashboard report: the PDF carries the screen\'s filter and drill level, in Turkish and in English', async () => {
  const sink = smtpSink();
  const { baseDir } = seeded(sink);
  process.env.VEXORANT_SMTP_CA_FILE = sink.caFile;
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1300, height: 1100 }, acceptDownloads: true });
    const page = await context.newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    const istanbul = Math.ceil(DAYS / 3);  // every third day, the first one included
    const languages = {
      tr: { filters: 'Filtreler: Şehir: İstanbul', drill: 'Detay seviyesi: Yıllık ciro › 2023', title: 'Ekranda seçili' },
      en: { filters: 'Filters: Şehir: İstanbul', drill: 'Drill-down: Yıllık ciro › 2023', title: 'Made with the filters' },
    };
    for (const [lang, words] of Object.entries(languages)) {
      await page.goto(`${server.url}/set_language/${lang}`);
      await page.goto(`${server.url}/dashboard/d1`);
      await page.waitForSelector('[data-vx-dashboard][data-vx-loaded]');
      await plotlyCharts(page);
      const statValue = () => page.$eval('[data-vx-widget="w-count"] [data-vx-stat-value]', (e) => Number(e.dataset.vxStatValue));
      assert.equal(await statValue(), DAYS);

      // İstanbul picked, then 2023 drilled to its months.
      await page.selectOption('[data-vx-widget="w-filter"] select[data-vx-filter-column="city"]', 'İstanbul');
      await page.waitForFunction((n) => Number(document.querySelector('[data-vx-widget="w-count"] [data-vx-stat-value]')?.dataset.vxStatValue) === n, istanbul);
      const year = page.locator('.vx-widget[data-vx-widget="w-year"]');
      await page.waitForFunction(() => !document.querySelector('[aria-busy]'));
      const years = await year.locator('.xtick text').allTextContents();
      await year.locator('.barlayer .point').nth(years.indexOf('2023')).click({ force: true });
      await page.waitForFunction(() => document.querySelectorAll('[data-vx-widget="w-year"] .barlayer .point').length === 12);

      await page.click('[data-vx-report-open]');
      await opened(page, '[data-vx-report]');
      const [download] = await Promise.all([page.waitForEvent('download', { timeout: 180000 }), page.click('[data-vx-report-download]')]);
      const file = path.join(baseDir, `view-${lang}.pdf`);
      await download.saveAs(file);
      const first = squeeze(firstPage(file));
      assert.ok(first.includes(words.title), first);
      assert.ok(first.includes(words.filters), first);
      assert.ok(first.includes(words.drill), first);
      const text = squeeze(pdfText(file));
      assert.match(text, new RegExp(`\\b${istanbul}\\b`), `${lang}: İstanbul's count (${text})`);
      assert.doesNotMatch(text, new RegExp(`\\b${DAYS}\\b`), `${lang}: not the whole count`);
      assert.ok(text.includes('İstanbul') && !text.includes('Ankara') && !text.includes('İzmir'), `${lang}: the pivot holds İstanbul alone (${text})`);

      // The mail attaches the same report.
      const to = `view-${lang}-${process.pid}@firma.test`;
      await page.fill('#vx-report-email', to);
      await page.click('[data-vx-report-send]');
      await page.waitForFunction(() => document.querySelector('[data-vx-report-status]').classList.contains('text-success'), null, { timeout: 180000 });
      const [mail] = mailsTo(sink, to);
      const mailed = squeeze(firstPage(attachedPdf(mail, path.join(baseDir, `mailed-${lang}.pdf`))));
      assert.ok(mailed.includes(words.filters) && mailed.includes(words.drill), mailed);
    }

    // A click on İzmir's bar filters the count alone; the report counts İzmir's rows and says so.
    await page.goto(`${server.url}/dashboard/d1`);
    await page.waitForSelector('[data-vx-dashboard][data-vx-loaded]');
    await plotlyCharts(page);
    const cities = page.locator('.vx-widget[data-vx-widget="w-city"]');
    const ticks = await cities.locator('.xtick text').allTextContents();
    await cities.locator('.barlayer .point').nth(ticks.indexOf('İzmir')).click({ force: true });
    const izmir = Math.floor(DAYS / 3);
    await page.waitForFunction((n) => Number(document.querySelector('[data-vx-widget="w-count"] [data-vx-stat-value]')?.dataset.vxStatValue) === n, izmir);
    await page.click('[data-vx-report-open]');
    await opened(page, '[data-vx-report]');
    const [clickedDownload] = await Promise.all([page.waitForEvent('download', { timeout: 180000 }), page.click('[data-vx-report-download]')]);
    const clickedFile = path.join(baseDir, 'clicked.pdf');
    await clickedDownload.saveAs(clickedFile);
    const clicked = squeeze(firstPage(clickedFile));
    assert.ok(clicked.includes('Filtered by a chart click: Şehir: İzmir') && !clicked.includes('Filters:'), clicked);
    assert.match(clicked, new RegExp(`\\b${izmir}\\b`), clicked);

    // Without the field: the dashboard as stored, every city and every row.
    const whole = await page.request.get(`${server.url}/export_dashboard_pdf/d1`, { timeout: 180000 });
    assert.equal(whole.status(), 200);
    writeFileSync(path.join(baseDir, 'whole.pdf'), await whole.body());
    const wholeText = squeeze(pdfText(path.join(baseDir, 'whole.pdf')));
    assert.ok(wholeText.includes('Ankara') && new RegExp(`\\b${DAYS}\\b`).test(wholeText), wholeText);
    assert.ok(!wholeText.includes('Filters:'), wholeText);

    // A state that is not a JSON object of that shape is refused, and says why.
    for (const state of ['{not json', '[1, 2]', '{"drill": {"w-year": {"drill_filters": "2023"}}}']) {
      const refused = await page.request.post(`${server.url}/send_dashboard_email/d1`,
        { form: { email: 'x@firma.test', view_state: state }, headers: { Accept: 'application/json' } });
      assert.equal(refused.status(), 400, state);
      assert.match((await refused.json()).message, /view_state/);
    }
  } finally {
    await browser.close();
    await server.stop();
  }
});
