// A Clock widget in a real Chromium: the administrator places one in the designer (where it ticks
// already) and saves the dashboard; the viewer shows the time and date in the page's language and
// the reader's own time zone, ticking, first in Turkish in Istanbul, then in English in New York.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');

function seededBaseDir() {
  const base = mkdtempSync(path.join(tmpdir(), 'vx-browser-clock-'));
  mkdirSync(path.join(base, 'config'));
  writeFileSync(path.join(base, 'config', 'subjects.json'), JSON.stringify({ subjects: [{ id: 1, name: 'Satış', etl: [] }] }));
  return base;
}

// The date as the reader's zone and language write it now, and a second later (a walk may meet
// the turn of a day).
function datesNow(lang, timeZone) {
  const format = new Intl.DateTimeFormat(lang, { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric', timeZone });
  return [format.format(new Date()), format.format(new Date(Date.now() + 2000))];
}

// The hour as the reader's zone and language write it.
function hourNow(lang, timeZone) {
  return new Intl.DateTimeFormat(lang, { hour: '2-digit', timeZone }).formatToParts(new Date()).find((p) => p.type === 'hour').value;
}

async function readClock(page, selector) {
  const clock = page.locator(selector);
  return {
    time: (await clock.locator('[data-vx-clock-time]').textContent()).trim(),
    date: (await clock.locator('[data-vx-clock-date]').textContent()).trim(),
    zone: (await clock.locator('[data-vx-clock-zone]').textContent()).trim(),
  };
}

async function ticks(page, selector) {
  const first = await page.textContent(`${selector} [data-vx-clock-time]`);
  await page.waitForFunction(([s, before]) => document.querySelector(`${s} [data-vx-clock-time]`).textContent !== before,
    [selector, first], { timeout: 30000 });
}

test('a Clock widget placed in the designer shows the reader\'s time in Turkish and in English', async () => {
  const server = await startServer(binary, { baseDir: seededBaseDir() });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1300, height: 900 }, locale: 'tr-TR', timezoneId: 'Europe/Istanbul' });
    const page = await context.newPage();
    const password = server.initialAdminPassword();  // the file goes with the first sign-in
    await signIn(page, server.url, 'admin', password);

    // The designer: the clock is one of the widgets to add, and ticks on the grid.
    await page.goto(`${server.url}/dashboard_manager`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready="true"]');
    await page.fill('#dm-name', 'Saat panosu');
    await page.click('#dm-add-data');
    await page.click('[data-vx-add-widget="Clock"]');
    await opened(page, '#dm-widget');
    await page.click('#dm-widget-form button[type="submit"]');
    const placed = '.grid-stack-item[data-vx-widget-type="Clock"]';
    await page.waitForSelector(`${placed} [data-vx-clock-time]`);
    assert.equal((await page.textContent(`${placed} .vx-dm-widget-title`)).trim(), 'Saat');
    await ticks(page, placed);
    await page.click('#dm-save');
    await page.waitForSelector('#dm-message.text-success');

    const [dashboard] = JSON.parse(readFileSync(path.join(server.baseDir, 'config', 'dashboards.json'), 'utf8'));
    const clockWidget = dashboard.layout.find((w) => w['data-widget-type'] === 'Clock');
    assert.ok(clockWidget, 'the saved layout keeps the clock');

    // The viewer in Turkish, in Istanbul.
    const shown = `.vx-widget[data-vx-widget="${clockWidget.id}"] [data-vx-clock]`;
    await page.goto(`${server.url}/dashboard/${dashboard.id}`);
    await page.waitForSelector(`${shown} [data-vx-clock-time]`);
    let clock = await readClock(page, shown);
    assert.match(clock.time, /^\d{2}:\d{2}:\d{2}$/);
    assert.equal(clock.time.slice(0, 2), hourNow('tr', 'Europe/Istanbul'));
    assert.ok(datesNow('tr', 'Europe/Istanbul').includes(clock.date), `${clock.date} is today in Istanbul`);
    assert.match(clock.date, /(Pazartesi|Salı|Çarşamba|Perşembe|Cuma|Cumartesi|Pazar)/);
    assert.equal(clock.zone, 'Europe/Istanbul');
    assert.equal(await page.getAttribute(shown, 'role'), 'timer');
    assert.equal(await page.getAttribute(shown, 'aria-label'), 'Saat');
    assert.equal(await page.locator('.vx-widget-state', { hasText: 'Clock' }).count(), 0);
    await ticks(page, shown);

    // In English, for a reader in New York.
    const other = await (await browser.newContext({ viewport: { width: 1300, height: 900 }, locale: 'en-US', timezoneId: 'America/New_York' })).newPage();
    await signIn(other, server.url, 'admin', password);
    await other.goto(`${server.url}/set_language/en`);
    await other.goto(`${server.url}/dashboard/${dashboard.id}`);
    await other.waitForSelector(`${shown} [data-vx-clock-time]`);
    clock = await readClock(other, shown);
    assert.match(clock.time, /^\d{2}:\d{2}:\d{2} (AM|PM)$/);
    assert.equal(clock.time.slice(0, 2), hourNow('en', 'America/New_York'));
    assert.ok(datesNow('en', 'America/New_York').includes(clock.date), `${clock.date} is today in New York`);
    assert.match(clock.date, /(Monday|Tuesday|Wednesday|Thursday|Friday|Saturday|Sunday)/);
    assert.equal(clock.zone, 'America/New_York');
    assert.equal(await other.getAttribute(shown, 'aria-label'), 'Clock');
    await ticks(other, shown);

  } finally {
    await browser.close();
    await server.stop();
  }
});
