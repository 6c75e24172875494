// The designer's dashboard wizard in a real Chromium, in Turkish and then in English, against
// the fake language-model server as a hosted provider: the dialog opens, a dataset is picked,
// the AI preview shows its rows with the identifier column masked and asks for the approval,
// the run's progress is shown while the model answers, the finished layout fills the grid
// (the new charts drawn, a Filter widget added), and the dashboard is saved and opened in the
// viewer. With no provider the dialog says so and offers only the existing charts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, startFakeModelServer, launchBrowser, SOURCE_DIR, signIn, opened } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');

const ANALYST = `\`\`\`json
[
 {"title": "Bölgelere göre ciro", "chart_family": "bar", "x_dimension": "region",
  "measures": [{"column": "amount", "aggregation": "sum"}]},
 {"title": "Aylık ciro", "chart_family": "line", "x_dimension": "order_date", "time_grain": "month",
  "measures": [{"column": "amount", "aggregation": "sum"}]}
]
\`\`\``;

const architect = (etl) => `İşte pano:
${JSON.stringify({
  css_preset: 'glass',
  css: '.vx-dm-canvas { outline: 1px dashed #6c757d; } </style><script>parent.document.title = "ran"</script>',
  interaction_matrix: { w_bar: { w_line: 'filter' } },
  layout: [
    { id: 'w_stat', x: 0, y: 0, w: 3, h: 2, 'data-widget-type': 'Statistic', 'data-etl-id': etl, 'data-stat-operation': 'sum',
      'data-stat-column': 'amount', 'data-custom-title': 'Toplam ciro' },
    { id: 'w_bar', x: 0, y: 2, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'gen_0_0', 'data-etl-id': etl },
    { id: 'w_line', x: 6, y: 2, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'gen_0_1', 'data-etl-id': etl },
  ],
})}`;

function seeded() {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-wizard-'));
  const regions = ['Marmara', 'Ege', 'Akdeniz'];
  const lines = ['order_date,region,customer_name,amount'];
  for (let g = 0; g < 30; g++) {
    const day = new Date(Date.UTC(2024, g % 12, 1 + (g % 27))).toISOString().slice(0, 10);
    lines.push(`${day},${regions[g % 3]},Müşteri ${g % 7},${(10 + g * 3.5).toFixed(2)}`);
  }
  const csv = path.join(baseDir, 'siparisler.csv');
  writeFileSync(csv, `${lines.join('\n')}\n`);
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  return { baseDir, etl: dataset.etl_id };
}

function useProvider(baseDir, fakeUrl) {
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  writeFileSync(path.join(baseDir, 'config', 'ai_settings.json'), JSON.stringify(fakeUrl ? {
    default_provider: 'local',
    providers: { local: { enabled: true, base_url: `${fakeUrl}/v1`, model: 'walk-model', api_key: 'walk-key' } },
  } : {}, null, 2));
}

async function script(fakeUrl, replies) {
  await fetch(`${fakeUrl}/__fake/reset`, { method: 'POST' });
  const r = await fetch(`${fakeUrl}/__fake/replies`, {
    method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(replies) });
  assert.equal(r.status, 200);
}

const steps = [
  { lang: 'tr', maskRegion: true, name: 'Sihirbaz Panosu TR', thinking: 'Yapay zekâ panoyu yerleştiriyor…', none: 'Yapılandırılmış bir AI sağlayıcısı yok',
    saved: 'kaydedildi' },
  { lang: 'en', name: 'Wizard board EN', thinking: 'The AI is laying out the dashboard…', none: 'No AI provider is configured',
    saved: 'saved' },
];

