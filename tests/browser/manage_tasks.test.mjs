// Scheduled tasks in a real Chromium, in Turkish and in English: the administrator creates a
// daily dataset refresh and a dashboard report on /manage_tasks, edits one, switches it off and
// on, and deletes both; the stored tasks follow every step.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

const texts = {
  tr: { title: 'Zamanlanmış görevler', on: 'Açık', off: 'Kapalı', daily: 'her gün 08:30', every: '45 dakikada bir', saved: 'Görev kaydedildi', deleted: 'Görev silindi', noEmail: 'E-posta adresi zorunlu' },
  en: { title: 'Scheduled tasks', on: 'On', off: 'Off', daily: 'daily at 08:30', every: 'every 45 minutes', saved: 'Task saved', deleted: 'Task deleted', noEmail: 'An e-mail address is required' },
};

for (const lang of ['tr', 'en']) {
  test(`scheduled tasks: create, edit, toggle and delete (${lang})`, async () => {
    const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-tasks-'));
    mkdirSync(path.join(baseDir, 'config'), { recursive: true });
    writeFileSync(path.join(baseDir, 'config', 'subjects.json'), JSON.stringify({ subjects: [
      { id: 1, name: 'Satış', etl: [{ id: 'e-orders', name: 'Siparişler', duckdb_table: 'orders' }] }] }));
    writeFileSync(path.join(baseDir, 'config', 'dashboards.json'), JSON.stringify([{ id: 'd1', name: 'Özet' }]));
    const server = await startServer(binary, { baseDir });
    const browser = await launchBrowser();
    const file = path.join(baseDir, 'config', 'scheduled_tasks.json');
    const stored = () => (existsSync(file) ? JSON.parse(readFileSync(file, 'utf8')).tasks : []);
    const t = texts[lang];
    try {
      const page = await browser.newPage();
      await signIn(page, server.url, 'admin', server.initialAdminPassword());
      await page.goto(`${server.url}/set_language/${lang}`);
      await page.goto(`${server.url}/manage_tasks`);
      assert.equal((await page.textContent('h1')).trim(), t.title);
      await page.waitForSelector('#task-list-empty');
      // The name and the introduction stop where the save's bounds are.
      assert.equal(await page.getAttribute('#task-name', 'maxlength'), '200');
      assert.equal(await page.getAttribute('#task-intro', 'maxlength'), '10000');

      // A daily refresh of the dataset at 08:30.
      await page.fill('#task-name', 'Nightly orders');
      await page.selectOption('#task-etl', 'e-orders');
      await page.selectOption('#task-schedule', 'daily');
      await page.fill('#task-time', '08:30');
      await Promise.all([page.waitForNavigation(), page.click('#task-save')]);
      await page.waitForSelector('#task-message:not(.d-none)');
      assert.equal(await page.textContent('#task-message'), t.saved);
      let tasks = stored();
      assert.equal(tasks.length, 1);
      assert.equal(tasks[0].etl_id, 'e-orders');
      assert.equal(tasks[0].time, '08:30');
      assert.equal(tasks[0].interval_minutes, 60);
      const refreshId = tasks[0].id;
      const refreshRow = page.locator(`[data-vx-task="${refreshId}"]`);
      assert.match(await refreshRow.textContent(), new RegExp(t.daily));

      // A dashboard report every 45 minutes, in the page's language; the report fields show
      // only for the report type.
      assert.equal(await page.isVisible('#task-email'), false);
      await page.fill('#task-name', 'Summary mail');
      await page.selectOption('#task-type', 'dashboard_report');
      assert.equal(await page.isVisible('#task-email'), true);
      assert.equal(await page.isVisible('#task-etl'), false);
      await page.selectOption('#task-dashboard', 'd1');
      await page.fill('#task-email', 'rapor@firma.test');
      await page.selectOption('#task-schedule', 'interval');
      await page.fill('#task-interval', '45');
      await Promise.all([page.waitForNavigation(), page.click('#task-save')]);
      await page.waitForSelector('#task-message:not(.d-none)');
      tasks = stored();
      assert.equal(tasks.length, 2);
      const report = tasks[1];
      assert.equal(report.type, 'dashboard_report');
      assert.equal(report.dashboard_id, 'd1');
      assert.equal(report.email, 'rapor@firma.test');
      assert.equal(report.interval_minutes, 45);
      assert.equal(report.time, null, 'the hidden daily time is not posted');
      assert.equal(report.etl_id, '');
      assert.equal(report.lang, lang);
      const reportRow = page.locator(`[data-vx-task="${report.id}"]`);
      assert.match(await reportRow.textContent(), new RegExp(t.every));

      // A report without a recipient is refused and changes nothing.
      browser.expectConsoleError(/status of 400 .*\/save_task/);
      await page.fill('#task-name', 'No recipient');
      await page.selectOption('#task-type', 'dashboard_report');
      await page.click('#task-save');
      await page.waitForFunction((text) => document.querySelector('#task-message').textContent === text, t.noEmail);
      assert.equal(stored().length, 2);

      // Editing the refresh: the form is filled from the row and saves in place.
      await page.reload();
      await refreshRow.locator('[data-vx-edit-task]').click();
      assert.equal(await page.inputValue('#task-name'), 'Nightly orders');
      assert.equal(await page.inputValue('#task-time'), '08:30');
      await page.fill('#task-name', 'Nightly orders, renamed');
      await Promise.all([page.waitForNavigation(), page.click('#task-save')]);
      await page.waitForSelector('#task-message:not(.d-none)');
      tasks = stored();
      assert.equal(tasks.length, 2);
      assert.equal(tasks[0].id, refreshId);
      assert.equal(tasks[0].name, 'Nightly orders, renamed');

      // Switching the report off and on again.
      assert.equal((await reportRow.locator('[data-vx-state]').textContent()).trim(), t.on);
      await Promise.all([page.waitForNavigation(), reportRow.locator('[data-vx-toggle-task]').click()]);
      assert.equal((await reportRow.locator('[data-vx-state]').textContent()).trim(), t.off);
      assert.equal(stored()[1].enabled, false);
      await Promise.all([page.waitForNavigation(), reportRow.locator('[data-vx-toggle-task]').click()]);
      assert.equal((await reportRow.locator('[data-vx-state]').textContent()).trim(), t.on);
      assert.equal(stored()[1].enabled, true);

      // Deleting both (the browser asks first).
      page.on('dialog', (dialog) => dialog.accept());
      await Promise.all([page.waitForNavigation(), refreshRow.locator('[data-vx-delete-task]').click()]);
      await page.waitForSelector('#task-message:not(.d-none)');
      assert.equal(await page.textContent('#task-message'), t.deleted);
      assert.deepEqual(stored().map((x) => x.id), [report.id]);
      await Promise.all([page.waitForNavigation(), reportRow.locator('[data-vx-delete-task]').click()]);
      await page.waitForSelector('#task-list-empty');
      assert.deepEqual(stored(), []);
    } finally {
      await browser.close();
      await server.stop();
    }
  });
}
