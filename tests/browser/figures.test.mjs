// Sample figures of every styling case, built by the figure layer and the chart styling code,
// drawn by the vendored plotly.js served by the real server, in a real Chromium. Checks that
// nothing is reported on the console, that no file is missing, and that what is drawn carries
// the styling: bar tones, palette colours, shortened tick texts, shapes, captions, the dark
// template and the locally served world map.
//
// With VEXORANT_FIGURE_SCREENSHOT=<file.png> the page is also saved as a screenshot
// (scripts/screenshot-figures does that).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { startServer, launchBrowser, SOURCE_DIR } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const samplesBinary = process.env.VEXORANT_FIGURE_SAMPLES || path.join(SOURCE_DIR, 'build', 'figure_samples');

const page_html = (samples) => `<!doctype html>
<html lang="tr"><head><meta charset="utf-8"><title>Figures</title>
<style>
  body { margin: 16px; font-family: sans-serif; background: #f1f5f9; }
  .grid { display: grid; grid-template-columns: repeat(2, 620px); gap: 12px; }
  .cell { width: 620px; height: 400px; background: white; }
</style>
<script src="/static/vendor/plotly/plotly.min.js"></script>
</head><body><div class="grid">
${samples.map((s) => `<div class="cell" id="s-${s.name}"></div>`).join('\n')}
</div></body></html>`;

function rgbOf(hex) {
  const h = hex.replace('#', '');
  const n = h.length === 3 ? h.split('').map((c) => c + c).join('') : h;
  return `rgb(${parseInt(n.slice(0, 2), 16)}, ${parseInt(n.slice(2, 4), 16)}, ${parseInt(n.slice(4, 6), 16)})`;
}

