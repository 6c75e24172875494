// A person's first session on a fresh installation, in a real Chromium: the administrator signs
// in with the generated initial password, adds a user, edits the company profile, uploads a
// logo and signs out; the new user then signs in and lands on the user dashboard.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { readFileSync } from 'node:fs';
import { startServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const here = path.dirname(new URL(import.meta.url).pathname);

test('first session: administrator sets up, new user signs in', async () => {
  const server = await startServer(binary);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    assert.equal(new URL(page.url()).pathname, '/admin_dashboard');

    // Add a user through the administration page.
    await page.goto(`${server.url}/user_management`);
    await page.fill('#add-code', 'ayse');
    await page.fill('#add-name', 'Ayşe Yılmaz');
    await page.fill('#add-email', 'ayse@example.com');
    await page.fill('#add-password', 'Guclu-Parola-2026');
    await Promise.all([page.waitForNavigation(), page.click('#um-add-form button[type="submit"]')]);
    await page.waitForSelector('text=Ayşe Yılmaz');
    const users = JSON.parse(readFileSync(path.join(server.baseDir, 'config', 'users.json'), 'utf8'));
    assert.equal(users.ayse.display_name, 'Ayşe Yılmaz');
    assert.ok(!JSON.stringify(users).includes('Guclu-Parola-2026'), 'no clear-text password is stored');

    // Edit the company profile.
    await page.goto(`${server.url}/company_profile`);
    await page.fill('#cp-name', 'Velmora Gıda A.Ş.');
    await Promise.all([page.waitForNavigation(), page.click('form[method="post"] button[type="submit"]')]);
    assert.equal(await page.inputValue('#cp-name'), 'Velmora Gıda A.Ş.');

    // Upload a logo; the page shows the stored image.
    await page.setInputFiles('#cp-logo', path.join(here, 'logo.png'));
    await page.click('[data-vx-logo-upload] button[type="submit"]');
    await page.waitForSelector('[data-vx-logo-upload] [data-vx-message]:not([hidden])');
    const logo = await page.request.get(`${server.url}/static/images/company_logo.png`);
    assert.equal(logo.status(), 200);

    // Sign out, then the new user signs in.
    await Promise.all([page.waitForNavigation(), page.goto(`${server.url}/logout`)]);
    assert.equal(new URL(page.url()).pathname, '/login');
    await signIn(page, server.url, 'ayse', 'Guclu-Parola-2026');
    assert.equal(new URL(page.url()).pathname, '/dashboard');
  } finally {
    await browser.close();
    await server.stop();
  }
});

test('a user held back by wrong passwords is shown on the user page and let back in by the administrator', async () => {
  const server = await startServer(binary);
  const browser = await launchBrowser();
  try {
    const page = await browser.newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    await page.goto(`${server.url}/user_management`);
    await page.fill('#add-code', 'ayse');
    await page.fill('#add-name', 'Ayşe');
    await page.fill('#add-password', 'Guclu-Parola-2026');
    await Promise.all([page.waitForNavigation(), page.click('#um-add-form button[type="submit"]')]);

    // A patient guesser: eight wrong passwords, each once its wait is over; the next waits eight seconds.
    const login = (password) => fetch(`${server.url}/login`, {
      method: 'POST', redirect: 'manual',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: new URLSearchParams({ user_code: 'ayse', password }),
    });
    for (let checked = 0; checked < 8;) {
      const answer = await login(`guess-${checked}`);
      if (answer.status === 429) {
        const seconds = Number((await answer.text()).match(/(\d+) saniye/)[1]);
        await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
        continue;
      }
      assert.equal(answer.status, 200);
      checked += 1;
    }
    assert.equal((await login('Guclu-Parola-2026')).status, 429);

    await page.goto(`${server.url}/user_management`);
    const row = page.locator('[data-vx-user-row="ayse"]');
    await row.locator('[data-vx-sign-in-held]').waitFor();
    assert.equal(await page.locator('[data-vx-user-row="admin"] [data-vx-sign-in-held]').count(), 0);
    await Promise.all([page.waitForNavigation(), row.locator('[data-vx-lift]').click()]);
    await page.waitForSelector('#um-message:not(.d-none)');
    assert.equal(await page.textContent('#um-message'), 'Kullanıcının giriş engeli kaldırıldı.');
    assert.equal(await row.locator('[data-vx-lift]').count(), 0);
    assert.equal((await login('Guclu-Parola-2026')).status, 302);
  } finally {
    await browser.close();
    await server.stop();
  }
});
