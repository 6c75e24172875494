// The data studio in a real Chromium, in Turkish and in English, against the real server and
// the test PostgreSQL server: the administrator opens the saved sales query, adds a filter step
// and sees the preview change, saves the result as a dataset and watches the progress reach
// 100%, downloads a dataset as CSV, and tries to delete a dataset that a chart uses, which is
// refused with the list of its users.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, testServer, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_PG_DATASET || path.join(SOURCE_DIR, 'build', 'browser_pg_dataset');

const TEXTS = {
  tr: { title: /Veri Stüdyosu/, rows: 'satır', inUse: /kullanımda/, heading: 'Sistem grafikleri', noSession: 'Önce bir kaynak veya veri seti açın.',
    blankCalc: 'İşlem hatası (calc): "Yeni kolon" alanını doldurun' },
  en: { title: /Data Studio/, rows: 'rows', inUse: /in use/, heading: 'System charts', noSession: 'Open a source or a dataset first.',
    blankCalc: 'Step failed (calc): fill in the "New column" field' },
};

for (const lang of ['tr', 'en']) {
  test(`data studio (${lang}): steps with a live preview, save with progress, CSV export, refused deletion`, async () => {
    const pg = testServer('PG');
    assert.ok(pg, 'no PostgreSQL test server (scripts/test-services start)');
    const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-datastudio-'));
    const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, pg.host, pg.port, pg.user, pg.password, pg.database, '240'],
      { encoding: 'utf8' }));
    writeFileSync(path.join(baseDir, 'config', 'charts_config.json'), JSON.stringify({
      charts: [{ id: 1, title: 'Bölge <satış>', etl_id: dataset.etl_id, enabled: true }],
    }));
    const server = await startServer(binary, { baseDir });
    const browser = await launchBrowser();
    // The refused deletion answers 400, as the walk checks.
    browser.expectConsoleError(/status of 400 \(Bad Request\) \S+\/datastudio\/delete_etl_dataset\//);
    try {
      const page = await browser.newPage({ viewport: { width: 1440, height: 1000 }, acceptDownloads: true });
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      page.on('dialog', (dialog) => dialog.accept());
      await signIn(page, server.url, 'admin', server.initialAdminPassword());
      await page.goto(`${server.url}/set_language/${lang}`);
      await page.goto(`${server.url}/datastudio/`);
      assert.match(await page.textContent('h1'), TEXTS[lang].title);

      // Nothing open yet: the preview says so and asks nothing of the server.
      const applied = [];
      page.on('request', (r) => { if (r.url().endsWith('/datastudio/apply_steps')) applied.push(r.url()); });
      await page.click('#ds-apply');
      assert.equal((await page.textContent('#ds-error')).trim(), TEXTS[lang].noSession);
      // The dataset recorded without a source query offers no refresh.
      assert.equal(await page.locator(`[data-vx-refresh="${dataset.etl_id}"]`).count(), 0);

      // The saved query opens with its first 100 rows and its whole row count.
      await page.click('[data-vx-open-source="q-sales"]');
      await page.waitForFunction(() => document.querySelectorAll('#ds-grid tbody tr').length === 100);
      assert.equal(await page.textContent('#ds-total'), `240 ${TEXTS[lang].rows}`);
      assert.deepEqual(await page.locator('#ds-grid thead th').allTextContents(),
        ['region', 'segment', 'order_date', 'amount', 'quantity']);

      // A calculated column left empty: the step's failure in the page's language, no request.
      await page.selectOption('#ds-step-type', 'calc');
      await page.click('#ds-add-step');
      await page.click('#ds-apply');
      assert.equal((await page.textContent('#ds-error')).trim(), TEXTS[lang].blankCalc);
      assert.deepEqual(applied, []);
      await page.click('[data-vx-step="0"] button');
      await page.waitForSelector('[data-vx-step]', { state: 'detached' });

      // A filter step: the preview follows.
      await page.selectOption('#ds-step-type', 'filter');
      await page.click('#ds-add-step');
      const step = page.locator('[data-vx-step="0"]');
      await step.locator('[data-vx-param="col"]').fill('region');
      await step.locator('[data-vx-param="val"]').fill('Ege');
      await page.waitForFunction(() => document.getElementById('ds-total').textContent.startsWith('60'));
      const regions = new Set(await page.locator('#ds-grid tbody tr td:first-child').allTextContents());
      assert.deepEqual([...regions], ['Ege']);

      // Saved as a dataset: the progress bar reaches 100%.
      await page.fill('#ds-name', 'Ege satışları');
      await page.click('#ds-save');
      await page.waitForSelector('#ds-progress:not([hidden])');
      await page.waitForFunction(() => document.getElementById('ds-progress-bar').textContent === '100%', null, { timeout: 60000 });
      await page.waitForSelector('#ds-message.alert-success:not([hidden])');
      assert.match(await page.textContent('#ds-message'), /60/);
      const subjects = JSON.parse(readFileSync(path.join(baseDir, 'config', 'subjects.json'), 'utf8')).subjects;
      const saved = subjects[0].etl.find((e) => e.name === 'Ege satışları');
      assert.ok(saved, 'the new dataset is recorded');
      assert.equal(saved.row_count, 60);
      assert.deepEqual(saved.steps, [{ type: 'filter', params: { op: '=', col: 'region', val: 'Ege' } }]);

      // The dataset saved from the query offers its refresh, which rebuilds it from the query.
      await page.reload();
      const refresh = page.locator(`[data-vx-dataset-row="${saved.id}"] [data-vx-refresh]`);
      assert.equal(await refresh.count(), 1);
      assert.equal(await page.locator(`[data-vx-refresh="${dataset.etl_id}"]`).count(), 0);
      await refresh.click();
      await page.waitForSelector('#ds-message.alert-success:not([hidden])');
      assert.match(await page.textContent('#ds-message'), /60/);

      // The CSV download of the existing dataset.
      const [download] = await Promise.all([
        page.waitForEvent('download'),
        page.click(`[data-vx-export="${dataset.etl_id}"][data-vx-format="csv"]`),
      ]);
      assert.match(download.suggestedFilename(), /^Gunluk satislar_\d{8}_\d{6}\.csv$/);
      const csv = readFileSync(await download.path(), 'utf8').trim().split('\n');
      assert.equal(csv[0], 'region,segment,order_date,amount,quantity');
      assert.equal(csv.length, 241);

      // The opened dataset's AI policy, saved from its panel.
      await page.click(`[data-vx-open-dataset="${dataset.etl_id}"]`);
      await page.waitForSelector('#ds-ai:not([hidden])');
      assert.equal(await page.isChecked('#ds-ai-enabled'), true);
      await page.uncheck('#ds-ai-enabled');
      await page.fill('#ds-ai-columns', 'region, segment');
      await page.click('#ds-ai-save');
      await page.waitForFunction(() => /AI/.test(document.getElementById('ds-message').textContent));
      const policy = JSON.parse(readFileSync(path.join(baseDir, 'config', 'subjects.json'), 'utf8'))
        .subjects[0].etl.find((e) => e.id === dataset.etl_id).ai_insight_policy;
      assert.equal(policy.enabled, false);
      assert.deepEqual(policy.mask_columns, ['region', 'segment']);

      // The dataset a chart uses is not deleted; the dialog lists the chart, escaped.
      await page.click(`[data-vx-delete="${dataset.etl_id}"]`);
      await page.waitForSelector('#ds-usage:not([hidden])');
      assert.match(await page.textContent('#ds-usage-text'), TEXTS[lang].inUse);
      assert.deepEqual(await page.locator('#ds-usage-list li').allTextContents(), ['Bölge <satış>']);
      assert.match(await page.textContent('#ds-usage-list'), new RegExp(TEXTS[lang].heading));
      await page.click('[data-vx-usage-close]');
      await page.waitForSelector('#ds-usage', { state: 'hidden' });
      assert.equal(await page.locator(`[data-vx-dataset-row="${dataset.etl_id}"]`).count(), 1);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
      await server.stop();
    }
  });
}
