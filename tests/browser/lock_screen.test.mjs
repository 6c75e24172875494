// The lock screen in a real Chromium (tr): it tells what the server answered, a wrong password's
// text and, once wrong passwords are held back, the throttle's refusal with its wait; after the
// wait the right password unlocks the page.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { startServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const held = /^Çok sayıda başarısız giriş denemesi\. Lütfen (\d+) saniye bekleyip yeniden deneyin\.$/;

test('the lock screen shows the throttle refusal with its wait, and the right password unlocks after it', async () => {
  const server = await startServer(binary);
  const browser = await launchBrowser();
  browser.expectConsoleError(/status of 429 \(Too Many Requests\) \S+\/api\/unlock_session/);
  try {
    const page = await browser.newPage();
    const password = server.initialAdminPassword();
    await signIn(page, server.url, 'admin', password);
    await page.click('#vx-nav .vx-user');
    await Promise.all([page.waitForNavigation(), page.click('[data-vx-lock]')]);
    await page.waitForSelector('#vx-lock');

    // Each wrong password is answered; the text shown is the answer's.
    const error = page.locator('#vx-lock .vx-lock-error');
    const submit = async (typed) => {
      const answered = page.waitForResponse((r) => r.url().endsWith('/api/unlock_session'));
      await page.fill('#vx-unlock-password', typed);
      await page.click('#vx-lock button[type="submit"]');
      const answer = await answered;
      await page.waitForFunction(() => !document.querySelector('#vx-lock .vx-lock-error')?.hidden);
      return { status: answer.status(), text: (await error.textContent()).trim() };
    };
    let shown;
    let attempts = 0;
    // Four failures are free and the fifth starts a short hold, so the sixth is held back on any
    // machine that answers within a second; a slower one meets a longer hold a few tries later.
    while (attempts < 12) {
      shown = await submit(`yanlis-${attempts}`);
      attempts += 1;
      if (shown.status === 429) break;
      assert.equal(shown.text, 'Şifre hatalı.', `attempt ${attempts}`);
    }
    assert.equal(shown.status, 429, 'wrong passwords are held back');
    assert.ok(attempts >= 6, `held back only after the free failures (attempt ${attempts})`);
    const wait = held.exec(shown.text);
    assert.ok(wait, `the throttle's own refusal is shown: ${shown.text}`);

    // Once the wait is over, the right password unlocks the page.
    await new Promise((resolve) => setTimeout(resolve, Number(wait[1]) * 1000 + 200));
    await page.fill('#vx-unlock-password', password);
    await Promise.all([page.waitForNavigation(), page.click('#vx-lock button[type="submit"]')]);
    assert.equal(await page.locator('#vx-lock').count(), 0);
  } finally {
    await browser.close();
    await server.stop();
  }
});
