// The interface smoke suite started from the health-check page in a real Chromium: the server
// runs this very program as the suite's child over the bundled fixture dataset, the progress bar
// follows its 28 steps to the end, and the report it wrote heads the report list and opens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { startServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

test('health checks: the browser smoke suite run from the page, to 100 % and its report first', async () => {
  delete process.env.VEXORANT_PYTHON;
  const server = await startServer(binary);
  const browser = await launchBrowser();
  // The report is a bare Markdown file: the browser asks for a site icon beside it, which there is none of.
  browser.expectConsoleError(/\/reports\/.*status of 404 .*\/favicon\.ico$/);
  const password = server.initialAdminPassword();
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    await signIn(page, server.url, 'admin', password);
    await page.goto(`${server.url}/set_language/en`);
    await page.goto(`${server.url}/admin_health_checks`);
    await page.selectOption('#hc-test-type', 'browser_smoke');
    await page.fill('#hc-password', password);
    // The assistant's steps fail while no model is configured; not strict, the run completes.
    await page.uncheck('#hc-strict');
    await page.click('#hc-start');
    await page.waitForSelector('#hc-answer.alert-success');
    await page.waitForSelector('#hc-task-bar.bg-success', { timeout: 60000 }).catch(async (e) => {
      console.log(await page.textContent('#hc-task'), server.output().slice(-6000));
      throw e;
    });
    assert.equal((await page.textContent('#hc-task-bar')).trim(), '100%');
    await page.waitForSelector('#hc-report-link:not([hidden])');

    const reports = readdirSync(path.join(server.baseDir, 'app', 'test_suite', 'reports'));
    assert.equal(reports.length, 1);
    assert.match(reports[0], /^chart_wizard_browser_smoke_test_\d{8}_\d{6}\.md$/);
    const text = readFileSync(path.join(server.baseDir, 'app', 'test_suite', 'reports', reports[0]), 'utf8');
    assert.match(text, /^# Chart Wizard Browser Smoke Report\n\n- Generated at: `/);
    assert.match(text, /- Total steps: `28`/);
    // Everything but the assistant passed.
    for (const id of ['save_user_chart', 'favorites_page_render', 'dashboard_api_layout', 'cleanup_chart'])
      assert.match(text, new RegExp(`### ${id}\\n\\n- Status: \`\\d+\`\\n- Duration: \`\\d+ms\`\\n- OK: \`True\``));

    await page.reload();
    const first = page.locator('#hc-reports tbody tr').first();
    assert.equal((await first.locator('td').first().textContent()).trim(), reports[0]);
    assert.equal((await first.locator('td').nth(1).textContent()).trim(), 'browser_smoke');
    const [report] = await Promise.all([context.waitForEvent('page'), first.locator('a').click()]);
    await report.waitForLoadState();
    assert.match(await report.textContent('body'), /- Total steps: `28`/);
    await context.close();
  } finally {
    await browser.close();
    await server.stop();
  }
});
