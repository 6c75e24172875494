// Mail settings, alarms and the bell in a real Chromium, in Turkish and in English: the
// administrator saves the SMTP settings and sends a test mail through the sink of
// scripts/test-services, creates an alarm and deletes it, sees the unread count on the bell and
// marks everything read.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, readdirSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

function smtpSink() {
  const file = path.join(SOURCE_DIR, '.test-services', 'env');
  let values = process.env;
  if (!values.VEXORANT_TEST_SMTP_PORT) {
    if (!existsSync(file)) throw new Error('the SMTP sink is not running (scripts/test-services start)');
    values = Object.fromEntries(readFileSync(file, 'utf8').split('\n').filter((l) => l.includes('='))
      .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
  }
  const get = (k) => values[`VEXORANT_TEST_SMTP_${k}`];
  if (!get('PORT')) throw new Error('the SMTP sink is not running (scripts/test-services start)');
  return { host: get('HOST'), port: get('PORT'), user: get('USER'), password: get('PASSWORD'), caFile: get('CA_FILE'), mailDir: get('MAIL_DIR') };
}

// A local time `minutes` ago in the stored form (ISO without offset).
function localStamp(minutes) {
  const d = new Date(Date.now() - minutes * 60000);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}:${p(d.getSeconds())}`;
}

// The sink's messages to `recipient` (other test binaries use the sink at the same time).
const mailsTo = (dir, recipient) => readdirSync(dir).filter((f) => f.endsWith('.json'))
  .filter((f) => JSON.parse(readFileSync(path.join(dir, f), 'utf8')).rcpt_tos.includes(recipient));

const texts = {
  tr: { saved: 'E-posta ayarları kaydedildi.', created: 'Alarm oluşturuldu.', deleted: 'Alarm silindi.', empty: 'Bildirim yok.',
    noEmail: /^Hesabınızda e-posta adresi yok/, testSent: 'Test email başarıyla gönderildi!\n\nAlıcı: alici@firma.test' },
  en: { saved: 'The e-mail settings were saved.', created: 'The alarm was created.', deleted: 'The alarm was deleted.', empty: 'No notifications.',
    noEmail: /^Your account has no e-mail address/, testSent: 'The test e-mail was sent.\n\nRecipient: alici@firma.test' },
};

for (const lang of ['tr', 'en']) {
  test(`mail settings, alarms and the bell (${lang})`, async () => {
    const sink = smtpSink();
    const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-alarms-'));
    mkdirSync(path.join(baseDir, 'config'), { recursive: true });
    writeFileSync(path.join(baseDir, 'config', 'subjects.json'), JSON.stringify({ subjects: [
      { id: 1, name: 'Satış', etl: [{ id: 'e-orders', name: 'Siparişler', duckdb_table: 'orders' }] }] }));
    process.env.VEXORANT_SMTP_CA_FILE = sink.caFile;
    const server = await startServer(binary, { baseDir });
    const browser = await launchBrowser();
    const config = (name) => JSON.parse(readFileSync(path.join(baseDir, 'config', name), 'utf8'));
    try {
      const page = await browser.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await signIn(page, server.url, 'admin', server.initialAdminPassword());
      await page.goto(`${server.url}/set_language/${lang}`);
      const t = texts[lang];

      // SMTP settings: saved with the password encrypted and never shown again.
      await page.goto(`${server.url}/smtp_config`);
      await page.fill('#smtp-server', sink.host);
      await page.fill('#smtp-port', sink.port);
      await page.fill('#smtp-from', sink.user);
      await page.fill('#smtp-password', sink.password);
      await page.check('#smtp-test-mode');
      await Promise.all([page.waitForNavigation(), page.click('#smtp-form button[type="submit"]')]);
      assert.match(await page.textContent('.vx-flashes'), new RegExp(t.saved));
      assert.equal(await page.inputValue('#smtp-password'), '');
      assert.equal(await page.inputValue('#smtp-server'), sink.host);
      const stored = config('smtp_config.json');
      assert.match(stored.from_password, /^gAAAA/);
      assert.equal(stored.test_mode, true);

      // The test mail uses the form's values; the password is typed again (the page never holds it).
      const before = mailsTo(sink.mailDir, 'alici@firma.test').length;
      await page.fill('#smtp-password', sink.password);
      await page.fill('#smtp-test-email', 'alici@firma.test');
      await page.click('#smtp-test');
      await page.waitForFunction(() => document.querySelector('#smtp-test-result').textContent.includes('alici@firma.test'));
      assert.equal(await page.textContent('#smtp-test-result'), t.testSent);
      assert.equal(mailsTo(sink.mailDir, 'alici@firma.test').length, before + 1);

      // An alarm on the dataset.
      await page.goto(`${server.url}/alarms`);
      await page.selectOption('#alarm-etl', 'e-orders');
      // The dataset's table does not exist in this store: no columns are offered, any name is taken.
      assert.equal(await page.locator('#alarm-columns option').count(), 0);
      await page.fill('#alarm-column', 'amount');
      await page.selectOption('#alarm-agg', 'COUNT');
      await page.selectOption('#alarm-operator', '>');
      await page.fill('#alarm-value', '10');
      // The fresh administrator has no address: ticking the mail box says that no mail can go out.
      assert.equal(await page.isVisible('#alarm-no-email'), false);
      await page.check('#alarm-send-email');
      assert.equal(await page.isVisible('#alarm-no-email'), true);
      assert.match(await page.textContent('#alarm-no-email'), t.noEmail);
      await Promise.all([page.waitForNavigation(), page.click('#alarm-form button[type="submit"]')]);
      assert.match(await page.textContent('.vx-flashes'), new RegExp(t.created));
      const alarms = config('alarms.json').alarms;
      assert.equal(alarms.length, 1);
      assert.equal(alarms[0].etl_id, 'e-orders');
      assert.equal(alarms[0].send_email, true);
      await page.waitForSelector(`[data-vx-alarm="${alarms[0].id}"]`);

      // Two unread notifications: the bell counts them, lists them, and marks them read.
      const adminId = Object.values(config('users.json')).find((u) => u.role === 'admin').id;
      writeFileSync(path.join(baseDir, 'config', 'notifications.json'), JSON.stringify({ notifications: [
        { id: 'n2', user_id: adminId, message: 'ALARM: Siparişler - amount (COUNT) değeri 11.0 oldu! (Kriter: > 10.0)', created_at: localStamp(5), read: false, alarm_id: alarms[0].id },
        { id: 'n1', user_id: adminId, message: '<b>eski</b>', created_at: localStamp(60), read: false, alarm_id: 'x' },
      ] }));
      await page.reload();
      assert.equal(await page.textContent('[data-vx-unread]'), '2');
      await page.click('#vx-bell > a');
      await page.waitForSelector('.vx-notification');
      assert.equal(await page.locator('.vx-notification.vx-unread').count(), 2);
      assert.match(await page.textContent('.vx-notification-list'), /değeri 11\.0 oldu!/);
      assert.match(await page.textContent('.vx-notification-list'), /<b>eski<\/b>/, 'shown as text');
      await page.click('[data-vx-read-all]');
      await page.waitForSelector('[data-vx-unread]', { state: 'hidden' });
      assert.equal(await page.locator('.vx-notification.vx-unread').count(), 0);
      assert.ok(config('notifications.json').notifications.every((n) => n.read === true));

      // Delete the alarm (the browser asks first); its notification goes with it.
      page.once('dialog', (dialog) => dialog.accept());
      await Promise.all([page.waitForNavigation(), page.click(`[data-vx-alarm="${alarms[0].id}"] a.btn-outline-danger`)]);
      assert.match(await page.textContent('.vx-flashes'), new RegExp(t.deleted));
      assert.deepEqual(config('alarms.json').alarms, []);
      assert.deepEqual(config('notifications.json').notifications.map((n) => n.id), ['n1']);

      // Clearing empties the bell.
      await page.click('#vx-bell > a');
      await page.waitForSelector('.vx-notification');
      await page.click('[data-vx-clear]');
      await page.waitForSelector('.vx-notification-empty');
      assert.equal(await page.textContent('.vx-notification-empty'), t.empty);
      assert.deepEqual(errors, []);
    } finally {
      await browser.close();
      await server.stop();
      delete process.env.VEXORANT_SMTP_CA_FILE;
    }
  });
}
