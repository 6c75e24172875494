// How the pages load plotly.js and draw their charts, in a real Chromium against the real server:
// a dashboard shows light images of its charts and loads no plotly.js until the user first
// interacts with the page; a click on a light image's bar acts as the same click on the plotly
// chart; the first pointer move loads plotly.js and draws the real charts in place of the images.
// A dashboard of twelve bar, line, area and pie charts loads only the basic partial bundle, draws
// the charts in view and leaves the ones far below the fold until they are scrolled to, then has
// all twelve drawn; bar and heatmap charts together load the one cartesian bundle; a map brings
// in the geo bundle beside the bars' basic one; a chart whose stored family is out of date (a
// treemap filed as a bar) is still drawn, by the hierarchy bundle; printing the page (print
// media) draws every chart by plotly.js before it prints, and the dashboard's PDF report holds
// every chart's image. The chart page of all fifteen shows light images and loads no plotly.js
// until the first input, then draws every chart with the bundles of their families, never the
// full one. No page logs a console error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, plotlyCharts, HEAVY_WAIT } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');

const TWELVE = ['bar', 'line', 'area', 'pie'];

function seeded() {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-loading-'));
  const csv = path.join(baseDir, 'satislar.csv');
  const regions = ['Marmara', 'Ege', 'Akdeniz', 'İç Anadolu'];
  const countries = ['TR', 'DE', 'FR', 'IT'];
  writeFileSync(csv, 'region,country,month,amount\n' + Array.from({ length: 48 }, (_, i) =>
    `${regions[i % 4]},${countries[i % 4]},2025-${String(1 + (i % 12)).padStart(2, '0')},${(i + 1) * 10}`).join('\n') + '\n');
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  const measures = [{ column: 'amount', aggregation: 'sum', label: 'Ciro' }];
  const chart = (id, family, extra = {}) => ({ id, title: `Grafik ${id}`, subject_id: dataset.subject_id, etl_id: dataset.etl_id,
    chart_type: family, enabled: true,
    metric_spec: { chart_family: family, x_dimension: family === 'line' || family === 'area' ? 'month' : 'region', measures, ...extra } });
  const charts = Array.from({ length: 12 }, (_, i) => chart(i + 1, TWELVE[i % 4]));
  charts.push(chart(13, 'heatmap', { x_dimension: 'region', breakout_dimension: 'month' }));
  charts.push(chart(14, 'map_choropleth', { x_dimension: 'country' }));
  charts.push({ ...chart(15, 'treemap'), chart_type: 'bar' });  // filed under a family it no longer draws
  put('charts_config.json', { charts });
  const widget = (id, chartId, y, x = 0) => ({ id, x, y, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': `system_${chartId}` });
  put('dashboards.json', [
    // One chart a row: the lower ones are far below the fold of a short window.
    { id: 'long', name: 'Uzun Pano', subject_id: dataset.subject_id, is_default: true,
      layout: Array.from({ length: 12 }, (_, i) => widget(`w${i + 1}`, i + 1, i * 4)) },
    { id: 'cartesian', name: 'Isı Haritası', subject_id: dataset.subject_id, layout: [widget('a', 1, 0), widget('b', 13, 0, 6)] },
    { id: 'map', name: 'Harita', subject_id: dataset.subject_id, layout: [widget('a', 1, 0), widget('b', 14, 0, 6)] },
    { id: 'stale', name: 'Eski Tür', subject_id: dataset.subject_id, layout: [widget('a', 1, 0), widget('b', 15, 40)] },  // the treemap far below
  ]);
  return { baseDir };
}

// The plotly.js bundles the page asked for, by file name.
function bundlesOf(requests) {
  return [...new Set(requests.filter((u) => u.includes('/vendor/plotly/')).map((u) => new URL(u).pathname.split('/').pop()))].sort();
}

const drawnCount = (page) => page.evaluate(() =>
  document.querySelectorAll('.vx-widget[data-vx-widget-type="Chart"][data-vx-drawn]').length);

// Every chart of the page drawn by a bundle that knows its trace type (plotly.js hides a trace
// of a type it lacks: visible false).
const drawnTypes = (page) => page.evaluate(() => [...document.querySelectorAll('[data-vx-chart-area]')].map((area) =>
  (area._fullData || []).map((t) => (t.visible === false ? `hidden ${t.type}` : t.type)).join('+')));

test('plotly.js bundles by the families on the page, charts drawn near the view, every chart printed', async () => {
  const { baseDir } = seeded();
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  const problems = [];
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 700 }, acceptDownloads: true });
    const page = await context.newPage();
    let requests = [];
    page.on('request', (r) => requests.push(r.url()));
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
    await signIn(page, server.url, 'admin', server.initialAdminPassword());

    // Twelve charts of the basic families: the charts in view drawn as light images, without
    // plotly.js; the ones far below not yet.
    requests = [];
    await page.goto(`${server.url}/dashboard/long`);
    await page.waitForSelector('[data-vx-dashboard][data-vx-loaded]');
    await page.waitForSelector('.vx-widget[data-vx-widget="w1"][data-vx-drawn]');
    const first = await drawnCount(page);
    assert.ok(first >= 1 && first < 12, `charts drawn before scrolling: ${first}`);
    assert.equal(await page.locator('.vx-widget[data-vx-widget="w12"]').getAttribute('data-vx-drawn'), null);
    const light = await page.evaluate(() => [...document.querySelectorAll('.vx-widget[data-vx-drawn]')].map((w) => {
      const svg = w.querySelector('[data-vx-chart-area] > svg[data-vx-light]');
      return svg && w.hasAttribute('data-vx-light') ? `${svg.getAttribute('role')}:${svg.getAttribute('aria-label')}` : 'not light';
    }));
    assert.deepEqual(light, Array.from({ length: first }, (_, i) => `img:Grafik ${i + 1}`));
    assert.deepEqual(bundlesOf(requests), []);
    // The page's largest paint is a chart's light image (painted as a picture before its inline
    // drawing took over), not the heading.
    const largest = await page.evaluate(() => new Promise((resolve) => new PerformanceObserver((list) => {
      const entries = list.getEntries();
      resolve(entries[entries.length - 1].url.slice(0, 40));
    }).observe({ type: 'largest-contentful-paint', buffered: true })));
    assert.match(largest, /^data:image\/svg\+xml/);

    // A point of a line, an area's (unseen) point, a slice: a click on the light mark picks the
    // bucket the chart drew there, and a second click takes the pick back, as on plotly's charts.
    for (const [id, ref, mark] of [['w2', 2, 'circle'], ['w3', 3, 'circle'], ['w4', 4, 'path']]) {
      const widget = page.locator(`.vx-widget[data-vx-widget="${id}"]`);
      await widget.scrollIntoViewIfNeeded();
      const one = widget.locator(`svg[data-vx-light] ${mark}[data-vx-point]`).nth(1);
      await one.waitFor({ state: 'attached' });
      const trace = (await (await page.request.get(`${server.url}/api/get_chart_data/system_${ref}`)).json()).data[0];
      const label = String((trace.type === 'pie' ? trace.labels : trace.customdata)[Number(await one.getAttribute('data-vx-point'))]);
      await one.dispatchEvent('click');
      await page.waitForSelector('[data-vx-filter-chip]:not([hidden])');
      assert.ok((await page.textContent('[data-vx-filter-text]')).endsWith(label), `${id}: ${label}`);
      await one.dispatchEvent('click');
      await page.waitForSelector('[data-vx-filter-chip][hidden]', { state: 'attached' });
    }
    await page.locator('.vx-widget[data-vx-widget="w1"]').scrollIntoViewIfNeeded();

    // A click on a bar of the light image picks its bucket as plotly's click does: the chip names
    // it and the other bars are dimmed, all still without plotly.js (a click alone, no pointer move).
    const bars = page.locator('.vx-widget[data-vx-widget="w1"] svg[data-vx-light] rect[data-vx-point]');
    assert.equal(await bars.count(), 4);
    await bars.nth(1).dispatchEvent('click');
    await page.waitForSelector('[data-vx-filter-chip]:not([hidden])');
    const picked = await page.textContent('[data-vx-filter-text]');
    assert.match(picked, /region: (Marmara|Ege|Akdeniz|İç Anadolu)/);
    assert.deepEqual(await bars.evaluateAll((marks) => marks.map((m) => m.style.opacity)), ['0.3', '', '0.3', '0.3']);
    assert.deepEqual(bundlesOf(requests), []);

    // The first pointer move: plotly.js draws the charts in place of the images, the pick still
    // marked; plotly's click on the same bar is the same bucket (it takes the pick back).
    await plotlyCharts(page);
    assert.equal(await page.locator('svg[data-vx-light]').count(), 0);
    await page.waitForFunction(() => {
      const area = document.querySelector('.vx-widget[data-vx-widget="w1"] [data-vx-chart-area]');
      const o = area.data?.[0].marker?.opacity;
      return Array.isArray(o) && o[0] < o[1] && o[2] === o[0] && o[3] === o[0];
    });
    assert.equal(await page.textContent('[data-vx-filter-text]'), picked);
    await page.locator('.vx-widget[data-vx-widget="w1"] .bars .point path').nth(1).click({ force: true });
    await page.waitForSelector('[data-vx-filter-chip][hidden]', { state: 'attached' });

    for (let i = 1; i <= 12; i++) await page.locator(`.vx-widget[data-vx-widget="w${i}"]`).scrollIntoViewIfNeeded();
    await page.waitForFunction(() => document.querySelectorAll('.vx-widget[data-vx-widget-type="Chart"][data-vx-drawn]').length === 12);
    const types = await drawnTypes(page);
    assert.deepEqual(types, Array.from({ length: 12 }, (_, i) => (TWELVE[i % 4] === 'pie' ? 'pie' : TWELVE[i % 4] === 'bar' ? 'bar' : 'scatter')));
    assert.deepEqual(bundlesOf(requests), ['plotly-basic.min.js']);

    // Printing draws every chart with plotly.js, those not yet scrolled to among them, before the
    // page prints.
    await page.goto(`${server.url}/dashboard/long`);
    await page.waitForSelector('[data-vx-dashboard][data-vx-loaded]');
    assert.ok(await drawnCount(page) < 12);
    assert.ok(await page.locator('svg[data-vx-light]').count() > 0);
    await page.emulateMedia({ media: 'print' });
    await page.waitForFunction(() => document.querySelectorAll('.vx-widget[data-vx-widget-type="Chart"][data-vx-drawn]').length === 12 &&
      !document.querySelector('svg[data-vx-light]'), null, { timeout: HEAVY_WAIT });
    assert.equal((await drawnTypes(page)).filter((t) => t).length, 12);
    const printed = path.join(baseDir, 'printed.pdf');
    await page.pdf({ path: printed });
    await page.emulateMedia({ media: 'screen' });
    assert.ok(execFileSync('pdftotext', [printed, '-'], { encoding: 'utf8' }).includes('Grafik 12'));

    // The dashboard's PDF report: one image per chart, all twelve.
    await page.click('[data-vx-report-open]');
    await page.waitForSelector('[data-vx-report-download]', { state: 'visible' });
    const [download] = await Promise.all([page.waitForEvent('download', { timeout: HEAVY_WAIT }), page.click('[data-vx-report-download]')]);
    const report = path.join(baseDir, 'report.pdf');
    await download.saveAs(report);
    const images = execFileSync('pdfimages', ['-list', report], { encoding: 'utf8' }).trim().split('\n').slice(2);
    assert.equal(images.filter((l) => / image /.test(l)).length, 12, images.join('\n'));

    // Bar and heatmap: one bundle holds both, loaded once. The heatmap, which the light images
    // do not draw, is drawn by plotly.js at once, before any input.
    requests = [];
    await page.goto(`${server.url}/dashboard/cartesian`);
    await page.waitForFunction(() => document.querySelectorAll('.vx-widget[data-vx-drawn]').length === 2);
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.vx-widget[data-vx-drawn]')].map((w) =>
      (w.hasAttribute('data-vx-light') ? 'light' : w.querySelector('[data-vx-chart-area]')._fullData?.[0].type))), ['light', 'heatmap']);
    await plotlyCharts(page);
    assert.deepEqual(await drawnTypes(page), ['bar', 'heatmap']);
    assert.deepEqual(bundlesOf(requests), ['plotly-cartesian.min.js']);

    // A map: the geo bundle draws it.
    requests = [];
    await page.goto(`${server.url}/dashboard/map`);
    await page.waitForFunction(() => document.querySelectorAll('.vx-widget[data-vx-drawn]').length === 2);
    await plotlyCharts(page);
    assert.deepEqual(await drawnTypes(page), ['bar', 'choropleth']);
    assert.deepEqual(bundlesOf(requests), ['plotly-basic.min.js', 'plotly-geo.min.js']);

    // A treemap filed as a bar: the basic bundle the page expected lacks it, the hierarchy one
    // draws it.
    requests = [];
    await page.goto(`${server.url}/dashboard/stale`);
    await page.waitForSelector('.vx-widget[data-vx-widget="a"][data-vx-drawn]');
    await plotlyCharts(page);
    assert.deepEqual(bundlesOf(requests), ['plotly-basic.min.js']);
    await page.locator('.vx-widget[data-vx-widget="b"]').scrollIntoViewIfNeeded();
    await page.waitForFunction(() => document.querySelectorAll('.vx-widget[data-vx-drawn]').length === 2);
    assert.deepEqual(await drawnTypes(page), ['bar', 'treemap']);
    assert.deepEqual(bundlesOf(requests), ['plotly-basic.min.js', 'plotly-hierarchy.min.js']);
    // A click still marks a bucket in the chart the basic bundle drew.
    await page.locator('.vx-widget[data-vx-widget="a"]').scrollIntoViewIfNeeded();
    await page.locator('.vx-widget[data-vx-widget="a"] .bars .point path').first().click({ force: true });
    await page.waitForFunction(() => {
      const area = document.querySelector('.vx-widget[data-vx-widget="a"] [data-vx-chart-area]');
      return Array.isArray(area.data[0].marker?.opacity);
    });
    // The chart page of all fifteen: light images of those in view and no plotly.js before any
    // input; then every chart drawn by plotly.js with its family's bundle.
    requests = [];
    await page.goto(`${server.url}/charts`);
    await page.waitForSelector('[data-vx-figure][data-vx-drawn="light"]');
    assert.equal(await page.locator('[data-vx-figure][data-vx-drawn="1"]').count(), 0);
    assert.equal(await page.locator('[data-vx-figure][data-vx-drawn="light"] > img[data-vx-light]').count(),
      await page.locator('[data-vx-figure][data-vx-drawn="light"]').count());
    assert.deepEqual(bundlesOf(requests), []);
    await plotlyCharts(page);
    for (const area of await page.locator('[data-vx-figure]').all()) await area.scrollIntoViewIfNeeded();
    await page.waitForFunction(() => document.querySelectorAll('[data-vx-figure][data-vx-drawn="1"]').length === 15);
    assert.equal(await page.locator('[data-vx-light]').count(), 0);
    assert.deepEqual(bundlesOf(requests), ['plotly-cartesian.min.js', 'plotly-geo.min.js', 'plotly-hierarchy.min.js']);

    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});