test('dashboard wizard: pick, preview and approve, progress, grid, save and view, in both languages', async () => {
  const { baseDir, etl } = seeded();
  const fake = await startFakeModelServer([]);
  useProvider(baseDir, fake.url);
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    page.on('dialog', (dialog) => dialog.accept());
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    for (const s of steps) {
      if (s.lang === 'en') await page.goto(`${server.url}/set_language/en`);

      // No provider: the dialog says so and offers only the existing charts.
      useProvider(baseDir, null);
      await page.goto(`${server.url}/dashboard_manager`);
      await page.waitForSelector('[data-vx-dm][data-vx-ready]');
      await page.click('#dm-wizard-open');
      await opened(page, '#dm-wizard');
      await page.waitForSelector('[data-vx-dm][data-vx-wizard-provider="none"]');
      assert.match(await page.textContent('#dm-wz-no-provider'), new RegExp(s.none));
      assert.equal(await page.isDisabled('#dm-wz-method-generate'), true);
      assert.equal(await page.isChecked('#dm-wz-method-existing'), true);

      // A hosted provider: the masked preview, the approval, then the run.
      useProvider(baseDir, fake.url);
      await script(fake.url, [{ text: ANALYST }, { text: architect(etl), delay_ms: 2500 }]);
      await page.goto(`${server.url}/dashboard_manager`);
      await page.waitForSelector('[data-vx-dm][data-vx-ready]');
      await page.click('#dm-wizard-open');
      await opened(page, '#dm-wizard');
      await page.waitForSelector('[data-vx-dm][data-vx-wizard-provider="online"]');
      await page.check('#dm-wz-datasets input[type=checkbox]');
      await page.check('#dm-wz-method-generate');
      assert.equal(await page.isDisabled('#dm-wz-start'), true, 'nothing runs before the approval');
      await page.click('#dm-wz-preview-button');
      await page.waitForSelector(`[data-vx-preview="${etl}"] table`);
      const cells = await page.$$eval(`[data-vx-preview="${etl}"] tbody td`, (tds) => tds.map((t) => t.textContent));
      assert.ok(cells.some((c) => /^IDCOL\d+_\d{4}$/.test(c)), `${s.lang}: the customer names are masked`);
      assert.ok(!cells.some((c) => c.includes('Müşteri')), `${s.lang}: no customer name is shown`);
      if (s.maskRegion) {
        // A further column to mask: the preview is shown again with it masked.
        await page.check(`[data-vx-preview="${etl}"] [data-vx-mask-column="region"]`);
        await page.waitForFunction((id) => [...document.querySelectorAll(`[data-vx-preview="${id}"] tbody td`)]
          .some((td) => /^IDCOL\d+_\d{4}$/.test(td.textContent) && td.cellIndex === 1), etl);
        const again = await page.$$eval(`[data-vx-preview="${etl}"] tbody td`, (tds) => tds.map((t) => t.textContent));
        assert.ok(!again.some((c) => ['Marmara', 'Ege', 'Akdeniz'].includes(c)), 'the regions are masked too');
      }
      await page.check('#dm-wz-approve');
      assert.equal(await page.isDisabled('#dm-wz-start'), false);
      await page.click('#dm-wz-start');
      // While the model lays the dashboard out, the dialog shows the run's step and progress.
      await page.waitForFunction((text) => document.getElementById('dm-wz-status').textContent === text, s.thinking);
      assert.equal(await page.$eval('#dm-wz-progress', (b) => b.style.width), '80%');
      await page.waitForSelector('#dm-wizard', { state: 'hidden' });
      // What the model server received: no customer name, and no region when it was masked.
      const requests = await (await fetch(`${fake.url}/__fake/requests`)).json();
      const received = requests.map((r) => {
        try {
          return JSON.parse(r.body).messages.map((m) => m.content).join('\n');
        } catch {
          return r.body;
        }
      }).join('\n');
      assert.ok(received.includes('Bölgelere göre ciro'), 'the requests are read as text (the architect saw the candidates)');
      assert.ok(!received.includes('Müşteri'), `${s.lang}: no customer name reached the model`);
      if (s.maskRegion) assert.ok(!received.includes('Marmara'), 'no region reached the model');

      // The grid holds the model's widgets and the added Filter; the new charts draw.
      const types = await page.$$eval('#dm-grid .grid-stack-item', (items) => items.map((i) => i.dataset.vxWidgetType).sort());
      assert.deepEqual(types, ['Chart', 'Chart', 'Filter', 'Statistic']);
      await page.waitForFunction(() => document.querySelectorAll('#dm-grid .grid-stack-item[data-vx-drawn]').length === 2);
      const titles = await page.$$eval('#dm-grid .grid-stack-item[data-vx-widget-type="Chart"] .vx-dm-widget-title', (t) => t.map((e) => e.textContent));
      assert.deepEqual(titles.sort(), ['Aylık ciro', 'Bölgelere göre ciro']);
      assert.equal(await page.isVisible('#dm-dirty'), true, 'the result is not saved by itself');
      // The model's CSS applies, written so that it cannot leave its style element.
      const css = await page.$eval('#dm-dashboard-css', (e) => e.textContent);
      assert.ok(css.includes('\\3C /style>') && !css.includes('</style>'));
      assert.notEqual(await page.title(), 'ran');

      await page.fill('#dm-name', s.name);
      await page.click('#dm-save');
      await page.waitForFunction((word) => document.querySelector('#dm-message')?.textContent.includes(word), s.saved);
      const stored = JSON.parse(readFileSync(path.join(baseDir, 'config', 'dashboards.json'), 'utf8'));
      const board = (Array.isArray(stored) ? stored : stored.dashboards).find((d) => d.name === s.name);
      assert.ok(board, 'the dashboard is stored');
      assert.equal(board.css_preset, 'glass');
      assert.equal(board.layout.length, 4);
      const charts = JSON.parse(readFileSync(path.join(baseDir, 'config', 'charts_config.json'), 'utf8')).charts;
      for (const w of board.layout.filter((x) => x['data-widget-type'] === 'Chart'))
        assert.ok(charts.some((c) => `system_${c.id}` === w['data-chart-id']), `${w['data-chart-id']} is a stored chart`);

      // The viewer draws it.
      await page.click('#dm-view');
      await page.waitForSelector('[data-vx-dashboard][data-vx-loaded]');
      await page.waitForFunction(() => document.querySelectorAll('.vx-widget[data-vx-widget-type="Chart"][data-vx-drawn]').length === 2);
      assert.equal(await page.locator('.vx-widget[data-vx-widget-type="Filter"]').count(), 1);
    }
  } finally {
    await browser.close();
    await server.stop();
    fake.stop();
  }
});
