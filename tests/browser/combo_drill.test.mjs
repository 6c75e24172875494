// A combo chart and a three-level date drill in a real Chromium against the real server, over an
// uploaded CSV dataset: the administrator builds a combo in the chart wizard with a line on the
// secondary axis, and the preview, the chart page, the dashboard and the report PDF's figure all
// draw the line over a second axis laid on the first; on the dashboard a click on a year gives
// its months and a click on a month gives that month's days, on a yearly and on a monthly chart
// alike; the designer refuses a city-then-product hierarchy the chart cannot be drilled along
// and says why, has no levels of the dataset's to propose and refuses a column it lacks. Sums are
// checked against the rows written here. No page logs a console error but that refusal.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened, plotlyCharts } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');
const DAYS = 400;  // 2024-01-01 to 2025-02-03, one order a day
const CITIES = ['İstanbul', 'İzmir', 'Ankara'];
const PRODUCTS = ['Çay', 'Kahve'];

function orders() {
  return Array.from({ length: DAYS }, (_, g) => ({
    day: new Date(Date.UTC(2024, 0, 1 + g)).toISOString().slice(0, 10),
    city: CITIES[g % 3], product: PRODUCTS[g % 2], amount: 1000 + g * 10, qty: 1 + (g % 5),
  }));
}

const LEVELS = [{ column: 'order_date', operation: 'year' }, { column: 'order_date', operation: 'year-month' },
  { column: 'order_date', operation: 'date' }];
const COMBO_TITLE = 'Şehirlere göre tutar ve adet';

