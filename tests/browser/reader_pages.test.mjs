// What an ordinary reader meets, in a real Chromium against the real server, in Turkish and then
// in English: a daily line chart offers its forecast on the dashboard, on its page and on the
// page of her own such chart and draws it (band and a legend in the page's language), the choice
// kept while a filter changes the chart; a chart that cannot be forecast offers none, and its
// dataset switch offers only datasets it can be drawn from; no chart's tool bar offers to share
// it with an outside service; the user changes her own password from
// the user menu and, with an expired one, is told so after signing in; no menu entry of hers
// leads to a refusal; the page summary says plainly that no AI provider is usable.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_PAGES_DATASET || path.join(SOURCE_DIR, 'build', 'browser_pages_dataset');

const TEXTS = {
  tr: { forecast: 'Tahmin', show: 'Tahmini göster', hide: 'Tahmini gizle', password: 'Şifre değiştir', changed: 'Şifreniz başarıyla değiştirildi',
    wrongOld: 'Eski şifre hatalı', expired: 'Şifrenizin süresi doldu', noProvider: 'Yapılandırılmış bir AI sağlayıcısı yok',
    incompatible: /^Grafik bu veri setinden çizilemez: .*\(region, amount\)\.$/ },
  en: { forecast: 'Forecast', show: 'Show forecast', hide: 'Hide forecast', password: 'Change password', changed: 'Your password was changed',
    wrongOld: 'The current password is wrong', expired: 'Your password has expired', noProvider: 'No AI provider is configured',
    incompatible: /^The chart cannot be drawn from this dataset: .*\(region, amount\)\.$/ },
};

function seeded() {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-reader-'));
  execFileSync(datasetTool, [baseDir], { encoding: 'utf8' });
  writeFileSync(path.join(baseDir, 'config', 'dashboards.json'), JSON.stringify([{
    id: 'd1', name: 'Günlük pano', subject_id: 1, is_default: true, layout: [
      { id: 'w-daily', x: 0, y: 0, w: 8, h: 5, 'data-widget-type': 'Chart', 'data-chart-id': 'system_2' },
      { id: 'w-sales', x: 8, y: 0, w: 4, h: 5, 'data-widget-type': 'Chart', 'data-chart-id': 'system_1' },
      { id: 'w-month', x: 0, y: 5, w: 4, h: 2, 'data-widget-type': 'Filter', 'data-etl-id': 'daily',
        'data-filter-config': JSON.stringify([{ column: 'day', label: 'Ay', operation: 'year-month' }]) },
    ] }]));
  return baseDir;
}

const widget = (id) => `[data-vx-widget="${id}"]`;
// The names of the traces plotly.js drew in a widget and the legend's texts.
const drawnNames = (page, id) => page.$eval(`${widget(id)} [data-vx-chart-area]`, (area) => ({
  names: (area.data || []).map((t) => t.name || ''),
  legend: [...area.querySelectorAll('.legendtext')].map((n) => n.textContent),
}));
const settled = (page) => page.waitForFunction(() => !document.querySelector('[aria-busy]') &&
  document.querySelector('[data-vx-dashboard]')?.dataset.vxLoaded === 'true');

