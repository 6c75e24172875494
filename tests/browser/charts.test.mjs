// Charts made in a real Chromium against the real server, over a dataset that a saved query of
// the test PostgreSQL server wrote into the store: the administrator builds a bar chart in the
// chart wizard, sees the preview follow the measure, saves it and finds it in the chart list,
// which refuses to delete it once a dashboard shows it; a user builds and saves a personal
// chart in the personal wizard. The figures are checked against sums computed here from the
// rule that generated the source rows.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, testServer, SOURCE_DIR, signIn, wizardPreviewByPlotly } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_PG_DATASET || path.join(SOURCE_DIR, 'build', 'browser_pg_dataset');
const ROWS = 240;

// The source query's rows (see pg_dataset.cpp): region by g % 4, amount and quantity by rule.
function sourceRows() {
  const regions = ['Marmara', 'Ege', 'Akdeniz', 'İç Anadolu'];
  return Array.from({ length: ROWS }, (_, g) => ({
    region: regions[g % 4],
    amount: Math.round((((g * 37) % 101) * 12.5 + (g % 4) * 300) * 100) / 100,
    quantity: 1 + ((g * 7) % 9),
  }));
}

// Sums per region, largest first, as [region, sum] pairs.
function sumsBy(field) {
  const sums = new Map();
  for (const row of sourceRows()) sums.set(row.region, (sums.get(row.region) || 0) + row[field]);
  return [...sums].sort((a, b) => b[1] - a[1]);
}

function readConfig(server, name) {
  return JSON.parse(readFileSync(path.join(server.baseDir, 'config', name), 'utf8'));
}

// Waits until the preview has been drawn more than `after` times (and, given `points`, until its
// first trace has that many points: a form filled in several steps may be drawn on the way);
// answers the drawn traces.
async function drawnAfter(page, after, points) {
  await wizardPreviewByPlotly(page, after);
  await page.waitForFunction(([n, p]) => {
    const plot = document.getElementById('cw-preview');
    if (!(Number(plot.dataset.vxDrawn) > n)) return false;
    return p === undefined || (plot.data?.[0]?.x || []).length === p;
  }, [after, points]);
  return page.evaluate(() => {
    const plot = document.getElementById('cw-preview');
    return { count: Number(plot.dataset.vxDrawn), traces: plot.data.map((t) => ({ type: t.type, x: t.x, y: t.y, labels: t.labels, values: t.values })) };
  });
}

function assertBars(trace, expected) {
  assert.equal(trace.type, 'bar');
  assert.deepEqual(trace.x, expected.map(([region]) => region));
  trace.y.forEach((y, i) => assert.ok(Math.abs(y - expected[i][1]) < 1e-6, `${trace.x[i]}: ${y} vs ${expected[i][1]}`));
}

function watchProblems(page, problems) {
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('console', (m) => { if (m.type() === 'error') problems.push(`console: ${m.text()} ${m.location().url}`); });
}