test('sample figures of every styling case draw without errors', async () => {
  const samples = JSON.parse(execFileSync(samplesBinary, { encoding: 'utf8' }));
  const byName = Object.fromEntries(samples.map((s) => [s.name, s.figure]));
  const server = await startServer(binary);
  const browser = await launchBrowser();
  const problems = [];
  try {
    const page = await browser.newPage({ viewport: { width: 1290, height: 900 } });
    page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(`console ${m.type()}: ${m.text()}`); });
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('requestfailed', (r) => problems.push(`request failed: ${r.url()}`));
    const served = [];
    page.on('response', (r) => {
      if (r.status() >= 400) problems.push(`HTTP ${r.status()}: ${r.url()}`);
      served.push(new URL(r.url()).pathname);
    });
    // Any request that leaves the machine is a fault: everything is served locally.
    await page.route((url) => !url.href.startsWith(server.url), (route) => {
      problems.push(`outside request: ${route.request().url()}`);
      return route.abort();
    });
    const pageUrl = `${server.url}/figure-samples.html`;
    await page.route(pageUrl, (route) => route.fulfill({ contentType: 'text/html; charset=utf-8', body: page_html(samples) }));
    await page.goto(pageUrl);
    await page.evaluate(async (list) => {
      for (const s of list) {
        await window.Plotly.newPlot(`s-${s.name}`, s.figure.data, s.figure.layout,
          { topojsonURL: '/static/vendor/topojson/', displayModeBar: false, responsive: false });
      }
    }, samples);
    await page.waitForFunction(() => document.querySelectorAll('#s-map .choroplethlocation').length > 0, null, { timeout: 60000 });

    const seen = await page.evaluate(() => {
      const q = (sel) => [...document.querySelectorAll(sel)];
      const fills = (sel) => q(sel).map((e) => getComputedStyle(e).fill);
      return {
        tones: fills('#s-tones .bars .point path'),
        palette: q('#s-palette .trace.bars').map((t) => getComputedStyle(t.querySelector('.point path')).fill),
        paletteLine: getComputedStyle(document.querySelector('#s-palette .scatterlayer .js-line')).stroke,
        pie: fills('#s-pie .slice path'),
        presentationTicks: q('#s-presentation .xtick text').map((e) => e.textContent),
        presentationTickAngle: document.querySelector('#s-presentation .xtick text').getAttribute('transform') || '',
        presentationShapes: q('#s-presentation .shapelayer path').length,
        presentationNotes: q('#s-presentation .annotation-text').map((e) => e.textContent),
        presentationBarTexts: q('#s-presentation .bars .point text').length,
        presentationTraces: q('#s-presentation .scatterlayer .trace').length,
        horizontalTicks: q('#s-horizontal .ytick text').map((e) => e.textContent),
        quadrantRects: fills('#s-quadrants .layer-below .shapelayer path'),
        quadrantNotes: q('#s-quadrants .annotation-text').map((e) => e.textContent),
        quadrantLines: q('#s-quadrants .layer-above .shapelayer path').length,
        darkBackground: getComputedStyle(document.querySelector('#s-dark svg.main-svg')).backgroundColor,
        whiteBackground: getComputedStyle(document.querySelector('#s-tones svg.main-svg')).backgroundColor,
        darkNotes: q('#s-dark .annotation-text').map((e) => e.textContent),
        funnel: fills('#s-funnel .point path'),
        gaugeBar: fills('#s-gauge .bullet .value-bar, #s-gauge .angular .value-arc path')[0] || '',
        mapCountries: q('#s-map .choroplethlocation').length,
      };
    });

    if (process.env.VEXORANT_FIGURE_SCREENSHOT) {
      await page.screenshot({ path: process.env.VEXORANT_FIGURE_SCREENSHOT, fullPage: true });
    }

    const tones = byName.tones.data[0].marker.color;
    assert.equal(tones.length, 6);
    assert.deepEqual(seen.tones, tones.map(rgbOf), 'one tone per bar, light to dark');
    assert.equal(tones.at(-1), '#4f46e5');

    assert.deepEqual(seen.palette, ['#0EA5E9', '#2563EB'].map(rgbOf), 'bar traces take palette colours by position');
    assert.equal(seen.paletteLine, rgbOf('#3B82F6'));
    assert.deepEqual(seen.pie.sort(), ['#A5B4FC', '#6EE7B7', '#FCD34D', '#FCA5A5', '#C4B5FD'].map(rgbOf).sort());

    const xaxis = byName.presentation.layout.xaxis;
    assert.equal(xaxis.tickvals.length, 10);
    assert.deepEqual(seen.presentationTicks, xaxis.ticktext, 'the shortened texts are what the axis shows');
    assert.match(seen.presentationTickAngle, /rotate\(-30/);
    assert.equal(seen.presentationShapes, 1, 'the reference line');
    assert.ok(seen.presentationNotes.includes('Hedef'), 'the reference caption');
    assert.ok(seen.presentationNotes.some((t) => /^\d{1,3}(,\d{3})*\.\d\d$/.test(t)), 'the last-point note');
    assert.equal(seen.presentationBarTexts, 30, 'a value label on every bar');
    assert.equal(seen.presentationTraces, 1, 'the trend trace');

    assert.deepEqual(seen.horizontalTicks.sort(), byName.horizontal.layout.yaxis.ticktext.slice().sort());
    assert.ok(seen.horizontalTicks.every((t) => [...t].length <= 14));

    assert.equal(seen.quadrantRects.length, 4);
    // The identity caption sits at the far end of the data, outside the centred axis range.
    assert.deepEqual(seen.quadrantNotes.sort(), ['Eşik', 'Pahalı', 'Verimli', 'Yıldızlar', 'Zayıf']);
    assert.equal(seen.quadrantLines, 4, 'two threshold lines, the identity line and the reference line');

    assert.equal(seen.darkBackground, 'rgb(17, 17, 17)');
    assert.equal(seen.whiteBackground, 'rgb(255, 255, 255)');
    assert.equal(seen.darkNotes.length, 1);

    assert.deepEqual(seen.funnel, ['#1E293B', '#334155', '#475569', '#64748B'].map(rgbOf));
    assert.equal(seen.gaugeBar, rgbOf('#10B981'));
    assert.equal(seen.mapCountries, byName.map.data[0].locations.length, 'every located country is filled');
    assert.ok(served.includes('/static/vendor/topojson/world_110m.json'), 'the world shapes come from our server');
    assert.ok(served.includes('/static/vendor/plotly/plotly.min.js'));

    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
