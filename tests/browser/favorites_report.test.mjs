// The favourites page's report dialog in a real Chromium against the real server, in Turkish and
// in English: the favourites PDF downloads with the charts in favourite order (read back with
// pdftotext, the header in the page's language); the analysis report's download address is
// fetched once and then answers 404; the mail preview shows in the dialog; the analysis report
// mail reaches the SMTP sink of scripts/test-services. No page logs a console error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { foreignWordsIn, mailText } from './page_language.mjs';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened, smtpSink, analysisReportMail, plotlyCharts, HEAVY_WAIT } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');

function seeded(sink) {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-favreport-'));
  const csv = path.join(baseDir, 'satislar.csv');
  const regions = ['Marmara', 'Ege', 'Akdeniz', 'İç Anadolu'];
  writeFileSync(csv, `region,amount\n${Array.from({ length: 40 }, (_, i) => `${regions[i % 4]},${(i + 1) * 10}`).join('\n')}\n`);
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  const spec = { chart_family: 'bar', x_dimension: 'region', measures: [{ column: 'amount', aggregation: 'sum' }] };
  const chart = (id, title) => ({ id, title, subject_id: dataset.subject_id, etl_id: dataset.etl_id, chart_type: 'bar', enabled: true, metric_spec: spec });
  put('charts_config.json', { charts: [chart(1, 'Bölgelere göre ciro'), chart(2, 'R&D İkinci grafik')] });
  put('smtp_config.json', { smtp_server: sink.host, smtp_port: sink.port, from_email: sink.user,
    from_password: sink.password, test_mode: false });
  return { baseDir, put };
}

const pdfPages = (file) => execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' }).split('\f');

test('favourites report dialog: PDF, analysis report once, mail preview, in Turkish and in English', async () => {
  const sink = smtpSink();
  const { baseDir, put } = seeded(sink);
  process.env.VEXORANT_SMTP_CA_FILE = sink.caFile;
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1300, height: 1000 }, acceptDownloads: true });
    const page = await context.newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    // The admin's favourites, out of store order.
    const usersFile = path.join(baseDir, 'config', 'users.json');
    const users = JSON.parse(readFileSync(usersFile, 'utf8'));
    users.admin.favorites = ['system_2', 'system_1'];
    writeFileSync(usersFile, JSON.stringify(users, null, 2));

    const languages = [
      { code: 'tr', header: 'Favoriler Raporu', page: 'Sayfa 1', cover: 'Analiz Raporu', date: 'Tarih:', sent: 'Email başarıyla gönderildi', required: 'Bir alıcı adresi girin.' },
      { code: 'en', header: 'Favorites Report', page: 'Page 1', cover: 'Analysis Report', date: 'Date:', sent: 'Email sent successfully', required: 'Enter a recipient address.' },
    ];
    for (const lang of languages) {
      await page.goto(`${server.url}/set_language/${lang.code}`);
      await page.goto(`${server.url}/favorites`);
      await page.waitForSelector('[data-vx-figure][data-vx-drawn]');
      await plotlyCharts(page);
      await page.waitForSelector('[data-vx-figure] .main-svg');
      await page.click('[data-vx-fav-report-open]');
      await opened(page, '[data-vx-fav-report]');

      // The favourites PDF: the introduction first, then the charts in the order the page shows
      // them (the store's), whatever the order of the favourites.
      const intro = `Giriş ${lang.code}: çeyrek özeti`;
      await page.fill('#vx-fav-intro', `<p>${intro}</p>`);
      const [download] = await Promise.all([page.waitForEvent('download', { timeout: HEAVY_WAIT }), page.click('[data-vx-fav-pdf-download]')]);
      assert.equal(download.suggestedFilename(), 'favorites_report.pdf');
      const file = path.join(baseDir, `favorites-${lang.code}.pdf`);
      await download.saveAs(file);
      const pages = pdfPages(file);
      assert.ok(pages[0].includes(intro), pages[0]);
      assert.ok(pages[0].includes(lang.header) && pages[0].includes(lang.page), pages[0]);
      assert.ok(pages[1].includes('Bölgelere göre ciro'), pages[1]);
      assert.ok(pages[2].includes('R&D İkinci grafik'), pages[2]);
      assert.equal(JSON.parse(readFileSync(usersFile, 'utf8')).admin.favorites_intro_text, `<p>${intro}</p>`);
      assert.deepEqual(foreignWordsIn(pages.join('\n'), lang.code), [], `the ${lang.code} favourites PDF in its language only:\n${pages.join('\n')}`);

      // The analysis report: its address answers the file once.
      await opened(page, '[data-vx-fav-report]');
      await page.fill('#vx-fav-display-name', `Çağrı & Oğul ${lang.code}`);
      const [exported, analysis] = await Promise.all([
        page.waitForResponse((r) => r.url().endsWith('/export_pdf_favorites'), { timeout: HEAVY_WAIT }),
        page.waitForEvent('download', { timeout: HEAVY_WAIT }),
        page.click('[data-vx-analysis-download]'),
      ]);
      const url = (await exported.json()).download_url;
      assert.match(url, /^\/download_pdf\/favorites_report_\d{8}_\d{6}\.pdf$/);
      assert.equal(analysis.suggestedFilename(), url.split('/').pop());
      const analysisFile = path.join(baseDir, `analysis-${lang.code}.pdf`);
      await analysis.saveAs(analysisFile);
      const text = pdfPages(analysisFile).join('\n');
      assert.ok(text.includes(`Çağrı & Oğul ${lang.code} - ${lang.cover}`), text);
      assert.ok(text.includes('R&D İkinci grafik') && text.includes('Bölgelere göre ciro'), text);
      assert.deepEqual(foreignWordsIn(text, lang.code), [], `the ${lang.code} analysis PDF in its language only:\n${text}`);
      const again = await page.request.get(`${server.url}${url}`);
      assert.equal(again.status(), 404);

      // The mail preview, then the mail: without an address the dialog asks for one.
      const { preview, mails } = await analysisReportMail(page, { dialog: '[data-vx-fav-report]',
        email: '#vx-fav-email', status: '[data-vx-fav-report-status]', required: lang.required, sent: lang.sent, sink,
        to: `analiz-${lang.code}-${process.pid}@firma.test` });
      assert.ok(preview.includes(`Çağrı &amp; Oğul ${lang.code}`), preview);
      assert.ok(preview.includes(lang.date));
      assert.equal(mails.length, 1);
      assert.match(mails[0], /multipart\/mixed/);
      assert.match(mails[0], lang.code === 'tr' ? /favoriler_rapor_\d{8}_\d{6}\.pdf/ : /favorites_report_\d{8}_\d{6}\.pdf/);
      assert.match(mails[0], /JVBERi0/);
      assert.deepEqual(foreignWordsIn(mailText(mails[0]), lang.code), [], `the ${lang.code} mail in its language only:\n${mailText(mails[0])}`);
      await page.keyboard.press('Escape');
    }
  } finally {
    await browser.close();
    await server.stop();
  }
});
