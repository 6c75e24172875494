// Charts over a CSV file in a real Chromium against the real server, in Turkish and in English:
// the chart wizard proposes a grouping column and a measure from the columns' profiles (not the
// order number, not the order id) and says when a top-N cut leaves categories out; on a dashboard
// of a monthly line and a bar with value labels, clicking March on the line filters the bar to
// March's rows (compared with the store's own sums), marks the clicked point and names it in the
// chip; the labels of the bars, vertical and horizontal, lie inside the plot. No page logs a
// console error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, plotlyCharts, wizardPreviewByPlotly } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');
const probe = process.env.VEXORANT_STORE_PROBE || path.join(SOURCE_DIR, 'build', 'store_probe');
const ROWS = 500;

// 500 orders over 2024: an order number and an order id that are all distinct, four regions,
// three segments, an amount and a quantity.
function csvText() {
  const regions = ['Marmara', 'Ege', 'Akdeniz', 'İç Anadolu'];
  const segments = ['Perakende', 'Kurumsal', 'Kamu'];
  const lines = ['sipariş_no,order_id,order_date,region,segment,amount,quantity'];
  for (let g = 0; g < ROWS; g++) {
    const day = new Date(Date.UTC(2024, 0, 1 + ((g * 7) % 366))).toISOString().slice(0, 10);
    const amount = (((g * 37) % 101) * 12.5 + (g % 4) * 300 + 0.25).toFixed(2);
    lines.push(`SP-${String(g + 1).padStart(4, '0')},${1000 + g},${day},${regions[g % 4]},${segments[g % 3]},${amount},${1 + ((g * 7) % 9)}`);
  }
  return `${lines.join('\n')}\n`;
}

