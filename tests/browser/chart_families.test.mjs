// Smoke test of the chart builders' output: every stored golden figure (one or more per chart
// family, tests/fixtures/charts/figures) is drawn by the vendored plotly.js in a real Chromium.
// Nothing may be reported on the console, and each figure must draw what its JSON says: bars,
// points, slices, the gauge's number, hierarchy cells, category ticks.
//
// With VEXORANT_CHART_SCREENSHOT=<file.png> the page is also saved as a screenshot.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { readFileSync, readdirSync } from 'node:fs';
import { launchBrowser, SOURCE_DIR } from './support.mjs';

const figuresDir = path.join(SOURCE_DIR, 'tests', 'fixtures', 'charts', 'figures');
const plotlyPath = path.join(SOURCE_DIR, 'resources', 'static', 'vendor', 'plotly', 'plotly.min.js');

function loadFigures() {
  const templates = JSON.parse(readFileSync(path.join(figuresDir, '_templates.json'), 'utf8'));
  return readdirSync(figuresDir)
    .filter((f) => f.endsWith('.json') && !f.startsWith('_'))
    .sort()
    .map((f) => {
      const figure = JSON.parse(readFileSync(path.join(figuresDir, f), 'utf8'));
      const name = figure.layout.template;
      assert.ok(templates[name], `${f} names the template ${name}`);
      figure.layout.template = templates[name];
      return { name: path.basename(f, '.json'), figure };
    });
}

const pageHtml = (figures) => `<!doctype html>
<html lang="tr"><head><meta charset="utf-8"><title>Chart families</title>
<style>
  body { margin: 12px; font-family: sans-serif; background: #f1f5f9; }
  .grid { display: grid; grid-template-columns: repeat(3, 520px); gap: 10px; }
  .cell { width: 520px; height: 380px; background: white; position: relative; }
  .cell h2 { position: absolute; z-index: 5; margin: 2px 6px; font-size: 11px; color: #64748b; }
</style></head><body><div class="grid">
${figures.map((f) => `<div class="cell"><h2>${f.name}</h2><div id="f-${f.name}" style="width:520px;height:380px"></div></div>`).join('\n')}
</div></body></html>`;

test('a golden figure of every chart family draws without errors', async () => {
  const figures = loadFigures();
  assert.ok(figures.length >= 15, 'golden figures are present');
  const browser = await launchBrowser();
  const problems = [];
  try {
    const page = await browser.newPage({ viewport: { width: 1600, height: 1000 } });
    page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(`console ${m.type()}: ${m.text()}`); });
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    // Nothing may be fetched: the figures and plotly.js are all on this machine.
    await page.route('**/*', (route) => {
      problems.push(`request: ${route.request().url()}`);
      return route.abort();
    });
    await page.setContent(pageHtml(figures));
    await page.addScriptTag({ path: plotlyPath });
    await page.evaluate(async (list) => {
      for (const f of list) {
        await window.Plotly.newPlot(`f-${f.name}`, f.figure.data, f.figure.layout, { displayModeBar: false, responsive: false });
      }
    }, figures);

    const seen = await page.evaluate((names) => {
      const out = {};
      for (const name of names) {
        const root = document.getElementById(`f-${name}`);
        const q = (sel) => [...root.querySelectorAll(sel)];
        out[name] = {
          bars: q('.barlayer .point').length,
          markers: q('.scatterlayer .point').length,
          lines: q('.scatterlayer .js-line').length,
          fills: q('.scatterlayer .js-fill').length,
          slices: q('.pielayer .slice').length,
          hierarchy: q('.treemaplayer .slice, .sunburstlayer .slice').length,
          waterfall: q('.waterfalllayer .point').length,
          polar: q('.polarlayer .trace').length,
          gaugeNumber: (root.querySelector('.indicatorlayer .number') || {}).textContent || '',
          gaugeSteps: q('.indicatorlayer .bg-arc, .indicatorlayer .angular path').length,
          xticks: q('.xtick text').map((e) => e.textContent),
          yticks: q('.ytick text').map((e) => e.textContent),
          texts: q('.scatterlayer .textpoint text').map((e) => e.textContent),
          shapes: q('.shapelayer path').length,
          legend: q('.legend .traces').length,
        };
      }
      return out;
    }, figures.map((f) => f.name));

    if (process.env.VEXORANT_CHART_SCREENSHOT) {
      await page.screenshot({ path: process.env.VEXORANT_CHART_SCREENSHOT, fullPage: true });
    }

    const points = (t, key) => (Array.isArray(t[key]) ? t[key].length : 0);
    for (const { name, figure } of figures) {
      const s = seen[name];
      const types = new Set(figure.data.map((t) => t.type));
      const where = `${name}: ${JSON.stringify(s)}`;
      if (types.has('bar')) {
        const expected = figure.data.filter((t) => t.type === 'bar').reduce((n, t) => n + points(t, 'x'), 0);
        assert.equal(s.bars, expected, where);
        const horizontal = figure.data[0].orientation === 'h';
        const axis = horizontal ? figure.layout.yaxis : figure.layout.xaxis;
        const shown = horizontal ? s.yticks : s.xticks;
        assert.deepEqual(shown, axis.ticktext, `${name}: the category ticks show the tick texts`);
      }
      if (types.has('pie')) assert.equal(s.slices, points(figure.data[0], 'labels'), where);
      if (types.has('indicator')) {
        assert.ok(s.gaugeNumber.length > 0, where);
        assert.ok(s.gaugeSteps > 0, where);
      }
      if (types.has('treemap') || types.has('sunburst')) assert.ok(s.hierarchy >= figure.data[0].ids.length - 1, where);
      if (types.has('waterfall')) assert.equal(s.waterfall, points(figure.data[0], 'x'), where);
      if (types.has('scatterpolar')) assert.equal(s.polar, figure.data.length, where);
      if (types.has('scatter')) {
        const scatter = figure.data.filter((t) => t.type === 'scatter');
        const withMarkers = scatter.filter((t) => String(t.mode).includes('markers'));
        assert.equal(s.markers, withMarkers.reduce((n, t) => n + points(t, 'x'), 0), where);
        assert.equal(s.lines, scatter.filter((t) => String(t.mode).includes('lines')).length, where);
        assert.equal(s.fills, scatter.filter((t) => t.fill).length, where);
        const labelled = scatter.flatMap((t) => (Array.isArray(t.text) ? t.text.filter((x) => x) : []));
        assert.deepEqual(s.texts.filter((x) => x).sort(), labelled.sort(), `${name}: the point labels`);
      }
      if (figure.layout.legend && figure.data.length > 1 && !types.has('pie')) {
        assert.equal(s.legend, figure.data.length, `${name}: one legend entry per trace`);
      }
      if (figure.layout.shapes) assert.equal(s.shapes, figure.layout.shapes.length, where);
    }
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
  }
});
