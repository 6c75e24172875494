// The interface smoke suite started from the health-check page in a real Chromium: the server
// runs this very program as the suite's child over the bundled fixture dataset, the progress bar
// follows its 28 steps to the end, and the report it wrote heads the report list and opens.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startServer, startFakeModelServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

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
    // Strict, as the page proposes: without a model the assistant draws its charts by rule.
    assert.equal(await page.isChecked('#hc-strict'), true);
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
    assert.match(text, /- Total steps: `28`\n- Failed checks: `0`\n/);
    for (const id of ['wizard_create', 'save_user_chart', 'favorites_page_render', 'dashboard_api_layout', 'wizard_modify', 'cleanup_chart'])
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

// The suite on its own, the way an operator starts it: the built program on a fresh base
// directory with the fake model server as its provider, scripted for the create and the modify
// turn (plan, then specification, each), strict.
test('browser smoke suite from the command line: 28 steps, none failed, the report line last', async () => {
  const fake = await startFakeModelServer([]);
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-smoke-cli-'));
  try {
    mkdirSync(path.join(baseDir, 'config'));
    writeFileSync(path.join(baseDir, 'config', 'ai_settings.json'), JSON.stringify({
      default_provider: 'local',
      providers: { local: { enabled: true, base_url: `${fake.url}/v1`, model: 'smoke-model', api_key: 'smoke-key' } },
    }));
    const mark = 'smoke-plan-4f1c';
    const measures = [{ label: 'Satış', column: 'sales', aggregation: 'sum' }];
    const plan = (mode) => JSON.stringify({ response_mode: 'chart', text: '', chart_intent: {
      edit_mode: mode, title: mark, chart_family: 'line', x_dimension: 'orderdate', time_grain: 'day', measure_requests: measures } });
    const spec = { title: 'Günlük satış', chart_family: 'line', x_dimension: 'orderdate', time_grain: 'day', measures };
    const modified = { ...spec, edit_mode: 'modify', presentation: { label_last_point: true }, style: { lineWidth: 4 } };
    const replies = [plan('rebuild'), `\`\`\`json\n${JSON.stringify(spec)}\n\`\`\``, plan('modify'),
      `\`\`\`json\n${JSON.stringify(modified)}\n\`\`\``].map((text) => ({ chunks: [text] }));
    const r = await fetch(`${fake.url}/__fake/replies`, { method: 'POST', headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(replies) });
    assert.equal(r.status, 200);

    const run = spawnSync(binary, ['--health-check-runner', 'browser_smoke', '--subject-id', '-99901',
      '--etl-id', 'health-check-sales-fixture-v1', '--strict'], {
      cwd: baseDir, encoding: 'utf8',
      env: { ...process.env, VEXORANT_BASE_DIR: baseDir, VEXORANT_RESOURCE_DIR: path.join(SOURCE_DIR, 'resources') },
    });
    const objects = run.stdout.split('\n').map((l) => l.indexOf('{') >= 0 ? l.slice(l.indexOf('{')) : '')
      .filter((l) => l).flatMap((l) => { try { return [JSON.parse(l)]; } catch { return []; } });
    const steps = objects.filter((o) => o.step).map((o) => o.step);
    const create = steps.find((s) => s.id === 'wizard_create');
    assert.equal(run.status, 0, run.stdout.slice(-4000));
    assert.equal(steps.length, 28);
    assert.deepEqual(steps.filter((s) => !s.ok).map((s) => s.id), []);
    assert.equal(create.used_fallback, false);
    assert.equal(create.ai_call_count, 2);
    const last = objects[objects.length - 1];
    assert.ok(last.report_path, JSON.stringify(last));
    assert.equal(path.dirname(last.report_path), path.join(baseDir, 'app', 'test_suite', 'reports'));
    const report = readFileSync(last.report_path, 'utf8');
    assert.match(report, /\n- Total steps: `28`\n- Failed checks: `0`\n/);
    assert.match(report, /\n- Failure categories: `none`\n/);
    const asked = await (await fetch(`${fake.url}/__fake/requests`)).json();
    assert.equal(asked.length, 4);
  } finally {
    fake.stop();
    rmSync(baseDir, { recursive: true, force: true });
  }
});
