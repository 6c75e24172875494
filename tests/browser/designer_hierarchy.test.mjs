// The designer in a real Chromium: a chart's drill-down levels against its dataset (every level
// of a daily series' date proposed, year, month and day, taken by both checks and kept in the
// saved layout; a level on a column the dataset lacks refused in the page's language), the same
// proposal for an uploaded file's dates stored as text, and, in Turkish and in English, the data
// widgets' columns picked from the dataset's own lists.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, opened } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_PAGES_DATASET || path.join(SOURCE_DIR, 'build', 'browser_pages_dataset');
const csvTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');

test('designer: the dataset proposes a chart\'s drill levels and refuses a column it lacks', async () => {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-levels-'));
  execFileSync(datasetTool, [baseDir], { encoding: 'utf8' });
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  browser.expectConsoleError(/status of 400 \(Bad Request\) \S+\/api\/hierarchy\/validate/);
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    await page.goto(`${server.url}/set_language/en`);
    await page.goto(`${server.url}/dashboard_manager`);
    await page.waitForSelector('[data-vx-dm][data-vx-ready="true"]');
    await page.fill('#dm-name', 'Daily');
    await page.click('#dm-add-chart');
    await opened(page, '#dm-picker');
    await page.click('[data-vx-pick="system_2"]');
    await page.waitForSelector('#dm-picker', { state: 'hidden' });
    const id = await page.getAttribute('.grid-stack-item[data-vx-widget-type="Chart"]', 'data-vx-widget');

    const settings = async () => {
      await page.click(`[data-vx-edit-widget="${id}"]`);
      await opened(page, '#dm-widget');
    };
    await settings();
    await page.fill('#dm-widget-chart-hierarchy', 'day:month, region');
    await page.click('#dm-widget-form button[type="submit"]');
    await page.waitForSelector('#dm-widget-hierarchy-refusal:not([hidden])');
    assert.equal((await page.textContent('#dm-widget-hierarchy-refusal')).trim(), 'The column "region" of level 2 is not in the dataset.');
    assert.ok(await page.isVisible('#dm-widget'), 'the form stays open');

    await page.click('#dm-widget-hierarchy-propose');
    await page.waitForFunction(() => document.querySelector('#dm-widget-chart-hierarchy').value === 'day:year, day:month, day:date');
    assert.match(await page.textContent('#dm-widget-hierarchy-note'), /^Levels proposed from the dataset's columns/);
    assert.ok(await page.isHidden('#dm-widget-hierarchy-refusal'));
    await page.click('#dm-widget-form button[type="submit"]');
    await page.waitForSelector('#dm-widget', { state: 'hidden' });
    await page.click('#dm-save');
    await page.waitForSelector('#dm-message.text-success');

    const [dashboard] = JSON.parse(readFileSync(path.join(baseDir, 'config', 'dashboards.json'), 'utf8'));
    const widget = dashboard.layout.find((w) => w.id === id);
    assert.equal(widget['data-chart-is-hierarchy'], 'true');
    assert.deepEqual(JSON.parse(widget['data-chart-hierarchy']).map((l) => [l.column, l.operation]), [['day', 'year'], ['day', 'month'], ['day', 'date']]);
  } finally {
    await browser.close();
    await server.stop();
  }
});

// An uploaded file's ISO dates, stored as text, are a date column to the proposal as a DATE
// column is: "Propose" writes their year, month and day, in Turkish and in English.
test('designer: a text column holding dates is proposed by its year, month and day, in Turkish and in English', async () => {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-text-dates-'));
  const csv = path.join(baseDir, 'siparisler.csv');
  const start = Date.UTC(2024, 0, 1);
  const rows = Array.from({ length: 60 }, (_, i) => `${new Date(start + i * 86400000).toISOString().slice(0, 10)},${['İstanbul', 'Ankara'][i % 2]},${i + 1}`);
  writeFileSync(csv, `tarih,sehir,tutar\n${rows.join('\n')}\n`);
  const dataset = JSON.parse(execFileSync(csvTool, [baseDir, csv], { encoding: 'utf8' }));
  writeFileSync(path.join(baseDir, 'config', 'charts_config.json'), JSON.stringify({ charts: [
    { id: 1, title: 'Günlük ciro', subject_id: dataset.subject_id, etl_id: dataset.etl_id, chart_type: 'line', enabled: true,
      metric_spec: { chart_family: 'line', x_dimension: 'tarih', x_role: 'time', time_grain: 'day',
        measures: [{ column: 'tutar', aggregation: 'sum' }] } },
  ] }));
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    const proposed = {
      tr: 'Veri setinin kolonlarından önerilen seviyeler yazıldı; kaydetmeden önce değiştirebilirsiniz.',
      en: 'Levels proposed from the dataset\'s columns were written in; you can change them before saving.',
    };
    for (const lang of ['tr', 'en']) {
      await page.goto(`${server.url}/set_language/${lang}`);
      await page.goto(`${server.url}/dashboard_manager`);
      await page.waitForSelector('[data-vx-dm][data-vx-ready="true"]');
      await page.fill('#dm-name', `Tarihler ${lang}`);
      await page.click('#dm-add-chart');
      await opened(page, '#dm-picker');
      await page.click('[data-vx-pick="system_1"]');
      await page.waitForSelector('#dm-picker', { state: 'hidden' });
      const id = await page.getAttribute('.grid-stack-item[data-vx-widget-type="Chart"]', 'data-vx-widget');
      await page.click(`[data-vx-edit-widget="${id}"]`);
      await opened(page, '#dm-widget');
      await page.click('#dm-widget-hierarchy-propose');
      await page.waitForFunction(() => document.querySelector('#dm-widget-hierarchy-note').textContent.trim() !== '');
      assert.equal((await page.textContent('#dm-widget-hierarchy-note')).trim(), proposed[lang]);
      assert.equal(await page.inputValue('#dm-widget-chart-hierarchy'), 'tarih:year, tarih:month, tarih:date');
      // Both checks take them: the form closes and the layout keeps every level.
      await page.click('#dm-widget-form button[type="submit"]');
      await page.waitForSelector('#dm-widget', { state: 'hidden' });
      await page.click('#dm-save');
      await page.waitForSelector('#dm-message.text-success');
      const stored = JSON.parse(readFileSync(path.join(baseDir, 'config', 'dashboards.json'), 'utf8')).find((d) => d.name === `Tarihler ${lang}`);
      const widget = stored.layout.find((w) => w.id === id);
      assert.deepEqual(JSON.parse(widget['data-chart-hierarchy']).map((l) => [l.column, l.operation]),
        [['tarih', 'year'], ['tarih', 'month'], ['tarih', 'date']]);
    }
  } finally {
    await browser.close();
    await server.stop();
  }
});

