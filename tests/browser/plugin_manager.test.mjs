// The plug-in page in a real Chromium: two plug-ins placed in the plug-ins folder are listed with
// their texts in the session's language; switching one off reaches the company profile and
// stays off after a reload, and the list for signed-in users says so.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { startServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

test('plug-in page: listed in the session language, switched off for use', async () => {
  const server = await startServer(binary);
  const browser = await launchBrowser();
  try {
    const dir = path.join(server.baseDir, 'plugins');
    mkdirSync(dir, { recursive: true });
    writeFileSync(path.join(dir, 'date_standardizer.py'), [
      'from app.utils.plugin_manager import BasePlugin',
      'class DateStandardizer(BasePlugin):',
      '    version = "2.1"',
      '    def run(self, df, params=None):',
      '        return df',
    ].join('\n'));
    writeFileSync(path.join(dir, 'date_standardizer.json'), JSON.stringify({
      name: { tr: 'Tarih standardı', en: 'Date standardiser' }, run_on_auto_etl: true, category: 'cleaner' }));
    writeFileSync(path.join(dir, 'upper.py'), 'class Upper:\n    name = "Büyük harf"\n    def run(self, df, params=None):\n        return df\n');

    const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
    const errors = [];
    page.on('pageerror', (e) => errors.push(e.message));
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    await page.goto(`${server.url}/admin/plugins`);
    const rows = await page.$$eval('tr[data-plugin-id]', (trs) => trs.map((tr) => [tr.dataset.pluginId, tr.querySelector('strong').textContent]).sort());
    assert.deepEqual(rows, [['date_standardizer', 'Tarih standardı'], ['upper', 'Büyük harf']]);
    const row = 'tr[data-plugin-id="date_standardizer"]';
    assert.equal(await page.isChecked(`${row} input[data-field="active"]`), true);
    assert.equal(await page.isChecked(`${row} input[data-field="auto_etl"]`), true);

    await page.uncheck(`${row} input[data-field="active"]`);
    await page.waitForSelector('#plugin-message.alert-success');
    const profile = JSON.parse(readFileSync(path.join(server.baseDir, 'config', 'company_profile.json'), 'utf8'));
    assert.deepEqual(profile.active_plugins, ['upper']);

    await page.reload();
    assert.equal(await page.isChecked(`${row} input[data-field="active"]`), false);
    assert.equal(await page.isChecked('tr[data-plugin-id="upper"] input[data-field="active"]'), true);

    const listed = await page.evaluate(async () => (await fetch('/api/plugins')).json());
    const date = listed.find((p) => p.id === 'date_standardizer');
    assert.equal(date.is_active, false);
    assert.equal(date.version, '2.1');
    assert.equal('class' in date, false);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
