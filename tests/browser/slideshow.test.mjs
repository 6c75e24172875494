// The Slideshow widget in a real Chromium against the real server: an administrator adds a
// slideshow of three charts in the designer (stored as the JSON text of its chart references,
// in the order the boxes were ticked in across edits), then views it in Turkish and in English:
// it starts at the stored slide, previous and next change the drawn chart and its position; the
// analysis report of the slideshow downloads once (read back with pdftotext: the group and the
// charts' titles) and then answers 404, the mail preview shows in the dialog, and the mail with
// the PDF reaches the SMTP sink of scripts/test-services. No page logs a console error.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { foreignWordsIn, mailText } from './page_language.mjs';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened, closed, smtpSink, analysisReportMail, HEAVY_WAIT } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');

const TITLES = { system_1: 'Bölgelere göre ciro', system_2: 'R&D kanal adetleri', system_3: 'Üçüncü grafik' };

function seeded(sink) {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-slideshow-'));
  const csv = path.join(baseDir, 'satislar.csv');
  const regions = ['Marmara', 'Ege', 'Akdeniz', 'İç Anadolu'];
  const channels = ['Bayi', 'Web', 'Mağaza'];
  writeFileSync(csv, `region,channel,amount\n${Array.from({ length: 30 },
    (_, i) => `${regions[i % 4]},${channels[i % 3]},${(i + 1) * 10}`).join('\n')}\n`);
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' }));
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  const put = (name, value) => writeFileSync(path.join(baseDir, 'config', name), JSON.stringify(value, null, 2));
  const chart = (id, x, aggregation) => ({ id, title: TITLES[`system_${id}`], subject_id: dataset.subject_id, etl_id: dataset.etl_id,
    chart_type: 'bar', enabled: true, metric_spec: { chart_family: 'bar', x_dimension: x, measures: [{ column: 'amount', aggregation }] } });
  put('charts_config.json', { charts: [chart(1, 'region', 'sum'), chart(2, 'channel', 'count'), chart(3, 'region', 'max')] });
  put('smtp_config.json', { smtp_server: sink.host, smtp_port: sink.port, from_email: sink.user,
    from_password: sink.password, test_mode: false });
  return baseDir;
}

const pdfText = (file) => execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
const storedSlideshow = (baseDir) => JSON.parse(readFileSync(path.join(baseDir, 'config', 'dashboards.json'), 'utf8'))
  .flatMap((d) => d.layout.map((w) => ({ dashboard: d.id, ...w }))).find((w) => w['data-widget-type'] === 'Slideshow');

// Saves the designer's dashboard and waits for the answer to be shown.
async function save(page) {
  await page.click('#dm-save');
  await page.waitForFunction(() => document.getElementById('dm-dirty').hidden &&
    document.getElementById('dm-message').textContent.includes('Pano kaydedildi.'));
}

// The designer's slideshow settings: the boxes ticked as `refs` say, the first slide shown.
async function editSlides(page, open, refs, first) {
  await open();
  await opened(page, '#dm-widget');
  for (const box of await page.locator('[data-vx-slide-pick]').all())
    await box.setChecked(refs.includes(await box.getAttribute('value')));
  if (first !== undefined) await page.fill('#dm-widget-slide-index', String(first));
  await page.click('#dm-widget-form button[type="submit"]');
}