function seeded() {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-clicks-'));
  const csv = path.join(baseDir, 'siparisler.csv');
  writeFileSync(csv, csvText());
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  assert.equal(dataset.row_count, ROWS);
  const store = (sql) => JSON.parse(execFileSync(probe, [path.join(baseDir, 'DataSet', 'datastudio.duckdb'), sql], { encoding: 'utf8' }));
  const march = store(`SELECT region, SUM(amount) AS total FROM ${dataset.table}
    WHERE strftime(CAST(order_date AS TIMESTAMP), '%Y-%m') = '2024-03' GROUP BY region`);
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  put('charts_config.json', { charts: [
    { id: 1, title: 'Aylık ciro', subject_id: 1, etl_id: dataset.etl_id, chart_type: 'line', enabled: true,
      metric_spec: { chart_family: 'line', x_dimension: 'order_date', x_role: 'time', time_grain: 'month',
        measures: [{ column: 'amount', aggregation: 'sum', label: 'Ciro' }] } },
    { id: 2, title: 'Bölgelere göre ciro', subject_id: 1, etl_id: dataset.etl_id, chart_type: 'bar', enabled: true,
      metric_spec: { chart_family: 'bar', x_dimension: 'region',
        measures: [{ column: 'amount', aggregation: 'sum', label: 'Ciro' }], presentation: { show_labels: 'end' } } },
    { id: 3, title: 'Segmentlere göre adet', subject_id: 1, etl_id: dataset.etl_id, chart_type: 'bar', enabled: true,
      metric_spec: { chart_family: 'bar', x_dimension: 'segment', measures: [{ column: '*', aggregation: 'count' }],
        presentation: { show_labels: 'end', orientation: 'horizontal' } } },
  ] });
  put('dashboards.json', [{ id: 'd1', name: 'Satış Panosu', subject_id: 1, is_default: true,
    layout: [
      { id: 'w-line', x: 0, y: 0, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_1' },
      { id: 'w-bar', x: 6, y: 0, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_2' },
      { id: 'w-hbar', x: 0, y: 4, w: 6, h: 3, 'data-widget-type': 'Chart', 'data-chart-id': 'system_3' },
    ],
    interaction_matrix: { 'w-line': { 'w-bar': 'filter' } } }]);
  return { baseDir, march: new Map(march.map((r) => [r.region, Number(r.total)])) };
}

const previewCount = (page) => page.evaluate(() => Number(document.getElementById('cw-preview').dataset.vxDrawn));

async function previewAfter(page, after, points) {
  await wizardPreviewByPlotly(page, after);
  await page.waitForFunction(([n, p]) => {
    const plot = document.getElementById('cw-preview');
    return Number(plot.dataset.vxDrawn) > n && (p === undefined || (plot.data?.[0]?.x || []).length === p);
  }, [after, points]);
}

test('chart clicks: wizard defaults and a month click filtering a bar, in both languages', async () => {
  const { baseDir, march } = seeded();
  assert.equal(march.size, 4);
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  const problems = [];
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()} ${m.location().url}`); });
    page.on('response', (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()} ${r.url()}`); });
    await signIn(page, server.url, 'admin', server.initialAdminPassword());

    for (const [lang, topNote, month] of [['tr', '500 içinden ilk 15', /order_date: 2024-03/], ['en', 'Top 15 of 500', /order_date: 2024-03/]]) {
      await page.goto(`${server.url}/set_language/${lang}`);

      // The wizard: a grouping column of few values and a real measure, not the identifiers.
      await page.goto(`${server.url}/chart_wizard`);
      await previewAfter(page, 0);
      assert.equal(await page.inputValue('#cw-x'), 'region', lang);
      assert.equal(await page.inputValue('#cw-measures [data-vx-field="column"]'), 'amount', lang);
      // Grouped by the order number, the preview draws 15 of 500 and says so.
      const before = await previewCount(page);
      await page.selectOption('#cw-x', 'sipariş_no');
      await previewAfter(page, before, 15);
      await page.waitForFunction((t) => [...document.querySelectorAll('#cw-preview .annotation-text')]
        .some((a) => a.textContent === t), topNote);

      // The dashboard: both charts drawn, the bar's labels inside the plot.
      await page.goto(`${server.url}/dashboard`);
      await page.waitForSelector('[data-vx-dashboard][data-vx-loaded]');
      await plotlyCharts(page);
      const bar = page.locator('.vx-widget[data-vx-widget="w-bar"]');
      const line = page.locator('.vx-widget[data-vx-widget="w-line"]');
      assert.equal(await bar.locator('.barlayer .point').count(), 4);
      assert.equal(await line.locator('.scatterlayer .trace').first().locator('.points path').count(), 12);
      const shot = path.join(baseDir, `dashboard-${lang}.png`);
      await page.screenshot({ path: shot });
      assert.ok(statSync(shot).size > 0);
      const hbar = page.locator('.vx-widget[data-vx-widget="w-hbar"]');
      const labelsInside = async (widget = bar, count = 4) => {
        const plot = await widget.locator('.draglayer .nsewdrag').boundingBox();
        const boxes = await widget.locator('.barlayer .bartext').evaluateAll((els) => els.map((e) => {
          const r = e.getBoundingClientRect();
          return { x: r.x, y: r.y, width: r.width, height: r.height, text: e.textContent };
        }));
        assert.equal(boxes.length, count, `${lang}: every bar labelled`);
        for (const b of boxes) {
          assert.ok(b.width > 0 && b.height > 0, `${lang}: label ${b.text} drawn`);
          assert.ok(b.x >= plot.x - 1 && b.y >= plot.y - 1 && b.x + b.width <= plot.x + plot.width + 1 &&
            b.y + b.height <= plot.y + plot.height + 1, `${lang}: label ${b.text} inside the plot`);
          assert.match(b.text, /^[\d.,]+[kM]?$/, `${lang}: label ${b.text}`);
        }
      };
      await labelsInside();
      await labelsInside(hbar, 3);
      // Counts without decimals: 167 + 167 + 166 orders.
      assert.deepEqual((await hbar.locator('.barlayer .bartext').allTextContents()).sort(), ['166', '167', '167']);

      // March on the line: the bar shows March's rows, the point is marked, the chip names it.
      const requested = page.waitForResponse((r) => r.url().includes('/api/get_chart_data/system_2') && r.url().includes('current_filters'));
      await line.locator('.scatterlayer .trace').first().locator('.points path').nth(2).click({ force: true });
      const answer = await (await requested).json();
      await page.waitForSelector('[data-vx-filter-chip]:not([hidden])');
      assert.match(await page.textContent('[data-vx-filter-text]'), month);
      await page.waitForFunction(() => !document.querySelector('[aria-busy]'));
      const drawn = await bar.evaluate((el) => {
        const t = el.querySelector('[data-vx-chart-area]').data[0];
        return { x: t.x, y: t.y };
      });
      assert.deepEqual([...drawn.x].sort(), [...march.keys()].sort());
      drawn.x.forEach((region, i) => assert.ok(Math.abs(drawn.y[i] - march.get(region)) < 1e-6, `${region}: ${drawn.y[i]} vs ${march.get(region)}`));
      assert.deepEqual(answer.data[0].x, drawn.x);
      const opacity = await line.evaluate((el) => el.querySelector('[data-vx-chart-area]').data[0].marker.opacity);
      assert.deepEqual(opacity, Array.from({ length: 12 }, (_, i) => (i === 2 ? 1 : 0.3)));
      await labelsInside();

      // Cleared: every row again.
      await page.click('[data-vx-clear-filter]');
      await page.waitForSelector('[data-vx-filter-chip][hidden]', { state: 'attached' });
      await page.waitForFunction(() => !document.querySelector('[aria-busy]'));
      assert.equal(await line.evaluate((el) => el.querySelector('[data-vx-chart-area]').data[0].marker.opacity ?? null), null,
        `${lang}: every point shown again`);
    }
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
