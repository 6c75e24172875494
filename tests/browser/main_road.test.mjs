// The main road in a real Chromium on a fresh installation: the administrator signs in, makes
// two subjects and two users, registers the test PostgreSQL server, saves a query of it as a
// dataset in the query builder, builds a bar chart on it in the chart wizard, places the chart
// on a new dashboard in the designer and saves; a user allowed the dashboard's subject then sees
// the chart drawn from the store, and a user without that right does not see the dashboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { readFileSync } from 'node:fs';
import { startServer, launchBrowser, testServer, SOURCE_DIR, signIn, opened, plotlyCharts, addPostgresSource } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

// The query whose rows become the dataset: four regions, one row per sale.
const SALES_QUERY = "SELECT region, amount FROM (VALUES ('Marmara', 120.5), ('Ege', 80), ('Marmara', 30), " +
  "('İç Anadolu', 65.25), ('Akdeniz', 90), ('Ege', 10)) AS sales(region, amount)";
const REGIONS = 4;
const REGION_SUMS = { Marmara: 150.5, Ege: 90, Akdeniz: 90, 'İç Anadolu': 65.25 };

// Signs in on an empty cookie jar: the walk changes users on one page.
async function signInAfresh(page, url, userCode, password) {
  await page.context().clearCookies();
  await signIn(page, url, userCode, password);
}

const config = (server, name) => JSON.parse(readFileSync(path.join(server.baseDir, 'config', name), 'utf8'));

async function addSubject(page, url, name) {
  await page.goto(`${url}/manage_subjects`);
  await page.fill('#add-name', name);
  await Promise.all([page.waitForNavigation(), page.click('#ms-add-form button[type="submit"]')]);
  await page.waitForSelector('#ms-message:not(.d-none)');
}

async function addUser(page, url, code, name, password, subjectName) {
  await page.goto(`${url}/user_management`);
  await page.fill('#add-code', code);
  await page.fill('#add-name', name);
  await page.fill('#add-password', password);
  await page.locator('#um-add-form label', { hasText: subjectName }).click();
  await Promise.all([page.waitForNavigation(), page.click('#um-add-form button[type="submit"]')]);
  await page.waitForSelector(`text=${name}`);
}

