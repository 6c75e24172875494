// What a reader reads, in a real Chromium against the real server, in Turkish and in English:
// - a yearly bar drilled into a year's months writes its month ticks and hovers as the monthly
//   line writes its months ("Haz 2024", "Jun 2024");
// - the dashboard report mail (through the SMTP sink of scripts/test-services) dates itself in
//   the page's form ("31.12.2026 12:24", "31/12/2026 12:24");
// - an alarm fired by the alarm job lists its threshold and its last trigger in the page's marks,
//   as the bell writes them;
// - an account that changed its password and signed out from the user menu gets the sign-in
//   page and its refusal in its own language, and once signed in again the menu names the user,
//   not the company.
// No page or mail walked shows a text of the other language, and the Turkish ones no English
// word where Turkish has its own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { englishWords, foreignTexts, mailText } from './page_language.mjs';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened, closed, plotlyCharts, smtpSink, mailsTo } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');
const alarmCheck = process.env.VEXORANT_ALARM_CHECK || path.join(SOURCE_DIR, 'build', 'browser_alarm_check');

const language = (lang) => JSON.parse(readFileSync(path.join(SOURCE_DIR, 'resources', 'languages', `${lang}.json`), 'utf8'));

const TEXTS = {
  tr: { generated: /Oluşturulma: \d\d\.\d\d\.\d{4} \d\d:\d\d\b/, stamp: /^\d\d\.\d\d\.\d{4} \d\d:\d\d$/, threshold: '1.000',
    sent: 'Rapor gönderildi.' },
  en: { generated: /Generated on: \d\d\/\d\d\/\d{4} \d\d:\d\d\b/, stamp: /^\d\d\/\d\d\/\d{4} \d\d:\d\d$/, threshold: '1,000',
    sent: 'The report was sent.' },
};

// Orders every third day of 2023 and 2024; every amount above 1,000, so that an alarm on the
// average above 1,000 fires.
function seeded(sink) {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-marks-'));
  const csv = path.join(baseDir, 'siparisler.csv');
  const rows = Array.from({ length: 244 }, (_, g) => [new Date(Date.UTC(2023, 0, 1 + 3 * g)).toISOString().slice(0, 10),
    ['Marmara', 'Ege'][g % 2], 1200 + (g % 7) * 150].join(','));
  writeFileSync(csv, `order_date,region,amount\n${rows.join('\n')}\n`);
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  const chart = (id, title, family, grain) => ({ id, title, subject_id: dataset.subject_id, etl_id: dataset.etl_id, chart_type: family,
    enabled: true, metric_spec: { chart_family: family, x_dimension: 'order_date', x_role: 'time', time_grain: grain,
      measures: [{ column: 'amount', aggregation: 'sum' }] } });
  put('charts_config.json', { charts: [chart(1, 'Yıllara göre ciro', 'bar', 'year'), chart(2, 'Aylık ciro', 'line', 'month')] });
  const levels = [{ column: 'order_date', operation: 'year' }, { column: 'order_date', operation: 'month' },
    { column: 'order_date', operation: 'date' }];
  put('dashboards.json', [{ id: 'd1', name: 'Satış Panosu', subject_id: dataset.subject_id, is_default: true, layout: [
    { id: 'w-year', x: 0, y: 0, w: 6, h: 5, 'data-widget-type': 'Chart', 'data-chart-id': 'system_1',
      'data-chart-is-hierarchy': 'true', 'data-chart-hierarchy': JSON.stringify(levels), 'data-interaction-mode': 'none' },
    { id: 'w-line', x: 6, y: 0, w: 6, h: 5, 'data-widget-type': 'Chart', 'data-chart-id': 'system_2' },
  ] }]);
  put('smtp_config.json', { smtp_server: sink.host, smtp_port: sink.port, from_email: sink.user, from_password: sink.password,
    test_mode: false });
  put('company_profile.json', { name: 'Anatolia Foods Ltd', email: 'info@anatolia.test',
    password_policy: { min_length: 6, change_period_days: 90 } });
  return { baseDir, dataset };
}

