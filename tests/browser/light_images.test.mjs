// The light images of the chart pages as a visitor sees them before any input, in a real
// Chromium against the real server, in Turkish and in English: /charts, a chart's page, the
// user's own charts, the favourites and both chart wizards (editing a system chart and the user's
// own one) are opened and nothing is touched. Every light image is a picture the browser can
// show (its SVG is well-formed XML and the image decodes to a width above 0), never an empty box
// with the broken-image icon. After the first input plotly.js draws the same title, tick and
// slice texts the light images showed, each chart where its light image was and of its size, the pie shares with one decimal in the language's percent
// form ("%7,3", "7.3%"), and no page shows a word of the other language.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, plotlyCharts } from './support.mjs';
import { foreignTexts } from './page_language.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');

const FAMILIES = ['bar', 'line', 'pie', 'area', 'treemap'];

function seeded() {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-light-'));
  const csv = path.join(baseDir, 'satislar.csv');
  const regions = ['Marmara', 'Ege', 'Akdeniz', 'İç Anadolu'];
  writeFileSync(csv, 'region,month,amount\n' + Array.from({ length: 48 }, (_, i) =>
    `${regions[i % 4]},2025-${String(1 + (i % 12)).padStart(2, '0')}-01,${(i + 1) * 1234.5}`).join('\n') + '\n');
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  const spec = (family) => ({ chart_family: family, x_dimension: family === 'line' || family === 'area' ? 'month' : 'region',
    ...(family === 'line' || family === 'area' ? { x_role: 'time', time_grain: 'month' } : {}),
    measures: [{ column: 'amount', aggregation: 'sum', label: 'Ciro' }] });
  // A title with the marks XML escapes.
  const charts = FAMILIES.map((family, i) => ({ id: i + 1, title: i === 0 ? 'Ciro & Kâr <2025>' : `Grafik ${i + 1}`, subject_id: dataset.subject_id,
    etl_id: dataset.etl_id, chart_type: family, enabled: true, order: i + 1, metric_spec: spec(family) }));
  writeFileSync(path.join(baseDir, 'config', 'charts_config.json'), JSON.stringify({ charts }, null, 2));
  return { baseDir, dataset, spec };
}

// The light images of the page, each with what the browser made of it: its decoded width and
// whether its SVG text parses as XML.
const lightImages = (page) => page.evaluate(async () => Promise.all([...document.querySelectorAll('img[data-vx-light]')]
  .map(async (image) => {
    await image.decode().catch(() => {});
    const svg = decodeURIComponent(image.src.slice(image.src.indexOf(',') + 1));
    const parsed = new DOMParser().parseFromString(svg, 'image/svg+xml');
    const error = parsed.querySelector('parsererror');
    return { width: image.naturalWidth, xml: error ? error.textContent.slice(0, 200) : 'ok' };
  })));

// The texts the light images of the page show, by chart area: title, ticks and slice texts.
const KINDS = { title: '.gtitle', x: '.xtick', y: '.ytick', slices: '.slicetext' };
const lightTexts = (page) => page.evaluate((kinds) => [...document.querySelectorAll('img[data-vx-light]')].map((image) => {
  const svg = new DOMParser().parseFromString(decodeURIComponent(image.src.slice(image.src.indexOf(',') + 1)), 'image/svg+xml');
  return Object.fromEntries(Object.entries(kinds).map(([kind, selector]) =>
    [kind, [...svg.querySelectorAll(selector)].map((t) => t.textContent.trim())]));
}), KINDS);
// The same texts of plotly.js's drawings once it has drawn every chart of the page.
const SHARE = { tr: /^%\d+,\d$/, en: /^\d+\.\d%$/ };
const PLOTLY = { x: '.xtick text', y: '.ytick text', slices: '.pielayer text.slicetext' };
const plotlyTexts = (page) => page.evaluate(({ kinds, plotly: PLOTLY }) => [...document.querySelectorAll('[data-vx-figure], #cw-preview')]
  .filter((area) => area.querySelector('.main-svg')).map((area) => Object.fromEntries(Object.entries(kinds).map(([kind, selector]) =>
    [kind, [...area.querySelectorAll(PLOTLY[kind] || selector)].map((t) => t.textContent.trim())]))), { kinds: KINDS, plotly: PLOTLY });

