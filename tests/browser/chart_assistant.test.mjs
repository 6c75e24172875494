// The chart wizard's assistant in a real Chromium, in Turkish and then in English, against the
// fake model server as an online provider: the masked sample is shown for approval, a request
// shows its progress and then the chart is drawn in the live preview with its reasoning; an edit
// ("make it a line chart") redraws it; an answer whose title holds "-->" and "<script>" comes out
// inert and whole; an ERROR marker shows in the error box. With no provider the panel says so and
// still draws a rule-based chart.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { writeFileSync } from 'node:fs';
import { startServer, startFakeModelServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';
import { seedOrders, useOnlineProvider as useProvider, drawnAfter, ask } from './chart_wizard_support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

const TITLE = 'Ciro --> <script>window.__pwned = 1</script> <img src=x onerror="window.__pwned = 2">';

async function script(fakeUrl, replies) {
  const response = await fetch(`${fakeUrl}/__fake/replies`, { method: 'POST', body: JSON.stringify(replies) });
  assert.equal(response.status, 200);
}

const intent = (family) => JSON.stringify({
  response_mode: 'chart', text: '',
  chart_intent: { edit_mode: 'rebuild', chart_family: family, x_dimension: 'region',
                  measure_requests: [{ label: 'Ciro', column: 'amount', aggregation: 'sum' }] },
});
const spec = (family, title) => JSON.stringify({
  title, chart_family: family, x_dimension: 'region', measures: [{ label: 'Ciro', column: 'amount', aggregation: 'sum' }],
});

const steps = [
  { lang: 'tr', ask: 'bölgelere göre ciro', edit: 'çizgi grafik yap', planning: 'Grafik planı hazırlanıyor...',
    heading: 'AI Gerekçesi:', none: 'Yapılandırılmış bir AI sağlayıcısı yok', rule: 'segmentlere göre çubuk grafik',
    failed: 'Asistan yanıt veremedi.' },
  { lang: 'en', ask: 'revenue by region', edit: 'make it a line chart', planning: 'Building the chart plan...',
    heading: 'AI Reasoning:', none: 'No AI provider is configured', rule: 'bar chart by segment',
    failed: 'The assistant could not answer.' },
];

test('chart wizard: the assistant draws, edits and stays inert, in both languages', async () => {
  const baseDir = seedOrders('vx-browser-assistant-');
  const fake = await startFakeModelServer(['{"response_mode": "text", "text": "?"}']);
  useProvider(baseDir, fake.url);
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    for (const s of steps) {
      if (s.lang === 'en') await page.goto(`${server.url}/set_language/en`);
      useProvider(baseDir, fake.url);
      await page.goto(`${server.url}/chart_wizard`);
      let drawn = await drawnAfter(page, 0);

      // Online: the masked sample for approval first.
      await page.waitForSelector('#cw-chat[data-vx-provider="online"]');
      assert.ok(await page.isHidden('#cw-chat-provider-note'));
      await page.waitForSelector('#cw-chat-sample table tbody tr');
      const sampleText = await page.textContent('#cw-chat-sample');
      assert.ok(sampleText.includes('region'));
      assert.ok(!sampleText.includes('Müşteri'), 'customer names are masked in the sample');
      assert.ok(await page.isDisabled('#cw-chat-send'));
      await page.check('#cw-chat-approved');
      assert.ok(await page.isEnabled('#cw-chat-send'));

      // A new chart: progress, then the chart drawn, its reasoning and its inert title.
      await script(fake.url, [{ text: intent('bar') }, { text: spec('bar', TITLE), delay_ms: 600 }]);
      const progress = await ask(page, s.ask);
      assert.ok(progress.includes(s.planning), `progress seen: ${progress}`);
      assert.equal(await page.getAttribute('#cw-chat', 'data-vx-chat-state'), 'done');
      drawn = await drawnAfter(page, drawn.count);
      assert.deepEqual(drawn.types, ['bar']);
      assert.ok(await page.isChecked('#cw-family-bar'));
      assert.equal(await page.inputValue('#cw-title'), TITLE);
      const answer = page.locator('#cw-chat-log [data-vx-role="assistant"]').last();
      assert.equal((await answer.locator('.vx-chat-heading').first().textContent()), TITLE, 'the title whole');
      assert.ok((await answer.textContent()).includes(s.heading));
      assert.equal(await page.locator('#cw-chat-log script, #cw-chat-log img').count(), 0);
      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.ok(await page.isHidden('#cw-chat-error'));

      // An edit of the chart on screen: redrawn as a line chart, the axis kept.
      await script(fake.url, [{ text: intent('bar') }, { text: spec('bar', 'Ciro') }]);
      await ask(page, s.edit);
      drawn = await drawnAfter(page, drawn.count);
      while (drawn.types[0] !== 'scatter') drawn = await drawnAfter(page, drawn.count);
      assert.ok(await page.isChecked('#cw-family-line'));
      assert.equal(await page.inputValue('#cw-x'), 'region');
      const sent = await (await fetch(`${fake.url}/__fake/requests`)).json();
      const lastIntent = JSON.parse(sent[sent.length - 2].body).messages.at(-1).content;
      assert.ok(lastIntent.includes('"chart_family": "bar"'), 'the chart on screen went with the edit');
      assert.equal(await page.locator('#cw-chat-log [data-vx-role="assistant"]').count(), 2);

      // An ERROR marker in the stream: the error box, no new answer.
      await page.route('**/api/chat_stream', (route) => route.fulfill({
        status: 200, contentType: 'text/plain',
        body: '<!-- VEXORANT_STATUS:x -->\n<!-- VEXORANT_ERROR:Zaman%20a%C5%9F%C4%B1m%C4%B1%20%28spec%29 -->\n',
      }));
      await ask(page, s.ask);
      assert.equal((await page.textContent('#cw-chat-error')).trim(), 'Zaman aşımı (spec)');
      assert.equal(await page.getAttribute('#cw-chat', 'data-vx-chat-state'), 'error');
      assert.equal(await page.locator('#cw-chat-log [data-vx-role="assistant"]').count(), 2);
      await page.unroute('**/api/chat_stream');
      // An answer cut short after its progress: a failure too.
      await page.route('**/api/chat_stream', (route) => route.fulfill({
        status: 200, contentType: 'text/plain', body: '<!-- VEXORANT_STATUS:x -->\n',
      }));
      await ask(page, s.ask);
      assert.equal((await page.textContent('#cw-chat-error')).trim(), s.failed);
      await page.unroute('**/api/chat_stream');

      // No provider: the panel says so and still draws a chart by rules.
      writeFileSync(path.join(baseDir, 'config', 'ai_settings.json'), '{}');
      await page.reload();
      drawn = await drawnAfter(page, 0);
      await page.waitForSelector('#cw-chat[data-vx-provider="none"]');
      assert.match(await page.textContent('#cw-chat-provider-note'), new RegExp(s.none));
      assert.ok(await page.isHidden('#cw-chat-approval'));
      await ask(page, s.rule);
      drawn = await drawnAfter(page, drawn.count);
      assert.deepEqual(drawn.types, ['bar']);
      assert.equal(await page.inputValue('#cw-x'), 'segment');
    }
  } finally {
    await browser.close();
    await server.stop();
    fake.stop();
  }
});
