// The dashboard switch of an installation with many dashboards in a real Chromium: the viewer
// opens the default dashboard, its switch lists the first twenty and the shown one, and ends with
// the way to the full list; the full list comes a page at a time, is searched by name and opens
// the dashboard picked; the favourite star of a widget still works; the same in English.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened, closed } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_PAGES_DATASET || path.join(SOURCE_DIR, 'build', 'browser_pages_dataset');
const COUNT = 120;
const DEFAULT = 75;

// The chart pages walks' stores (subject 1 "Satış" with the bar chart 1 over its sales), and 120
// dashboards "Pano 1" ... of subject 1, the default one far down the list; each holds an HTML
// widget, the default one the chart as well.
function seededBaseDir() {
  const base = mkdtempSync(path.join(tmpdir(), 'vx-browser-switch-'));
  execFileSync(datasetTool, [base], { encoding: 'utf8' });
  const dashboards = [];
  for (let i = 1; i <= COUNT; i += 1) {
    const html = Buffer.from(`<p>Bu pano ${i}</p>`).toString('base64');
    const layout = [{ id: `h${i}`, x: 0, y: 0, w: 6, h: 2, 'data-widget-type': 'HTML', 'data-html-content': html }];
    if (i === DEFAULT) layout.push({ id: 'c1', x: 6, y: 0, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_1' });
    dashboards.push({ id: String(i), name: `Pano ${i}`, subject_id: 1, is_default: i === DEFAULT, layout });
  }
  writeFileSync(path.join(base, 'config', 'dashboards.json'), JSON.stringify(dashboards));
  return base;
}

const switchItems = (page) => page.$$eval('.vx-dash-switch a.dropdown-item', (links) =>
  links.map((a) => ({ text: a.textContent.trim(), href: a.getAttribute('href'), active: a.classList.contains('active') })));

async function listed(page) {
  await page.waitForFunction(() => !document.querySelector('[data-vx-dash-list]').hasAttribute('aria-busy'));
  return page.$$eval('[data-vx-list-items] a', (links) => links.map((a) => a.textContent.trim()));
}

test('the switch of many dashboards lists the first ones and opens the full list, paged and searched', async () => {
  const server = await startServer(binary, { baseDir: seededBaseDir() });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1300, height: 900 }, locale: 'tr-TR' });
    const page = await context.newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());

    // The default dashboard, as before.
    await page.goto(`${server.url}/dashboard`);
    assert.equal((await page.textContent('[data-vx-dashboard-name]')).trim(), `Pano ${DEFAULT}`);
    assert.ok(await page.isVisible(`[data-vx-widget="h${DEFAULT}"]`));

    // The switch: the first twenty, the shown one, then the way to the others.
    await page.click('.vx-dash-actions .dropdown-toggle');
    await page.waitForSelector('.vx-dash-switch.show');
    const items = await switchItems(page);
    assert.deepEqual(items.slice(0, 20).map((i) => i.text), Array.from({ length: 20 }, (_, k) => `Pano ${k + 1}`));
    assert.deepEqual(items[20], { text: `Pano ${DEFAULT}`, href: `/dashboard/${DEFAULT}`, active: true });
    assert.equal(items[21].text, `Tüm panolar (${COUNT})`);
    assert.equal(items.length, 22);

    // The full list, fifty at a time.
    await page.click('[data-vx-dash-list-open]');
    await opened(page, '#vx-dash-list');
    let names = await listed(page);
    assert.equal(names.length, 50);
    assert.equal(names[0], 'Pano 1');
    assert.equal((await page.textContent('[data-vx-list-found]')).trim(), '120 pano');
    assert.equal((await page.textContent('[data-vx-list-page]')).trim(), 'Sayfa 1 / 3');
    await page.click('[data-vx-list-next]');
    await page.waitForFunction(() => document.querySelector('[data-vx-list-page]').textContent.includes('2 / 3'));
    names = await listed(page);
    assert.equal(names[0], 'Pano 51');
    assert.equal(await page.getAttribute(`[data-vx-list-dashboard="${DEFAULT}"]`, 'aria-current'), 'page');

    // Searched by name: one page, no paging.
    await page.fill('[data-vx-list-search]', 'pano 11');
    await page.waitForFunction(() => document.querySelector('[data-vx-list-found]').textContent.trim() === '11 pano');
    names = await listed(page);
    assert.deepEqual(names, ['Pano 11', ...Array.from({ length: 10 }, (_, k) => `Pano ${110 + k}`)]);
    assert.equal(await page.isVisible('[data-vx-list-next]'), false);
    await page.fill('[data-vx-list-search]', 'yok böyle');
    await page.waitForFunction(() => document.querySelector('[data-vx-list-found]').textContent.trim() === '0 pano');
    assert.equal((await page.textContent('[data-vx-list-items]')).trim(), 'Bu aramaya uyan pano yok.');
    await page.fill('[data-vx-list-search]', 'pano 113');
    await page.waitForFunction(() => document.querySelector('[data-vx-list-found]').textContent.trim() === '1 pano');

    // The one picked opens.
    await Promise.all([page.waitForNavigation(), page.click('[data-vx-list-dashboard="113"]')]);
    assert.equal(new URL(page.url()).pathname, '/dashboard/113');
    assert.equal((await page.textContent('[data-vx-dashboard-name]')).trim(), 'Pano 113');
    assert.ok(await page.isVisible('[data-vx-widget="h113"]'));
    let shown = await switchItems(page);
    assert.deepEqual(shown[20], { text: 'Pano 113', href: '/dashboard/113', active: true });

    // A favourite is still starred from the dashboard that shows the chart.
    await page.goto(`${server.url}/dashboard/${DEFAULT}`);
    const star = '[data-vx-favorite="system_1"]';
    await page.waitForSelector(star);
    assert.equal(await page.getAttribute(star, 'aria-pressed'), 'false');
    await page.click(star);
    await page.waitForFunction((s) => document.querySelector(s).getAttribute('aria-pressed') === 'true', star);
    const users = JSON.parse(readFileSync(path.join(server.baseDir, 'config', 'users.json'), 'utf8'));
    assert.deepEqual(users.admin.favorites, ['system_1']);

    // In English the same, in English words and marks.
    await page.goto(`${server.url}/set_language/en`);
    await page.goto(`${server.url}/dashboard/${DEFAULT}`);
    shown = await switchItems(page);
    assert.equal(shown[21].text, `All dashboards (${COUNT})`);
    await page.click('.vx-dash-actions .dropdown-toggle');
    await page.click('[data-vx-dash-list-open]');
    await opened(page, '#vx-dash-list');
    await listed(page);
    assert.equal((await page.textContent('[data-vx-list-page]')).trim(), 'Page 1 of 3');
    assert.equal((await page.textContent('[data-vx-list-found]')).trim(), '120 dashboards');
    await page.keyboard.press('Escape');
    await closed(page, '#vx-dash-list');
  } finally {
    await browser.close();
    await server.stop();
  }
});
