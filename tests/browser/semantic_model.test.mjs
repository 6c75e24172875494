// A dataset's semantic model edited in the data studio in a real Chromium, in Turkish and in
// English: opening the dataset shows its summary (a model of the older form with one measure
// over all rows, which no column row shows and the editor keeps); the administrator names the
// profile, picks the default time dimension, makes one column a dimension with a business label
// and synonyms and another a measure with its aggregation, adds a second profile and saves; the
// summary follows, the model file holds both profiles, and the editor shows the model again after
// a reload. A save for a dataset that has meanwhile gone shows the server's error. The chart
// wizard's assistant then sends the model's label to the language model (the fake model server
// records the prompt).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { startServer, startFakeModelServer, launchBrowser, SOURCE_DIR, signIn, replaceFile } from './support.mjs';
import { seedOrders, useOnlineProvider, ask } from './chart_wizard_support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const ETL_ID = '3c9d2b14-5e6f-4a71-9b80-1d2e3f4a5b6c';  // the dataset of seedOrders

const TEXTS = {
  tr: {
    before: 'Kısmen tanımlı · 0 boyut · 1 ölçü · 1 profil',
    kept: 'Kolon satırlarında gösterilmeyen öğeler olduğu gibi korunur: 1.',
    saved: 'Anlamsal model kaydedildi.',
    configured: 'Tanımlı · 1 boyut · 2 ölçü · 2 profil · zaman boyutu: order_date',
    gone: 'Veri seti bulunamadı',
    hints: ['Semantik İpuçları:', '- Model: Satış', '- Varsayılan zaman boyutu: order_date',
      '  - Satış Bölgesi -> kolon=region tip=attribute | eşanlamlılar: bölge, alan', '  - Ciro -> sum(amount)',
      '  - Sipariş sayısı -> count(*)'],
  },
  en: {
    before: 'Partly configured · 0 dimensions · 1 measure · 1 profile',
    kept: 'Items the column rows do not show are kept as they are: 1.',
    saved: 'Semantic model saved.',
    configured: 'Configured · 1 dimension · 2 measures · 2 profiles · time dimension: order_date',
    gone: 'Dataset not found',
    hints: ['Semantic Hints:', '- Model: Satış', '- Default time dimension: order_date',
      '  - Satış Bölgesi -> column=region type=attribute | synonyms: bölge, alan', '  - Ciro -> sum(amount)',
      '  - Sipariş sayısı -> count(*)'],
  },
};

const row = (column) => `#ds-sem-columns [data-vx-sem-column="${column}"]`;

