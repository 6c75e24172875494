// Starts the real server on a port the kernel picks with a fresh base directory, and Chromium
// through playwright-core, for the browser walks.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, existsSync, writeFileSync, renameSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const SOURCE_DIR = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');

// The limit of a wait for heavy work (a PDF printed, a dozen charts drawn): what it takes on a
// heavily loaded machine, not on a quiet one. A wait ends as soon as what it reads is there.
export const HEAVY_WAIT = 180000;

// The port the server says it listens on: it is started with PORT=0, so the kernel picks a port
// nobody holds (a port picked here and handed over could be taken in between).
async function waitForListening(child, output, ms = 60000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    const m = /\[Startup\] Listening on [^\s:]+:(\d+)/.exec(output());
    if (m) return Number(m[1]);
    if (child.exitCode !== null) throw new Error(`server exited with ${child.exitCode}:\n${output()}`);
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('server did not start listening');
}

// Servers of this walk still running: stopped before a walk fails at browser.close (its own
// finally block, which stops them, is then cut short), and killed when the process exits.
const runningServers = new Set();
process.on('exit', () => { for (const s of runningServers) s.kill(); });

// A fresh base directory unless `options.baseDir` names one to start on again (a restart).
export async function startServer(binary, options = {}) {
  const baseDir = options.baseDir || mkdtempSync(path.join(tmpdir(), 'vx-browser-'));
  const env = { ...process.env, VEXORANT_BASE_DIR: baseDir, VEXORANT_RESOURCE_DIR: path.join(SOURCE_DIR, 'resources'), PORT: '0', VEXORANT_ENV: 'production' };
  delete env.VEXORANT_INITIAL_ADMIN_PASSWORD;
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const port = await waitForListening(child, () => output);
  const server = {
    baseDir,
    url: `http://127.0.0.1:${port}`,
    output: () => output,
    initialAdminPassword: () => readFileSync(path.join(baseDir, 'config', 'initial_admin_password.txt'), 'utf8').trim(),
    stop: () => new Promise((resolve) => {
      runningServers.delete(server);
      if (child.exitCode !== null) return resolve();
      child.on('exit', () => resolve());
      child.kill('SIGTERM');
    }),
    kill: () => { if (child.exitCode === null) child.kill('SIGKILL'); },
  };
  runningServers.add(server);
  return server;
}

// The fake language-model server (build/fake_model_server) answering every model request with
// `texts` as its chunks; {url, stop}.
export function startFakeModelServer(texts) {
  const binary = process.env.VEXORANT_FAKE_MODEL_SERVER || path.join(SOURCE_DIR, 'build', 'fake_model_server');
  const child = spawn(binary, texts.flatMap((t) => ['--text', t]), { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const m = out.match(/listening on (\d+)/);
      if (m) resolve({ url: `http://127.0.0.1:${m[1]}`, stop: () => child.kill('SIGTERM') });
    });
    child.on('exit', (code) => reject(new Error(`fake model server ended (${code})`)));
  });
}

// The page's charts drawn by plotly.js: the pointer moves, as a user's first move on the page
// does (until then a dashboard, a chart page and the chart wizard's preview show light images of
// their charts), and every chart drawn so far is then a plotly chart. Charts drawn afterwards
// are plotly charts from the start.
export async function plotlyCharts(page) {
  await page.mouse.move(2, 2);
  await page.mouse.move(3, 3);
  await page.waitForFunction(() =>
    !document.querySelector('.vx-widget[data-vx-light], [data-vx-figure][data-vx-drawn="light"], #cw-preview[data-vx-light]'));
}

// The chart wizard's preview, once drawn more than `after` times or shown as a light image (as
// its first one is until the first input), drawn by plotly.js: the pointer moves.
export async function wizardPreviewByPlotly(page, after) {
  await page.waitForFunction((n) => {
    const plot = document.getElementById('cw-preview');
    return Boolean(plot) && (Number(plot.dataset.vxDrawn) > n || plot.hasAttribute('data-vx-light'));
  }, after);
  await plotlyCharts(page);
}

// Signs in on the login page and waits for the page it leads to.
// A dialog that has finished opening: the fade-in is over and the focus is inside it. A dialog
// asked to close while it is still fading in stays open, so a walk clicks in it only then.
export async function opened(page, selector) {
  await page.waitForFunction((s) => {
    const dialog = document.querySelector(s);
    return dialog?.classList.contains('show') && dialog.contains(document.activeElement);
  }, selector);
}

