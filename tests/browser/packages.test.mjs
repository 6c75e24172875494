// Packages between two installations in a real Chromium, once in Turkish and once in English,
// each language on its own pair of fresh installations: a subject exported on the ERP apps page
// of the first, uploaded on the second, its connection bound, installed and listed; and a
// dashboard exported from the designer of the first and imported into the designer of the
// second with its personal chart. The texts read on the pages come from the language files.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

function baseDir(files) {
  const base = mkdtempSync(path.join(tmpdir(), 'vx-browser-'));
  mkdirSync(path.join(base, 'config'));
  for (const [name, value] of Object.entries(files)) writeFileSync(path.join(base, 'config', name), JSON.stringify(value, null, 2));
  return base;
}

const config = (base, name) => JSON.parse(readFileSync(path.join(base, 'config', name), 'utf8'));
const languageFile = (lang) => JSON.parse(readFileSync(path.join(SOURCE_DIR, 'resources', 'languages', `${lang}.json`), 'utf8'));
const fill = (text, values) => text.replace(/\{(\w+)\}/g, (m, k) => (k in values ? String(values[k]) : m));

const firstFiles = {
  'subjects.json': { subjects: [{ id: 3, name: 'Satış Analizi',
    queries: [{ id: 'q1', name: 'Siparişler', sql: 'SELECT 1 AS n', diagram_data: {} }],
    etl: [{ id: 'e1', name: 'Sipariş verisi', source_query_id: 'q1', steps: [], duckdb_table: 'etl_3_e1' }] }] },
  'charts_config.json': { charts: [{ id: 5, title: 'Bölgeler', chart_type: 'bar', subject_id: 3, etl_id: 'e1', enabled: true }] },
  'user_charts.json': { user_charts: [{ id: 3, user_id: 1, title: 'Benim grafiğim', chart_type: 'bar', etl_id: 'e1' }] },
  'dashboards.json': [{ id: 'd1', name: 'Satış Özeti', subject_id: 3, layout: [
    { id: 'w1', x: 0, y: 0, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_5', 'data-etl-id': 'e1' },
    { id: 'w2', x: 6, y: 0, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'user_3' }] }],
};
const secondFiles = {
  'db_config.json': { sqlite: { connections: [{ id: 'c1', name: 'Yerel SQLite', database: '/nonexistent/local.db' }] } },
};

// A page of its own browser context (both servers are on 127.0.0.1, and cookies do not tell
// ports apart), signed in as the administrator and switched to `lang`.
async function adminPage(browser, server, lang) {
  const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, acceptDownloads: true });
  // Chart previews in the designer are not what this walk looks at.
  await context.route('**/api/get_chart_data/**', (route) => route.fulfill({ json: { data: [], layout: {} } }));
  const page = await context.newPage();
  await signIn(page, server.url, 'admin', server.initialAdminPassword());
  await page.goto(`${server.url}/set_language/${lang}`);
  return page;
}

const text = async (page, selector) => (await page.textContent(selector)).trim();