for (const lang of ['tr', 'en']) {
  test(`data studio (${lang}): a semantic model edited, saved and sent with the assistant's prompt`, async () => {
    const baseDir = seedOrders('vx-browser-semantic-');
    // A model of the older one-profile form, holding a measure over all rows that no column row
    // shows: the editor must keep it.
    mkdirSync(path.join(baseDir, 'config', 'semantic_models'), { recursive: true });
    writeFileSync(path.join(baseDir, 'config', 'semantic_models', `${ETL_ID}.json`),
      JSON.stringify({ measures: [{ column: '*', aggregation: 'count', label: 'Sipariş sayısı' }] }));
    const fake = await startFakeModelServer(['{"response_mode": "text", "text": "?"}']);
    useOnlineProvider(baseDir, fake.url);
    const server = await startServer(binary, { baseDir });
    const browser = await launchBrowser();
    // The save for a dataset that is gone answers 404, as the walk checks.
    browser.expectConsoleError(/status of 404 \(Not Found\) \S+\/datastudio\/etl_semantic_model\//);
    try {
      const page = await (await browser.newContext({ viewport: { width: 1440, height: 1000 } })).newPage();
      await signIn(page, server.url, 'admin', server.initialAdminPassword());
      await page.goto(`${server.url}/set_language/${lang}`);
      await page.goto(`${server.url}/datastudio/`);
      await page.click(`[data-vx-open-dataset="${ETL_ID}"]`);
      await page.waitForSelector('#ds-sem-editor:not([hidden])');
      assert.equal(await page.textContent('#ds-sem-summary'), TEXTS[lang].before);
      assert.equal(await page.textContent('#ds-sem-kept'), TEXTS[lang].kept);
      assert.deepEqual(await page.locator('#ds-sem-columns th').allTextContents(),
        ['order_date', 'region', 'segment', 'customer_name', 'amount']);

      await page.fill('#ds-sem-label', 'Satış');
      await page.selectOption('#ds-sem-time', 'order_date');
      await page.selectOption(`${row('region')} [data-vx-sem-role]`, 'dimension');
      await page.fill(`${row('region')} [data-vx-sem-label]`, 'Satış Bölgesi');
      await page.fill(`${row('region')} [data-vx-sem-synonyms]`, 'bölge, alan, Bölge');
      assert.ok(await page.isDisabled(`${row('region')} [data-vx-sem-aggregation]`));
      await page.selectOption(`${row('amount')} [data-vx-sem-role]`, 'measure');
      await page.fill(`${row('amount')} [data-vx-sem-label]`, 'Ciro');
      assert.ok(await page.isDisabled(`${row('amount')} [data-vx-sem-synonyms]`));
      await page.selectOption(`${row('amount')} [data-vx-sem-aggregation]`, 'sum');

      // A second profile, not made active.
      await page.click('#ds-sem-add');
      await page.fill('#ds-sem-label', 'Yedek');
      assert.deepEqual(await page.locator('#ds-sem-active option').allTextContents(), ['Satış', 'Yedek']);
      assert.equal(await page.inputValue('#ds-sem-active'), 'default_profile');
      await page.click('#ds-sem-save');
      await page.waitForFunction((t) => document.getElementById('ds-sem-status').textContent === t, TEXTS[lang].saved);
      assert.equal(await page.textContent('#ds-sem-summary'), TEXTS[lang].configured);

      const stored = JSON.parse(readFileSync(path.join(baseDir, 'config', 'semantic_models', `${ETL_ID}.json`), 'utf8'));
      assert.equal(stored.active_profile_id, 'default_profile');
      assert.deepEqual(stored.profiles.map((p) => [p.profile_id, p.label]), [['default_profile', 'Satış'], ['profile_2', 'Yedek']]);
      const [active] = stored.profiles;
      assert.equal(active.default_time_dimension, 'order_date');
      assert.deepEqual(active.dimensions.map((d) => [d.column, d.label, d.synonyms]), [['region', 'Satış Bölgesi', ['bölge', 'alan']]]);
      assert.deepEqual(active.measures.map((m) => [m.column, m.label, m.aggregation]),
        [['amount', 'Ciro', 'sum'], ['*', 'Sipariş sayısı', 'count']]);

      // After a reload the editor shows the active profile as saved.
      await page.reload();
      await page.click(`[data-vx-open-dataset="${ETL_ID}"]`);
      await page.waitForSelector('#ds-sem-editor:not([hidden])');
      assert.equal(await page.textContent('#ds-sem-summary'), TEXTS[lang].configured);
      assert.equal(await page.inputValue('#ds-sem-label'), 'Satış');
      assert.equal(await page.inputValue(`${row('region')} [data-vx-sem-role]`), 'dimension');
      assert.equal(await page.inputValue(`${row('region')} [data-vx-sem-label]`), 'Satış Bölgesi');
      assert.equal(await page.inputValue(`${row('region')} [data-vx-sem-synonyms]`), 'bölge, alan');
      assert.equal(await page.inputValue(`${row('amount')} [data-vx-sem-role]`), 'measure');
      assert.equal(await page.inputValue(`${row('segment')} [data-vx-sem-role]`), '');

      // The dataset leaves the subject store while the page is open: the save shows the error.
      const subjectsFile = path.join(baseDir, 'config', 'subjects.json');
      const subjects = readFileSync(subjectsFile, 'utf8');
      replaceFile(subjectsFile, JSON.stringify({ subjects: [] }));
      await page.click('#ds-sem-save');
      await page.waitForSelector('#ds-sem-error:not([hidden])');
      assert.equal(await page.textContent('#ds-sem-error'), TEXTS[lang].gone);
      replaceFile(subjectsFile, subjects);

      // The assistant's prompt carries the model.
      await page.goto(`${server.url}/chart_wizard`);
      await page.waitForSelector('#cw-chat[data-vx-provider="online"]');
      await page.waitForSelector('#cw-chat-sample table tbody tr');
      await page.check('#cw-chat-approved');
      await ask(page, lang === 'tr' ? 'bölgelere göre ciro' : 'revenue by region');
      const sent = await (await fetch(`${fake.url}/__fake/requests`)).json();
      const prompts = sent.map((r) => JSON.parse(r.body).messages.map((m) => m.content).join('\n'));
      const prompt = prompts.find((p) => p.includes(TEXTS[lang].hints[0])) || prompts.join('\n----\n');
      for (const line of TEXTS[lang].hints) assert.ok(prompt.includes(line), `the prompt holds ${line}:\n${prompt}`);
    } finally {
      await browser.close();
      await server.stop();
      fake.stop();
    }
  });
}
