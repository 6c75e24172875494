// World maps and a combination chart on a dashboard in a real Chromium against the real server,
// with every request that is not sent to 127.0.0.1 refused (and recorded): the choropleth of
// "TR", "DE", "Türkiye" and "TÜRKİYE" fills Turkey and Germany from the vendored country shapes,
// the geo scatter of İstanbul, İzmir and Ankara draws three markers, and the combination chart
// draws two value axes; the chart pages (list, chart, favourites, personal chart) draw the map the
// same way. No request leaves the machine and no page logs a console error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');

function seeded() {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-maps-'));
  const csv = path.join(baseDir, 'satislar.csv');
  writeFileSync(csv, ['country,city,amount,cost', 'TR,İstanbul,120,30', 'DE,İzmir,80,50', 'Türkiye,Ankara,60,20',
    'TÜRKİYE,İstanbul,40,10'].join('\n') + '\n');
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  const chart = (id, title, spec) => ({ id, title, subject_id: 1, etl_id: dataset.etl_id, chart_type: spec.chart_family,
    enabled: true, metric_spec: spec });
  put('charts_config.json', { charts: [
    chart(1, 'Ülkelere göre ciro', { chart_family: 'map_choropleth', x_dimension: 'country',
      measures: [{ column: 'amount', aggregation: 'sum', label: 'Ciro' }] }),
    chart(2, 'Şehirlere göre ciro', { chart_family: 'map_scatter', x_dimension: 'city',
      measures: [{ column: 'amount', aggregation: 'sum', label: 'Ciro' }] }),
    chart(3, 'Ciro ve maliyet', { chart_family: 'combo', x_dimension: 'city', measures: [
      { column: 'amount', aggregation: 'sum', label: 'Ciro' },
      { column: 'cost', aggregation: 'sum', label: 'Maliyet', chart_type: 'line', axis: 'secondary' }] }),
  ] });
  put('dashboards.json', [{ id: 'd1', name: 'Harita Panosu', subject_id: 1, is_default: true,
    layout: [
      { id: 'w-choro', x: 0, y: 0, w: 6, h: 5, 'data-widget-type': 'Chart', 'data-chart-id': 'system_1' },
      { id: 'w-geo', x: 6, y: 0, w: 6, h: 5, 'data-widget-type': 'Chart', 'data-chart-id': 'system_2' },
      { id: 'w-combo', x: 0, y: 5, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_3' },
    ] }]);
  return { baseDir };
}

test('maps draw offline: country shapes, three city markers and a combination chart on two axes', async () => {
  const { baseDir } = seeded();
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  const problems = [];
  const refused = [];
  const shapes = [];
  try {
    const context = await browser.newContext({ viewport: { width: 1400, height: 1100 } });
    await context.route('**/*', (route) => {
      const url = new URL(route.request().url());
      if (url.hostname === '127.0.0.1') {
        if (url.pathname.includes('/topojson/')) shapes.push(url.pathname);
        return route.continue();
      }
      refused.push(url.href);
      return route.abort();
    });
    const page = await context.newPage();
    page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
    page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()} ${m.location().url}`); });
    page.on('response', (r) => { if (r.status() >= 400) problems.push(`HTTP ${r.status()} ${r.url()}`); });
    await signIn(page, server.url, 'admin', server.initialAdminPassword());

    await page.goto(`${server.url}/dashboard`);
    await page.waitForSelector('[data-vx-dashboard][data-vx-loaded]');
    const choro = page.locator('.vx-widget[data-vx-widget="w-choro"]');
    const geo = page.locator('.vx-widget[data-vx-widget="w-geo"]');
    const combo = page.locator('.vx-widget[data-vx-widget="w-combo"]');
    // The filled countries: one path per location (three for Turkey, one for Germany), and the
    // base map's country borders from the vendored shapes.
    await choro.locator('.choroplethlocation').first().waitFor();
    const locations = await choro.evaluate((el) => el.querySelector('[data-vx-chart-area]').data[0].locations);
    assert.deepEqual([...locations].sort(), ['DEU', 'TUR', 'TUR', 'TUR']);
    assert.equal(await choro.locator('.choroplethlocation').count(), 4);
    assert.ok(await choro.locator('.countries path, path.countries').count() > 0, 'country borders drawn');
    // Three cities, three markers.
    await geo.locator('.scattergeo .point, .scattergeo path.point').first().waitFor();
    assert.equal(await geo.locator('.scattergeo .point').count(), 3);
    // Two value axes.
    assert.ok(await combo.locator('.ytick').count() > 0, 'primary axis ticks');
    assert.ok(await combo.locator('.y2tick').count() > 0, 'secondary axis ticks');

    // The server-drawn chart pages draw the same map from the same shapes: the chart list, one
    // chart, the favourites and a personal chart.
    const adminId = JSON.parse(readFileSync(path.join(baseDir, 'config', 'users.json'), 'utf8')).admin.id;
    const etlId = JSON.parse(readFileSync(path.join(baseDir, 'config', 'charts_config.json'), 'utf8')).charts[0].etl_id;
    writeFileSync(path.join(baseDir, 'config', 'user_charts.json'), JSON.stringify({ user_charts: [
      { id: 1, user_id: adminId, subject_id: 1, etl_id: etlId, title: 'Benim haritam', chart_type: 'map_choropleth',
        metric_spec: { chart_family: 'map_choropleth', x_dimension: 'country', measures: [{ column: 'amount', aggregation: 'sum' }] } },
    ] }));
    const favorite = await page.request.post(`${server.url}/api/toggle_favorite`, { data: { chart_id: 'system_1' } });
    assert.equal(favorite.status(), 200);
    for (const url of ['/charts?subject_id=1', '/chart/1', '/favorites', '/my_chart/1']) {
      await page.goto(`${server.url}${url}`);
      const map = page.locator('[data-vx-figure]').filter({ has: page.locator('.choroplethlocation') }).first();
      await map.locator('.choroplethlocation').first().waitFor();
      assert.equal(await map.locator('.choroplethlocation').count(), 4, url);
      assert.ok(await map.locator('.countries path, path.countries').count() > 0, `country borders drawn on ${url}`);
    }

    assert.ok(shapes.some((p) => p.endsWith('/world_50m.json')), `country shapes fetched from the server: ${shapes}`);
    assert.deepEqual(refused, [], 'no request left the machine');
    assert.deepEqual(problems, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