// A dialog that has closed, its backdrop gone too (it fades out after the dialog).
export async function closed(page, selector) {
  await page.waitForSelector(selector, { state: 'hidden' });
  await page.waitForSelector('.modal-backdrop', { state: 'detached' });
}

// Records every text the element `selector` shows from now on (a progress line); seenTexts
// returns them.
export function watchText(page, selector) {
  return page.evaluate((s) => {
    window.__seenTexts = { ...window.__seenTexts, [s]: [] };
    const line = document.querySelector(s);
    new MutationObserver(() => { if (line.textContent) window.__seenTexts[s].push(line.textContent); })
      .observe(line, { childList: true, characterData: true, subtree: true });
  }, selector);
}
export const seenTexts = (page, selector) => page.evaluate((s) => window.__seenTexts[s], selector);

export async function signIn(page, url, userCode, password) {
  await page.goto(`${url}/login`);
  await page.fill('input[name="user_code"]', userCode);
  await page.fill('input[name="password"]', password);
  await Promise.all([page.waitForNavigation(), page.click('form[action$="/login"] button[type="submit"]')]);
}

// Registers the SQLite file `file` as the connection `name` on the data source page: the form's
// upload, then its save; the page stays open with the new connection listed.
export async function addSqliteSource(page, url, name, file) {
  await page.goto(`${url}/datasource/`);
  await page.click('[data-vx-provider="sqlite"]');
  await page.click('#ds-new');
  await page.waitForSelector('#sqlite_file_upload');
  await page.fill('#ds-form-fields input[name="name"]', name);
  await page.setInputFiles('#sqlite_file_upload', file);
  await page.waitForFunction(() => document.querySelector('#database_path').value !== '');
  await page.click('#ds-save');
  await page.waitForSelector('#ds-message.alert-success:not([hidden])');
}

// The login of a real test server of scripts/test-services ("PG" or "MARIADB"): from the
// VEXORANT_TEST_<NAME>_* variables, else from the environment file the script writes. Throws
// when the server is not running, so a walk that needs it fails instead of passing unseen.
export function testServer(name) {
  const prefix = `VEXORANT_TEST_${name}_`;
  let values = process.env;
  if (!values[`${prefix}PORT`]) {
    const file = path.join(SOURCE_DIR, '.test-services', 'env');
    if (!existsSync(file)) throw new Error(`the ${name} test server is not running (scripts/test-services start)`);
    values = Object.fromEntries(readFileSync(file, 'utf8').split('\n').filter((l) => l.includes('='))
      .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
  }
  const get = (key) => values[`${prefix}${key}`] || '';
  if (!get('PORT')) throw new Error(`the ${name} test server is not running (scripts/test-services start)`);
  return {
    host: get('HOST') || '127.0.0.1', port: get('PORT'), user: get('USER'), password: get('PASSWORD'), database: get('DATABASE'),
    shopDatabase: get('SHOP_DATABASE'),  // PostgreSQL: the second database, tests/fixtures/sources/postgresql_shop.sql
  };
}

function chromiumPath() {
  if (process.env.VEXORANT_CHROMIUM && existsSync(process.env.VEXORANT_CHROMIUM)) return process.env.VEXORANT_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch { /* try the next name */ }
  }
  throw new Error('no Chromium found on PATH (set VEXORANT_CHROMIUM)');
}

// Chromium for a walk. Every page it opens is watched: a console error or an uncaught page
// error anywhere fails the walk when the browser is closed (walks close it in `finally`). A
// walk that provokes an error on purpose (a refused request) names it with expectConsoleError.
export async function launchBrowser() {
  const browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic'],
  });
  const problems = [];
  const expected = [];
  const watch = (page) => {
    page.on('console', (m) => {
      if (m.type() !== 'error') return;
      const line = `console error on ${page.url()}: ${m.text()} ${m.location().url || ''}`.trim();
      if (!expected.some((re) => re.test(line))) problems.push(line);
    });
    page.on('pageerror', (e) => problems.push(`page error on ${page.url()}: ${e.message}`));
  };
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...args) => {
    const context = await newContext(...args);
    context.on('page', watch);
    // Every wait without a limit of its own gets one a loaded machine meets.
    context.setDefaultTimeout(60000);
    return context;
  };
  browser.expectConsoleError = (pattern) => expected.push(pattern);
  const close = browser.close.bind(browser);
  browser.close = async (...args) => {
    await close(...args);
    if (problems.length) await Promise.all([...runningServers].map((server) => server.stop()));
    if (problems.length) throw new Error(`the walk reported errors in the browser:\n${problems.join('\n')}`);
  };
  return browser;
}

