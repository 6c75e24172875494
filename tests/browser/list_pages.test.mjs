// The dashboard designer, the chart administration and the task pages of an installation with
// thousands of charts and dashboards in a real Chromium. Each loads about what it loads with
// twenty of each (the document and the page's own calls). Each still reaches the last chart and
// the last dashboard by its search: the designer opens that dashboard, adds that chart, draws it,
// edits it, puts it in a slideshow and takes it from the wizard's result; the chart list finds it
// with its page and search in the address and opens it in the wizard; the task page picks the
// dashboard for a report. In Turkish and in English.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened, closed } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_PAGES_DATASET || path.join(SOURCE_DIR, 'build', 'browser_pages_dataset');

// A chart record of the size the chart wizard saves (about a kilobyte), over the pages dataset's
// sales by region.
const chartRecord = (id) => ({
  id, title: `Grafik ${id} — bölge cirosu`, description: `Bölgelere göre toplam ciro, aylık kırılım ve hedef karşılaştırması (${id})`,
  subject_id: 1, etl_id: 'sales', chart_type: 'bar', enabled: true, order: id, x_column: 'region', y_column: 'amount',
  metric_spec: { chart_family: 'bar', x_dimension: 'region', measures: [{ column: 'amount', aggregation: 'sum' }] },
  style: { colors: ['#1f77b4', '#ff7f0e', '#2ca02c', '#d62728'], show_legend: true, height: 420, title_font_size: 16, number_format: '0,0.00' },
  created_at: '2025-11-02T10:20:30.123456', updated_at: '2025-11-03T11:22:33.654321',
});

// The pages dataset's tables and subjects, `charts` charts "Grafik 1 — ..." and `dashboards`
// dashboards "Pano 1" ... of four chart widgets each, spread over the charts.
function seeded(charts, dashboards) {
  const base = mkdtempSync(path.join(tmpdir(), 'vx-browser-lists-'));
  execFileSync(datasetTool, [base], { encoding: 'utf8' });
  const put = (name, value) => writeFileSync(path.join(base, 'config', name), JSON.stringify(value));
  put('charts_config.json', { charts: Array.from({ length: charts }, (_, i) => chartRecord(i + 1)) });
  put('dashboards.json', Array.from({ length: dashboards }, (_, d) => ({
    id: String(d + 1), name: `Pano ${d + 1}`, subject_id: 1, interaction_matrix: {},
    layout: Array.from({ length: 4 }, (_, w) => ({ id: `w${w}`, x: (w % 2) * 6, y: Math.floor(w / 2) * 4, w: 6, h: 4,
      'data-widget-type': 'Chart', 'data-chart-id': `system_${1 + ((d * 4 + w) % charts)}` })),
  })));
  return base;
}

// The bytes of the document and of the page's own calls, once the page is ready and its calls are done.
async function loadedBytes(page, url, ready) {
  const sizes = [];
  const count = (response) => {
    if (['document', 'fetch', 'xhr'].includes(response.request().resourceType()))
      sizes.push(response.body().then((b) => b.length, () => 0));
  };
  page.on('response', count);
  await page.goto(url);
  await page.waitForSelector(ready);
  await page.waitForLoadState('networkidle');
  page.off('response', count);
  return (await Promise.all(sizes)).reduce((a, b) => a + b, 0);
}

const PAGES = [
  { url: '/dashboard_manager', ready: '[data-vx-dm][data-vx-ready]' },
  { url: '/manage_charts', ready: '#mc-filters' },
  { url: '/manage_tasks', ready: '#task-form' },
];