test('a chart whose light image is still being painted when the first input comes is drawn by plotly.js after it', async () => {
  const { baseDir } = seeded();
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  const problems = [];
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 700 } });
    // The browser reports no picture painted, so that each light image waits out its paint (about
    // a second) with its picture shown: a pointer move lands while the first is still painting.
    await context.addInitScript(() => {
      const Real = window.PerformanceObserver;
      window.PerformanceObserver = class extends Real {
        observe(options) {
          if (options && options.type === 'element') return undefined;
          return super.observe(options);
        }
      };
    });
    const page = await context.newPage();
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()}`); });
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    await page.goto(`${server.url}/dashboard/long`);
    await page.waitForSelector('.vx-widget[data-vx-widget="w1"] [data-vx-chart-area] > img[data-vx-light]');
    assert.equal(await page.locator('.vx-widget[data-vx-widget="w1"]').getAttribute('data-vx-drawn'), null,
      'the first chart is still painting its light image');
    await page.mouse.move(2, 2);
    await page.mouse.move(3, 3);
    // Every chart in view ends drawn by plotly.js; none stays a picture.
    await page.waitForFunction(() => {
      const drawn = [...document.querySelectorAll('.vx-widget[data-vx-widget-type="Chart"][data-vx-drawn]')];
      return drawn.length > 0 && drawn.every((w) => !w.hasAttribute('data-vx-light')
        && w.querySelector('[data-vx-chart-area]')?.classList.contains('js-plotly-plot'));
    }, null, { timeout: HEAVY_WAIT });
    assert.equal(await page.locator('.vx-widget[data-vx-widget="w1"] [data-vx-light]').count(), 0);
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
