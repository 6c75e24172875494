// A daily line's forecast on the dashboard, in a real Chromium against the real server, in
// Turkish and in English: over every day it is the line's own "Tahmin"; with İstanbul picked in
// the Filter widget the line's days are too sparse and the forecast is made of weekly totals,
// which its legend and hover say ("haftalık toplam" / "weekly total"), the hover's amount in the
// page's marks with two decimals; the forecast button stays off the chart's y axis, the forecast
// off and on; the report of that screen draws the forecast (orange in its picture) and names it
// on its first page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened, plotlyCharts } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');

// 240 days from Monday 2024-01-01; İstanbul on each week's first and fourth days.
function seeded() {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-forecast-'));
  const csv = path.join(baseDir, 'siparisler.csv');
  const start = Date.UTC(2024, 0, 1);
  const rows = Array.from({ length: 240 }, (_, i) => {
    const city = i % 7 === 0 || i % 7 === 3 ? 'İstanbul' : i % 2 ? 'Ankara' : 'İzmir';
    return `${new Date(start + i * 86400000).toISOString().slice(0, 10)},${city},${1000 + (i % 5) * 10}.25`;
  });
  writeFileSync(csv, `order_date,city,amount\n${rows.join('\n')}\n`);
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  put('charts_config.json', { charts: [
    { id: 1, title: 'Günlük ciro', subject_id: dataset.subject_id, etl_id: dataset.etl_id, chart_type: 'line', enabled: true,
      metric_spec: { chart_family: 'line', x_dimension: 'order_date', x_role: 'time', time_grain: 'day',
        measures: [{ column: 'amount', aggregation: 'sum' }] } },
  ] });
  put('dashboards.json', [{ id: 'd1', name: 'Tahmin panosu', subject_id: dataset.subject_id, is_default: true, layout: [
    { id: 'w-filter', x: 0, y: 0, w: 12, h: 2, 'data-widget-type': 'Filter', 'data-etl-id': dataset.etl_id,
      'data-filter-config': JSON.stringify([{ column: 'city', label: 'Şehir', type: 'string', operation: 'value' }]) },
    { id: 'w-daily', x: 0, y: 2, w: 12, h: 5, 'data-widget-type': 'Chart', 'data-chart-id': 'system_1' },
  ] }]);
  return baseDir;
}

const chartArea = '[data-vx-widget="w-daily"] [data-vx-chart-area]';
// The legend's texts and, hovering the forecast line's first point, the hover box's text.
async function forecastShown(page) {
  return page.evaluate(async (selector) => {
    const area = document.querySelector(selector);
    const line = area.data.length - 1;
    window.Plotly.Fx.hover(area, [{ curveNumber: line, pointNumber: 0 }]);
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    return {
      legend: [...area.querySelectorAll('.legendtext')].map((n) => n.textContent),
      hover: area.querySelector('.hoverlayer')?.textContent || '',
      y: area.data[line].y[0],
    };
  }, chartArea);
}

// Fails unless the button `selector` stays off the y axis of its widget's chart: the column its
// tick labels take, over the plot's whole height and half a label beyond (where a tick's label
// stands wherever the data puts the tick).
async function uncovered(page, selector, what) {
  const found = await page.evaluate((s) => {
    const button = document.querySelector(s).getBoundingClientRect();
    const area = document.querySelector(`${s.split(' ')[0]} [data-vx-chart-area]`);
    const labels = [...area.querySelectorAll('.ytick text')].map((t) => t.getBoundingClientRect());
    if (!labels.length || !area._fullLayout) return { labels: labels.length };
    const size = area._fullLayout._size, at = area.getBoundingClientRect(), half = labels[0].height / 2;
    const axis = { left: Math.min(...labels.map((l) => l.left)), right: Math.max(...labels.map((l) => l.right)),
      top: at.top + size.t - half, bottom: at.top + size.t + size.h + half };
    const apart = button.right <= axis.left || axis.right <= button.left || button.bottom <= axis.top || axis.bottom <= button.top;
    return { labels: labels.length, apart, button: [button.left, button.top, button.right, button.bottom],
      axis: [axis.left, axis.top, axis.right, axis.bottom].map(Math.round) };
  }, selector);
  assert.ok(found.labels > 0 && found.apart, `${what}: the forecast button over the y axis ${JSON.stringify(found)}`);
}