test('the designer, chart administration and task pages of thousands cost what twenty cost', async () => {
  const browser = await launchBrowser();
  const servers = [];
  try {
    const bytes = [];
    for (const [charts, dashboards] of [[20, 20], [3000, 4000]]) {
      const server = await startServer(binary, { baseDir: seeded(charts, dashboards) });
      servers.push(server);
      const page = await (await browser.newContext({ viewport: { width: 1300, height: 900 } })).newPage();
      await signIn(page, server.url, 'admin', server.initialAdminPassword());
      const sizes = [];
      for (const p of PAGES) sizes.push(await loadedBytes(page, `${server.url}${p.url}`, p.ready));
      bytes.push(sizes);
    }
    PAGES.forEach((p, i) => console.log(`${p.url}: ${bytes[0][i]} bytes with 20 charts and dashboards, ${bytes[1][i]} with 3,000 and 4,000`));
    PAGES.forEach((p, i) => assert.ok(bytes[1][i] <= 1.5 * bytes[0][i], `${p.url}: ${bytes[1][i]} bytes against ${bytes[0][i]}`));
  } finally {
    await browser.close();
    for (const server of servers) await server.stop();
  }
});

const stored = (base, name) => JSON.parse(readFileSync(path.join(base, 'config', name), 'utf8'));

async function settled(page, selector) {
  await page.waitForFunction((s) => !document.querySelector(s).hasAttribute('aria-busy'), selector);
}