async function walk(lang) {
  const sink = smtpSink();
  const t = TEXTS[lang];
  const texts = language(lang);
  const months = texts.common.month_short_names.split(',').map((m) => m.trim());
  const { baseDir, dataset } = seeded(sink);
  process.env.VEXORANT_SMTP_CA_FILE = sink.caFile;  // the server trusts the sink's certificate
  let server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  // Every page and mail of the walk in the page's language only; the Turkish ones without English words.
  const inItsLanguage = async (page, where, extra = '') => {
    assert.deepEqual(await foreignTexts(page, lang, extra), [], `${lang} ${where} shows text of the other language`);
    if (lang === 'tr') assert.deepEqual(await englishWords(page, extra), [], `${where} shows English words`);
  };
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    const adminPassword = server.initialAdminPassword();  // the file goes at the first sign-in
    await signIn(page, server.url, 'admin', adminPassword);
    await page.goto(`${server.url}/set_language/${lang}`);
    // Ayşe, whose own name the user menu shows later.
    await page.goto(`${server.url}/user_management`);
    await page.fill('#add-code', 'ayse');
    await page.fill('#add-name', 'Ayşe Yılmaz');
    await page.fill('#add-email', `ayse-${process.pid}@anatolia.test`);
    await page.fill('#add-password', 'Eski-Parola-2026');
    await Promise.all([page.waitForNavigation(), page.click('#um-add-form button[type="submit"]')]);
    await page.waitForSelector('text=Ayşe Yılmaz');

    // The monthly line writes its months by name; the yearly bar drilled into 2024 writes its
    // twelve months alike, its hover too.
    await page.goto(`${server.url}/dashboard/d1`);
    // Both drawn as light images before the first input, which plotly.js then draws them on.
    await page.waitForSelector('[data-vx-widget="w-year"][data-vx-drawn="true"]');
    await page.waitForSelector('[data-vx-widget="w-line"][data-vx-drawn="true"]');
    await plotlyCharts(page);
    const year = page.locator('.vx-widget[data-vx-widget="w-year"]');
    const line = page.locator('.vx-widget[data-vx-widget="w-line"]');
    await page.waitForFunction(() => document.querySelectorAll('[data-vx-widget="w-line"] .xtick text').length > 1);
    const monthTick = new RegExp(`^(${months.join('|')}) \\d{4}$`);
    const lineTicks = await line.locator('.xtick text').allTextContents();
    assert.ok(lineTicks.some((x) => monthTick.test(x)), `the line's month ticks: ${lineTicks.join(' | ')}`);
    await page.waitForFunction(() => document.querySelectorAll('[data-vx-widget="w-year"] .barlayer .point').length === 2);
    const years = await year.locator('.xtick text').allTextContents();
    await year.locator('.barlayer .point').nth(years.indexOf('2024')).click({ force: true });
    await page.waitForFunction(() => document.querySelectorAll('[data-vx-widget="w-year"] .barlayer .point').length === 12 &&
      document.querySelectorAll('[data-vx-widget="w-year"] .xtick text').length === 12, null, { timeout: 60000 });
    assert.deepEqual(await year.locator('.xtick text').allTextContents(), months.map((m) => `${m} 2024`),
      'the drilled months as the line names months');
    assert.equal(await page.$eval('[data-vx-widget="w-year"] [data-vx-chart-area]', (el) => String(el.data[0].x[5])), '2024-06',
      'the buckets themselves as they were');
    await year.locator('.barlayer .point').nth(5).hover({ force: true });
    const hover = page.locator('[data-vx-widget="w-year"] .hoverlayer .hovertext');
    await hover.first().waitFor();
    assert.match(await hover.first().textContent(), new RegExp(`^${months[5]} 2024`), 'the hover names the month');

    // The dashboard report mail, dated in the page's form.
    await page.goto(`${server.url}/dashboard/d1`);
    await page.waitForSelector('[data-vx-widget="w-line"] [data-vx-chart-area]');
    await page.click('[data-vx-report-open]');
    await opened(page, '[data-vx-report]');
    const to = `marks-${lang}-${process.pid}@anatolia.test`;
    await page.fill('#vx-report-email', to);
    await page.click('[data-vx-report-send]');
    await page.waitForFunction((s) => document.querySelector('[data-vx-report-status]').textContent === s, t.sent, { timeout: 120000 });
    const mails = mailsTo(sink, to);
    assert.equal(mails.length, 1);
    const mail = mailText(mails[0]);
    assert.match(mail, t.generated, mail);
    await inItsLanguage(null, 'report mail', mail);
    await page.keyboard.press('Escape');
    await closed(page, '[data-vx-report]');

    // An alarm on the average amount above 1,000, fired by the alarm job on the stopped
    // installation: the list writes its threshold and last trigger as the bell does.
    await page.goto(`${server.url}/alarms`);
    await page.selectOption('#alarm-etl', dataset.etl_id);
    await page.fill('#alarm-column', 'amount');
    await page.selectOption('#alarm-agg', 'AVG');
    await page.selectOption('#alarm-operator', '>');
    await page.fill('#alarm-value', '1000');
    await Promise.all([page.waitForNavigation(), page.click('#alarm-form button[type="submit"]')]);
    // The list page's fetches (its dataset's columns, its icon) may still be under way once it has
    // loaded: the server stops once they have come, or the browser reports them refused.
    await page.waitForFunction(() => document.querySelectorAll('#alarm-columns option').length > 0);
    await page.waitForLoadState('networkidle');
    await server.stop();
    execFileSync(alarmCheck, [baseDir], { encoding: 'utf8', env: process.env });
    server = await startServer(binary, { baseDir });
    await signIn(page, server.url, 'admin', adminPassword);
    await page.goto(`${server.url}/alarms`);
    const row = page.locator('#alarm-list tbody tr').first();
    assert.equal((await row.locator('code').textContent()).trim(), `AVG(amount) > ${t.threshold}`);
    const triggered = (await row.locator('td').nth(2).textContent()).trim();
    assert.match(triggered, t.stamp, 'the last trigger in the page\'s form');
    await page.click('#vx-bell > a');
    await page.waitForSelector('.vx-notification');
    const note = page.locator('.vx-notification').first();
    assert.ok((await note.textContent()).includes(`> ${t.threshold}`), await note.textContent());
    assert.equal((await note.locator('div').nth(1).textContent()).trim(), triggered, 'the bell\'s time as the list\'s');
    await inItsLanguage(page, '/alarms');
    await page.goto(`${server.url}/manage_tasks`);
    await inItsLanguage(page, '/manage_tasks');

    // Ayşe in the page's language changes her password and signs out from the menu: the
    // sign-in page and its refusal stay in her language. Signed in again, the menu names her.
    await page.goto(`${server.url}/logout`);
    await signIn(page, server.url, 'ayse', 'Eski-Parola-2026');
    await page.goto(`${server.url}/set_language/${lang}`);
    assert.equal((await page.textContent('.vx-user-name')).trim(), 'Ayşe Yılmaz', 'the user menu names the user');
    await page.click('.vx-user');
    await page.click('[data-vx-password-item]');
    await opened(page, '#vx-password-dialog');
    await page.fill('#vx-cp-old', 'Eski-Parola-2026');
    await page.fill('#vx-cp-new', 'Yeni-Parola-2026');
    await page.fill('#vx-cp-confirm', 'Yeni-Parola-2026');
    await page.click('#vx-password-dialog button[type="submit"]');
    await page.waitForSelector('#vx-password-dialog [data-vx-message].text-success');
    await page.keyboard.press('Escape');
    await page.waitForSelector('#vx-password-dialog', { state: 'hidden' });
    await page.click('.vx-user');
    await Promise.all([page.waitForNavigation(), page.click('.dropdown-menu a[href="/logout"]')]);
    assert.equal(new URL(page.url()).pathname, '/login');
    assert.equal(await page.getAttribute('html', 'lang'), lang, 'the sign-in page in the language of the account that signed out');
    assert.ok((await page.textContent('main')).includes(texts.login.title));
    await inItsLanguage(page, '/login');
    await page.fill('input[name="user_code"]', 'ayse');
    await page.fill('input[name="password"]', 'Eski-Parola-2026');
    await Promise.all([page.waitForNavigation(), page.click('form[action$="/login"] button[type="submit"]')]);
    assert.ok((await page.textContent('.vx-flashes')).includes(texts.login.credentials_error), await page.textContent('.vx-flashes'));
    await inItsLanguage(page, '/login (refused)');
    await signIn(page, server.url, 'ayse', 'Yeni-Parola-2026');
    assert.notEqual(new URL(page.url()).pathname, '/login');
    assert.equal((await page.textContent('.vx-user-name')).trim(), 'Ayşe Yılmaz', 'the user menu names the user, not the company');
  } finally {
    await browser.close();
    await server.stop();
    delete process.env.VEXORANT_SMTP_CA_FILE;
  }
}

test('what a reader reads, in Turkish: drilled months, the report mail\'s date, the alarm list, the sign-in after a sign-out', () => walk('tr'));
test('what a reader reads, in English: drilled months, the report mail\'s date, the alarm list, the sign-in after a sign-out', () => walk('en'));
