// The AI Insight widget in a real Chromium against the real server, a PostgreSQL dataset and the
// fake language-model server, in both languages: the designer adds the widget with its options;
// the viewer asks for an approval (an administrator gets the button, a user a plain notice), the
// administrator sees what the approval covers and approves, the widget shows the insight rendered
// without raw HTML, saves it, and after a reload shows the kept text without asking the model
// again; a user who may view the dashboard but not edit it gets a new insight and no Save; the
// viewer's page summary writes one insight over the page's charts.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, testServer, opened, closed, startFakeModelServer, replaceFile } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_PG_DATASET || path.join(SOURCE_DIR, 'build', 'browser_pg_dataset');

const INSIGHT = '## Özet\n\n- **Marmara** önde <script>window.hacked = 1</script>\n';

function seeded(pg, modelUrl) {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-insights-'));
  const dataset = JSON.parse(execFileSync(datasetTool,
    [baseDir, pg.host, pg.port, pg.user, pg.password, pg.database, '120'], { encoding: 'utf8' }));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  put('charts_config.json', { charts: [
    { id: 1, title: 'Bölgelere göre ciro', subject_id: dataset.subject_id, etl_id: dataset.etl_id, chart_type: 'bar', enabled: true,
      metric_spec: { chart_family: 'bar', x_dimension: 'region', measures: [{ column: 'amount', aggregation: 'sum' }] } },
  ] });
  put('dashboards.json', [{ id: 'd1', name: 'AI Panosu', subject_id: dataset.subject_id, is_default: true, layout: [
    { id: 'w-bar', x: 0, y: 0, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_1' },
  ], interaction_matrix: {} }]);
  const port = new URL(modelUrl).port;
  put('ai_settings.json', { default_provider: 'lm', local_providers: { lm: { host: '127.0.0.1', port: Number(port), model: 'm', enabled: true } } });
  return { baseDir, dataset };
}

test('AI Insight widget: designer options, approval after what it covers, insight, save and reload, the user notice', async () => {
  const pg = testServer('PG');
  const model = await startFakeModelServer([INSIGHT]);
  const { baseDir, dataset } = seeded(pg, model.url);
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  const stored = () => JSON.parse(readFileSync(path.join(baseDir, 'config', 'dashboards.json'), 'utf8'))[0];
  try {
    const admin = await (await browser.newContext({ viewport: { width: 1400, height: 1100 } })).newPage();
    await signIn(admin, server.url, 'admin', server.initialAdminPassword());

    // The designer adds an AI Insight widget with its options.
    await admin.goto(`${server.url}/set_language/en`);
    await admin.goto(`${server.url}/dashboard_manager#d1`);
    await admin.waitForSelector('[data-vx-dm][data-vx-ready]');
    await admin.click('#dm-add-data');
    await admin.click('[data-vx-add-widget="AIInsight"]');
    await opened(admin, '#dm-widget');
    assert.ok(await admin.isVisible('#dm-widget-insight-type'));
    assert.ok(!(await admin.isVisible('#dm-widget-etl')), 'no dataset to pick for an insight');
    await admin.selectOption('#dm-widget-insight-type', 'analysis');
    await admin.fill('#dm-widget-insight-length', '300');
    await admin.uncheck('#dm-widget-insight-stats');
    await admin.click('#dm-widget-form button[type="submit"]');
    await admin.waitForSelector('#dm-widget', { state: 'hidden' });
    await admin.click('#dm-save');
    await admin.waitForFunction(() => document.querySelector('#dm-message')?.textContent.includes('saved'));
    const widget = stored().layout.find((w) => w['data-widget-type'] === 'AIInsight');
    assert.ok(widget, 'the widget is stored');
    assert.deepEqual([widget['data-insight-type'], widget['data-max-length'], widget['data-include-stats']], ['analysis', '300', 'false']);
    const widgetId = widget.id;

    const user = await (await browser.newContext({ viewport: { width: 1400, height: 1100 } })).newPage();
    const created = await admin.request.post(`${server.url}/add_user`, {
      form: { customer_code: 'ayse', customer_display_name: 'Ayşe', password: 'Icgoru#2024', role: 'user' },
    });
    assert.equal((await created.json()).success, true);
    const users = JSON.parse(readFileSync(path.join(baseDir, 'config', 'users.json'), 'utf8'));
    users.ayse.allowed_subjects = [String(dataset.subject_id)];
    replaceFile(path.join(baseDir, 'config', 'users.json'), JSON.stringify(users, null, 2));
    await signIn(user, server.url, 'ayse', 'Icgoru#2024');

    const texts = {
      tr: { approve: 'AI izlemeyi onayla', ask: 'Onay için bir yöneticiye başvurun.', saved: 'İçgörü kaydedildi.', title: 'AI İçgörü',
        save: 'İçgörüyü kaydet', written: 'Yazıldı: ',
        covers: 'Onay, bu panonun şu veri setlerinden yapay zekâya veri gönderilmesine izin verir:', pageSummary: /^\d{2}\.\d{2}\.\d{4} \d{2}:\d{2} saatinde yazıldı · grafik sayısı: 1$/ },
      en: { approve: 'Approve AI monitoring', ask: 'Ask an administrator to approve it.', saved: 'Insight saved.', title: 'AI Insight',
        save: 'Save insight', written: 'Written: ',
        covers: 'The approval lets this dashboard send data of these datasets to the AI:', pageSummary: /^Written at \d{2}\/\d{2}\/\d{4}, \d{2}:\d{2} [AP]M · charts: 1$/ },
    };
    for (const lang of ['tr', 'en']) {
      const t = texts[lang];
      // Each language starts without an approval and without a kept insight.
      const record = stored();
      delete record.ai_monitoring_policy;
      delete record.saved_insights;
      replaceFile(path.join(baseDir, 'config', 'dashboards.json'), JSON.stringify([record], null, 2));
      const box = (page) => page.locator(`[data-vx-widget="${widgetId}"]`);

      // A user gets the notice and no approval button.
      await user.goto(`${server.url}/set_language/${lang}`);
      await user.goto(`${server.url}/dashboard`);
      await box(user).locator('[data-vx-insight-notice].alert-warning').waitFor();
      assert.ok((await box(user).locator('[data-vx-insight-notice]').textContent()).includes(t.ask), `${lang}: the user is told whom to ask`);
      assert.ok(!(await box(user).locator('[data-vx-insight-approve]').isVisible()), `${lang}: no approval button for a user`);
      assert.equal((await box(user).locator('.vx-widget-title').textContent()).trim(), t.title);

      // The administrator approves; the insight shows, rendered without the script.
      await admin.goto(`${server.url}/set_language/${lang}`);
      await admin.goto(`${server.url}/dashboard`);
      const approve = box(admin).locator('[data-vx-insight-approve]');
      await approve.waitFor();
      assert.equal((await approve.textContent()).trim(), t.approve);
      await approve.click();
      // What the approval covers shows first: the dashboard's dataset, the masking of identifiers.
      const confirm = box(admin).locator('[data-vx-policy-confirm]');
      await confirm.waitFor();
      assert.ok((await box(admin).locator('[data-vx-insight-notice]').textContent()).startsWith(t.covers), `${lang}: the approval says what it covers`);
      assert.equal(await box(admin).locator('[data-vx-policy-datasets] li').count(), 1);
      assert.equal(await box(admin).locator('[data-vx-policy-mask]').isChecked(), true);
      assert.equal(stored().ai_monitoring_policy, undefined, `${lang}: nothing is approved before the confirmation`);
      await confirm.click();
      await box(admin).locator('[data-vx-insight-text] strong').waitFor();
      assert.equal(await box(admin).locator('[data-vx-insight-text] strong').textContent(), 'Marmara');
      assert.equal(await box(admin).locator('[data-vx-insight-text] script').count(), 0);
      assert.equal(await admin.evaluate(() => window.hacked), undefined);
      assert.equal(stored().ai_monitoring_policy.approved, true);
      assert.equal(stored().ai_monitoring_policy.mask_identifiers, true);

      // Saved, then shown again after a reload without a model call.
      const save = box(admin).locator('[data-vx-insight-save]');
      assert.equal((await save.textContent()).trim(), t.save);
      await save.click();
      await box(admin).locator('[data-vx-insight-notice].alert-success').waitFor();
      assert.equal((await box(admin).locator('[data-vx-insight-notice]').textContent()).trim(), t.saved);
      assert.equal(stored().saved_insights[widgetId].text, INSIGHT);
      let asked = false;
      admin.on('request', (r) => { if (r.url().includes('/api/get_ai_insights')) asked = true; });
      await admin.reload();
      await box(admin).locator('[data-vx-insight-text] strong').waitFor();
      assert.equal(asked, false, `${lang}: a kept insight is shown without asking the model`);
      admin.removeAllListeners('request');
      await admin.screenshot({ path: path.join(baseDir, `insight-${lang}.png`) });

      // The user sees the approved dashboard's insight too (the kept text).
      await user.reload();
      await box(user).locator('[data-vx-insight-text] strong').waitFor();
      // The user may view the dashboard, not edit it: a new insight comes without a Save, which
      // the server would refuse.
      await box(user).locator('[data-vx-insight-run]').click();
      await box(user).locator('[data-vx-insight-meta]', { hasText: t.written }).waitFor();
      await box(user).locator('[data-vx-insight-text] strong').waitFor();
      assert.equal(await box(user).getByRole('button', { name: t.save }).count(), 0, `${lang}: no Save for a user who may not edit`);

      // The page summary: one insight over the page's charts, in a dialog, as inert text.
      await user.click('[data-vx-page-insight-open]');
      await opened(user, '[data-vx-page-insight]');
      await user.locator('[data-vx-page-insight-text] strong').waitFor();
      assert.equal(await user.locator('[data-vx-page-insight-text] strong').textContent(), 'Marmara');
      assert.equal(await user.locator('[data-vx-page-insight-text] script').count(), 0);
      assert.equal(await user.evaluate(() => window.hacked), undefined);
      assert.match(await user.textContent('[data-vx-page-insight-meta]'), t.pageSummary);
      await user.keyboard.press('Escape');
      await closed(user, '[data-vx-page-insight]');
    }
  } finally {
    await browser.close().finally(async () => {
      await server.stop();
      model.stop();
    });
  }
});