test('the last chart and dashboard of thousands are reached by their search, in Turkish and in English', async () => {
  const CHARTS = 3000;
  const DASHBOARDS = 4000;
  const server = await startServer(binary, { baseDir: seeded(CHARTS, DASHBOARDS) });
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    page.on('dialog', (dialog) => dialog.accept());
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    const last = `Grafik ${CHARTS} — bölge cirosu`;

    // ---- The designer: the first page of the dashboards, fifty of them; the last page holds the last fifty.
    await page.goto(`${server.url}/dashboard_manager`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready]');
    await settled(page, '#dm-list');
    assert.equal(await page.locator('#dm-list [data-vx-dashboard]').count(), 50);
    assert.equal((await page.textContent('#dm-list-found')).trim(), '4.000 pano');
    assert.equal((await page.textContent('#dm-list-page')).trim(), 'Sayfa 1 / 80');
    // The dashboard searched for opens, its charts named by the catalogue.
    await page.fill('#dm-list-search', 'pano 4000');
    await page.waitForFunction(() => document.querySelector('#dm-list-found').textContent.trim() === '1 pano');
    await page.click('[data-vx-open="4000"]');
    await page.waitForFunction(() => document.querySelector('#dm-name').value === 'Pano 4000');
    const titles = await page.locator('#dm-grid .vx-dm-widget-title').allTextContents();
    const refs = stored(server.baseDir, 'dashboards.json')[DASHBOARDS - 1].layout.map((w) => w['data-chart-id']);
    assert.deepEqual(titles, refs.map((ref) => `Grafik ${ref.slice(7)} — bölge cirosu`));
    assert.ok(await page.isVisible('#dm-list [data-vx-dashboard="4000"].is-current'));

    // The last chart, found in the picker, is added, drawn and edited with its dataset known.
    await page.click('#dm-add-chart');
    await opened(page, '#dm-picker');
    await settled(page, '#dm-picker-list');
    assert.equal(await page.locator('[data-vx-pick]').count(), 50);
    await page.fill('#dm-picker-search', `grafik ${CHARTS}`);
    await page.waitForFunction(() => document.querySelectorAll('[data-vx-pick]').length === 1);
    await page.click(`[data-vx-pick="system_${CHARTS}"]`);
    await closed(page, '#dm-picker');
    const added = page.locator('#dm-grid .grid-stack-item').nth(4);
    assert.equal(await added.locator('.vx-dm-widget-title').textContent(), last);
    await page.waitForFunction(() => document.querySelectorAll('#dm-grid .grid-stack-item')[4]?.dataset.vxDrawn === 'true');
    await added.locator('[data-vx-edit-widget]').click();
    await opened(page, '#dm-widget');
    await page.click('#dm-widget-hierarchy-propose');
    await page.waitForFunction(() => document.querySelector('#dm-widget-hierarchy-note').textContent.trim() !== '');
    assert.notEqual((await page.textContent('#dm-widget-hierarchy-note')).trim(), 'Bu grafiğin veri seti bilinmiyor; seviye önerilemez.');
    await page.click('#dm-widget button[data-bs-dismiss="modal"]');
    await closed(page, '#dm-widget');

    // A slideshow of the last chart, found by search, and the first one; kept in catalogue order.
    await page.click('#dm-add-slideshow');
    await opened(page, '#dm-widget');
    await settled(page, '#dm-widget-slides');
    await page.fill('#dm-widget-slides-search', `grafik ${CHARTS}`);
    await page.waitForFunction(() => document.querySelectorAll('[data-vx-slide-pick]').length === 1);
    await page.check(`[data-vx-slide-pick="system_${CHARTS}"]`);
    await page.fill('#dm-widget-slides-search', '');
    await page.waitForFunction(() => document.querySelectorAll('[data-vx-slide-pick]').length === 50);
    await page.check('[data-vx-slide-pick="system_1"]');
    assert.match(await page.textContent('#dm-widget-slides-chosen'), new RegExp(last));
    await page.click('#dm-widget-form button[type="submit"]');
    await closed(page, '#dm-widget');
    await page.click('#dm-save');
    await page.waitForFunction(() => document.querySelector('#dm-message')?.textContent.includes('Pano kaydedildi.'));
    const saved = stored(server.baseDir, 'dashboards.json')[DASHBOARDS - 1].layout;
    assert.ok(saved.some((w) => w['data-chart-id'] === `system_${CHARTS}`));
    assert.equal(saved.find((w) => w['data-widget-type'] === 'Slideshow')['data-slideshow-charts'], `["system_1", "system_${CHARTS}"]`);

    // The wizard's result names a chart of the last page: it joins the catalogue and draws.
    await page.route('**/api/dashboard/wizard_generate', (route) =>
      route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ task_id: 'wz1' }) }));
    await page.route('**/api/task_status/wz1', (route) => route.fulfill({ status: 200, contentType: 'application/json',
      body: JSON.stringify({ status: 'completed', progress: 100, result: { layout: [
        { id: 'z1', x: 0, y: 0, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': `system_${CHARTS - 1}` }] } }) }));
    await page.click('#dm-wizard-open');
    await opened(page, '#dm-wizard');
    await page.check('#dm-wz-datasets input[type=checkbox] >> nth=0');
    await page.click('#dm-wz-start');
    await closed(page, '#dm-wizard');
    assert.equal(await page.textContent('#dm-grid .vx-dm-widget-title'), `Grafik ${CHARTS - 1} — bölge cirosu`);
    await page.waitForSelector('#dm-grid .grid-stack-item[data-vx-drawn]');
    await page.click('#dm-new');  // the wizard's dashboard is not kept

    // The last page of the list holds the last fifty.
    await page.fill('#dm-list-search', '');
    await page.waitForFunction(() => document.querySelector('#dm-list-found').textContent.trim() === '4.000 pano');
    for (let i = 0; i < 2; i += 1) {
      await page.click('#dm-list-next');
      await page.waitForFunction((n) => document.querySelector('#dm-list-page').textContent.trim() === `Sayfa ${n} / 80`, i + 2);
    }
    await settled(page, '#dm-list');
    assert.equal(await page.getAttribute('#dm-list [data-vx-dashboard] >> nth=0', 'data-vx-dashboard'), '101');

    // ---- The chart list: fifty a page, the page and the search in the address.
    await page.goto(`${server.url}/manage_charts?page=60`);
    assert.equal(await page.locator('[data-vx-chart-row]').count(), 50, 'the last page of 3,000 holds the last fifty');
    assert.equal(await page.getAttribute('[data-vx-chart-row] >> nth=-1', 'data-vx-chart-row'), String(CHARTS));
    assert.match(await page.textContent('[data-vx-card-page]'), /Sayfa 60 \/ 60/);
    await page.goto(`${server.url}/manage_charts`);
    assert.equal(await page.locator('[data-vx-chart-row]').count(), 50);
    assert.equal((await page.textContent('#mc-count')).trim(), '3.000 grafik');
    await page.fill('#mc-search', `grafik ${CHARTS}`);
    await Promise.all([page.waitForNavigation(), page.press('#mc-search', 'Enter')]);
    assert.equal(new URL(page.url()).searchParams.get('q'), `grafik ${CHARTS}`);
    assert.deepEqual(await page.locator('[data-vx-chart-row]').evaluateAll((rows) => rows.map((r) => r.dataset.vxChartRow)), [String(CHARTS)]);
    await Promise.all([page.waitForNavigation(), page.click(`[data-vx-chart-row="${CHARTS}"] [data-vx-edit]`)]);
    const wizard = JSON.parse(await page.textContent('#cw-data'));
    assert.equal(wizard.edit_chart.id, CHARTS);

    // ---- The task page: the first dashboards in the list, the last one picked from the full list.
    await page.goto(`${server.url}/manage_tasks`);
    await page.selectOption('#task-type', 'dashboard_report');
    assert.equal(await page.locator('#task-dashboard option').count(), 20);
    assert.equal((await page.textContent('[data-vx-task-dashboards-open]')).trim(), 'Tüm panolar (4.000)');
    await page.click('[data-vx-task-dashboards-open]');
    await opened(page, '#task-dashboard-list');
    await page.fill('#task-dashboard-list [data-vx-list-search]', 'pano 4000');
    await page.waitForFunction(() => document.querySelector('#task-dashboard-list [data-vx-list-found]').textContent.trim() === '1 pano');
    await page.click('#task-dashboard-list [data-vx-list-dashboard="4000"]');
    await closed(page, '#task-dashboard-list');
    assert.equal(await page.inputValue('#task-dashboard'), '4000');
    await page.fill('#task-name', 'Son pano raporu');
    await page.fill('#task-email', 'rapor@firma.test');
    await Promise.all([page.waitForNavigation(), page.click('#task-save')]);
    await page.waitForSelector('#task-message:not(.d-none)');
    const file = path.join(server.baseDir, 'config', 'scheduled_tasks.json');
    assert.ok(existsSync(file));
    const task = JSON.parse(readFileSync(file, 'utf8')).tasks[0];
    assert.equal(task.dashboard_id, '4000');
    // Edited again, the task's dashboard is offered although it is not among the first ones.
    await page.click(`[data-vx-edit-task][data-id="${task.id}"]`);
    assert.equal(await page.inputValue('#task-dashboard'), '4000');
    assert.equal(await page.textContent('#task-dashboard option:checked'), 'Pano 4000');

    // ---- In English: the lists' words and marks.
    await page.goto(`${server.url}/set_language/en`);
    await page.goto(`${server.url}/dashboard_manager`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready]');
    await settled(page, '#dm-list');
    assert.equal((await page.textContent('#dm-list-found')).trim(), '4,000 dashboards');
    assert.equal((await page.textContent('#dm-list-page')).trim(), 'Page 1 of 80');
    await page.click('#dm-add-chart');
    await opened(page, '#dm-picker');
    await settled(page, '#dm-picker-list');
    assert.equal((await page.textContent('#dm-picker-found')).trim(), '3,000 charts');
    await page.fill('#dm-picker-search', 'no such chart');
    await page.waitForFunction(() => document.querySelector('#dm-picker-found').textContent.trim() === '0 charts');
    assert.equal((await page.textContent('#dm-picker-list')).trim(), 'No chart matches the search.');
    await page.goto(`${server.url}/manage_charts?q=grafik%2029`);
    assert.equal((await page.textContent('#mc-count')).trim(), '111 charts');
    assert.match(await page.textContent('[data-vx-card-page]'), /Page 1 of 3/);
    await page.goto(`${server.url}/manage_tasks`);
    assert.equal((await page.textContent('[data-vx-task-dashboards-open]')).trim(), 'All dashboards (4,000)');
  } finally {
    await browser.close();
    await server.stop();
  }
});