test('designer: Statistic, Grid, Pivot and Filter columns picked from the dataset\'s lists, in Turkish and in English', async () => {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-columns-'));
  execFileSync(datasetTool, [baseDir], { encoding: 'utf8' });
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const page = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    await signIn(page, server.url, 'admin', server.initialAdminPassword());
    const texts = {
      tr: { add: 'Sütun ekle…', all: 'Tüm satırlar (*)' },
      en: { add: 'Add a column…', all: 'All rows (*)' },
    };
    for (const lang of ['tr', 'en']) {
      await page.goto(`${server.url}/set_language/${lang}`);
      await page.goto(`${server.url}/dashboard_manager`);
      await page.waitForSelector('[data-vx-dm][data-vx-ready="true"]');
      await page.fill('#dm-name', `Sütunlar ${lang}`);
      // A new data widget on the "sales" dataset, its column lists filled from it.
      const add = async (kind) => {
        await page.click('#dm-add-data');
        await page.click(`[data-vx-add-widget="${kind}"]`);
        await opened(page, '#dm-widget');
        await page.selectOption('#dm-widget-etl', 'sales');
        await page.waitForFunction(() => document.querySelector('[data-vx-dm]').dataset.vxColumnsFor === 'sales');
      };
      const optionsOf = (selector) => page.$$eval(`${selector} option`, (os) => os.map((o) => o.textContent));
      const submit = async () => {
        await page.click('#dm-widget-form button[type="submit"]');
        await page.waitForSelector('#dm-widget', { state: 'hidden' });
      };

      await add('Statistic');
      assert.deepEqual(await optionsOf('#dm-widget-stat-column'), [texts[lang].all, 'region', 'amount', 'note']);
      await page.selectOption('#dm-widget-stat-op', 'sum');
      await page.selectOption('#dm-widget-stat-column', 'amount');
      await submit();

      await add('Grid');
      assert.deepEqual(await optionsOf('[data-vx-column-add="dm-widget-grid-columns"]'), [texts[lang].add, 'region', 'amount', 'note']);
      for (const column of ['region', 'amount', 'region']) await page.selectOption('[data-vx-column-add="dm-widget-grid-columns"]', column);
      assert.equal(await page.inputValue('#dm-widget-grid-columns'), 'region, amount', 'a column is added once');
      await submit();

      await add('Pivot');
      await page.selectOption('[data-vx-column-add="dm-widget-pivot-rows"]', 'region');
      await page.selectOption('[data-vx-column-add="dm-widget-pivot-cols"]', 'note');
      await page.selectOption('#dm-widget-pivot-value', 'amount');
      await submit();

      await add('Filter');
      await page.selectOption('#dm-widget-filter-add', 'region');
      await page.selectOption('#dm-widget-filter-add', 'note');
      assert.equal(await page.inputValue('#dm-widget-filter-fields'), 'region | region | value\nnote | note | value');
      await submit();

      await page.click('#dm-save');
      await page.waitForSelector('#dm-message.text-success');
      const stored = JSON.parse(readFileSync(path.join(baseDir, 'config', 'dashboards.json'), 'utf8')).find((d) => d.name === `Sütunlar ${lang}`);
      const of = (kind) => stored.layout.find((w) => w['data-widget-type'] === kind);
      assert.deepEqual([of('Statistic')['data-etl-id'], of('Statistic')['data-stat-operation'], of('Statistic')['data-stat-column']], ['sales', 'sum', 'amount']);
      assert.deepEqual(JSON.parse(of('Grid')['data-grid-columns']), ['region', 'amount']);
      assert.deepEqual([JSON.parse(of('Pivot')['data-pivot-rows']), JSON.parse(of('Pivot')['data-pivot-cols']), of('Pivot')['data-pivot-value']],
        [['region'], ['note'], 'amount']);
      assert.deepEqual(JSON.parse(of('Filter')['data-filter-config']).map((f) => f.column), ['region', 'note']);

      // Opened again, the Statistic shows its stored column chosen in the list.
      const statistic = of('Statistic').id;
      await page.click(`[data-vx-edit-widget="${statistic}"]`);
      await opened(page, '#dm-widget');
      await page.waitForFunction(() => document.querySelector('[data-vx-dm]').dataset.vxColumnsFor === 'sales');
      assert.equal(await page.inputValue('#dm-widget-stat-column'), 'amount');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#dm-widget', { state: 'hidden' });
    }
  } finally {
    await browser.close();
    await server.stop();
  }
});