// Where each chart area of the page lies, and where the page's last element ends.
const chartBoxes = (page) => page.evaluate(() => ({
  charts: [...document.querySelectorAll('[data-vx-figure], #cw-preview')].map((area) => {
    const box = area.getBoundingClientRect();
    return [box.left, box.top + window.scrollY, box.width, box.height].map(Math.round);
  }),
  height: document.documentElement.scrollHeight,
}));

test('light images of every chart page show before any input, in both languages', async () => {
  const { baseDir, dataset, spec } = seeded();
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1400, height: 2400 } });
    const admin = await context.newPage();
    await signIn(admin, server.url, 'admin', server.initialAdminPassword());
    const saved = await admin.request.post(`${server.url}/api/save_user_chart`, {
      form: { title: 'Benim pastam', chart_type: 'pie', subject_id: String(dataset.subject_id), etl_id: dataset.etl_id,
        metric_spec: JSON.stringify(spec('pie')) },
    });
    const own = (await saved.json()).chart_id;
    assert.ok(own, 'the own chart is saved');
    for (const ref of ['system_1', 'system_3', `user_${own}`]) {
      assert.equal((await admin.request.post(`${server.url}/api/toggle_favorite`, { data: { chart_id: ref } })).status(), 200);
    }

    const pages = [
      ['/charts', FAMILIES.length], ['/chart/3', 1], ['/my_charts', 1], ['/favorites', 3],
      ['/chart_wizard?edit_chart_id=1', 1], [`/chart_wizard_single?edit_chart_id=${own}`, 1],
    ];
    for (const lang of ['tr', 'en']) {
      await admin.goto(`${server.url}/set_language/${lang}`);
      let shares = 0;
      for (const [url, count] of pages) {
        // A page of its own for each address, so that no pointer has been over it.
        const page = await context.newPage();
        await page.goto(`${server.url}${url}`);
        await page.waitForFunction((n) => document.querySelectorAll('img[data-vx-light]').length >= n, count);
        const images = await lightImages(page);
        assert.equal(images.length, count, `${lang} ${url}`);
        for (const image of images) {
          assert.equal(image.xml, 'ok', `${lang} ${url}: the light image is well-formed XML`);
          assert.ok(image.width > 0, `${lang} ${url}: the light image decodes`);
        }
        // Still light: nothing here was an input.
        assert.equal(await page.evaluate(() => Boolean(window.Plotly)), false, `${lang} ${url}`);
        // The first input: plotly.js draws the same texts the light images showed, each chart in
        // the place and size its light image had (nothing on the page moves).
        const light = await lightTexts(page);
        const before = await chartBoxes(page);
        await plotlyCharts(page);
        assert.deepEqual(await plotlyTexts(page), light, `${lang} ${url}`);
        assert.deepEqual(await chartBoxes(page), before, `${lang} ${url}: the charts keep their place`);
        // A pie's shares with one decimal in the language's percent form ("%7,3", "7.3%").
        for (const share of light.flatMap((chart) => chart.slices)) assert.match(share, SHARE[lang], `${lang} ${url}`);
        shares += light.flatMap((chart) => chart.slices).length;
        // Every word of the page, plotly.js's tool tips among them, in the page's language.
        assert.deepEqual(await foreignTexts(page, lang), [], `${lang} ${url}`);
        await page.close();
      }
      assert.ok(shares > 0, `${lang}: pie shares were compared`);
    }
  } finally {
    await browser.close();
    await server.stop();
  }
});