test('packages: a subject and a dashboard carried to a second installation, in each language', async (t) => {
  const browser = await launchBrowser();
  // The install tried before its connection is bound is refused on purpose.
  browser.expectConsoleError(/status of 400 \(Bad Request\) http:\/\/127\.0\.0\.1:\d+\/erp_apps\/import_upload/);
  const servers = [];
  try {
    for (const lang of ['tr', 'en']) {
      await t.test(lang, async () => {
        const { erp_apps: erp, dashboard_manager: designer } = languageFile(lang);
        const [first, second] = await Promise.all([startServer(binary, { baseDir: baseDir(firstFiles) }),
          startServer(binary, { baseDir: baseDir(secondFiles) })]);
        servers.push(first, second);

        const a = await adminPage(browser, first, lang);
        await a.goto(`${first.url}/erp_apps/`);
        assert.equal(await text(a, 'h1'), erp.title);
        assert.equal(await text(a, '#erp-export-button'), erp.export_button);
        await a.fill('#erp-app-id', 'satis');
        await a.fill('#erp-version', '1.2.0');
        const [subjectDownload] = await Promise.all([a.waitForEvent('download'), a.click('#erp-export-button')]);
        assert.equal(subjectDownload.suggestedFilename(), 'satis-1.2.0.vexorant');
        const subjectFile = readFileSync(await subjectDownload.path());
        assert.equal(config(first.baseDir, 'erp_apps.json').export_profiles[0].app_id, 'satis');
        await a.goto(`${first.url}/erp_apps/`);
        assert.equal(await a.inputValue('#erp-app-id'), 'satis', 'the export profile fills the form');

        await a.goto(`${first.url}/dashboard_manager`);
        assert.equal(await text(a, 'h1'), designer.title);
        assert.equal(await text(a, '[data-vx-export="d1"]'), designer.export_package);
        const [dashboardDownload] = await Promise.all([a.waitForEvent('download'), a.click('[data-vx-export="d1"]')]);
        assert.equal(dashboardDownload.suggestedFilename(), 'Satis_Ozeti.vxdash.json');
        const dashboardFile = readFileSync(await dashboardDownload.path());

        const b = await adminPage(browser, second, lang);
        await b.goto(`${second.url}/erp_apps/`);
        assert.equal(await text(b, '[data-vx-no-installations]'), erp.no_installations);
        await b.setInputFiles('#erp-package-file', { name: 'satis-1.2.0.vexorant', mimeType: 'application/json', buffer: subjectFile });
        await b.click('#erp-inspect-button');
        await b.waitForSelector('#erp-install-form:not([hidden])');
        assert.equal(await b.textContent('[data-vx-field="app_id"]'), 'satis');
        assert.equal(await text(b, 'select[name="binding__main_db"] option[value=""]'), erp.choose_connection);
        // Installing before binding is refused by the binding check, before any install is
        // sent, with the binding key named and its field marked.
        const sent = [];
        b.on('request', (r) => { if (/\/erp_apps\/(api\/preflight_package|import_upload)$/.test(r.url())) sent.push(new URL(r.url()).pathname); });
        await b.click('#erp-install-button');
        await b.waitForSelector('#erp-message.alert-danger');
        assert.equal(await text(b, '#erp-message'), `${erp.missing_bindings} main_db`);
        assert.deepEqual(sent, ['/erp_apps/api/preflight_package']);
        assert.equal(await b.locator('select[name="binding__main_db"].is-invalid').count(), 1);
        await b.selectOption('select[name="binding__main_db"]', 'c1');
        await Promise.all([b.waitForNavigation(), b.click('#erp-install-button')]);
        assert.deepEqual(sent.slice(1), ['/erp_apps/api/preflight_package', '/erp_apps/import_upload'], 'checked, then installed');
        await b.waitForSelector('#erp-installations tr[data-instance-id]');
        assert.equal(await text(b, '#erp-message'), erp.installed);
        assert.equal(await text(b, '#erp-installations-title'), erp.installations_title);
        assert.equal(await text(b, '#erp-installations tr[data-instance-id] td'), 'satis');
        const registry = config(second.baseDir, 'erp_apps.json');
        assert.equal(registry.installed_apps.length, 1);
        assert.deepEqual(registry.installed_apps[0].connection_bindings, { main_db: 'c1' });
        const installedSubject = config(second.baseDir, 'subjects.json').subjects[0];
        assert.equal(installedSubject.name, 'Satış Analizi');
        assert.equal(installedSubject.queries[0].diagram_data.connectionId, 'c1');

        await b.goto(`${second.url}/dashboard_manager`);
        assert.equal(await text(b, 'label[for="dm-import-file"]'), designer.import_package);
        await b.setInputFiles('#dm-import-file', { name: 'Satis_Ozeti.vxdash.json', mimeType: 'application/json', buffer: dashboardFile });
        await b.waitForSelector(`#dm-list .vx-dm-item-name:has-text("Satış Özeti ${designer.imported_suffix}")`);
        assert.equal(await text(b, '#dm-message'), fill(designer.imported, { count: 1 }));
        const userCharts = config(second.baseDir, 'user_charts.json').user_charts;
        assert.deepEqual(userCharts.map((c) => [c.id, c.title]), [[1, 'Benim grafiğim']]);
        const imported = config(second.baseDir, 'dashboards.json').find((d) => d.name === `Satış Özeti ${designer.imported_suffix}`);
        assert.deepEqual(imported.layout.map((w) => w['data-chart-id']), ['user_1'], 'the system chart of the first installation is not here');

        await a.context().close();
        await b.context().close();
        await first.stop();
        await second.stop();
      });
    }
  } finally {
    await browser.close();
    for (const server of servers) await server.stop();
  }
});
