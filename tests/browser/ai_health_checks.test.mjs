// The two AI suites started from the health-check page in a real Chromium, with the fake model
// server as the provider: "resilience" runs its six tests to 100 %, "full_ai" one case to 100 %,
// and the AI score card reads the new "full_ai" report.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, startFakeModelServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

const measures = [{ label: 'Sales', column: 'sales', aggregation: 'sum' }];
const reply = JSON.stringify({ response_mode: 'chart', chart_family: 'bar', x_dimension: 'country', measures,
  chart_intent: { edit_mode: 'rebuild', chart_family: 'bar', x_dimension: 'country', measure_requests: measures } });

async function runSuite(page, server, password, type, cases) {
  await page.goto(`${server.url}/admin_health_checks`);
  await page.selectOption('#hc-test-type', type);
  if (cases) await page.fill('#hc-cases', cases);
  await page.fill('#hc-password', password);
  await page.click('#hc-start');
  await page.waitForSelector('#hc-answer.alert-success');
  await page.waitForSelector('#hc-task-bar.bg-success', { timeout: 90000 }).catch(async (e) => {
    console.log(await page.textContent('#hc-task'), server.output().slice(-6000));
    throw e;
  });
  assert.equal((await page.textContent('#hc-task-bar')).trim(), '100%');
}

test('health checks: resilience and full_ai run from the page to the end; the AI score reads the full_ai report', async () => {
  delete process.env.VEXORANT_PYTHON;
  const fake = await startFakeModelServer([reply]);
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-ai-hc-'));
  mkdirSync(path.join(baseDir, 'config'));
  const port = new URL(fake.url).port;
  writeFileSync(path.join(baseDir, 'config', 'ai_settings.json'), JSON.stringify({
    default_provider: 'lm', local_providers: { lm: { host: '127.0.0.1', port: Number(port), model: 'm', enabled: true } } }));
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext();
    const page = await context.newPage();
    const password = server.initialAdminPassword();
    await signIn(page, server.url, 'admin', password);
    await page.goto(`${server.url}/set_language/en`);
    await page.goto(`${server.url}/admin_health_checks`);
    const scoreBefore = await page.locator('[data-vx-ai-score]').textContent().catch(() => null);

    await runSuite(page, server, password, 'resilience');
    await runSuite(page, server, password, 'full_ai', 'bar_basic');

    const dir = path.join(server.baseDir, 'app', 'test_suite', 'reports');
    const reports = readdirSync(dir).sort();
    assert.equal(reports.length, 2, reports.join(','));
    const full = reports.find((r) => /^chart_wizard_full_test_\d{8}_\d{6}\.md$/.test(r));
    const resilience = reports.find((r) => /^chart_wizard_resilience_test_\d{8}_\d{6}\.md$/.test(r));
    assert.ok(full && resilience, reports.join(','));
    assert.match(readFileSync(path.join(dir, resilience), 'utf8'), /- Total cases: `6`\n- Failed checks: `0`\n/);
    const fullText = readFileSync(path.join(dir, full), 'utf8');
    assert.match(fullText, /- Total cases: `1`\n- Failed checks: `0`\n/);
    assert.match(fullText, /### bar_basic\n\n/);

    await page.reload();
    const scoreAfter = await page.locator('[data-vx-ai-score]').textContent();
    assert.notEqual(scoreAfter, scoreBefore);
    await context.close();
  } finally {
    await browser.close();
    await server.stop();
    fake.stop();
  }
});
