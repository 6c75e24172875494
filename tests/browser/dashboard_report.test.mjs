// The viewer's report dialog in a real Chromium against the real server, in Turkish and in
// English: the dialog shows in the page's language; its download answers a PDF of the dashboard
// with the typed introduction (read back with pdftotext, the page label in that language); its
// mail reaches the SMTP sink of scripts/test-services with the PDF attached and the dialog says
// so; the introduction is stored on the dashboard. No page logs a console error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { foreignWordsIn, mailText } from './page_language.mjs';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened, smtpSink, mailsTo, HEAVY_WAIT } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');

function seeded(sink) {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-report-'));
  const csv = path.join(baseDir, 'satislar.csv');
  const regions = ['Marmara', 'Ege', 'Akdeniz', 'İç Anadolu'];
  writeFileSync(csv, `region,amount\n${Array.from({ length: 40 }, (_, i) => `${regions[i % 4]},${(i + 1) * 10}`).join('\n')}\n`);
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  put('charts_config.json', { charts: [
    { id: 1, title: 'Bölgelere göre ciro', subject_id: dataset.subject_id, etl_id: dataset.etl_id, chart_type: 'bar', enabled: true,
      metric_spec: { chart_family: 'bar', x_dimension: 'region', measures: [{ column: 'amount', aggregation: 'sum' }] } },
  ] });
  put('dashboards.json', [{ id: 'd1', name: 'Satış Panosu', subject_id: dataset.subject_id, is_default: true,
    layout: [
      { id: 'w-bar', x: 0, y: 0, w: 6, h: 4, 'data-widget-type': 'Chart', 'data-chart-id': 'system_1' },
      { id: 'w-grid', x: 6, y: 0, w: 6, h: 4, 'data-widget-type': 'Grid', 'data-etl-id': dataset.etl_id },
    ] }]);
  put('smtp_config.json', { smtp_server: sink.host, smtp_port: sink.port, from_email: sink.user,
    from_password: sink.password, test_mode: false });
  return { baseDir };
}

const pdfText = (file) => execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });

test('dashboard report dialog: download and mail, in Turkish and in English', async () => {
  const sink = smtpSink();
  const { baseDir } = seeded(sink);
  process.env.VEXORANT_SMTP_CA_FILE = sink.caFile;  // the server trusts the sink's certificate
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1300, height: 1000 }, acceptDownloads: true });
    const page = await context.newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    const languages = [
      { code: 'tr', title: 'Pano raporu', mail: 'Pano Raporu', page: 'Sayfa 1', sent: 'Rapor gönderildi.', required: 'Bir alıcı adresi girin.' },
      { code: 'en', title: 'Dashboard report', mail: 'Dashboard Report', page: 'Page 1', sent: 'The report was sent.', required: 'Enter a recipient address.' },
    ];
    for (const lang of languages) {
      await page.goto(`${server.url}/set_language/${lang.code}`);
      await page.goto(`${server.url}/dashboard/d1`);
      await page.click('[data-vx-report-open]');
      await opened(page, '[data-vx-report]');
      assert.match(await page.textContent('#vx-report-title'), new RegExp(`${lang.title}: Satış Panosu`));
      const intro = `Giriş ${lang.code}: çeyrek özeti`;
      await page.fill('#vx-report-intro', `<p>${intro}</p>`);
      await page.check('#vx-report-merge');

      const [download] = await Promise.all([page.waitForEvent('download', { timeout: HEAVY_WAIT }), page.click('[data-vx-report-download]')]);
      // Offered under the dashboard's name folded to ASCII, and titled with the name itself.
      assert.equal(download.suggestedFilename(), 'Satis_Panosu.pdf');
      const file = path.join(baseDir, `report-${lang.code}.pdf`);
      await download.saveAs(file);
      assert.equal(readFileSync(file).subarray(0, 5).toString(), '%PDF-');
      const text = pdfText(file);
      assert.ok(text.includes(intro), text);
      assert.ok(text.includes(lang.page), text);
      assert.ok(text.includes('Satış Panosu'));
      assert.match(execFileSync('pdfinfo', [file], { encoding: 'utf8' }), /^Title:\s+Satış Panosu$/m);
      assert.ok(text.includes('Bölgelere göre ciro'));
      assert.deepEqual(foreignWordsIn(text, lang.code), [], `the ${lang.code} PDF in its language only:\n${text}`);
      const stored = JSON.parse(readFileSync(path.join(baseDir, 'config', 'dashboards.json'), 'utf8'))[0];
      assert.equal(stored.intro_text, `<p>${intro}</p>`);

      // The mail: without an address the dialog asks for one; with one it reports success.
      await page.click('[data-vx-report-send]');
      await page.waitForFunction((t) => document.querySelector('[data-vx-report-status]').textContent === t, lang.required);
      const to = `rapor-${lang.code}-${process.pid}@firma.test`;
      await page.fill('#vx-report-email', to);
      await page.click('[data-vx-report-send]');
      await page.waitForFunction((t) => document.querySelector('[data-vx-report-status]').textContent === t, lang.sent,
        { timeout: 60000 });
      const mails = mailsTo(sink, to);
      assert.equal(mails.length, 1);
      const subject = /^Subject: =\?UTF-8\?B\?([^?]+)\?=/im.exec(mails[0]);
      assert.ok(subject, 'an encoded subject');
      assert.equal(Buffer.from(subject[1], 'base64').toString('utf8'), `${lang.mail}: Satış Panosu`);
      assert.match(mails[0], /multipart\/mixed/);
      assert.match(mails[0], /filename="Satis_Panosu\.pdf"/);
      assert.match(mails[0], /JVBERi0/);  // "%PDF-" in base64
      assert.deepEqual(foreignWordsIn(mailText(mails[0]), lang.code), [], `the ${lang.code} mail in its language only:\n${mailText(mails[0])}`);
    }
  } finally {
    await browser.close();
    await server.stop();
  }
});
