// A dashboard with every data widget over a PostgreSQL dataset, in a real Chromium against the
// real server: picking a region in the Filter widget narrows its city list and changes the
// statistic, the grid's rows and the pivot's cells; clicking a bar filters the grid to its
// region; a year chart with a drill hierarchy walks down to the months of the clicked year;
// "Show data" lists the chart's data under the drill filter; the picture shows. Figures are compared with sums
// computed here from the rows the source query makes. The designer stores a data widget's
// attributes. No page logs a console error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, testServer, opened, plotlyCharts } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_PG_DATASET || path.join(SOURCE_DIR, 'build', 'browser_pg_dataset');
const ROWS = 400;  // 2024-01-01 to 2025-02-03

// The source query's rows (see pg_dataset.cpp).
function sourceRows() {
  const regions = ['Marmara', 'Ege', 'Akdeniz', 'İç Anadolu'];
  const segments = ['Perakende', 'Kurumsal', 'Kamu'];
  const cities = ['İstanbul', 'İzmir', 'Antalya', 'Ankara', 'Bursa', 'Aydın', 'Mersin', 'Konya'];
  return Array.from({ length: ROWS }, (_, g) => ({
    region: regions[g % 4], segment: segments[g % 3], city: cities[g % 8],
    amount: Math.round((((g * 37) % 101) * 12.5 + (g % 4) * 300) * 100) / 100,
  }));
}
const sum = (rows) => rows.reduce((s, r) => s + r.amount, 0);
// A Statistic card's own filters: an equality, a comparison, and a row without a value that counts
// for nothing.
const kamuFilters = [{ column: 'segment', operator: '=', value: 'Kamu' }, { column: 'amount', operator: '>', value: '500' },
  { column: 'city', operator: '=', value: '' }];
const kamu = (rows) => rows.filter((r) => r.segment === 'Kamu' && r.amount > 500);
const round2 = (n) => Math.round(n * 100) / 100;

function seeded(pg) {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-widgets-'));
  const dataset = JSON.parse(execFileSync(datasetTool,
    [baseDir, pg.host, pg.port, pg.user, pg.password, pg.database, String(ROWS), 'cities'], { encoding: 'utf8' }));
  assert.equal(dataset.row_count, ROWS);
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  const etl = dataset.etl_id;
  put('charts_config.json', { charts: [
    { id: 1, title: 'Bölgelere göre ciro', subject_id: 1, etl_id: etl, chart_type: 'bar', enabled: true,
      metric_spec: { chart_family: 'bar', x_dimension: 'region', measures: [{ column: 'amount', aggregation: 'sum' }] } },
    { id: 2, title: 'Yıllara göre ciro', subject_id: 1, etl_id: etl, chart_type: 'bar', enabled: true,
      metric_spec: { chart_family: 'bar', x_dimension: 'order_date', x_role: 'time', time_grain: 'year',
        measures: [{ column: 'amount', aggregation: 'sum' }] } },
  ] });
  const hierarchy = JSON.stringify([{ column: 'order_date', operation: 'year' }, { column: 'order_date', operation: 'month' },
    { column: 'order_date', operation: 'date' }]);
  put('dashboards.json', [{ id: 'd1', name: 'Satış Panosu', subject_id: 1, is_default: true,
    layout: [
      { id: 'w-filter', x: 0, y: 0, w: 6, h: 2, 'data-widget-type': 'Filter', 'data-etl-id': etl,
        'data-filter-config': JSON.stringify([{ column: 'region', label: 'Bölge', type: 'string', operation: 'value' },
          { column: 'city', label: 'Şehir', type: 'string', operation: 'value' }]) },
      { id: 'w-stat', x: 6, y: 0, w: 3, h: 2, 'data-widget-type': 'Statistic', 'data-etl-id': etl,
        'data-stat-operation': 'sum', 'data-stat-column': 'amount', 'data-custom-title': 'Toplam ciro' },
      { id: 'w-stat-kamu', x: 0, y: 11, w: 3, h: 2, 'data-widget-type': 'Statistic', 'data-etl-id': etl,
        'data-stat-operation': 'sum', 'data-stat-column': 'amount', 'data-custom-title': 'Kamu, 500 üstü',
        'data-stat-filters': JSON.stringify(kamuFilters) },
      { id: 'w-img', x: 9, y: 0, w: 3, h: 2, 'data-widget-type': 'Image', 'data-image-url': '/dashboard_assets/logo.png',
        'data-custom-title': 'Logo' },
      { id: 'w-bar', x: 0, y: 2, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_1',
        'data-interaction-mode': 'filter' },
      { id: 'w-year', x: 6, y: 2, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_2',
        'data-chart-is-hierarchy': 'true', 'data-chart-hierarchy': hierarchy, 'data-interaction-mode': 'none' },
      { id: 'w-grid', x: 0, y: 6, w: 6, h: 5, 'data-widget-type': 'Grid', 'data-etl-id': etl,
        'data-grid-columns': JSON.stringify(['region', 'city', 'amount']), 'data-grid-limit': '500',
        'data-custom-title': 'Detay' },
      { id: 'w-pivot', x: 6, y: 6, w: 6, h: 5, 'data-widget-type': 'Pivot', 'data-etl-id': etl,
        'data-pivot-rows': JSON.stringify(['region']), 'data-pivot-cols': JSON.stringify(['segment']),
        'data-pivot-value': 'amount', 'data-pivot-agg': 'sum', 'data-custom-title': 'Özet' },
    ],
    interaction_matrix: { 'w-bar': { 'w-grid': 'filter', 'w-pivot': 'none', 'w-stat': 'none', 'w-stat-kamu': 'none', 'w-year': 'none' } } },
  // A Filter of a DATE column, whose values the store keeps as midnights.
  { id: 'd-days', name: 'Günler', subject_id: 1, layout: [
    { id: 'w-days', x: 0, y: 0, w: 6, h: 2, 'data-widget-type': 'Filter', 'data-etl-id': etl,
      'data-filter-config': JSON.stringify([{ column: 'order_date', label: 'Gün', type: 'date', operation: 'value' }]) }] }]);
  return { baseDir };
}

