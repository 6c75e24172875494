// The designer's drill-down levels of a chart against its dataset, in a real Chromium: the
// dataset's own levels proposed for a daily series (its date by year), taken by both checks and
// kept in the saved layout; a level on a column the dataset lacks refused in the page's language.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_PAGES_DATASET || path.join(SOURCE_DIR, 'build', 'browser_pages_dataset');

test('designer: the dataset proposes a chart\'s drill levels and refuses a column it lacks', async () => {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-levels-'));
  execFileSync(datasetTool, [baseDir], { encoding: 'utf8' });
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  browser.expectConsoleError(/status of 400 \(Bad Request\) \S+\/api\/hierarchy\/validate/);
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    await page.goto(`${server.url}/set_language/en`);
    await page.goto(`${server.url}/dashboard_manager`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready="true"]');
    await page.fill('#dm-name', 'Daily');
    await page.click('#dm-add-chart');
    await opened(page, '#dm-picker');
    await page.click('[data-vx-pick="system_2"]');
    await page.waitForSelector('#dm-picker', { state: 'hidden' });
    const id = await page.getAttribute('.grid-stack-item[data-vx-widget-type="Chart"]', 'data-vx-widget');

    const settings = async () => {
      await page.click(`[data-vx-edit-widget="${id}"]`);
      await opened(page, '#dm-widget');
    };
    await settings();
    await page.fill('#dm-widget-chart-hierarchy', 'day:month, region');
    await page.click('#dm-widget-form button[type="submit"]');
    await page.waitForSelector('#dm-widget-hierarchy-refusal:not([hidden])');
    assert.equal((await page.textContent('#dm-widget-hierarchy-refusal')).trim(), 'The column "region" of level 2 is not in the dataset.');
    assert.ok(await page.isVisible('#dm-widget'), 'the form stays open');

    await page.click('#dm-widget-hierarchy-propose');
    await page.waitForFunction(() => document.querySelector('#dm-widget-chart-hierarchy').value === 'day:year');
    assert.match(await page.textContent('#dm-widget-hierarchy-note'), /^Levels proposed from the dataset's columns/);
    assert.ok(await page.isHidden('#dm-widget-hierarchy-refusal'));
    await page.click('#dm-widget-form button[type="submit"]');
    await page.waitForSelector('#dm-widget', { state: 'hidden' });
    await page.click('#dm-save');
    await page.waitForSelector('#dm-message.text-success');

    const [dashboard] = JSON.parse(readFileSync(path.join(baseDir, 'config', 'dashboards.json'), 'utf8'));
    const widget = dashboard.layout.find((w) => w.id === id);
    assert.equal(widget['data-chart-is-hierarchy'], 'true');
    assert.deepEqual(JSON.parse(widget['data-chart-hierarchy']).map((l) => [l.column, l.operation]), [['day', 'year']]);
  } finally {
    await browser.close();
    await server.stop();
  }
});