test('chart wizard: a bar chart of a PostgreSQL dataset, its usage guard, and a personal chart', async () => {
  const pg = testServer('PG');
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-charts-'));
  const dataset = JSON.parse(execFileSync(datasetTool, [baseDir, pg.host, pg.port, pg.user, pg.password, pg.database, String(ROWS)], { encoding: 'utf8' }));
  assert.equal(dataset.row_count, ROWS);

  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  const problems = [];
  try {
    const admin = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    watchProblems(admin, problems);
    await signIn(admin, server.url, 'admin', server.initialAdminPassword());

    // The wizard opens on the only subject and dataset, with a first dimension and measure.
    await admin.goto(`${server.url}/chart_wizard`);
    let drawn = await drawnAfter(admin, 0);
    assert.equal(await admin.inputValue('#cw-subject'), '1');
    assert.equal(await admin.inputValue('#cw-dataset'), dataset.etl_id);
    assert.match(await admin.textContent('#cw-dataset-info'), /240/);
    assert.ok(await admin.isChecked('#cw-family-bar'));
    assert.equal(await admin.inputValue('#cw-x'), 'region');
    assertBars(drawn.traces[0], sumsBy('amount'));

    // Another measure: the preview follows.
    await admin.selectOption('#cw-measures [data-vx-field="column"]', 'quantity');
    drawn = await drawnAfter(admin, drawn.count);
    assertBars(drawn.traces[0], sumsBy('quantity'));

    // A filter narrows the rows the preview reads.
    await admin.click('#cw-add-filter');
    await admin.selectOption('#cw-filters [data-vx-field="column"]', 'region');
    await admin.selectOption('#cw-filters [data-vx-field="operator"]', 'in');
    await admin.fill('#cw-filters [data-vx-field="value"]', 'Ege, Marmara');
    drawn = await drawnAfter(admin, drawn.count, 2);
    assertBars(drawn.traces[0], sumsBy('quantity').filter(([r]) => r === 'Ege' || r === 'Marmara'));
    await admin.click('#cw-filters [data-vx-remove]');
    drawn = await drawnAfter(admin, drawn.count);
    assert.equal(drawn.traces[0].x.length, 4);

    // Saved, it is listed with the stored state.
    await admin.fill('#cw-title', 'Bölgelere göre adet');
    await Promise.all([admin.waitForURL(`${server.url}/manage_charts`), admin.click('#cw-save')]);
    await admin.waitForSelector('#mc-message:not(.d-none)');
    assert.equal((await admin.textContent('#mc-message')).trim(), 'Chart başarıyla eklendi!');
    const [chart] = readConfig(server, 'charts_config.json').charts;
    assert.equal(chart.title, 'Bölgelere göre adet');
    assert.equal(chart.chart_type, 'bar');
    assert.equal(chart.subject_id, 1);
    assert.equal(chart.etl_id, dataset.etl_id);
    assert.equal(chart.x_column, 'region');
    assert.equal(chart.interaction_key_column, 'region');
    assert.deepEqual(chart.metric_spec.measures.map((m) => [m.column, m.aggregation]), [['quantity', 'sum']]);
    assert.deepEqual(chart.metric_spec.base_filters, []);
    const row = admin.locator(`[data-vx-chart-row="${chart.id}"]`);
    assert.equal((await row.locator('[data-vx-chart-title]').textContent()).trim(), 'Bölgelere göre adet');
    assert.equal(await row.locator('[data-vx-usage]').getAttribute('data-vx-usage'), 'not_in_use');

    // The wizard opens the saved chart as it was built.
    await row.locator('[data-vx-edit]').click();
    drawn = await drawnAfter(admin, 0);
    assert.equal(await admin.inputValue('#cw-title'), 'Bölgelere göre adet');
    assert.equal(await admin.inputValue('#cw-measures [data-vx-field="column"]'), 'quantity');
    assertBars(drawn.traces[0], sumsBy('quantity'));

    // A dashboard shows it: the list says so and refuses to delete it, singly and in bulk.
    writeFileSync(path.join(server.baseDir, 'config', 'dashboards.json'), JSON.stringify([
      { id: 'd1', name: 'Satış Panosu', owner_user_id: '', layout: [{ id: 'w1', 'data-widget-type': 'Chart', 'data-chart-id': `system_${chart.id}` }] },
    ]));
    await admin.goto(`${server.url}/manage_charts`);
    const used = admin.locator(`[data-vx-chart-row="${chart.id}"]`);
    assert.equal(await used.locator('[data-vx-usage]').getAttribute('data-vx-usage'), 'in_use');
    assert.equal((await used.locator('[data-vx-usage-names]').textContent()).trim(), 'Satış Panosu');
    assert.ok(await used.locator('[data-vx-delete-locked]').isDisabled());
    assert.equal(await used.locator('[data-vx-delete]').count(), 0);
    await used.locator('[data-vx-select]').check();
    admin.once('dialog', (dialog) => dialog.accept());
    await admin.click('#mc-bulk-delete');
    await admin.waitForSelector('#mc-message.alert-danger');
    assert.equal((await admin.textContent('#mc-message')).trim(),
      'Panolarda kullanılan grafikler silinemez, hiçbir grafik silinmedi: Bölgelere göre adet (Satış Panosu)');
    assert.equal(readConfig(server, 'charts_config.json').charts.length, 1);

    // A user of the installation builds a personal chart.
    const created = await admin.request.post(`${server.url}/add_user`, {
      form: { customer_code: 'ayse', customer_display_name: 'Ayşe', password: 'Grafik#2024', role: 'user' },
    });
    assert.equal((await created.json()).success, true);
    const user = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    watchProblems(user, problems);
    await signIn(user, server.url, 'ayse', 'Grafik#2024');
    await user.goto(`${server.url}/chart_wizard_single`);
    drawn = await drawnAfter(user, 0);
    await user.click('label[for="cw-family-pie"]');
    drawn = await drawnAfter(user, drawn.count);
    assert.equal(drawn.traces[0].type, 'pie');
    const amounts = Object.fromEntries(sumsBy('amount'));
    drawn.traces[0].labels.forEach((label, i) => assert.ok(Math.abs(drawn.traces[0].values[i] - amounts[label]) < 1e-6, label));
    await user.fill('#cw-title', 'Benim bölge payım');
    await user.click('#cw-save');
    await user.waitForSelector('#cw-message.text-success');
    assert.equal((await user.textContent('#cw-message')).trim(), 'Chart başarıyla kaydedildi!');
    const [mine] = readConfig(server, 'user_charts.json').user_charts;
    const ayse = readConfig(server, 'users.json').ayse;
    assert.equal(mine.user_id, ayse.id);
    assert.equal(mine.title, 'Benim bölge payım');
    assert.equal(mine.chart_type, 'pie');
    assert.equal(mine.subject_name, 'Satış Analizi');
    assert.equal(mine.etl_id, dataset.etl_id);
    assert.equal(new URL(user.url()).searchParams.get('edit_chart_id'), String(mine.id));
    // Saving again updates the same chart.
    await user.fill('#cw-title', 'Bölge payım');
    await user.click('#cw-save');
    await user.waitForFunction(() => document.getElementById('cw-message').textContent.includes('güncellendi'));
    const charts = readConfig(server, 'user_charts.json').user_charts;
    assert.equal(charts.length, 1);
    assert.equal(charts[0].title, 'Bölge payım');
    // The system chart pages stay the administrators'.
    await user.goto(`${server.url}/manage_charts`);
    assert.equal(new URL(user.url()).pathname, '/dashboard');

    assert.deepEqual(problems.filter((p) => !p.includes('/favicon.ico')), []);
  } finally {
    await browser.close();
    await server.stop();
  }
});