function seeded() {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-combo-'));
  const csv = path.join(baseDir, 'siparisler.csv');
  writeFileSync(csv, `order_date,şehir,ürün,amount,qty\n${orders().map((o) => [o.day, o.city, o.product, o.amount, o.qty].join(',')).join('\n')}\n`);
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  const chart = (id, title, spec) => ({ id, title, subject_id: dataset.subject_id, etl_id: dataset.etl_id,
    chart_type: spec.chart_family, enabled: true, metric_spec: spec });
  const line = (grain) => ({ chart_family: 'line', x_dimension: 'order_date', x_role: 'time', time_grain: grain,
    measures: [{ column: 'amount', aggregation: 'sum' }] });
  put('charts_config.json', { charts: [
    chart(2, 'Yıllık tutar', line('year')),
    chart(3, 'Aylık tutar', line('month')),
    chart(4, 'Şehirlere göre tutar', { chart_family: 'bar', x_dimension: 'şehir', measures: [{ column: 'amount', aggregation: 'sum' }] }),
  ] });
  const drilled = (id, ref, x, y) => ({ id, x, y, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': ref,
    'data-chart-is-hierarchy': 'true', 'data-chart-hierarchy': JSON.stringify(LEVELS), 'data-interaction-mode': 'none' });
  put('dashboards.json', [{ id: 'd1', name: 'Karma pano', subject_id: dataset.subject_id, is_default: true,
    layout: [
      drilled('w-year', 'system_2', 0, 0),
      drilled('w-month', 'system_3', 6, 0),
      { id: 'w-combo', x: 0, y: 4, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_5' },
      { id: 'w-city', x: 6, y: 4, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_4' },
    ] }]);
  return { baseDir, dataset };
}

// The drawn figure of a plotly element: each trace's type, mode, value axis and points, and the
// second value axis.
function figureOf(element) {
  return {
    traces: element.data.map((t) => ({ type: t.type, mode: t.mode || '', yaxis: t.yaxis || 'y', x: t.x, y: t.y })),
    yaxis2: element.layout.yaxis2 ? { overlaying: element.layout.yaxis2.overlaying, side: element.layout.yaxis2.side } : null,
  };
}

// The combo as the wizard made it: bars of the amount on the first axis, a line of the quantity
// on the second laid over it, each city's sums.
function assertCombo(figure, where) {
  assert.equal(figure.traces.length, 2, `${where}: ${JSON.stringify(figure)}`);
  const [bars, line] = figure.traces;
  assert.equal(bars.type, 'bar', where);
  assert.notEqual(bars.yaxis, 'y2', where);
  assert.equal(line.type, 'scatter', where);
  assert.match(line.mode, /lines/, where);
  assert.equal(line.yaxis, 'y2', where);
  assert.deepEqual(figure.yaxis2, { overlaying: 'y', side: 'right' }, where);
  const rows = orders();
  bars.x.forEach((city, i) => {
    const own = rows.filter((r) => r.city === city);
    assert.ok(Math.abs(bars.y[i] - own.reduce((s, r) => s + r.amount, 0)) < 1e-6, `${where}: ${city} amount`);
    assert.ok(Math.abs(line.y[line.x.indexOf(city)] - own.reduce((s, r) => s + r.qty, 0)) < 1e-6, `${where}: ${city} qty`);
  });
}

function watchProblems(page, problems) {
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()} ${m.location().url}`); });
}

const settled = (page) => page.waitForFunction(() => !document.querySelector('[aria-busy]'));

test('combo chart from the wizard to the PDF, a three-level date drill, refused and proposed hierarchies', async () => {
  const { baseDir } = seeded();
  const rows = orders();
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  // The dataset's refusal of a hierarchy is a failed request to the browser.
  browser.expectConsoleError(/status of 400 \(Bad Request\) \S+\/api\/hierarchy\/validate/);
  const problems = [];
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1100 } })).newPage();
    watchProblems(page, problems);
    await signIn(page, server.url, 'admin', server.initialAdminPassword());

    // The wizard: combo, by city, the amount as bars and the quantity as a line on the second axis.
    await page.goto(`${server.url}/chart_wizard`);
    await page.waitForFunction(() => document.querySelectorAll('#cw-x option').length > 1);
    assert.ok(await page.isVisible('label[for="cw-family-map_scatter"]'), 'a dataset with a city column offers the maps');
    await page.click('label[for="cw-family-combo"]');
    await page.selectOption('#cw-x', 'şehir');
    await page.selectOption('#cw-measures [data-vx-measure]:nth-child(1) [data-vx-field="column"]', 'amount');
    await page.click('#cw-add-measure');
    const second = '#cw-measures [data-vx-measure]:nth-child(2)';
    await page.selectOption(`${second} [data-vx-field="column"]`, 'qty');
    await page.selectOption(`${second} [data-vx-field="aggregation"]`, 'sum');
    assert.ok(await page.isVisible(`${second} [data-vx-field="axis"]`), 'a combo measure row has its axis');
    await page.selectOption(`${second} [data-vx-field="chart_type"]`, 'line');
    await page.selectOption(`${second} [data-vx-field="axis"]`, 'secondary');
    await page.waitForFunction(() => {
      const plot = document.getElementById('cw-preview');
      return plot.data && plot.data.length === 2 && plot.data[1].yaxis === 'y2' && !document.querySelector('#cw-preview-state:not([hidden])');
    });
    assertCombo(await page.$eval('#cw-preview', figureOf), 'preview');
    await page.fill('#cw-title', COMBO_TITLE);
    await Promise.all([page.waitForURL(`${server.url}/manage_charts`), page.click('#cw-save')]);
    const saved = JSON.parse(readFileSync(path.join(baseDir, 'config', 'charts_config.json'), 'utf8')).charts.find((c) => c.title === COMBO_TITLE);
    assert.equal(saved.id, 5);
    assert.deepEqual(saved.metric_spec.measures.map((m) => [m.column, m.chart_type, m.axis]),
      [['amount', 'bar', 'primary'], ['qty', 'line', 'secondary']]);

    // The chart page.
    await page.goto(`${server.url}/chart/5`);
    await page.waitForSelector('[data-vx-figure][data-vx-drawn="1"]');
    assertCombo(await page.$eval('[data-vx-figure]', figureOf), 'chart page');

    // The dashboard.
    await page.goto(`${server.url}/dashboard/d1`);
    await page.waitForFunction(() => document.querySelectorAll('.vx-widget[data-vx-drawn="true"]').length === 4);
    // The first click, on a point of the yearly chart's light image before any pointer move,
    // drills down as plotly's click does: 2024 gives its twelve months, drawn light as well.
    const lightPoints = (id) => `[data-vx-widget="${id}"] svg[data-vx-light] [data-vx-point]`;
    assert.equal(await page.locator(lightPoints('w-year')).count(), 2);
    const drilled = page.waitForResponse((r) => r.url().includes('/api/get_chart_data/system_2') && r.url().includes('next_op=year-month'));
    await page.locator(lightPoints('w-year')).nth(0).dispatchEvent('click');
    assert.match(decodeURIComponent((await drilled).url()), /"val":"2024"/);
    await page.waitForFunction((sel) => document.querySelectorAll(sel).length === 12, lightPoints('w-year'));
    await page.click('[data-vx-widget="w-year"] [data-vx-drill-up]');
    await page.waitForFunction(() => document.querySelector('[data-vx-widget="w-year"] [data-vx-chart-area]').data?.[0].x.length === 2);
    await plotlyCharts(page);
    await settled(page);
    assertCombo(await page.$eval('[data-vx-widget="w-combo"] [data-vx-chart-area]', figureOf), 'dashboard');

    // Drilling. The plot's own click event, on the point whose label the chart drew.
    const area = (id) => `[data-vx-widget="${id}"] [data-vx-chart-area]`;
    const labelsOf = (id) => page.$eval(area(id), (el) => {
      const t = el.data[0];
      return (Array.isArray(t.customdata) && t.customdata.every((c) => c === null || typeof c !== 'object') ? t.customdata : t.x).map(String);
    });
    const click = (id, label) => page.$eval(area(id), (el, wanted) => {
      const t = el.data[0];
      const labels = (Array.isArray(t.customdata) && t.customdata.every((c) => c === null || typeof c !== 'object') ? t.customdata : t.x).map(String);
      const i = labels.indexOf(wanted);
      if (i < 0) throw new Error(`no point ${wanted} in ${labels}`);
      el.emit('plotly_click', { points: [{ pointNumber: i, data: t, x: t.x[i], y: t.y[i] }] });
    }, label);
    const asked = (ref, op) => page.waitForResponse((r) => r.url().includes(`/api/get_chart_data/${ref}`) && r.url().includes(`next_op=${op}`));
    const sumOf = (list) => list.reduce((s, r) => s + r.amount, 0);
    const assertSums = async (id, keyOf, where) => {
      const { x, y } = await page.$eval(area(id), (el) => ({ x: el.data[0].x.map(String), y: el.data[0].y }));
      const labels = await labelsOf(id);
      labels.forEach((label, i) => {
        const expected = sumOf(rows.filter((r) => keyOf(r) === label));
        assert.ok(Math.abs(y[i] - expected) < 1e-6, `${where}: ${label} ${y[i]} vs ${expected} (${x[i]})`);
      });
      return labels;
    };

    // The yearly chart: 2024 gives its twelve months, June its thirty days.
    assert.deepEqual(await labelsOf('w-year'), ['2024', '2025']);
    let answer = asked('system_2', 'year-month');
    await click('w-year', '2024');
    assert.equal((await (await answer).json()).drill_next.operation, 'date');
    await settled(page);
    await page.waitForFunction((sel) => document.querySelector(sel).data[0].x.length === 12, area('w-year'));
    const months = await assertSums('w-year', (r) => r.day.slice(0, 7), 'months of 2024');
    assert.deepEqual(months, Array.from({ length: 12 }, (_, m) => `2024-${String(m + 1).padStart(2, '0')}`));
    answer = asked('system_2', 'date');
    await click('w-year', '2024-06');
    assert.equal((await (await answer).json()).drill_next, undefined, 'a day is the deepest level');
    await settled(page);
    await page.waitForFunction((sel) => document.querySelector(sel).data[0].x.length === 30, area('w-year'));
    const days = await assertSums('w-year', (r) => r.day, 'days of June 2024');
    assert.ok(days.every((d) => d.startsWith('2024-06-')), days.join());
    // Back up: the months again, then the years.
    await page.click('[data-vx-widget="w-year"] [data-vx-drill-up]');
    await page.waitForFunction((sel) => document.querySelector(sel).data[0].x.length === 12, area('w-year'));
    await page.click('[data-vx-widget="w-year"] [data-vx-drill-up]');
    await page.waitForFunction((sel) => document.querySelector(sel).data[0].x.length === 2, area('w-year'));

    // The monthly chart: its first click on a month gives that month's days.
    assert.equal((await labelsOf('w-month')).length, 14);
    answer = asked('system_3', 'date');
    await click('w-month', '2024-06');
    await answer;
    await settled(page);
    await page.waitForFunction((sel) => document.querySelector(sel).data[0].x.length === 30, area('w-month'));
    const monthDays = await assertSums('w-month', (r) => r.day, 'days of June 2024, monthly chart');
    assert.ok(monthDays.every((d) => d.startsWith('2024-06-')), monthDays.join());

    // The report PDF: both charts' titles and the level each hierarchy chart shows, the one the
    // dashboard draws before a click (the monthly chart its months, not its first level).
    const report = await page.request.get(`${server.url}/export_dashboard_pdf/d1`, { timeout: 180000 });
    assert.equal(report.status(), 200);
    const file = path.join(baseDir, 'report.pdf');
    writeFileSync(file, await report.body());
    const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    assert.ok(text.includes('Yıllık tutar') && text.includes('Aylık tutar'), text);
    assert.equal(text.split('Gösterilen detay düzeyi: order_date · yıl').length - 1, 1, text);
    assert.equal(text.split('Gösterilen detay düzeyi: order_date · ay').length - 1, 1, text);
    const images = execFileSync('pdfimages', ['-list', file], { encoding: 'utf8' }).trim().split('\n').slice(2);
    assert.ok(images.length >= 4, `every chart's picture: ${images.length}`);

    // The designer: a city-then-product hierarchy on the city chart is refused, and says why.
    await page.goto(`${server.url}/dashboard_manager#d1`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready]');
    await page.click('[data-vx-edit-widget="w-city"]');
    await opened(page, '#dm-widget');
    await page.fill('#dm-widget-chart-hierarchy', 'şehir, ürün');
    await page.click('#dm-widget-form button[type="submit"]');
    await page.waitForSelector('#dm-widget-hierarchy-refusal:not([hidden])');
    const refusal = await page.textContent('#dm-widget-hierarchy-refusal');
    assert.match(refusal, /2\. düzey: bu grafikte ürün sütununa inilemez/);
    assert.ok(refusal.includes('(şehir)'), refusal);
    assert.ok(await page.isVisible('#dm-widget'), 'the form stays open');
    // The dataset proposes its text dates by year, month and day, and refuses a column it lacks.
    await page.click('#dm-widget-hierarchy-propose');
    await page.waitForFunction(() => document.querySelector('#dm-widget-hierarchy-note').textContent !== '');
    assert.match(await page.textContent('#dm-widget-hierarchy-note'), /önerilen seviyeler yazıldı/);
    assert.match(await page.inputValue('#dm-widget-chart-hierarchy'), /^order_date:year, order_date:month, order_date:date\b/);
    await page.fill('#dm-widget-chart-hierarchy', 'şehir, yok_kolon');
    await page.click('#dm-widget-form button[type="submit"]');
    await page.waitForSelector('#dm-widget-hierarchy-refusal:not([hidden])');
    assert.equal((await page.textContent('#dm-widget-hierarchy-refusal')).trim(), '2. seviyenin sütunu "yok_kolon" veri setinde yok.');
    const refused = problems.findIndex((p) => /status of 400 .*\/api\/hierarchy\/validate/.test(p));
    assert.ok(refused >= 0, 'the dataset refused the levels');
    problems.splice(refused, 1);
    // A hierarchy the chart is drilled along is taken.
    await page.fill('#dm-widget-chart-hierarchy', 'şehir');
    assert.ok(await page.isHidden('#dm-widget-hierarchy-refusal'));
    await page.click('#dm-widget-form button[type="submit"]');
    await page.waitForSelector('#dm-widget', { state: 'hidden' });
  } finally {
    await browser.close();
    await server.stop();
  }
  assert.deepEqual(problems, []);
});