test('slideshow: designed, stepped through and reported, in Turkish and in English', async () => {
  const sink = smtpSink();
  const baseDir = seeded(sink);
  process.env.VEXORANT_SMTP_CA_FILE = sink.caFile;
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ viewport: { width: 1300, height: 1000 }, acceptDownloads: true });
    const page = await context.newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());

    // ---- Designer: a new slideshow of three charts, its title and first slide.
    await page.goto(`${server.url}/dashboard_manager`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready]');
    await page.fill('#dm-name', 'Slayt Panosu');
    await page.click('#dm-add-slideshow');
    await opened(page, '#dm-widget');
    assert.deepEqual(await page.locator('[data-vx-slide-pick]').evaluateAll((boxes) => boxes.map((b) => b.value)),
      ['system_1', 'system_2', 'system_3'], 'the catalogue\'s charts to pick from');
    // Without a chart the dialog stays open: the server would drop the widget.
    await page.click('#dm-widget-form button[type="submit"]');
    assert.equal(await page.isVisible('#dm-widget'), true);
    assert.equal(await page.locator('#dm-grid .grid-stack-item').count(), 0);
    await page.fill('#dm-widget-custom-title', 'Bölge slaytları');
    for (const ref of ['system_3', 'system_1', 'system_2']) await page.check(`[data-vx-slide-pick="${ref}"]`);
    await page.fill('#dm-widget-slide-index', '2');
    await page.click('#dm-widget-form button[type="submit"]');
    await closed(page, '#dm-widget');
    const item = page.locator('#dm-grid .grid-stack-item[data-vx-widget-type="Slideshow"]');
    assert.equal(await item.locator('[data-vx-slides]').getAttribute('data-vx-slides'), '3');
    await save(page);
    let stored = storedSlideshow(baseDir);
    assert.equal(stored['data-slideshow-charts'], '["system_1", "system_2", "system_3"]');
    assert.equal(stored['data-slide-index'], '1');
    assert.equal(stored['data-custom-title'], 'Bölge slaytları');

    // Editing keeps the stored order: an unticked chart leaves, one ticked again joins at the end.
    const edit = () => item.locator('[data-vx-edit-widget]').click();
    await editSlides(page, edit, ['system_2', 'system_3']);
    await closed(page, '#dm-widget');
    await editSlides(page, edit, ['system_1', 'system_2', 'system_3']);
    await closed(page, '#dm-widget');
    await save(page);
    stored = storedSlideshow(baseDir);
    assert.equal(stored['data-slideshow-charts'], '["system_2", "system_3", "system_1"]');
    assert.equal(stored['data-slide-index'], '1');

    // ---- Viewer, in both languages.
    const languages = [
      { code: 'tr', cover: 'Analiz Raporu', required: 'Bir alıcı adresi girin.', sent: 'Email başarıyla gönderildi' },
      { code: 'en', cover: 'Analysis Report', required: 'Enter a recipient address.', sent: 'Email sent successfully' },
    ];
    const box = page.locator('[data-vx-slideshow]');
    // The slide shown once drawn: its reference, title, position and the drawn trace's values.
    const shownSlide = async (ref) => {
      await page.waitForFunction((r) => {
        const el = document.querySelector('[data-vx-slideshow]');
        return el.dataset.vxSlideRef === r && el.closest('[data-vx-widget]').getAttribute('aria-busy') === null &&
          el.querySelector('[data-vx-chart-area] .main-svg');
      }, ref);
      return box.evaluate((el) => ({
        ref: el.dataset.vxSlideRef,
        title: el.querySelector('[data-vx-slide-title]').textContent,
        position: el.querySelector('[data-vx-slide-position]').textContent,
        values: JSON.stringify(el.querySelector('[data-vx-chart-area]').data.map((t) => t.y)),
      }));
    };
    for (const lang of languages) {
      await page.goto(`${server.url}/set_language/${lang.code}`);
      await page.goto(`${server.url}/dashboard/${encodeURIComponent(stored.dashboard)}`);
      const first = await shownSlide('system_3');
      assert.equal(first.title, TITLES.system_3);
      assert.equal(first.position, '2 / 3', 'the stored slide comes first');
      await page.click('[data-vx-slide-next]');
      const second = await shownSlide('system_1');
      assert.deepEqual([second.title, second.position], [TITLES.system_1, '3 / 3']);
      assert.notEqual(second.values, first.values, 'another chart is drawn');
      await page.click('[data-vx-slide-next]');
      const third = await shownSlide('system_2');
      assert.equal(third.position, '1 / 3', 'after the last slide comes the first');
      await page.click('[data-vx-slide-previous]');
      assert.equal((await shownSlide('system_1')).values, second.values);
      const label = lang.code === 'tr' ? 'Sonraki grafik' : 'Next chart';
      assert.equal(await page.getAttribute('[data-vx-slide-next]', 'aria-label'), label);

      // The analysis report: one group named after the slideshow, every slide in it.
      await page.click('[data-vx-slideshow-report-open]');
      await opened(page, '[data-vx-slideshow-report]');
      assert.equal(await page.textContent('[data-vx-slideshow-report-name]'), 'Bölge slaytları');
      await page.fill('#vx-slideshow-display-name', `Çağrı & Oğul ${lang.code}`);
      const [exported, download] = await Promise.all([
        page.waitForResponse((r) => r.url().endsWith('/export_pdf_slideshow'), { timeout: HEAVY_WAIT }),
        page.waitForEvent('download', { timeout: HEAVY_WAIT }),
        page.click('[data-vx-analysis-download]'),
      ]);
      const request = JSON.parse(exported.request().postData());
      assert.deepEqual(request.grouped_data.map((g) => [g.name, g.charts.map((c) => c.id)]),
        [['Bölge slaytları', ['system_2', 'system_3', 'system_1']]]);
      assert.ok(request.grouped_data[0].charts.every((c) => Array.isArray(JSON.parse(c.json).data)));
      const url = (await exported.json()).download_url;
      assert.match(url, /^\/download_pdf\/slideshow_report_\d{8}_\d{6}\.pdf$/);
      const file = path.join(baseDir, `slideshow-${lang.code}.pdf`);
      await download.saveAs(file);
      assert.equal(readFileSync(file).subarray(0, 4).toString(), '%PDF');
      const text = pdfText(file);
      assert.ok(text.includes(`Çağrı & Oğul ${lang.code} - ${lang.cover}`), text);
      for (const title of ['Bölge slaytları', ...Object.values(TITLES)]) assert.ok(text.includes(title), `${title} in:\n${text}`);
      assert.deepEqual(foreignWordsIn(text, lang.code), [], `the ${lang.code} PDF in its language only:\n${text}`);
      assert.equal((await page.request.get(`${server.url}${url}`)).status(), 404, 'the address serves the file once');

      // The mail preview, then the mail: without an address the dialog asks for one.
      const { preview, mails } = await analysisReportMail(page, { dialog: '[data-vx-slideshow-report]',
        email: '#vx-slideshow-email', status: '[data-vx-slideshow-report-status]', required: lang.required, sent: lang.sent, sink,
        to: `slayt-${lang.code}-${process.pid}@firma.test` });
      assert.ok(preview.includes(`Çağrı &amp; Oğul ${lang.code}`) && preview.includes('Bölge slaytları'), preview);
      assert.equal(mails.length, 1);
      assert.match(mails[0], lang.code === 'tr' ? /rapor_\d{8}_\d{6}\.pdf/ : /report_\d{8}_\d{6}\.pdf/);
      assert.match(mails[0], /JVBERi0/, 'the PDF attached');
      assert.deepEqual(foreignWordsIn(mailText(mails[0]), lang.code), [], `the ${lang.code} mail in its language only:\n${mailText(mails[0])}`);
      await page.click('[data-vx-slideshow-report] .btn-close');
      await closed(page, '[data-vx-slideshow-report]');
    }
  } finally {
    await browser.close();
    await server.stop();
  }
});
