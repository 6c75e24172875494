// The health-check page in a real Chromium, in Turkish and in English: a wrong password is
// refused, the re-entered password starts a run (the fake child program of tests/support stands
// in for the suite), the progress bar follows the task to its end and the run's report opens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const fakeChild = process.env.VEXORANT_FAKE_CHILD || path.join(SOURCE_DIR, 'build', 'fake_child');

const texts = {
  tr: { title: 'Sağlık kontrolleri', wrong: 'Şifre yanlış.', started: 'Sağlık kontrolü başlatıldı.', open: 'Raporu aç' },
  en: { title: 'Health checks', wrong: 'The password is wrong.', started: 'The health check has started.', open: 'Open the report' },
};

test('health checks: re-entered password, a run followed to its end, its report', async () => {
  process.env.VEXORANT_PYTHON = fakeChild;
  process.env.FAKE_CHILD_SCRIPT = [
    'print:{"id": "bar_basic"}', 'sleep:1500', 'print:{"id": "line_trend"}', 'sleep:500',
    'print:{"summary": {"failed_checks": 0, "total_cases": 2}}',
    'report:# Chart Wizard Full Test Report\\n\\n- Generated at: `2026-03-05T14:07:09`\\n- Total cases: `2`\\n- Failed checks: `0`\\n',
    'print:{"report_path": "x"}',
  ].join('\n');
  const server = await startServer(binary);
  const browser = await launchBrowser();
  browser.expectConsoleError(/status of 403/);
  // The report is a bare Markdown file: the browser asks for a site icon beside it, which there is none of.
  browser.expectConsoleError(/\/reports\/.*status of 404 .*\/favicon\.ico$/);
  const password = server.initialAdminPassword();
  try {
    for (const lang of ['tr', 'en']) {
      const t = texts[lang];
      const context = await browser.newContext();
      const page = await context.newPage();
      await signIn(page, server.url, 'admin', password);
      if (lang === 'en') await page.goto(`${server.url}/set_language/en`);
      await page.goto(`${server.url}/admin_health_checks`);
      assert.equal((await page.textContent('h1')).trim(), t.title);
      assert.equal(await page.inputValue('#hc-user-code'), 'admin');
      // The first run of this server: no report yet.
      if (lang === 'tr') assert.match(await page.textContent('#hc-reports-card'), /Henüz rapor yok\./);

      await page.fill('#hc-password', 'not-the-password');
      await page.fill('#hc-cases', 'bar_basic,line_trend');
      await page.click('#hc-start');
      await page.waitForSelector('#hc-answer.alert-danger');
      assert.equal((await page.textContent('#hc-answer')).trim(), t.wrong);

      await page.fill('#hc-password', password);
      await page.click('#hc-start');
      await page.waitForSelector('#hc-answer.alert-success');
      assert.equal((await page.textContent('#hc-answer')).trim(), t.started);
      // The progress moves on before the end, then reaches it.
      await page.waitForFunction(() => {
        const p = parseInt(document.getElementById('hc-task-bar').textContent, 10);
        return p > 10 && p < 100;
      });
      await page.waitForSelector('#hc-task-bar.bg-success', { timeout: 120000 });
      assert.equal((await page.textContent('#hc-task-bar')).trim(), '100%');
      await page.waitForSelector('#hc-report-link:not([hidden])');
      // The list of reports takes the finished run's report without a reload.
      await page.waitForSelector('#hc-reports tbody tr');
      assert.doesNotMatch(await page.textContent('#hc-reports-card'), /Henüz rapor yok|No reports yet/);
      assert.equal((await page.textContent('#hc-report-link')).trim(), t.open);

      const [report] = await Promise.all([context.waitForEvent('page'), page.click('#hc-report-link')]);
      await report.waitForLoadState();
      assert.match(await report.textContent('body'), /- Total cases: `2`/);
      assert.match(report.url(), /\/admin_health_checks\/reports\/chart_wizard_full_test_\d{8}_\d{6}\.md$/);

      await page.reload();
      assert.ok((await page.$$('#hc-reports tbody tr')).length >= 1);
      await context.close();
      // Two runs in one second would share a report name.
      await new Promise((r) => setTimeout(r, 1100));
    }
  } finally {
    await browser.close();
    await server.stop();
  }
});
