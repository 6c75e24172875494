// Entries of the pages to endpoints that had none, in a real Chromium, in Turkish and in English:
// a subject's data preview on the subject list (its datasets as periods, the first rows of the
// one chosen, a hostile value shown as text), the background work on the administrator's page,
// the raw rows as JSON from the raw data page, the plug-in page in the administration menu, and
// the service worker that the page shell registers.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened, closed } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_PAGES_DATASET || path.join(SOURCE_DIR, 'build', 'browser_pages_dataset');

test('subject preview, background work, raw rows as JSON, the plug-in entry and the service worker', async () => {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-entries-'));
  execFileSync(datasetTool, [baseDir], { encoding: 'utf8' });
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());

    // The page shell registers the service worker for the whole site.
    await page.waitForFunction(async () => (await navigator.serviceWorker.getRegistration('/'))?.active);
    assert.equal(await page.evaluate(async () => new URL((await navigator.serviceWorker.getRegistration('/')).scope).pathname), '/');

    const walk = async (t) => {
      // A subject's preview: its datasets to choose from, the first rows of each.
      await page.goto(`${server.url}/manage_subjects`);
      await page.click('[data-vx-subject-row="1"] [data-vx-preview]');
      await opened(page, '#ms-preview-modal');
      await page.waitForSelector('#ms-preview-modal table tbody tr');
      assert.equal((await page.textContent('[data-vx-preview-title]')).trim(), 'Satış');
      assert.deepEqual(await page.locator('#ms-preview-period option').allTextContents(), ['Bölge satışları', 'Günlük seri', 'Bölge satışları 2023']);
      assert.equal(await page.locator('#ms-preview-modal table tbody tr').count(), 4);
      assert.equal(await page.locator('#ms-preview-modal td', { hasText: '<img src=x onerror=alert(1)>' }).count(), 1);
      assert.equal(await page.locator('#ms-preview-modal img').count(), 0);
      assert.equal((await page.textContent('[data-vx-preview-count]')).trim(), t.fourRows);
      await page.selectOption('#ms-preview-period', 'daily');
      await page.waitForFunction(() => document.querySelectorAll('#ms-preview-modal table tbody tr').length === 40);
      assert.equal((await page.textContent('[data-vx-preview-count]')).trim(), t.fortyRows);
      await page.keyboard.press('Escape');
      await closed(page, '#ms-preview-modal');

      // The administrator's page lists the background work running now: none.
      await page.goto(`${server.url}/admin_dashboard`);
      await page.waitForFunction((none) => document.querySelector('[data-vx-task-list]').textContent.includes(none), t.noWork);
      assert.equal(await page.locator('.vx-menu a[href="/admin/plugins"]').count(), 1);

      // The raw data page offers the same rows as JSON.
      await page.goto(`${server.url}/raw_data?subject=${encodeURIComponent('Satış')}&etl_id=sales`);
      const link = page.locator('[data-vx-raw-json]');
      assert.equal((await link.textContent()).trim(), t.asJson);
      const answer = await (await page.request.get(new URL(await link.getAttribute('href'), server.url).href)).json();
      assert.deepEqual(answer.columns, ['region', 'amount', 'note']);
      assert.equal(answer.row_count, 4);
      assert.equal(JSON.parse(answer.data)[1].region, 'Ege');
    };

    await walk({ fourRows: '4 satırın ilk 4 satırı', fortyRows: '40 satırın ilk 40 satırı', noWork: 'Şu anda süren bir iş yok.', asJson: 'JSON olarak' });
    await page.goto(`${server.url}/set_language/en`);
    await walk({ fourRows: 'First 4 of 4 rows', fortyRows: 'First 40 of 40 rows', noWork: 'No work is running now.', asJson: 'As JSON' });
  } finally {
    await browser.close();
    await server.stop();
  }
});
