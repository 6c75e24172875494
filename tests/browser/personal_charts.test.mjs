// A user's own charts deleted from the pages, in Turkish and then in English: from the list of
// her charts (the card goes, the other charts stay, a refusal of the question keeps the chart)
// and from the chart's own page (back to the list, which says so). Another user's chart cannot
// be deleted through the same request. A system chart's page draws the chart again from another
// dataset of its subject, chosen from the subject's datasets that hold its columns.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { startServer, launchBrowser, SOURCE_DIR, signIn, plotlyCharts } from './support.mjs';

const binary = process.env.VEXORANT_BINARY || path.join(SOURCE_DIR, 'build', 'vexorant');
const datasetTool = process.env.VEXORANT_PAGES_DATASET || path.join(SOURCE_DIR, 'build', 'browser_pages_dataset');

const config = (server, name) => JSON.parse(readFileSync(path.join(server.baseDir, 'config', name), 'utf8'));
const pie = { chart_family: 'pie', x_dimension: 'region', measures: [{ column: 'amount', aggregation: 'sum' }] };

test('a user deletes her own charts from the list and from the chart page; a chart page draws from another dataset', async () => {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-own-'));
  execFileSync(datasetTool, [baseDir], { encoding: 'utf8' });
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const admin = await (await browser.newContext()).newPage();
    await signIn(admin, server.url, 'admin', server.initialAdminPassword());
    for (const [code, name] of [['ayse', 'Ayşe'], ['mehmet', 'Mehmet']]) {
      const created = await admin.request.post(`${server.url}/add_user`, {
        form: { customer_code: code, customer_display_name: name, password: 'Grafik#2024', role: 'user', allowed_subjects: '1' },
      });
      assert.equal((await created.json()).success, true);
    }
    const users = config(server, 'users.json');
    const chart = (id, owner, title) => ({ id, user_id: users[owner].id, subject_id: 1, subject_name: 'Satış', etl_id: 'sales', title, metric_spec: pie, enabled: true });
    const writeCharts = (charts) => writeFileSync(path.join(baseDir, 'config', 'user_charts.json'), JSON.stringify({ user_charts: charts }));
    writeCharts([chart(1, 'ayse', 'Bölge payları'), chart(2, 'ayse', 'Eski pasta'), chart(3, 'mehmet', 'Mehmet’in grafiği'),
      chart(4, 'ayse', 'Geçen yılın pastası')]);

    const page = await (await browser.newContext({ viewport: { width: 1300, height: 900 } })).newPage();
    await signIn(page, server.url, 'ayse', 'Grafik#2024');
    const questions = [];
    let answer = true;
    page.on('dialog', (dialog) => {
      questions.push(dialog.message());
      return answer ? dialog.accept() : dialog.dismiss();
    });
    const stored = () => config(server, 'user_charts.json').user_charts.map((c) => c.id);
    const cards = () => page.locator('[data-vx-chart]').evaluateAll((all) => all.map((c) => c.dataset.vxChart));

    const walk = async (texts, [kept, fromList, fromPage], others) => {
      // From the list: after the question the card goes and the message says so; the others stay.
      await page.goto(`${server.url}/my_charts`);
      assert.deepEqual(await cards(), [kept, fromList, fromPage].map((id) => `user_${id}`));
      await page.click(`[data-vx-delete-chart="${fromList}"]`);
      await page.waitForSelector('[data-vx-chart-message].alert-success');
      assert.equal((await page.textContent('[data-vx-chart-message]')).trim(), texts.deleted);
      assert.match(questions.at(-1), texts.listQuestion);
      assert.deepEqual(await cards(), [kept, fromPage].map((id) => `user_${id}`));
      assert.deepEqual(stored(), [...others, kept, fromPage].sort((a, b) => a - b));

      // Answered no on the chart's page: nothing changes.
      answer = false;
      await page.goto(`${server.url}/my_chart/${fromPage}`);
      await page.click(`[data-vx-delete-chart="user_${fromPage}"]`);
      assert.match(questions.at(-1), texts.pageQuestion);
      assert.equal(new URL(page.url()).pathname, `/my_chart/${fromPage}`);
      assert.ok(stored().includes(fromPage));
      answer = true;

      // Answered yes: back on the list, which says so and no longer shows the chart.
      await Promise.all([page.waitForURL(`${server.url}/my_charts`), page.click(`[data-vx-delete-chart="user_${fromPage}"]`)]);
      await page.waitForSelector('[data-vx-chart-message].alert-success');
      assert.equal((await page.textContent('[data-vx-chart-message]')).trim(), texts.deleted);
      assert.deepEqual(await cards(), [`user_${kept}`]);
      assert.deepEqual(stored(), [...others, kept].sort((a, b) => a - b));
    };

    await walk({ deleted: 'Chart başarıyla silindi!', listQuestion: /^"Eski pasta" grafiği silinsin mi\?/,
      pageQuestion: /^"Geçen yılın pastası" grafiği silinsin mi\?/ }, [1, 2, 4], [3]);

    await page.goto(`${server.url}/set_language/en`);
    writeCharts([...config(server, 'user_charts.json').user_charts, chart(5, 'ayse', 'Old pie'), chart(6, 'ayse', 'Last year’s pie')]);
    await walk({ deleted: 'The chart was deleted.', listQuestion: /^Delete the chart "Old pie"\?/,
      pageQuestion: /^Delete the chart "Last year’s pie"\?/ }, [1, 5, 6], [3]);

    // Another user's chart is not hers to delete.
    const refused = await page.request.delete(`${server.url}/api/delete_user_chart/3`);
    assert.equal(refused.status(), 404);
    assert.deepEqual(stored(), [1, 3]);

    // A system chart of a subject with several datasets: drawn again from last year's sales;
    // the daily series, which lacks the chart's columns, is not offered.
    await page.goto(`${server.url}/chart/1`);
    await page.waitForSelector('[data-vx-period]:not([hidden])');
    assert.deepEqual(await page.locator('#vx-chart-period option').allTextContents(), ['Bölge satışları', 'Bölge satışları 2023']);
    assert.equal(await page.inputValue('#vx-chart-period'), 'sales');
    await page.waitForSelector('[data-vx-figure][data-vx-drawn]');
    await plotlyCharts(page);
    await page.waitForSelector('[data-vx-figure][data-vx-drawn="1"]');
    const regions = () => page.evaluate(() => [...document.querySelector('[data-vx-figure]').data[0].x]);
    assert.ok((await regions()).includes('Marmara'));
    await page.selectOption('#vx-chart-period', 'sales_2023');
    await page.waitForSelector('[data-vx-figure][data-vx-period="sales_2023"]');
    assert.deepEqual((await regions()).sort(), ['Akdeniz', 'Karadeniz']);
  } finally {
    await browser.close();
    await server.stop();
  }
});
