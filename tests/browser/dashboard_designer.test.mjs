// The dashboard designer and viewer in a real Chromium: an administrator builds a dashboard of
// two charts and an HTML widget, drags and resizes widgets on the grid, gives one chart a title
// of its own and sets an interaction, saves, opens it again, sets it as the default and views
// it (charts drawn, a click filtering the other chart, the HTML in a frame that runs no script);
// then deletes a second dashboard with its exclusive chart after the preview.
//
// The chart data endpoint is not built on this branch: its answers are given by a stand-in
// (page.route) returning fixed figures, so that what is tested here is the pages' own work.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened, closed, plotlyCharts } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

function seededBaseDir() {
  const base = mkdtempSync(path.join(tmpdir(), 'vx-browser-'));
  mkdirSync(path.join(base, 'config'));
  const put = (name, value) => writeFileSync(path.join(base, 'config', name), JSON.stringify(value, null, 2));
  put('subjects.json', { subjects: [{ id: 1, name: 'Satış', etl: [{ id: 'e1', name: 'Satışlar', duckdb_table: 'sales' }] }] });
  put('charts_config.json', { charts: [
    { id: 1, title: 'Bölgelere göre satış', subject_id: 1, etl_id: 'e1', chart_type: 'bar', enabled: true },
    { id: 2, title: 'Aylık ciro', subject_id: 1, etl_id: 'e1', chart_type: 'line', enabled: true },
    { id: 3, title: 'Eski rapor', subject_id: 1, etl_id: 'e1', chart_type: 'bar', enabled: true },
  ] });
  put('dashboards.json', [{ id: 'old', name: 'Eski Pano', subject_id: 1,
    layout: [{ id: 'x', x: 0, y: 0, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_3' },
      { id: 'y', x: 6, y: 0, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_2' },
      { id: 'f', x: 0, y: 4, w: 12, h: 2, 'data-widget-type': 'Filter' }],
    interaction_matrix: { f: { x: 'filter' } } }]);
  return base;
}

// Stand-in answers of the chart data endpoint: four regions, or five months.
function standInFigure(ref, filters) {
  if (ref === 'system_2') {
    const months = ['Oca', 'Şub', 'Mar', 'Nis', 'May'];
    return { data: [{ type: 'scatter', mode: 'lines+markers', x: months, y: filters.region ? [1, 2, 3, 4, 5] : [12, 15, 11, 18, 21] }],
      layout: {}, x_column: 'month', interaction: { column: 'month', op: null, label: 'month' } };
  }
  return { data: [{ type: 'bar', x: ['Marmara', 'Ege', 'İç Anadolu', 'Akdeniz'], y: [120, 80, 65, 90] }], layout: {}, x_column: 'region',
    interaction: { column: 'region', op: null, label: 'region' } };
}

const config = (base, name) => JSON.parse(readFileSync(path.join(base, 'config', name), 'utf8'));

test('designer: build, arrange, save, reopen, view, default and delete dashboards', async () => {
  const server = await startServer(binary, { baseDir: seededBaseDir() });
  const browser = await launchBrowser();
  // The HTML widget's script must not run: the sandboxed frame refuses it and says so.
  browser.expectConsoleError(/Blocked script execution in 'about:srcdoc' because the document's frame is sandboxed/);
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('dialog', (dialog) => dialog.accept());
    const chartRequests = [];
    await page.route('**/api/get_chart_data/**', (route) => {
      const url = new URL(route.request().url());
      const ref = decodeURIComponent(url.pathname.split('/').pop());
      const filters = JSON.parse(url.searchParams.get('current_filters') || '{}');
      chartRequests.push({ ref, filters });
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(standInFigure(ref, filters)) });
    });

    await signIn(page, server.url, 'admin', server.initialAdminPassword());

    await page.goto(`${server.url}/dashboard_manager`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready]');
    assert.equal(await page.locator('#dm-list [data-vx-dashboard]').count(), 1);
    assert.equal(await page.isVisible('#dm-empty'), true, 'an empty grid says how to begin');

    // Two charts from the catalogue and an HTML widget.
    await page.fill('#dm-name', 'Satış Özeti');
    for (const ref of ['system_1', 'system_2']) {
      await page.click('#dm-add-chart');
      await opened(page, '#dm-picker');
      if (ref === 'system_2') {
        await page.fill('#dm-picker-search', 'aylık');
        // The search narrows the catalogue (the server's answer to it).
        await page.waitForFunction(() => document.querySelector('#dm-picker-found').textContent.trim() === '1 grafik');
        assert.equal(await page.locator('[data-vx-pick]').count(), 1, 'the search narrows the catalogue');
        assert.match(await page.textContent('[data-vx-pick="system_2"]'), /Çizgi/, 'the chart type in its translated name');
      } else {
        assert.match(await page.textContent('[data-vx-pick="system_1"]'), /Çubuk/, 'the chart type in its translated name');
      }
      await page.click(`[data-vx-pick="${ref}"]`);
      await closed(page, '#dm-picker');
    }
    await page.click('#dm-add-html');
    await opened(page, '#dm-widget');
    const html = '<h3>Hoş geldiniz</h3><p>Haftalık <b>özet</b></p><script>parent.document.title = "ran"</script>';
    await page.fill('#dm-widget-html', html);
    await page.click('#dm-widget-form button[type="submit"]');
    await closed(page, '#dm-widget');
    const items = page.locator('#dm-grid .grid-stack-item');
    assert.equal(await items.count(), 3);
    assert.equal(await page.isVisible('#dm-empty'), false);
    await page.waitForSelector('#dm-grid .grid-stack-item[data-vx-drawn]');

    // The first chart gets a title of its own; the first filters the second.
    const first = page.locator('#dm-grid .grid-stack-item[data-vx-widget-type="Chart"]').first();
    await first.locator('[data-vx-edit-widget]').click();
    await opened(page, '#dm-widget');
    await page.fill('#dm-widget-custom-title', 'Bölge Satışları 2026');
    await page.click('#dm-widget-form button[type="submit"]');
    await closed(page, '#dm-widget');
    assert.equal(await first.locator('.vx-dm-widget-title').textContent(), 'Bölge Satışları 2026');
    await page.click('#dm-interactions');
    await opened(page, '#dm-matrix');
    await page.locator('#dm-matrix-body select').first().selectOption('filter');
    await page.click('#dm-matrix-apply');
    await closed(page, '#dm-matrix');

    // Drag the HTML widget to the bottom left and make the first chart taller.
    const htmlItem = page.locator('#dm-grid .grid-stack-item[data-vx-widget-type="HTML"]');
    const before = await htmlItem.boundingBox();
    const grid = await page.locator('#dm-grid').boundingBox();
    const head = await htmlItem.locator('.vx-dm-widget-head').boundingBox();
    await page.mouse.move(head.x + 40, head.y + head.height / 2);
    await page.mouse.down();
    await page.mouse.move(grid.x + 60, grid.y + grid.height + 140, { steps: 12 });
    await page.mouse.up();
    await page.waitForTimeout(400);
    const after = await htmlItem.boundingBox();
    assert.notDeepEqual([after.x, after.y], [before.x, before.y], 'the widget moved');
    const handle = first.locator('.ui-resizable-se');
    await first.hover();
    const box = await handle.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 180, { steps: 10 });
    await page.mouse.up();
    await page.waitForTimeout(400);
    assert.equal(await page.isVisible('#dm-dirty'), true, 'unsaved changes are marked');

    await page.click('#dm-save');
    await page.waitForFunction(() => document.querySelector('#dm-message')?.textContent.includes('Pano kaydedildi.'));
    assert.equal(await page.isVisible('#dm-dirty'), false);
    const saved = config(server.baseDir, 'dashboards.json').find((d) => d.name === 'Satış Özeti');
    assert.ok(saved, 'the dashboard is stored');
    assert.equal(saved.subject_id, 1);
    const byType = (type) => saved.layout.filter((w) => w['data-widget-type'] === type);
    assert.equal(byType('Chart').length, 2);
    const [bar, line] = byType('Chart');
    const [htmlWidget] = byType('HTML');
    assert.equal(bar['data-chart-id'], 'system_1');
    assert.equal(bar['data-custom-title'], 'Bölge Satışları 2026');
    assert.equal(bar['data-use-custom-title'], 'true');
    assert.ok(bar.h >= 6, `the resized chart is taller (h ${bar.h})`);
    assert.equal(bar['data-etl-id'], 'e1', 'the dataset comes from the catalogue');
    assert.equal(Buffer.from(htmlWidget['data-html-content'], 'base64').toString('utf8'), html);
    assert.equal(htmlWidget.x, 0, 'the dragged widget sits at the left edge');
    assert.ok(htmlWidget.y >= Math.max(bar.y + bar.h, line.y + line.h) - 1, 'and below the charts');
    assert.deepEqual(saved.interaction_matrix, { [bar.id]: { [line.id]: 'filter' } });

    // Opened again from its address, the grid shows what was stored.
    await page.goto(`${server.url}/dashboard_manager#${encodeURIComponent(saved.id)}`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready]');
    assert.equal(await page.inputValue('#dm-name'), 'Satış Özeti');
    assert.equal(await items.count(), 3);
    const place = await page.$eval(`#dm-grid .grid-stack-item[data-vx-widget="${bar.id}"]`,
      (el) => [el.gridstackNode.x, el.gridstackNode.y, el.gridstackNode.w, el.gridstackNode.h]);
    assert.deepEqual(place, [bar.x, bar.y, bar.w, bar.h]);

    // The new dashboard becomes the default one.
    await page.click(`[data-vx-default="${saved.id}"]`);
    await page.waitForFunction(() => document.querySelector('#dm-message')?.textContent.includes('varsayılan'));
    assert.deepEqual(config(server.baseDir, 'dashboards.json').map((d) => [d.id, d.is_default]), [['old', false], [saved.id, true]]);

    // The viewer: the default dashboard, its charts drawn, the HTML without its script.
    chartRequests.length = 0;
    await page.goto(`${server.url}/dashboard`);
    await page.waitForSelector('[data-vx-dashboard][data-vx-loaded]');
    await plotlyCharts(page);
    assert.equal((await page.textContent('[data-vx-dashboard-name]')).trim(), 'Satış Özeti');
    const barWidget = page.locator(`.vx-widget[data-vx-widget="${bar.id}"]`);
    assert.equal((await barWidget.locator('.vx-widget-title').textContent()).trim(), 'Bölge Satışları 2026');
    assert.equal(await barWidget.locator('.barlayer .point').count(), 4);
    assert.deepEqual(chartRequests.map((r) => r.ref).sort(), ['system_1', 'system_2']);
    const frame = page.locator('iframe.vx-html-frame');
    assert.equal(await frame.getAttribute('sandbox'), 'allow-popups allow-popups-to-escape-sandbox');
    assert.equal(await page.frameLocator('iframe.vx-html-frame').locator('h3').textContent(), 'Hoş geldiniz');
    assert.notEqual(await page.title(), 'ran', 'the HTML widget runs no script');

    // A click on a bar filters the other chart by the region.
    chartRequests.length = 0;
    await barWidget.locator('.barlayer .point path').nth(1).click({ force: true });
    await page.waitForSelector('[data-vx-filter-chip]:not([hidden])');
    assert.match(await page.textContent('[data-vx-filter-text]'), /region: Ege/);
    await page.waitForFunction(() => !document.querySelector('[aria-busy]'));
    assert.deepEqual(chartRequests, [{ ref: 'system_2', filters: { region: 'Ege' } }]);
    chartRequests.length = 0;
    await page.click('[data-vx-clear-filter]');
    await page.waitForFunction(() => !document.querySelector('[aria-busy]'));
    assert.deepEqual(chartRequests, [{ ref: 'system_2', filters: {} }]);

    // The favourite star of a chart.
    await barWidget.locator('[data-vx-favorite]').click();
    await page.waitForFunction((id) => document.querySelector(`.vx-widget[data-vx-widget="${id}"] [data-vx-favorite]`)
      .getAttribute('aria-pressed') === 'true', bar.id);
    assert.deepEqual(config(server.baseDir, 'users.json').admin.favorites, ['system_1']);

    // The interactions dialog of the old dashboard lists its charts only; what it does not list
    // (the filter widget's pair) is kept.
    await page.goto(`${server.url}/dashboard_manager#old`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready]');
    await page.click('#dm-interactions');
    await opened(page, '#dm-matrix');
    assert.equal(await page.locator('#dm-matrix-body select').count(), 2);
    await page.locator('#dm-matrix-body select[data-vx-source="x"]').selectOption('highlight');
    await page.click('#dm-matrix-apply');
    await closed(page, '#dm-matrix');
    await page.click('#dm-save');
    await page.waitForFunction(() => document.querySelector('#dm-message')?.textContent.includes('Pano kaydedildi.'));
    assert.deepEqual(config(server.baseDir, 'dashboards.json').find((d) => d.id === 'old').interaction_matrix,
      { f: { x: 'filter' }, x: { y: 'highlight' } });

    // Deleting the old dashboard: chart 3 is only there and goes; chart 2 is shared and stays.
    await page.goto(`${server.url}/dashboard_manager`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready]');
    await page.click('[data-vx-delete="old"]');
    await opened(page, '#dm-delete');
    assert.match(await page.textContent('#dm-delete-intro'), /Eski Pano/);
    assert.deepEqual(await page.$$eval('[data-vx-exclusive] li', (li) => li.map((e) => e.textContent)), ['Eski rapor']);
    assert.match(await page.textContent('[data-vx-shared]'), /Aylık ciro[\s\S]*Satış Özeti/);
    await page.check('#dm-delete-linked');
    await page.click('#dm-delete-confirm');
    await page.waitForFunction(() => document.querySelector('#dm-message')?.textContent.includes('1 grafik silindi'));
    assert.deepEqual(config(server.baseDir, 'dashboards.json').map((d) => d.id), [saved.id]);
    assert.deepEqual(config(server.baseDir, 'charts_config.json').charts.map((c) => c.id), [1, 2]);
    assert.equal(await page.locator('#dm-list [data-vx-dashboard]').count(), 1);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});