const settled = (page) => page.waitForFunction(() => !document.querySelector('[aria-busy]'));
const gridRegions = (page) => page.$$eval('[data-vx-widget="w-grid"] tbody tr td:first-child', (tds) => tds.map((t) => t.textContent));
const optionsOf = (page, column) => page.$$eval(`[data-vx-widget="w-filter"] select[data-vx-filter-column="${column}"] option`,
  (os) => os.map((o) => o.value).filter(Boolean));
const statValue = (page, id = 'w-stat') => page.$eval(`[data-vx-widget="${id}"] [data-vx-stat-value]`, (e) => Number(e.dataset.vxStatValue));

test('dashboard widgets: filter lists, statistic, grid, pivot, cross-filter, drill-down, show data, picture', async () => {
  const pg = testServer('PG');
  const { baseDir } = seeded(pg);
  const rows = sourceRows();
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1300 } })).newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    // The picture, uploaded as the designer does.
    const uploaded = await page.request.post(`${server.url}/api/dashboard/images`, {
      multipart: { file: { name: 'logo.png', mimeType: 'image/png', buffer: readFileSync(path.join(SOURCE_DIR, 'tests/browser/logo.png')) } },
    });
    assert.equal(uploaded.status(), 200);
    assert.equal((await uploaded.json()).url, '/dashboard_assets/logo.png');

    const seededText = readFileSync(path.join(baseDir, 'config', 'dashboards.json'), 'utf8');
    // The designer writes a data widget's attributes: a Pivot of row and column fields, saved.
    await page.goto(`${server.url}/set_language/en`);
    await page.goto(`${server.url}/dashboard_manager#d1`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready]');
    await page.waitForFunction(() => document.querySelectorAll('#dm-grid .grid-stack-item').length === 8);
    await page.click('#dm-add-data');
    await page.click('[data-vx-add-widget="Pivot"]');
    await opened(page, '#dm-widget');
    await page.waitForFunction(() => document.querySelectorAll('#dm-widget-columns option').length === 6);
    await page.fill('#dm-widget-custom-title', 'Şehir özeti');
    // The fields are picked from the dataset's columns.
    await page.selectOption('[data-vx-column-add="dm-widget-pivot-rows"]', 'city');
    await page.selectOption('[data-vx-column-add="dm-widget-pivot-cols"]', 'region');
    await page.selectOption('[data-vx-column-add="dm-widget-pivot-cols"]', 'segment');
    await page.selectOption('#dm-widget-pivot-value', 'amount');
    await page.selectOption('#dm-widget-pivot-agg', 'max');
    await page.click('#dm-widget-form button[type="submit"]');
    await page.waitForSelector('#dm-widget', { state: 'hidden' });
    await page.click('#dm-save');
    await page.waitForFunction(() => document.querySelector('#dm-message')?.textContent.includes('saved'));
    const stored = JSON.parse(readFileSync(path.join(baseDir, 'config', 'dashboards.json'), 'utf8'))[0];
    const pivot = stored.layout.find((w) => w['data-custom-title'] === 'Şehir özeti');
    assert.ok(pivot, 'the new pivot is stored');
    assert.equal(pivot['data-widget-type'], 'Pivot');
    assert.equal(pivot['data-etl-id'], JSON.parse(readFileSync(path.join(baseDir, 'config', 'charts_config.json'), 'utf8')).charts[0].etl_id);
    assert.deepEqual([JSON.parse(pivot['data-pivot-rows']), JSON.parse(pivot['data-pivot-cols']), pivot['data-pivot-value'], pivot['data-pivot-agg']],
      [['city'], ['region', 'segment'], 'amount', 'max']);
    assert.ok(stored.layout.some((w) => w.id === 'w-grid' && w['data-grid-limit'] === '500'), 'the other widgets keep their attributes');

    // The designer edits a chart's drill levels, a Filter's fields with their labels and
    // operations, and a Grid's sync column, each shown first as stored.
    const edit = async (id) => {
      await page.click(`[data-vx-edit-widget="${id}"]`);
      await opened(page, '#dm-widget');
    };
    const submit = async () => {
      await page.click('#dm-widget-form button[type="submit"]');
      await page.waitForSelector('#dm-widget', { state: 'hidden' });
    };
    await edit('w-year');
    assert.equal(await page.inputValue('#dm-widget-chart-hierarchy'), 'order_date:year, order_date:month, order_date:date');
    await page.fill('#dm-widget-chart-hierarchy', 'order_date:year, order_date : quarter,, order_date:month');
    await submit();
    await edit('w-filter');
    assert.equal(await page.inputValue('#dm-widget-filter-fields'), 'region | Bölge | value\ncity | Şehir | value');
    await page.fill('#dm-widget-filter-fields', 'region | Bölge adı | value\n\ncity|Şehir|starts_with\nsegment');
    await submit();
    await edit('w-grid');
    assert.equal(await page.inputValue('#dm-widget-grid-sync'), '');
    await page.fill('#dm-widget-grid-sync', ' region ');
    await submit();
    await page.$eval('#dm-message', (m) => { m.textContent = ''; });
    await page.click('#dm-save');
    await page.waitForFunction(() => document.querySelector('#dm-message')?.textContent.includes('saved'));
    const widget = (id) => JSON.parse(readFileSync(path.join(baseDir, 'config', 'dashboards.json'), 'utf8'))[0].layout.find((w) => w.id === id);
    const gridStored = widget('w-grid');
    assert.equal(gridStored['data-grid-sync-column'], 'region');
    const yearStored = widget('w-year');
    assert.equal(yearStored['data-chart-is-hierarchy'], 'true');
    assert.deepEqual(JSON.parse(yearStored['data-chart-hierarchy']), [{ column: 'order_date', operation: 'year' },
      { column: 'order_date', operation: 'quarter' }, { column: 'order_date', operation: 'month' }]);
    assert.deepEqual(JSON.parse(widget('w-filter')['data-filter-config']), [
      { column: 'region', label: 'Bölge adı', type: 'string', operation: 'value' },
      { column: 'city', label: 'Şehir', type: 'string', operation: 'starts_with' },
      { column: 'segment', label: 'segment', type: 'string', operation: 'value' }]);

    // Back to the seeded dashboard for the viewer below.
    writeFileSync(path.join(baseDir, 'config', 'dashboards.json'), seededText);

    for (const lang of ['tr', 'en']) {
      await page.goto(`${server.url}/set_language/${lang}`);
      await page.goto(`${server.url}/dashboard`);
      await page.waitForSelector('[data-vx-dashboard][data-vx-loaded]');
      await plotlyCharts(page);
      await settled(page);

      // Everything at first: every region and city, the whole sum, 400 grid rows, 4 x 3 cells.
      assert.deepEqual(await optionsOf(page, 'region'), ['Akdeniz', 'Ege', 'İç Anadolu', 'Marmara'], 'in the language order');
      assert.equal((await optionsOf(page, 'city')).length, 8);
      assert.equal(await statValue(page), round2(sum(rows)));
      assert.ok(kamu(rows).length > 0 && kamu(rows).length < rows.filter((r) => r.segment === 'Kamu').length);
      assert.equal(await statValue(page, 'w-stat-kamu'), round2(sum(kamu(rows))), `${lang}: the card's own filters apply`);
      assert.equal((await gridRegions(page)).length, ROWS);
      assert.equal(await page.locator('[data-vx-widget="w-pivot"] tbody tr').count(), 4);
      assert.equal(await page.locator('[data-vx-widget="w-pivot"] thead th').count(), 4);
      assert.ok(await page.$eval('[data-vx-widget="w-img"] img', (i) => i.complete && i.naturalWidth > 0), `${lang}: the picture shows`);

      // A click on a bar filters the grid to the bar's region, and a second click lifts it.
      const bar = page.locator('.vx-widget[data-vx-widget="w-bar"]');
      assert.equal(await bar.locator('.barlayer .point').count(), 4);
      const ticks = await bar.locator('.xtick text').allTextContents();
      const ege = ticks.indexOf('Ege');
      assert.ok(ege >= 0, `${lang}: an Ege bar`);
      await bar.locator('.barlayer .point').nth(ege).click({ force: true });
      await page.waitForFunction(() => document.querySelector('[data-vx-widget="w-grid"]').classList.contains('is-target'));
      await settled(page);
      const egeRows = await gridRegions(page);
      assert.equal(egeRows.length, ROWS / 4);
      assert.ok(egeRows.every((r) => r === 'Ege'), `${lang}: the grid holds Ege's rows`);
      assert.equal(await statValue(page), round2(sum(rows)), `${lang}: the statistic is not a target`);
      // The click filters the grid alone: the Filter widget, whose pick would filter every
      // figure, stays on "all", and the chip names the filter.
      const regionSelect = '[data-vx-widget="w-filter"] select[data-vx-filter-column="region"]';
      assert.equal(await page.inputValue(regionSelect), '');
      assert.equal(await page.inputValue('[data-vx-widget="w-filter"] select[data-vx-filter-column="city"]'), '');
      assert.equal(await page.getAttribute('[data-vx-filter-chip]', 'data-vx-chip-kind'), 'filter');
      await bar.locator('.barlayer .point').nth(ege).click({ force: true });
      await page.waitForFunction(() => !document.querySelector('[data-vx-widget="w-grid"]').classList.contains('is-target'));
      await settled(page);
      assert.equal((await gridRegions(page)).length, ROWS);
      await page.waitForFunction((s) => document.querySelector(s).value === '', regionSelect);

      // Picking a region: the city list keeps that region's two cities; the statistic, the
      // grid and the pivot follow.
      await page.selectOption('[data-vx-widget="w-filter"] select[data-vx-filter-column="region"]', 'Marmara');
      await page.waitForFunction(() => document.querySelectorAll('[data-vx-widget="w-filter"] select[data-vx-filter-column="city"] option').length === 3);
      await settled(page);
      assert.deepEqual(await optionsOf(page, 'city'), ['Bursa', 'İstanbul']);
      assert.deepEqual(await optionsOf(page, 'region'), ['Akdeniz', 'Ege', 'İç Anadolu', 'Marmara'], 'in the language order', `${lang}: a list never narrows itself`);
      const marmara = rows.filter((r) => r.region === 'Marmara');
      assert.equal(await statValue(page), round2(sum(marmara)));
      assert.equal(await statValue(page, 'w-stat-kamu'), round2(sum(kamu(marmara))), `${lang}: own filters and the dashboard's together`);
      const marmaraRows = await gridRegions(page);
      assert.equal(marmaraRows.length, marmara.length);
      assert.ok(marmaraRows.every((r) => r === 'Marmara'));
      const pivotRows = await page.$$eval('[data-vx-widget="w-pivot"] tbody tr td:first-child', (tds) => tds.map((t) => t.textContent));
      assert.deepEqual(pivotRows, ['Marmara']);
      assert.equal(await bar.locator('.barlayer .point').count(), 1, `${lang}: the charts follow the filter too`);
      // And a city on top of it.
      await page.selectOption('[data-vx-widget="w-filter"] select[data-vx-filter-column="city"]', 'Bursa');
      await settled(page);
      assert.equal(await statValue(page), round2(sum(marmara.filter((r) => r.city === 'Bursa'))));
      await page.selectOption('[data-vx-widget="w-filter"] select[data-vx-filter-column="city"]', '');
      await page.selectOption('[data-vx-widget="w-filter"] select[data-vx-filter-column="region"]', '');
      await page.waitForFunction(() => document.querySelectorAll('[data-vx-widget="w-filter"] select[data-vx-filter-column="city"] option').length === 9);
      // Two filters cleared one after the other are two refreshes: the card shows the second's answer.
      await page.waitForFunction((total) => Number(document.querySelector('[data-vx-widget="w-stat"] [data-vx-stat-value]')?.dataset.vxStatValue) === total,
        round2(sum(rows)), { timeout: 60000 }).catch(() => {});
      await settled(page);
      assert.equal(await statValue(page), round2(sum(rows)));

      // Drilling: a click on 2024 draws its twelve months, each with its year, in calendar order
      // (the hierarchy's "month" level below a year); "Show data" lists them.
      const year = page.locator('.vx-widget[data-vx-widget="w-year"]');
      assert.equal(await year.locator('.barlayer .point').count(), 2);
      const years = await year.locator('.xtick text').allTextContents();
      const drilled = page.waitForResponse((r) => r.url().includes('/api/get_chart_data/system_2') && r.url().includes('next_op=year-month'));
      await year.locator('.barlayer .point').nth(years.indexOf('2024')).click({ force: true });
      await drilled;
      await settled(page);
      await page.waitForFunction(() => document.querySelectorAll('[data-vx-widget="w-year"] .barlayer .point').length === 12);
      assert.deepEqual(await page.$eval('[data-vx-widget="w-year"] [data-vx-chart-area]', (el) => el.data[0].x.map(String)),
        Array.from({ length: 12 }, (_, m) => `2024-${String(m + 1).padStart(2, '0')}`));
      assert.ok(await year.locator('[data-vx-drill-up]').isVisible(), `${lang}: the way back up shows`);
      // The trail names the way down, and the way back is labelled in the page's language.
      const trailOf = () => year.locator('[data-vx-drill-path] li').allTextContents();
      assert.deepEqual(await trailOf(), ['Yıllara göre ciro', '2024']);
      assert.equal((await year.locator('[data-vx-drill-up]').textContent()).trim(), lang === 'tr' ? 'Bir düzey yukarı' : 'Back up one level');

      // "Show data" lists the chart's data under its drill filters: the year clicked, 2024 alone.
      const preview = page.waitForResponse((r) => r.url().includes('/api/get_chart_data_preview/system_2'));
      await year.locator('[data-vx-show-data]').click();
      const listed = await (await preview).json();
      await opened(page, '[data-vx-preview]');
      assert.equal(listed.total_rows, 1);
      assert.equal(await page.locator('[data-vx-preview] tbody tr').count(), 1);
      const cells = await page.$$eval('[data-vx-preview] tbody tr:first-child td', (tds) => tds.map((t) => t.textContent));
      assert.ok(cells.some((c) => c.includes('2024')), `${lang}: the year drilled (${cells})`);
      const of2024 = sum(rows.slice(0, 366));
      assert.ok(Object.values(listed.rows[0]).some((v) => typeof v === 'number' && Math.abs(v - of2024) < 1e-6),
        `${lang}: 2024's sum listed (${JSON.stringify(listed.rows[0])})`);
      await page.keyboard.press('Escape');
      await page.waitForSelector('[data-vx-preview]', { state: 'hidden' });

      // One level further: June's days, the trail naming the month in the page's language; its
      // "2024" step goes back to the months, the labelled button to the years.
      await page.waitForSelector('.modal-backdrop', { state: 'detached' });  // a forced click would land on it
      const days = page.waitForResponse((r) => r.url().includes('/api/get_chart_data/system_2') && r.url().includes('next_op=date'));
      await year.locator('.barlayer .point').nth(5).click({ force: true });
      await days;
      await page.waitForFunction(() => document.querySelectorAll('[data-vx-widget="w-year"] .barlayer .point').length === 30);
      assert.deepEqual(await trailOf(), ['Yıllara göre ciro', '2024', lang === 'tr' ? 'Haz' : 'Jun']);
      await year.locator('[data-vx-drill-path] button', { hasText: '2024' }).click();
      await page.waitForFunction(() => document.querySelectorAll('[data-vx-widget="w-year"] .barlayer .point').length === 12);
      assert.deepEqual(await trailOf(), ['Yıllara göre ciro', '2024']);
      await year.locator('[data-vx-drill-up]').click();
      await page.waitForFunction(() => document.querySelectorAll('[data-vx-widget="w-year"] .barlayer .point').length === 2);
      assert.ok(await year.locator('[data-vx-drill-trail]').isHidden(), `${lang}: no trail at the chart's own level`);
      await page.screenshot({ path: path.join(baseDir, `widgets-${lang}.png`) });
    }

    // The days of a DATE column are listed without a time; picking one still sends its value.
    await page.goto(`${server.url}/dashboard/d-days`);
    await page.waitForFunction(() => document.querySelectorAll('[data-vx-widget="w-days"] option').length > 2);
    const days = await page.$$eval('[data-vx-widget="w-days"] option', (os) => os.filter((o) => o.value).map((o) => [o.textContent, o.value]));
    assert.deepEqual(days[0], ['2024-01-01', '2024-01-01 00:00:00']);
    for (const [text, value] of days) assert.equal(`${text} 00:00:00`, value);
  } finally {
    await browser.close();
    await server.stop();
  }
});
