// Pictures that cannot act for their viewer, in a real Chromium: an ordinary user's dashboard
// whose Image widgets name the sign-out, the language switch and the view mode (stored before
// such addresses were refused) is opened by the administrator, who stays signed in, in Turkish
// and in the administrator's view; the stored addresses are shown as no picture, and a page
// that fetches those routes as pictures, scripts or frames changes nothing either. Saving such an
// address is refused with a translated reason; the sign-out link of the menu still signs out.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const acting = ['/logout', '/set_language/en', '/toggle_view_mode'];

function seededBaseDir() {
  const base = mkdtempSync(path.join(tmpdir(), 'vx-browser-pictures-'));
  mkdirSync(path.join(base, 'config'));
  writeFileSync(path.join(base, 'config', 'subjects.json'), JSON.stringify({ subjects: [{ id: 1, name: 'Satış', etl: [] }] }));
  return base;
}

function picture(id, y, url) {
  return { id, 'data-widget-type': 'Image', 'data-image-url': url, 'data-title': id, x: 0, y, w: 4, h: 3 };
}

const adminRecord = (baseDir) => JSON.parse(readFileSync(path.join(baseDir, 'config', 'users.json'), 'utf8')).admin;

test('pictures of another user\'s dashboard neither sign the administrator out nor switch the language or view', async () => {
  const server = await startServer(binary, { baseDir: seededBaseDir() });
  const browser = await launchBrowser();
  try {
    const admin = await (await browser.newContext({ viewport: { width: 1300, height: 900 }, locale: 'tr-TR' })).newPage();
    await signIn(admin, server.url, 'admin', server.initialAdminPassword());
    const added = await admin.request.post(`${server.url}/add_user`, {
      form: { customer_code: 'ayse', customer_display_name: 'Ayşe', password: 'Ayse-pass-1', role: 'user', allowed_subjects: '1' },
    });
    assert.equal((await added.json()).success, true);
    const ayseId = JSON.parse(readFileSync(path.join(server.baseDir, 'config', 'users.json'), 'utf8')).ayse.id;

    // The ordinary user cannot save such a picture: the reason is in her language.
    const ayse = await (await browser.newContext({ locale: 'tr-TR' })).newPage();
    await signIn(ayse, server.url, 'ayse', 'Ayse-pass-1');
    for (const url of acting) {
      const refused = await ayse.request.post(`${server.url}/api/dashboards`, {
        data: { name: 'Resimli', layout: [picture('p', 0, url)] },
      });
      assert.equal(refused.status(), 400, url);
      assert.match((await refused.json()).error, /Resim adresi kabul edilmedi/, url);
    }
    const kept = await ayse.request.post(`${server.url}/api/dashboards`, {
      data: { name: 'Dış resim', layout: [picture('p', 0, '/dashboard_assets/yok.png')] },
    });
    assert.equal(kept.status(), 201);

    // Her dashboard as it was stored before the rule.
    const file = path.join(server.baseDir, 'config', 'dashboards.json');
    const stored = JSON.parse(readFileSync(file, 'utf8'));
    stored.push({ id: 'eski', name: 'Eski pano', owner_user_id: ayseId, layout: acting.map((url, i) => picture(`w${i}`, i * 3, url)) });
    writeFileSync(file, JSON.stringify(stored));

    // The administrator opens it: no picture is fetched from those addresses.
    const fetched = [];
    admin.on('request', (r) => { if (acting.some((a) => r.url().endsWith(a))) fetched.push(`${r.resourceType()} ${r.url()}`); });
    await admin.goto(`${server.url}/dashboard/eski`);
    await admin.waitForSelector('[data-vx-widget-type="Image"], .vx-widget-state');
    assert.equal(await admin.locator('img.vx-image').count(), 0, 'the stored addresses are emptied when read');
    assert.deepEqual(fetched, []);

    // Even fetched by a page as pictures, a script and a frame, those routes do not act.
    browser.expectConsoleError(/403/);
    browser.expectConsoleError(/MIME type/);
    await admin.evaluate(async (urls) => {
      const loads = [];
      for (const url of urls) {
        for (const make of [() => Object.assign(new Image(), { src: url }), () => Object.assign(document.createElement('script'), { src: url }),
          () => Object.assign(document.createElement('iframe'), { src: url })]) {
          const element = make();
          loads.push(new Promise((resolve) => { element.onload = resolve; element.onerror = resolve; setTimeout(resolve, 5000); }));
          if (!(element instanceof Image)) document.body.append(element);
        }
        loads.push(fetch(url, { credentials: 'include', redirect: 'manual' }).catch(() => null));
      }
      await Promise.all(loads);
    }, acting);

    // Still signed in, as administrator, in Turkish.
    const home = await admin.goto(`${server.url}/admin_dashboard`);
    assert.equal(new URL(admin.url()).pathname, '/admin_dashboard', 'still signed in');
    assert.equal(home.status(), 200);
    assert.equal(await admin.getAttribute('html', 'lang'), 'tr');
    assert.equal(await admin.locator('.vx-view-badge').count(), 0, 'still in the administrator\'s view');
    assert.notEqual(adminRecord(server.baseDir).lang, 'en', 'the stored language is unchanged');

    // Followed as a link, the sign-out still signs out.
    await admin.goto(`${server.url}/logout`);
    assert.equal(new URL(admin.url()).pathname, '/login');
  } finally {
    await browser.close();
    await server.stop();
  }
});