// The designer opened on a named dashboard, as wide as a desktop and as narrow as a phone: the
// widgets take their places without moving what was already drawn (the layout shifts the browser
// records while the page loads, none caused by input, stay below what a reader notices).
test('designer: opening a named dashboard does not shift the page', async () => {
  const server = await startServer(binary, { baseDir: seededBaseDir() });
  const browser = await launchBrowser();
  const password = server.initialAdminPassword();
  try {
    for (const viewport of [{ width: 1350, height: 940 }, { width: 412, height: 823 }]) {
      const page = await browser.newPage({ viewport });
      await page.route('**/api/get_chart_data/**', (route) => {
        const ref = decodeURIComponent(new URL(route.request().url()).pathname.split('/').pop());
        route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(standInFigure(ref, {})) });
      });
      await page.addInitScript(() => {
        window.vxShifts = [];
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries())
            if (!entry.hadRecentInput) window.vxShifts.push({ value: entry.value,
              nodes: (entry.sources || []).map((s) => s.node?.id || s.node?.className || s.node?.nodeName || '?') });
        }).observe({ type: 'layout-shift', buffered: true });
      });
      await signIn(page, server.url, 'admin', password);
      await page.goto(`${server.url}/dashboard_manager#old`);
      await page.waitForSelector('[data-vx-dm][data-vx-ready]');
      await page.waitForFunction(() => document.querySelectorAll('#dm-grid .grid-stack-item').length === 3);
      // Two frames after the last widget: the shifts of its placing are recorded by then.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const shifts = await page.evaluate(() => window.vxShifts);
      const total = shifts.reduce((sum, s) => sum + s.value, 0);
      assert.ok(total < 0.05, `${viewport.width}px: layout shift ${total.toFixed(3)} ${JSON.stringify(shifts)}`);
      await page.close();
    }
  } finally {
    await browser.close();
    await server.stop();
  }
});