// The SMTP sink of scripts/test-services: from the VEXORANT_TEST_SMTP_* variables, else from the
// environment file the script writes. Throws when it is not running.
export function smtpSink() {
  let values = process.env;
  if (!values.VEXORANT_TEST_SMTP_PORT) {
    const file = path.join(SOURCE_DIR, '.test-services', 'env');
    if (!existsSync(file)) throw new Error('the SMTP sink is not running (scripts/test-services start)');
    values = Object.fromEntries(readFileSync(file, 'utf8').split('\n').filter((l) => l.includes('='))
      .map((l) => [l.slice(0, l.indexOf('=')), l.slice(l.indexOf('=') + 1)]));
  }
  const get = (k) => values[`VEXORANT_TEST_SMTP_${k}`] || '';
  if (!get('PORT')) throw new Error('the SMTP sink is not running (scripts/test-services start)');
  return { host: get('HOST'), port: Number(get('PORT')), user: get('USER'), password: get('PASSWORD'),
    caFile: get('CA_FILE'), mailDir: get('MAIL_DIR') };
}

// The sink's messages to `recipient`, as raw text.
export function mailsTo(sink, recipient) {
  return readdirSync(sink.mailDir).filter((f) => f.endsWith('.json'))
    .filter((f) => JSON.parse(readFileSync(path.join(sink.mailDir, f), 'utf8')).rcpt_tos.includes(recipient))
    .map((f) => readFileSync(path.join(sink.mailDir, f.replace(/\.json$/, '.eml')), 'latin1'));
}

// The analysis report dialog within `dialog` (a selector): shows the mail's preview and returns
// its HTML; then sends once without an address, which must show `required` in the `status`
// element, and once to `to`, which must show the server's `sent` (its Turkish text unless told);
// returns the sink's messages to `to`. `email` is the dialog's address field.
export async function analysisReportMail(page, { dialog, email, status, required, sink, to, sent = 'Email başarıyla gönderildi' }) {
  await page.click(`${dialog} [data-vx-analysis-preview]`);
  await page.waitForSelector(`${dialog} [data-vx-analysis-preview-box]:not([hidden])`);
  const preview = await page.getAttribute(`${dialog} [data-vx-analysis-preview-frame]`, 'srcdoc');
  const statusIs = (text, options) => page.waitForFunction(
    ([s, t]) => document.querySelector(s).textContent === t, [status, text], options);
  await page.fill(email, '');
  await page.click(`${dialog} [data-vx-analysis-send]`);
  await statusIs(required);
  await page.fill(email, to);
  await page.click(`${dialog} [data-vx-analysis-send]`);
  await statusIs(sent, { timeout: 60000 });
  return { preview, mails: mailsTo(sink, to) };
}

// Replaces `file` with `text` as the server's own writes do (a new file renamed over the old
// one), so that a request reading it meanwhile never sees it half-written.
export function replaceFile(file, text) {
  const temporary = `${file}.walk-${process.pid}`;
  writeFileSync(temporary, text);
  renameSync(temporary, file);
}

// Registers a database of the test PostgreSQL server `pg` as the source `name`, through the data
// source page, and waits for the page to say it is saved.
export async function addPostgresSource(page, url, pg, name, database) {
  await page.goto(`${url}/datasource/`);
  await page.click('[data-vx-provider="postgresql"]');
  await page.click('#ds-new');
  await page.waitForSelector('#ds-form-fields input[name="server"]');
  for (const [field, value] of [['name', name], ['server', pg.host], ['port', pg.port], ['database', database],
    ['username', pg.user], ['password', pg.password]]) {
    await page.fill(`#ds-form-fields input[name="${field}"]`, value);
  }
  await page.click('#ds-save');
  await page.waitForSelector('#ds-message.alert-success:not([hidden])');
}
