// The chart wizard's AI suggestions in a real Chromium, in Turkish and then in English: with no
// provider the panel says so and offers nothing; with an online provider (the fake model
// server) the panel asks for the approval first, lists the three suggestions of the model's
// answer with their families, and a picked one is loaded into the wizard and drawn in its live
// preview.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { writeFileSync } from 'node:fs';
import { startServer, startFakeModelServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';
import { seedOrders, useOnlineProvider as useProvider, drawnAfter } from './chart_wizard_support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

const ANSWER = `Önerilerim:
\`\`\`json
[
 {"title": "Bölgelere göre ciro", "chart_family": "bar", "x_dimension": "region",
  "measures": [{"column": "amount", "aggregation": "sum"}]},
 {"title": "Segment payları", "description": "Siparişlerin segmentlere dağılımı.", "chart_family": "pie",
  "x_dimension": "segment", "measures": [{"column": "*", "aggregation": "count"}]},
 {"title": "Aylık ciro", "chart_family": "line", "x_dimension": "order_date", "time_grain": "month",
  "measures": [{"column": "amount", "aggregation": "sum"}]}
]
\`\`\``;

const steps = [
  { lang: 'tr', pick: 1, family: 'pie', trace: 'pie', title: 'Segment payları', description: 'Siparişlerin segmentlere dağılımı.',
    none: 'Yapılandırılmış bir AI sağlayıcısı yok', pickHint: 'Sihirbaza yüklemek için bir öneri seçin.', badge: /Pasta/i },
  { lang: 'en', pick: 2, family: 'line', trace: 'scatter', title: 'Aylık ciro', description: 'The line chart shows total by order_date.',
    none: 'No AI provider is configured', pickHint: 'Pick a suggestion to load it into the wizard.', badge: /Line/i },
];

test('chart wizard: AI suggestions, approval, pick and preview, in both languages', async () => {
  const baseDir = seedOrders('vx-browser-suggestions-');
  const fake = await startFakeModelServer([ANSWER]);
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    for (const s of steps) {
      if (s.lang === 'en') await page.goto(`${server.url}/set_language/en`);

      // No provider: the panel says so and the button stays off.
      writeFileSync(path.join(baseDir, 'config', 'ai_settings.json'), '{}');
      await page.goto(`${server.url}/chart_wizard`);
      let drawn = await drawnAfter(page, 0);
      await page.waitForSelector('[data-vx-suggestions][data-vx-provider="none"]');
      assert.match(await page.textContent('#cw-ai-status'), new RegExp(s.none));
      assert.ok(await page.isDisabled('#cw-ai-suggest'));
      assert.ok(await page.isHidden('#cw-ai-approval'));

      // An online provider: approval first, then the suggestions.
      useProvider(baseDir, fake.url);
      await page.reload();
      drawn = await drawnAfter(page, 0);
      await page.waitForSelector('[data-vx-suggestions][data-vx-provider="online"]');
      assert.ok(await page.isVisible('#cw-ai-approval'));
      assert.ok(await page.isDisabled('#cw-ai-suggest'));
      await page.check('#cw-ai-approved');
      await page.click('#cw-ai-suggest');
      await page.waitForSelector('#cw-ai-list [data-vx-suggestion="2"]');
      assert.equal(await page.locator('#cw-ai-list [data-vx-suggestion]').count(), 3);
      assert.equal((await page.textContent('#cw-ai-status')).trim(), s.pickHint);
      assert.deepEqual(await page.$$eval('#cw-ai-list [data-vx-family]', (els) => els.map((e) => e.dataset.vxFamily)), ['bar', 'pie', 'line']);
      assert.match(await page.textContent(`#cw-ai-list [data-vx-suggestion="${s.pick}"] [data-vx-family]`), s.badge);

      // Picked: the wizard takes it and the preview draws it.
      await page.click(`#cw-ai-list [data-vx-suggestion="${s.pick}"]`);
      drawn = await drawnAfter(page, drawn.count);
      while (drawn.types[0] !== s.trace) drawn = await drawnAfter(page, drawn.count);
      assert.ok(await page.isChecked(`#cw-family-${s.family}`));
      assert.equal(await page.inputValue('#cw-title'), s.title);
      assert.equal(await page.inputValue('#cw-description'), s.description);
    }
  } finally {
    await browser.close();
    await server.stop();
    fake.stop();
  }
});
