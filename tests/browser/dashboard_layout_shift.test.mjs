// A dashboard opened on a phone, in a real Chromium against the real server, in Turkish and in
// English: the server-drawn page already holds the grid and every widget at its final size, so
// the page does not move while its scripts start, its charts arrive and are drawn (the layout
// shifts the browser records while it loads stay under 0.1, what a reader would notice), and
// every chart in view is drawn before anything is touched.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');

// Dashboards of twelve charts of several families in rows of three, as a working installation holds them.
function seeded() {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-shift-'));
  const csv = path.join(baseDir, 'satislar.csv');
  const regions = ['Marmara', 'Ege', 'Akdeniz', 'İç Anadolu'];
  const start = Date.UTC(2024, 0, 1);
  writeFileSync(csv, 'region,order_date,amount\n' + Array.from({ length: 400 }, (_, i) =>
    `${regions[i % 4]},${new Date(start + i * 86400000).toISOString().slice(0, 10)},${1000 + (i % 9) * 125.5}`).join('\n') + '\n');
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  const families = ['bar', 'line', 'pie', 'area', 'treemap', 'bar'];
  const spec = (family) => ({ chart_family: family, x_dimension: family === 'line' || family === 'area' ? 'order_date' : 'region',
    ...(family === 'line' || family === 'area' ? { x_role: 'time', time_grain: 'day' } : {}),
    measures: [{ column: 'amount', aggregation: 'sum', label: 'Ciro' }] });
  const charts = families.map((family, i) => ({ id: i + 1, title: `Grafik ${i + 1}`, subject_id: dataset.subject_id,
    etl_id: dataset.etl_id, chart_type: family, enabled: true, metric_spec: spec(family) }));
  const layout = Array.from({ length: 12 }, (_, i) => ({ id: `w${i + 1}`, x: (i % 3) * 4, y: Math.floor(i / 3) * 4, w: 4, h: 4,
    'data-widget-type': 'Chart', 'data-chart-id': `system_${(i % families.length) + 1}` }));
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  put('charts_config.json', { charts });
  // More dashboards than the switch lists: its button and the link to the full list are shown.
  put('dashboards.json', Array.from({ length: 30 }, (_, k) => ({ id: `d${k + 1}`, name: `Satış Panosu ${k + 1}`,
    subject_id: dataset.subject_id, is_default: k === 0, layout })));
  return baseDir;
}

test('dashboard on a phone: nothing shifts while it loads, every chart in view is drawn, in Turkish and in English', async () => {
  const server = await startServer(binary, { baseDir: seeded() });
  const browser = await launchBrowser();
  const password = server.initialAdminPassword();
  try {
    for (const lang of ['tr', 'en']) {
      // A phone as Lighthouse's mobile run is one.
      const context = await browser.newContext({ viewport: { width: 412, height: 823 }, deviceScaleFactor: 1.75, isMobile: true, hasTouch: true });
      const page = await context.newPage();
      await signIn(page, server.url, 'admin', password);
      await page.goto(`${server.url}/set_language/${lang}`);
      await page.addInitScript(() => {
        window.vxShifts = [];
        new PerformanceObserver((list) => {
          // The walk gives the page no input: every shift counts.
          for (const entry of list.getEntries())
            window.vxShifts.push({ value: entry.value,
              nodes: (entry.sources || []).map((s) => (s.node && (s.node.className || s.node.nodeName)) || '?') });
        }).observe({ type: 'layout-shift', buffered: true });
      });
      await page.goto(`${server.url}/dashboard/d1`);
      // Every chart in the first view drawn, as a decoded light image, an inline one or by plotly.js.
      await page.waitForFunction(() => {
        const areas = [...document.querySelectorAll('[data-vx-chart-area]')].filter((a) => {
          const box = a.getBoundingClientRect();
          return box.height > 0 && box.bottom > 0 && box.top < window.innerHeight;
        });
        const drawn = (a) => {
          const image = a.querySelector(':scope > img[data-vx-light]');
          if (image) return image.complete && image.naturalWidth > 0;
          return Boolean(a.querySelector(':scope > svg[data-vx-light], .main-svg'));
        };
        return areas.length > 0 && areas.every(drawn);
      });
      // Two frames after the last drawing: its shifts are recorded by then.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const shifts = await page.evaluate(() => window.vxShifts);
      const total = shifts.reduce((sum, s) => sum + s.value, 0);
      assert.ok(total < 0.1, `${lang}: layout shift ${total.toFixed(3)} ${JSON.stringify(shifts)}`);
      await context.close();
    }
  } finally {
    await browser.close();
    await server.stop();
  }
});
