// The AI playground in a real Chromium, in Turkish and then in English, against the fake
// language-model server: a CSV file is uploaded and built into the session's table, a text
// question is answered with the Markdown table of the real result of the model's SQL, a chart
// question draws its chart, and the drawn charts are exported as a PDF report.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, startFakeModelServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

function csvFile(dir) {
  const lines = ['region,amount'];
  const regions = ['Marmara', 'Ege', 'Akdeniz'];
  for (let i = 0; i < 30; i++) lines.push(`${regions[i % 3]},${10 + i}`);
  const file = path.join(dir, 'satislar.csv');
  writeFileSync(file, `${lines.join('\n')}\n`);
  return file;
}

async function queue(fake, replies) {
  const r = await fetch(`${fake.url}/__fake/replies`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(replies.map((text) => ({ text }))),
  });
  assert.equal(r.status, 200);
}

const steps = [
  { lang: 'tr', building: 'Hazır', table: 'Marmara' },
  { lang: 'en', building: 'Ready', table: 'Marmara' },
];

test('playground: upload, build, a text and a chart answer, PDF export, in both languages', async () => {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-playground-'));
  const fake = await startFakeModelServer(['{}']);
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  writeFileSync(path.join(baseDir, 'config', 'ai_settings.json'), JSON.stringify({
    default_provider: 'lm', local_providers: { lm: { enabled: true, host: '127.0.0.1', port: Number(new URL(fake.url).port), model: 'm' } },
  }));
  const file = csvFile(baseDir);
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1400, height: 1000 }, acceptDownloads: true });
    const page = await context.newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    for (const s of steps) {
      if (s.lang === 'en') await page.goto(`${server.url}/set_language/en`);
      await page.goto(`${server.url}/playground/app`);
      const frame = page.frameLocator('#pg-frame');
      await frame.locator('#pg-file').setInputFiles(file);
      await frame.locator('#pg-upload-btn').click();
      await frame.locator('#pg-ready').waitFor({ timeout: 120000 });
      assert.match(await frame.locator('#pg-data-status').innerText(), new RegExp(s.building));
      assert.equal(await frame.locator('#pg-no-provider').count(), 0, 'a provider is configured');

      // The table the build made, as the session names it.
      const table = await page.frames().find((f) => f.url().includes('/playground/?'))
        .evaluate(async () => (await (await fetch('/playground/api/session', {
          method: 'POST', headers: { 'Content-Type': 'application/json' },
          body: JSON.stringify({ session_id: sessionStorage.getItem('pg_session_id') }) })).json()).meta.duckdb_table);
      assert.match(table, /^pg_[0-9a-f]{8}_[0-9a-f]{8}$/);

      // A text question: the routing, then SQL over the session's table.
      await queue(fake, ['{"mode": "text"}',
        JSON.stringify({ sql: `SELECT region, SUM(amount) AS total FROM ${table} GROUP BY region ORDER BY region`, answer: 'x' })]);
      await frame.locator('#pg-message').fill(s.lang === 'tr' ? 'Bölgelere göre toplam nedir?' : 'What is the total by region?');
      await frame.locator('#pg-send').click();
      const cells = frame.locator('.pg-msg-assistant table td');
      await cells.first().waitFor();
      const texts = await cells.allInnerTexts();
      assert.deepEqual(texts, ['Akdeniz', '255', 'Ege', '245', 'Marmara', '235']);

      // A chart question: routing, intent, specification; the chart is drawn from the real table.
      await queue(fake, ['{"mode": "chart"}', '{"response_mode": "chart", "chart_intent": {"chart_family": "bar"}}',
        '{"chart_family": "bar", "title": "Bölge", "x_dimension": "region", "measures": [{"column": "amount", "aggregation": "sum"}]}']);
      await frame.locator('#pg-message').fill(s.lang === 'tr' ? 'Bölgelere göre grafik çiz' : 'Draw a chart by region');
      await frame.locator('#pg-send').click();
      await frame.locator('#pg-charts .pg-chart .main-svg').first().waitFor({ timeout: 120000 });
      const bars = await frame.locator('#pg-charts .pg-chart').first().evaluate((el) => el.data[0].y.length);
      assert.equal(bars, 3);

      // The export downloads a PDF.
      const [download] = await Promise.all([page.waitForEvent('download'), frame.locator('#pg-export').click()]);
      const saved = path.join(baseDir, `report-${s.lang}.pdf`);
      await download.saveAs(saved);
      assert.equal(readFileSync(saved).subarray(0, 4).toString(), '%PDF');
      // A new session; its requests finish before the next step changes the language, so that no
      // answer still on its way brings back the old session cookie.
      const app = page.frames().find((f) => f.url().includes('/playground/?'));
      const before = await app.evaluate(() => sessionStorage.getItem('pg_session_id'));
      await frame.locator('#pg-new-session').click();
      await app.waitForFunction((old) => {
        const now = sessionStorage.getItem('pg_session_id');
        return now && now !== old;
      }, before);
    }
  } finally {
    await browser.close().finally(async () => {
      await server.stop();
      fake.stop();
    });
  }
});