test('main road: a chart on a dashboard, seen by the user with the subject right only', async () => {
  const pg = testServer('PG');
  const server = await startServer(binary);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    page.on('dialog', (dialog) => dialog.accept());
    const adminPassword = server.initialAdminPassword();
    await signInAfresh(page, server.url, 'admin', adminPassword);

    // Two subjects: the dashboard's, and one the second user is held to.
    await addSubject(page, server.url, 'Satış');
    await addSubject(page, server.url, 'Finans');
    const [sales, finance] = config(server, 'subjects.json').subjects;
    assert.deepEqual([sales.name, finance.name], ['Satış', 'Finans']);

    // The test PostgreSQL server, registered through the data source page.
    await addPostgresSource(page, server.url, pg, 'Satış Veritabanı', pg.database);

    // The users: one allowed the sales subject, one held to finance.
    await addUser(page, server.url, 'ayse', 'Ayşe Yılmaz', 'Guclu-Parola-2026', 'Satış');
    await addUser(page, server.url, 'mehmet', 'Mehmet Kaya', 'Baska-Parola-2026', 'Finans');

    // The query, run in the query builder and saved as a dataset of the sales subject.
    await page.goto(`${server.url}/query_builder/`);
    await page.selectOption('#qb-connection', { label: 'Satış Veritabanı' });
    await page.fill('#qb-sql', SALES_QUERY);
    await page.click('#qb-run');
    await page.waitForSelector('#qb-grid:not([hidden])');
    assert.equal(await page.locator('#qb-grid tbody tr').count(), 6);
    await page.click('#qb-save');
    await opened(page, '#qb-save-modal');
    await page.selectOption('#qb-save-subject', String(sales.id));
    await page.fill('#qb-save-name', 'Bölge satışları');
    await page.click('[data-vx-save-submit]');
    await page.waitForSelector('.vx-qb-progress.is-done, .vx-qb-progress.is-failed', { timeout: 60000 });
    assert.equal(await page.isHidden('[data-vx-progress-error]'), true, await page.textContent('[data-vx-progress-error]'));
    const [dataset] = config(server, 'subjects.json').subjects[0].etl;
    assert.equal(dataset.row_count, 6);

    // The chart: the amount per region as bars, built in the chart wizard.
    await page.goto(`${server.url}/chart_wizard`);
    await page.selectOption('#cw-subject', String(sales.id));
    await page.waitForSelector(`#cw-dataset option[value="${dataset.id}"]`, { state: 'attached' });
    await page.selectOption('#cw-dataset', dataset.id);
    await page.waitForSelector('#cw-x option[value="region"]', { state: 'attached' });
    await page.selectOption('#cw-x', 'region');
    await page.selectOption('#cw-measures [data-vx-field="column"]', 'amount');
    await page.waitForFunction(() => document.querySelectorAll('#cw-preview .barlayer .point').length === 4);
    await page.fill('#cw-title', 'Bölgelere göre satış');
    await Promise.all([page.waitForURL(`${server.url}/manage_charts`), page.click('#cw-save')]);
    const [chart] = config(server, 'charts_config.json').charts;
    assert.equal(chart.title, 'Bölgelere göre satış');
    assert.equal(chart.etl_id, dataset.id);
    const chartId = chart.id;

    // The dashboard: built in the designer, the chart placed from the catalogue, saved.
    await signInAfresh(page, server.url, 'admin', adminPassword);
    await page.goto(`${server.url}/dashboard_manager`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready]');
    await page.fill('#dm-name', 'Satış Özeti');
    await page.click('#dm-add-chart');
    await opened(page, '#dm-picker');
    await page.click(`[data-vx-pick="system_${chartId}"]`);
    await page.waitForSelector(`#dm-grid .grid-stack-item[data-vx-widget-type="Chart"]`);
    assert.equal(await page.textContent('#dm-grid .vx-dm-widget-title'), 'Bölgelere göre satış');
    await page.click('#dm-save');
    await page.waitForFunction(() => document.querySelector('#dm-message')?.textContent.includes('Pano kaydedildi.'));
    const dashboards = config(server, 'dashboards.json');
    assert.equal(dashboards.length, 1);
    const [dashboard] = dashboards;
    assert.equal(dashboard.name, 'Satış Özeti');
    assert.equal(dashboard.subject_id, sales.id, 'the dashboard takes the subject of its chart');
    assert.equal(dashboard.owner_user_id, undefined, 'an administrator\'s dashboard is shared');
    assert.equal(dashboard.layout.length, 1);
    assert.equal(dashboard.layout[0]['data-chart-id'], `system_${chartId}`);
    assert.equal(dashboard.layout[0]['data-etl-id'], dataset.id);
    assert.equal(await page.locator('#dm-list [data-vx-dashboard]').count(), 1);

    // The user with the subject's right sees the dashboard and its chart.
    await signInAfresh(page, server.url, 'ayse', 'Guclu-Parola-2026');
    assert.equal(new URL(page.url()).pathname, '/dashboard');
    assert.equal((await page.textContent('[data-vx-dashboard-name]')).trim(), 'Satış Özeti');
    const widget = page.locator(`.vx-widget[data-vx-chart-ref="system_${chartId}"]`);
    assert.equal(await widget.getAttribute('data-vx-chart-known'), '', 'the chart is in the user\'s catalogue');
    await page.waitForSelector('[data-vx-dashboard][data-vx-loaded]');
    await plotlyCharts(page);
    await widget.locator('.main-svg').first().waitFor();
    assert.equal(await widget.locator('.barlayer .point').count(), REGIONS, 'one bar per region');
    assert.equal(await widget.getAttribute('data-vx-drawn'), 'true');
    const bars = await widget.evaluate((el) => { const plot = el.querySelector('.js-plotly-plot'); return { x: plot.data[0].x, y: plot.data[0].y }; });
    assert.deepEqual(Object.fromEntries(bars.x.map((region, i) => [region, bars.y[i]])), REGION_SUMS);

    // A user without the right sees no dashboard, not even by its address.
    await signInAfresh(page, server.url, 'mehmet', 'Baska-Parola-2026');
    assert.equal(new URL(page.url()).pathname, '/dashboard');
    assert.equal(await page.getAttribute('[data-vx-dashboard]', 'data-vx-dashboard-id'), 'empty');
    assert.equal(await page.locator('.vx-widget').count(), 0);
    await page.goto(`${server.url}/dashboard/${encodeURIComponent(dashboard.id)}`);
    assert.equal(await page.getAttribute('[data-vx-dashboard]', 'data-vx-dashboard-id'), 'empty');
    assert.match(await page.textContent('.vx-flashes'), /Bu sayfaya erişim yetkiniz yok\./);
    const refused = await page.request.get(`${server.url}/api/dashboards/${encodeURIComponent(dashboard.id)}`);
    assert.equal(refused.status(), 403);
    const other = await page.request.get(`${server.url}/api/get_chart_data/system_${chartId}`);
    assert.equal(other.status(), 404, 'the chart of a subject the user may not see is answered as unknown');
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
