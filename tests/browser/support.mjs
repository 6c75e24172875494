// Starts the real server on a free loopback port with a fresh base directory, and Chromium
// through playwright-core, for the browser walks.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import net from 'node:net';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const SOURCE_DIR = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');

function freePort() {
  return new Promise((resolve, reject) => {
    const srv = net.createServer();
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => resolve(port));
    });
    srv.on('error', reject);
  });
}

async function waitForPort(port, child, ms = 15000) {
  const until = Date.now() + ms;
  while (Date.now() < until) {
    if (child.exitCode !== null) throw new Error(`server exited with ${child.exitCode}`);
    const ok = await new Promise((resolve) => {
      const s = net.connect(port, '127.0.0.1', () => { s.end(); resolve(true); });
      s.on('error', () => resolve(false));
    });
    if (ok) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error('server did not start listening');
}

// A fresh base directory unless `options.baseDir` names one to start on again (a restart).
export async function startServer(binary, options = {}) {
  const baseDir = options.baseDir || mkdtempSync(path.join(tmpdir(), 'vx-browser-'));
  const port = await freePort();
  const env = { ...process.env, VEXORANT_BASE_DIR: baseDir, VEXORANT_RESOURCE_DIR: path.join(SOURCE_DIR, 'resources'), PORT: String(port), VEXORANT_ENV: 'production' };
  delete env.VEXORANT_INITIAL_ADMIN_PASSWORD;
  const child = spawn(binary, [], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  await waitForPort(port, child);
  return {
    baseDir,
    url: `http://127.0.0.1:${port}`,
    output: () => output,
    initialAdminPassword: () => readFileSync(path.join(baseDir, 'config', 'initial_admin_password.txt'), 'utf8').trim(),
    stop: () => new Promise((resolve) => {
      if (child.exitCode !== null) return resolve();
      child.on('exit', () => resolve());
      child.kill('SIGTERM');
    }),
  };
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

export async function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic'],
  });
}
