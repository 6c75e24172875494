// Nothing an ordinary user's dashboard embeds acts for the administrator who opens it, in a real
// Chromium, in Turkish: pictures naming the server by its own address (the sign-out, the
// language switch, the page insight), kept by an older version, are not fetched; an HTML widget's
// picture of the page insight and pictures, scripts and frames the page itself makes of it call
// no model; the administrator stays signed in, in Turkish. The page's own fetch of the insight
// still calls the model, and saving such a picture now is refused with the Turkish reason.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, startFakeModelServer } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');
const INSIGHT = 'Marmara öne çıkıyor.';

function seeded(modelUrl) {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-embeds-'));
  const csv = path.join(baseDir, 'orders.csv');
  writeFileSync(csv, 'region,amount\nMarmara,120\nEge,80\nAkdeniz,40\n');
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  put('charts_config.json', { charts: [
    { id: 1, title: 'Bölgelere göre ciro', subject_id: dataset.subject_id, etl_id: dataset.etl_id, chart_type: 'bar', enabled: true,
      metric_spec: { chart_family: 'bar', x_dimension: 'region', measures: [{ column: 'amount', aggregation: 'sum' }] } },
  ] });
  const port = Number(new URL(modelUrl).port);
  put('ai_settings.json', { default_provider: 'lm', local_providers: { lm: { host: '127.0.0.1', port, model: 'm', enabled: true } } });
  return baseDir;
}

const modelRequests = async (model) => (await (await fetch(`${model.url}/__fake/requests`)).json()).length;

test('an ordinary user\'s dashboard neither signs the administrator out nor calls the model for them', async () => {
  const model = await startFakeModelServer([INSIGHT]);
  const server = await startServer(binary, { baseDir: seeded(model.url) });
  const browser = await launchBrowser();
  const insight = '/api/get_page_insight?chart_ids=system_1';
  const own = [`${server.url}/logout`, `${server.url}/set_language/en`, `${server.url}${insight}`,
    `${server.url.replace('127.0.0.1', 'localhost')}/logout`];
  try {
    const admin = await (await browser.newContext({ viewport: { width: 1300, height: 900 }, locale: 'tr-TR' })).newPage();
    await signIn(admin, server.url, 'admin', server.initialAdminPassword());
    const added = await admin.request.post(`${server.url}/add_user`, {
      form: { customer_code: 'ayse', customer_display_name: 'Ayşe', password: 'Ayse-pass-1', role: 'user', allowed_subjects: '1' },
    });
    assert.equal((await added.json()).success, true);
    const ayseId = JSON.parse(readFileSync(path.join(server.baseDir, 'config', 'users.json'), 'utf8')).ayse.id;

    // She cannot save a picture of the server's own address any more: the reason is in Turkish.
    const ayse = await (await browser.newContext({ locale: 'tr-TR' })).newPage();
    await signIn(ayse, server.url, 'ayse', 'Ayse-pass-1');
    for (const url of own) {
      const refused = await ayse.request.post(`${server.url}/api/dashboards`, {
        data: { name: 'Resimli', layout: [{ id: 'p', 'data-widget-type': 'Image', 'data-image-url': url, x: 0, y: 0, w: 4, h: 3 }] },
      });
      assert.equal(refused.status(), 400, url);
      assert.match((await refused.json()).error, /Resim adresi kabul edilmedi/, url);
    }

    // Her dashboard as an older version kept it.
    const file = path.join(server.baseDir, 'config', 'dashboards.json');
    const layout = own.map((url, i) => ({ id: `w${i}`, 'data-widget-type': 'Image', 'data-image-url': url, 'data-title': `w${i}`, x: 0, y: i * 3, w: 4, h: 3 }));
    const html = Buffer.from(`<p>Aylık özet</p><img src="${insight}&n=1"><img src="${server.url}${insight}&n=2">`, 'utf8').toString('base64');
    layout.push({ id: 'h1', 'data-widget-type': 'HTML', 'data-html-content': html, 'data-title': 'Not', x: 4, y: 0, w: 4, h: 3 });
    writeFileSync(file, JSON.stringify([{ id: 'eski', name: 'Eski pano', owner_user_id: ayseId, layout }]));

    // The administrator opens it: no request goes to those addresses from the page itself, and
    // whatever asks for the insight as a picture calls no model.
    const fetched = [];
    admin.on('request', (r) => {
      if (own.some((a) => r.url() === a) && r.frame() === admin.mainFrame()) fetched.push(`${r.resourceType()} ${r.url()}`);
    });
    // The server's own record of what it answered (the HTML widget's frame is one of its own).
    const answered = (route) => [...server.output().matchAll(new RegExp(`GET ${route} -> (\\d+)`, 'g'))].map((m) => Number(m[1]));
    browser.expectConsoleError(/40[13]/);
    browser.expectConsoleError(/MIME type/);
    await admin.goto(`${server.url}/dashboard/eski`);
    await admin.waitForSelector('iframe.vx-html-frame');
    await admin.frameLocator('iframe.vx-html-frame').locator('text=Aylık özet').waitFor();
    // Both pictures of the HTML widget have been answered before anything is counted.
    for (const until = Date.now() + 60000; answered('/api/get_page_insight').length < 2 && Date.now() < until;) {
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.equal(await admin.locator('img.vx-image').count(), 0, 'the stored addresses are emptied when read');
    assert.deepEqual(fetched, [], 'the page fetched none of the stored addresses');
    assert.equal(answered('/api/get_page_insight').length, 2, 'only the HTML widget\'s pictures asked for the insight');

    // The page itself asking for the insight as pictures, a script and a frame: no model call.
    await admin.evaluate(async (url) => {
      const loads = [];
      for (const make of [() => Object.assign(new Image(), { src: `${url}&n=3` }), () => Object.assign(document.createElement('script'), { src: `${url}&n=4` }),
        () => Object.assign(document.createElement('iframe'), { src: `${url}&n=5` }), () => Object.assign(new Image(), { src: `${location.origin}${url}&n=6` })]) {
        const element = make();
        loads.push(new Promise((resolve) => { element.onload = resolve; element.onerror = resolve; setTimeout(resolve, 5000); }));
        if (!(element instanceof Image)) document.body.append(element);
      }
      await Promise.all(loads);
    }, insight);
    for (const until = Date.now() + 60000; answered('/api/get_page_insight').length < 6 && Date.now() < until;) {
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.equal(await modelRequests(model), 0, 'no model request was made for the administrator');
    assert.deepEqual(answered('/api/get_page_insight'), [403, 403, 403, 403, 403, 403]);
    assert.deepEqual([...answered('/logout'), ...answered('/set_language/en')], [], 'neither was asked for');

    // Still signed in, as administrator, in Turkish.
    const home = await admin.goto(`${server.url}/admin_dashboard`);
    assert.equal(new URL(admin.url()).pathname, '/admin_dashboard', 'still signed in');
    assert.equal(home.status(), 200);
    assert.equal(await admin.getAttribute('html', 'lang'), 'tr');

    // The page's own fetch of the insight still writes one.
    const answer = await admin.evaluate(async (url) => (await fetch(url, { headers: { Accept: 'application/json' } })).json(), insight);
    assert.equal(answer.insight, INSIGHT);
    assert.ok(await modelRequests(model) >= 1, 'the page\'s own fetch called the model');
  } finally {
    await browser.close();
    await server.stop();
    model.stop();
  }
});