test('forecasts, one\'s own password, menus by role and the page summary without a provider, in both languages', async () => {
  const baseDir = seeded();
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const admin = await (await browser.newContext()).newPage();
    await signIn(admin, server.url, 'admin', server.initialAdminPassword());
    const created = await admin.request.post(`${server.url}/add_user`, {
      form: { customer_code: 'ayse', customer_display_name: 'Ayşe', password: 'Grafik#2024', role: 'user', allowed_subjects: '1' },
    });
    assert.equal((await created.json()).success, true);
    // Her own daily line, to be forecast on its page too.
    const ayseId = JSON.parse(readFileSync(path.join(baseDir, 'config', 'users.json'), 'utf8')).ayse.id;
    writeFileSync(path.join(baseDir, 'config', 'user_charts.json'), JSON.stringify({ user_charts: [
      { id: 1, user_id: ayseId, subject_id: 1, subject_name: 'Satış', etl_id: 'daily', title: 'Günlük değerim',
        metric_spec: { chart_family: 'line', x_dimension: 'day', x_role: 'time', time_grain: 'day',
          measures: [{ column: 'value', aggregation: 'sum' }] } },
    ] }));
    // The administrator dashboard keeps its own card beside the shell's dialog, each its own fields.
    await admin.goto(`${server.url}/admin_dashboard`);
    assert.equal(await admin.locator('#change-password #cp-old').count(), 1);
    assert.equal(await admin.locator('#vx-password-dialog #vx-cp-old').count(), 1);
    assert.equal(await admin.locator('nav a[href="/dashboard_manager"]').count(), 1, 'the administrator keeps the manager');

    const context = await browser.newContext({ viewport: { width: 1400, height: 1000 } });
    const user = await context.newPage();
    await signIn(user, server.url, 'ayse', 'Grafik#2024');
    let password = 'Grafik#2024';

    for (const lang of ['tr', 'en']) {
      const s = TEXTS[lang];
      await user.goto(`${server.url}/set_language/${lang}`);

      // The dashboard: the daily line offers its forecast, the bar of regions none.
      await user.goto(`${server.url}/dashboard`);
      await settled(user);
      await user.mouse.move(300, 300);  // plotly.js from here on
      const button = `${widget('w-daily')} [data-vx-forecast]`;
      await user.waitForSelector(`${button}:not([hidden])`, { state: 'attached' });
      assert.equal(await user.getAttribute(button, 'aria-label'), s.show);
      assert.equal(await user.locator(`${widget('w-sales')} [data-vx-forecast]:not([hidden])`).count(), 0);
      const asked = user.waitForRequest((r) => r.url().includes('/api/get_chart_data/system_2') && new URL(r.url()).searchParams.get('forecast') === 'true');
      await user.hover(widget('w-daily'));
      await user.click(button);
      await asked;
      await user.waitForFunction((sel) => (document.querySelector(sel).data || []).length === 4, `${widget('w-daily')} [data-vx-chart-area]`);
      let drawn = await drawnNames(user, 'w-daily');
      assert.deepEqual(drawn.names.slice(1), ['_forecast_upper', '_forecast_lower', s.forecast]);
      assert.ok(drawn.legend.includes(s.forecast), `legend: ${drawn.legend}`);
      assert.equal(await user.getAttribute(button, 'aria-pressed'), 'true');
      assert.equal(await user.getAttribute(button, 'aria-label'), s.hide);

      // A filter picked: the chart is drawn again under it, with its forecast still asked.
      const filtered = user.waitForRequest((r) => r.url().includes('/api/get_chart_data/system_2') &&
        new URL(r.url()).searchParams.get('forecast') === 'true' && (new URL(r.url()).searchParams.get('current_filters') || '').includes('2024-01'));
      await user.waitForFunction(() => [...document.querySelectorAll('[data-vx-filter-column="day"] option')].some((o) => o.value === '2024-01'));
      await user.selectOption('[data-vx-filter-column="day"]', '2024-01');
      await filtered;
      await settled(user);
      drawn = await drawnNames(user, 'w-daily');
      assert.equal(drawn.names.at(-1), s.forecast);
      assert.equal(await user.getAttribute(button, 'aria-pressed'), 'true');
      // Off again: the chart's own trace alone.
      await user.hover(widget('w-daily'));
      await user.click(button);
      await user.waitForFunction((sel) => (document.querySelector(sel).data || []).length === 1, `${widget('w-daily')} [data-vx-chart-area]`);

      // The page summary without a usable provider says so in the page's language.
      await user.click('[data-vx-page-insight-open]');
      await user.waitForSelector('[data-vx-page-insight-body] .alert-warning');
      assert.match(await user.textContent('[data-vx-page-insight-body]'), new RegExp(s.noProvider));
      assert.equal((await user.textContent('[data-vx-page-insight-meta]')).trim(), '');
      await user.click('[data-vx-page-insight] [data-bs-dismiss="modal"]');

      // The chart's page offers the same forecast and draws it.
      await user.goto(`${server.url}/chart/2`);
      await user.mouse.move(200, 200);
      await user.waitForSelector('[data-vx-forecast-box][data-vx-ready] [data-vx-forecast]:not([hidden])');
      await user.click('[data-vx-forecast-box] [data-vx-forecast]');
      await user.waitForSelector('[data-vx-figure][data-vx-forecast="1"]');
      const page = await user.$eval('[data-vx-figure]', (area) => ({
        names: area.data.map((t) => t.name || ''), legend: [...area.querySelectorAll('.legendtext')].map((n) => n.textContent),
      }));
      assert.deepEqual(page.names.slice(-3), ['_forecast_upper', '_forecast_lower', s.forecast]);
      assert.ok(page.legend.includes(s.forecast));
      // Her own chart's page offers it as well.
      await user.goto(`${server.url}/my_chart/1`);
      await user.mouse.move(200, 200);
      await user.waitForSelector('[data-vx-forecast-box][data-vx-ready] [data-vx-forecast]:not([hidden])');
      await user.click('[data-vx-forecast-box] [data-vx-forecast]');
      await user.waitForSelector('[data-vx-figure][data-vx-forecast="1"]');
      assert.equal(await user.$eval('[data-vx-figure]', (area) => area.data.at(-1).name), s.forecast);
      await user.goto(`${server.url}/chart/2`);
      await user.mouse.move(200, 200);
      await user.waitForSelector('[data-vx-figure][data-vx-drawn="1"] .modebar-btn', { state: 'attached' });
      // The tool bar holds no button that would send the chart to an outside service.
      assert.ok(await user.locator('[data-vx-figure] .modebar-btn').count() > 0);
      assert.equal(await user.locator('[data-vx-figure] .modebar-btn[data-attr="sendChartToCloud"], [data-vx-figure] .modebar-btn[data-title^="Share"]').count(), 0);
      // The bar of regions cannot be forecast: no choice offered. Its dataset switch offers the
      // subject's datasets holding regions and amounts, not the daily series; asked for that one
      // anyway, the server refuses it in the reader's language.
      await user.goto(`${server.url}/chart/1`);
      await user.mouse.move(220, 220);  // the choice is looked up at the first interaction
      await user.waitForSelector('[data-vx-forecast-box][data-vx-ready]', { state: 'attached' });
      assert.equal(await user.locator('[data-vx-forecast-box] [data-vx-forecast]:not([hidden])').count(), 0);
      await user.waitForSelector('[data-vx-period]:not([hidden])');
      assert.deepEqual(await user.$$eval('#vx-chart-period option', (os) => os.map((o) => o.value)), ['sales', 'sales_2023']);
      await user.selectOption('#vx-chart-period', 'sales_2023');
      await user.waitForSelector('[data-vx-figure][data-vx-period="sales_2023"]');
      const refused = await user.request.get(`${server.url}/api/render_chart/1?period=daily`);
      assert.equal(refused.status(), 400);
      assert.match((await refused.json()).error, s.incompatible);

      // Every menu entry of hers opens a page (none refuses her back to the dashboard).
      await user.goto(`${server.url}/dashboard`);
      const links = await user.$$eval('nav a.dropdown-item[href], nav a.nav-link[href]', (as) =>
        [...new Set(as.map((a) => a.getAttribute('href')).filter((h) => h.startsWith('/') && !h.startsWith('/logout') && !h.startsWith('/set_language')))]);
      assert.ok(!links.includes('/dashboard_manager'), links.join(' '));
      for (const href of links) {
        const answer = await user.goto(`${server.url}${href}`);
        assert.equal(answer.status(), 200, href);
        assert.equal(await user.locator('.vx-flashes .alert-danger, .vx-flashes .alert-warning').count(), 0, `${href} refused`);
      }

      // Her own password from the user menu: a wrong old one is refused, then it changes.
      await user.goto(`${server.url}/charts`);
      await user.click('.vx-user');
      await user.click('[data-vx-password-item]');
      await user.waitForSelector('#vx-password-dialog.show');
      const next = `${password}-${lang}`;
      await user.fill('#vx-cp-old', 'not-it');
      await user.fill('#vx-cp-new', next);
      await user.fill('#vx-cp-confirm', next);
      await user.click('#vx-password-dialog button[type="submit"]');
      await user.waitForFunction((t) => document.querySelector('#vx-password-dialog [data-vx-message]').textContent.includes(t), s.wrongOld);
      await user.fill('#vx-cp-old', password);
      await user.fill('#vx-cp-new', next);
      await user.fill('#vx-cp-confirm', next);
      await user.click('#vx-password-dialog button[type="submit"]');
      await user.waitForFunction((t) => document.querySelector('#vx-password-dialog [data-vx-message]').textContent.includes(t), s.changed);
      password = next;
    }

    // An expired password: told after signing in, with the way to change it; nothing is blocked.
    const users = JSON.parse(readFileSync(path.join(baseDir, 'config', 'users.json'), 'utf8'));
    users.ayse.last_password_change = '2020-01-01';
    writeFileSync(path.join(baseDir, 'config', 'users.json'), JSON.stringify(users));
    for (const lang of ['tr', 'en']) {
      const fresh = await (await browser.newContext()).newPage();
      await signIn(fresh, server.url, 'ayse', password);
      assert.equal(new URL(fresh.url()).pathname, '/dashboard');
      await fresh.waitForSelector('main [data-vx-password-expired]');
      await fresh.goto(`${server.url}/set_language/${lang}`);
      await fresh.goto(`${server.url}/dashboard`);
      assert.match(await fresh.textContent('main [data-vx-password-expired]'), new RegExp(TEXTS[lang].expired));
      await fresh.click('main [data-vx-password-expired] button');
      await fresh.waitForSelector('#vx-password-dialog.show');
      if (lang === 'en') {
        const next = `${password}-renewed`;
        await fresh.fill('#vx-cp-old', password);
        await fresh.fill('#vx-cp-new', next);
        await fresh.fill('#vx-cp-confirm', next);
        await fresh.click('#vx-password-dialog button[type="submit"]');
        await fresh.waitForFunction(() => !document.querySelector('[data-vx-password-expired]'));
        await fresh.goto(`${server.url}/charts`);
        assert.equal(await fresh.locator('[data-vx-password-expired]').count(), 0, 'the change ended the expired state');
      }
      await fresh.context().close();
    }
  } finally {
    await browser.close();
    await server.stop();
  }
});
