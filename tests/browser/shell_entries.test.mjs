// The page shell's ways in and small frictions, in a real Chromium, in Turkish and in English: the
// menu leads to the AI playground (every signed-in user) and to the data studio (administrators)
// with texts of the page's language; the playground opened by that entry carries the navigation
// bar; the chart wizard's "add a measure" never repeats a measure already listed; Esc closes the
// dialog in front.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { readFileSync } from 'node:fs';
import { startServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';
import { seedOrders, drawnAfter } from './chart_wizard_support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const language = (lang) => JSON.parse(readFileSync(path.join(SOURCE_DIR, 'resources', 'languages', `${lang}.json`), 'utf8'));

const measures = (page) => page.$$eval('#cw-measures [data-vx-measure]', (rows) => rows.map((r) =>
  `${r.querySelector('[data-vx-field="aggregation"]').value}:${r.querySelector('[data-vx-field="column"]').value}`));

test('shell entries: menu to the playground and the data studio, measures not repeated, Esc closes dialogs', async () => {
  const baseDir = seedOrders('vx-browser-shell-');
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    for (const lang of ['tr', 'en']) {
      const t = language(lang).nav;
      await page.goto(`${server.url}/set_language/${lang}`);

      // The administrator's menu: the data studio under administration, the playground for all.
      await page.goto(`${server.url}/charts`);
      const studio = page.locator('#vx-nav a[href="/datastudio/"]');
      assert.equal((await studio.textContent()).trim(), t.data_studio);
      const playground = page.locator('#vx-nav a[href="/playground/"]');
      assert.equal((await playground.textContent()).trim(), t.playground);
      await Promise.all([page.waitForNavigation(), playground.click()]);
      assert.equal(new URL(page.url()).pathname, '/playground/');
      assert.ok(await page.isVisible('#vx-nav'), `${lang}: the playground carries the navigation bar`);
      assert.ok(await page.locator('#vx-nav a[href="/playground/"].active').count(), `${lang}: its entry is marked`);
      const frame = page.frameLocator('#pg-frame');
      await frame.locator('#pg-chat').waitFor({ state: 'attached' });
      assert.equal(await frame.locator('#vx-nav').count(), 0, `${lang}: the framed page has no second bar`);
      await page.goto(`${server.url}/charts`);
      await page.click('#vx-nav .dropdown-toggle:has(.bi-shield-lock)');
      await Promise.all([page.waitForNavigation(), page.click('#vx-nav a[href="/datastudio/"]')]);
      assert.equal(new URL(page.url()).pathname, '/datastudio/');

      // The chart wizard: the default measure, then "add a measure" twice, each time a new one.
      await page.goto(`${server.url}/chart_wizard`);
      await drawnAfter(page, 0);
      assert.deepEqual(await measures(page), ['sum:amount']);
      await page.selectOption('#cw-x', 'segment');
      assert.deepEqual(await measures(page), ['sum:amount'], `${lang}: choosing the axis adds no measure`);
      await page.click('#cw-add-measure');
      await page.click('#cw-add-measure');
      const listed = await measures(page);
      assert.deepEqual(listed, ['sum:amount', 'count:*', 'avg:amount'], `${lang}: no measure twice (${listed})`);

      // Esc closes the dialog in front: the chart list's modal ...
      await page.goto(`${server.url}/dashboard_manager`);
      const modal = page.locator('.modal').first();
      await page.evaluate(() => new Promise((resolve) => {
        const el = document.querySelector('.modal');
        el.addEventListener('shown.bs.modal', resolve, { once: true });
        window.bootstrap.Modal.getOrCreateInstance(el).show();
      }));
      // Focus left the dialog (a click on a chart's drawing, a removed button): Esc still closes it.
      await page.evaluate(() => document.activeElement.blur());
      await page.keyboard.press('Escape');
      await modal.waitFor({ state: 'hidden' });
      // ... and a page's own dialog box.
      await page.evaluate(() => {
        const box = document.createElement('div');
        box.id = 'walk-box';
        box.setAttribute('role', 'dialog');
        box.textContent = 'x';
        document.body.append(box);
      });
      await page.keyboard.press('Escape');
      assert.equal(await page.getAttribute('#walk-box', 'hidden'), '');
    }
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