// The orange pixels (the forecast line's #f97316) of a PDF's pages drawn at 100 dpi.
function orangePixels(file) {
  const dir = mkdtempSync(path.join(tmpdir(), 'vx-forecast-pages-'));
  execFileSync('pdftoppm', ['-r', '100', file, path.join(dir, 'page')]);
  let count = 0;
  for (const name of readdirSync(dir).filter((n) => n.endsWith('.ppm'))) {
    const data = readFileSync(path.join(dir, name));
    // "P6\n<width> <height>\n255\n" then the pixels.
    let at = 0;
    for (let fields = 0; fields < 4; at++) if (data[at] === 0x0a || data[at] === 0x20) fields++;
    for (let i = at; i + 2 < data.length; i += 3) if (data[i] > 220 && data[i + 1] > 85 && data[i + 1] < 145 && data[i + 2] < 70) count++;
  }
  return count;
}

test('dashboard forecast: weekly totals on a sparse daily line say so in legend, hover and report, in Turkish and in English', async () => {
  const baseDir = seeded();
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1300, height: 1000 }, acceptDownloads: true });
    const page = await context.newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    const languages = {
      tr: { plain: 'Tahmin', weekly: 'Tahmin (haftalık toplam)', marks: { decimal: ',', group: '.' },
        first: 'Tahminiyle çizilen grafikler: Günlük ciro' },
      en: { plain: 'Forecast', weekly: 'Forecast (weekly total)', marks: { decimal: '.', group: ',' },
        first: 'Charts drawn with their forecast: Günlük ciro' },
    };
    for (const [lang, words] of Object.entries(languages)) {
      await page.goto(`${server.url}/set_language/${lang}`);
      await page.goto(`${server.url}/dashboard/d1`);
      await page.waitForSelector('[data-vx-dashboard][data-vx-loaded]');
      await plotlyCharts(page);
      const button = '[data-vx-widget="w-daily"] [data-vx-forecast]';
      await page.waitForSelector(`${button}:not([hidden])`, { state: 'attached' });
      await page.hover('[data-vx-widget="w-daily"]');
      await uncovered(page, button, `${lang}, forecast off`);
      await page.click(button);
      await page.waitForFunction((s) => (document.querySelector(s).data || []).length === 4, chartArea);
      // Every day: the forecast is the line's own bucket.
      let shown = await forecastShown(page);
      assert.ok(shown.legend.includes(words.plain), `${lang} legend: ${shown.legend}`);
      assert.ok(!shown.legend.includes(words.weekly), `${lang} legend: ${shown.legend}`);
      // The button that hides the forecast again covers none of the y axis's numbers.
      await uncovered(page, button, `${lang}, forecast on`);

      // İstanbul's days alone: weekly totals, said in the legend and the hover.
      await page.selectOption('[data-vx-widget="w-filter"] select[data-vx-filter-column="city"]', 'İstanbul');
      await page.waitForFunction((s) => {
        const area = document.querySelector(s);
        return !document.querySelector('[aria-busy]') && (area.data || []).length === 4 && area.data[0].x.length < 100;
      }, chartArea);
      shown = await forecastShown(page);
      assert.ok(shown.legend.includes(words.weekly), `${lang} legend: ${shown.legend}`);
      const amount = new Intl.NumberFormat('en-US', { minimumFractionDigits: 2, maximumFractionDigits: 2 }).format(shown.y)
        .replace(/[,.]/g, (c) => (c === ',' ? words.marks.group : words.marks.decimal));
      assert.ok(shown.hover.includes(words.weekly), `${lang} hover: ${shown.hover}`);
      assert.ok(shown.hover.includes(amount), `${lang} hover: ${shown.hover}, amount ${amount}`);

      // The report of this screen draws the forecast and names it first.
      await page.click('[data-vx-report-open]');
      await opened(page, '[data-vx-report]');
      const [download] = await Promise.all([page.waitForEvent('download', { timeout: 180000 }), page.click('[data-vx-report-download]')]);
      const file = path.join(baseDir, `forecast-${lang}.pdf`);
      await download.saveAs(file);
      const first = execFileSync('pdftotext', ['-layout', '-f', '1', '-l', '1', file, '-'], { encoding: 'utf8' }).replace(/\s+/g, ' ');
      assert.ok(first.includes(words.first), first);
      assert.ok(orangePixels(file) > 50, `${lang}: the forecast line is drawn in the report`);
    }
  } finally {
    await browser.close();
    await server.stop();
  }
});
