// A dashboard whose chart request waits on the server for a free slot, in a real Chromium against
// the real server: the account's two slots are held by two chart suggestion requests whose model
// answers come late; the dashboard's chart request waits its turn rather than being refused, the
// page shows the translated "waiting for a free slot" notice meanwhile, in both languages, and
// once the slots are free the chart is drawn and the notice goes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, startFakeModelServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');

function seeded(modelPort) {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-slot-wait-'));
  const csv = path.join(baseDir, 'satislar.csv');
  writeFileSync(csv, 'region,amount\n' + ['Marmara,10', 'Ege,20', 'Akdeniz,30'].join('\n') + '\n');
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  put('charts_config.json', { charts: [{ id: 1, title: 'Bölgeler', subject_id: dataset.subject_id, etl_id: dataset.etl_id,
    chart_type: 'bar', enabled: true,
    metric_spec: { chart_family: 'bar', x_dimension: 'region', measures: [{ column: 'amount', aggregation: 'sum' }] } }] });
  put('dashboards.json', [{ id: 'pano', name: 'Pano', subject_id: dataset.subject_id, is_default: true,
    layout: [{ id: 'w1', x: 0, y: 0, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_1' }] }]);
  put('ai_settings.json', { default_provider: 'lm',
    local_providers: { lm: { enabled: true, host: '127.0.0.1', port: modelPort, model: 'm' } } });
  return { baseDir, dataset };
}

// The model's next answers: empty suggestion lists, each after `delayMs`.
async function lateAnswers(fake, count, delayMs) {
  const r = await fetch(`${fake.url}/__fake/replies`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(Array.from({ length: count }, () => ({ text: '[]', delay_ms: delayMs }))),
  });
  assert.equal(r.status, 200);
}

test('a chart request that waits for a free slot is shown waiting, then drawn', async () => {
  const fake = await startFakeModelServer(['[]']);
  const { baseDir, dataset } = seeded(Number(new URL(fake.url).port));
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
    const page = await context.newPage();
    const errors = [];
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    const holder = await context.newPage();
    await holder.goto(`${server.url}/charts`);
    for (const [lang, waiting] of [['tr', 'Sunucuda boş yer bekleniyor…'], ['en', 'Waiting for a free slot on the server…']]) {
      await page.goto(`${server.url}/set_language/${lang}`);
      // Each suggestion request asks the model up to twice; every answer of both comes late.
      await lateAnswers(fake, 4, 4000);
      await holder.evaluate(({ subject, etl }) => {
        window.__held = [1, 2].map(() => fetch('/api/batch_generate', {
          method: 'POST', headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ subject_id: subject, etl_id: etl }) }).then((r) => r.status));
      }, { subject: dataset.subject_id, etl: dataset.etl_id });
      // The account's two slots are held: the dashboard's chart request waits for one.
      await page.goto(`${server.url}/dashboard`);
      const notice = page.locator('[data-vx-slot-wait-notice]');
      await notice.waitFor({ state: 'visible', timeout: 60000 });
      assert.equal((await notice.innerText()).trim(), waiting);
      await page.waitForSelector('.vx-widget[data-vx-widget="w1"][data-vx-drawn]', { timeout: 60000 });
      await notice.waitFor({ state: 'hidden', timeout: 60000 });
      assert.deepEqual(await holder.evaluate(() => Promise.all(window.__held)), [200, 200]);
    }
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.stop();
    fake.stop();
  }
});
