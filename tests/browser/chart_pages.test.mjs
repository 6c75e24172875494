// The server-drawn chart pages in a real Chromium against the real server, in Turkish and then
// in English: the administrator sees every subject's charts, the guides and the release notes;
// a user restricted to one subject sees its charts drawn (with a forecast on the daily line),
// her own chart, her favourite and the raw rows with a hostile value shown as text, and no
// chart of the other subject anywhere.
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

// Opens `url`, moves the pointer (until then the figures are light images), scrolls to each
// figure area (they are drawn near the view) and waits until plotly.js has drawn every one;
// answers their number.
async function drawnFigures(page, url) {
  await page.goto(url);
  await plotlyCharts(page);
  const areas = await page.locator('[data-vx-figure]').count();
  for (const area of await page.locator('[data-vx-figure]').all()) await area.scrollIntoViewIfNeeded();
  if (areas > 0) await page.waitForFunction((n) => document.querySelectorAll('[data-vx-figure][data-vx-drawn="1"]').length === n, areas);
  return areas;
}

async function heading(page) {
  return (await page.textContent('main h1')).trim();
}

test('chart pages, favourites, raw data, guides and release notes in both languages', async () => {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-pages-'));
  execFileSync(datasetTool, [baseDir], { encoding: 'utf8' });
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const admin = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    await signIn(admin, server.url, 'admin', server.initialAdminPassword());
    const created = await admin.request.post(`${server.url}/add_user`, {
      form: { customer_code: 'ayse', customer_display_name: 'Ayşe', password: 'Grafik#2024', role: 'user', allowed_subjects: '1' },
    });
    assert.equal((await created.json()).success, true);
    const ayseId = config(server, 'users.json').ayse.id;
    writeFileSync(path.join(baseDir, 'config', 'user_charts.json'), JSON.stringify({ user_charts: [
      { id: 1, user_id: ayseId, subject_id: 1, subject_name: 'Satış', etl_id: 'sales', title: 'Benim grafiğim',
        metric_spec: { chart_family: 'pie', x_dimension: 'region', measures: [{ column: 'amount', aggregation: 'sum' }] } },
    ] }));

    // The administrator: the other subject's chart, the administrators' guide, the notes.
    assert.equal(await drawnFigures(admin, `${server.url}/charts?subject=Gizli`), 1);
    assert.equal(await drawnFigures(admin, `${server.url}/chart/3`), 1);
    assert.equal(await heading(admin), 'Gizli grafik');
    await admin.goto(`${server.url}/help`);
    assert.equal((await admin.textContent('.vx-guide h1')).trim(), 'Yönetici kılavuzu');
    assert.ok(await admin.locator('.vx-guide .toc a[href="#kullanicilar"]').count());

    // The restricted user, in Turkish.
    const user = await (await browser.newContext({ viewport: { width: 1400, height: 1000 } })).newPage();
    await signIn(user, server.url, 'ayse', 'Grafik#2024');
    const favorite = await user.request.post(`${server.url}/api/toggle_favorite`, { data: { chart_id: 'system_1' } });
    assert.equal(favorite.status(), 200);

    const walk = async (texts) => {
      assert.equal(await drawnFigures(user, `${server.url}/charts`), 2);
      assert.equal(await heading(user), `${texts.charts} · Satış`);
      let body = await user.content();
      assert.ok(!body.includes('Gizli grafik'), 'no chart of the other subject, not even in the menu');
      // The hostile region reaches the figure as text.
      assert.equal(await user.locator('img[src="x"]').count(), 0);
      assert.equal(await drawnFigures(user, `${server.url}/charts?subject=Gizli`), 0);
      assert.ok(!(await user.content()).includes('Gizli grafik'));

      await user.goto(`${server.url}/chart/3`);
      assert.equal(new URL(user.url()).pathname, '/charts');
      assert.ok(await user.locator('.alert-warning').count());
      assert.equal(await drawnFigures(user, `${server.url}/chart/2`), 1);
      assert.equal(await heading(user), 'Günlük değer');
      // The daily line asked with a forecast gains the band and the dashed line.
      const answer = await (await user.request.get(`${server.url}/api/get_chart_data/system_2?forecast=1&forecast_horizon=5`)).json();
      assert.equal(answer.forecast.valid, true);
      assert.deepEqual(answer.data.slice(-3).map((t) => t.name), ['_forecast_upper', '_forecast_lower', 'Forecast']);
      assert.equal(answer.data.at(-1).x.length, 5);

      assert.equal(await drawnFigures(user, `${server.url}/my_charts`), 1);
      assert.equal(await heading(user), `${texts.myCharts} · Satış`);
      assert.equal(await drawnFigures(user, `${server.url}/my_chart/1`), 1);
      assert.equal(await heading(user), 'Benim grafiğim');

      assert.equal(await drawnFigures(user, `${server.url}/favorites`), 1);
      assert.equal(await heading(user), texts.favorites);
      assert.equal(await user.locator('[data-vx-chart="system_1"]').count(), 1);

      await user.goto(`${server.url}/raw_data`);
      assert.equal(await heading(user), texts.rawData);
      assert.equal(await user.locator('#dataTable tbody tr').count(), 4);
      assert.equal(await user.locator('#dataTable td', { hasText: '<img src=x onerror=alert(1)>' }).count(), 1);
      assert.equal(await user.locator('#dataTable td', { hasText: /^-$/ }).count(), 2);
      assert.equal(await user.locator('#vx-raw-subject option', { hasText: 'Gizli' }).count(), 0);
      await user.selectOption('#vx-raw-etl', 'daily');
      await user.waitForFunction(() => document.querySelectorAll('#dataTable tbody tr').length === 40);

      await user.goto(`${server.url}/help`);
      assert.equal((await user.textContent('.vx-guide h1')).trim(), texts.userGuide);
      await user.click('a[href="/help/dsl"]');
      assert.equal((await user.textContent('.vx-guide h1')).trim(), texts.dslGuide);
      assert.ok(await user.locator('.vx-guide pre code.language-dsl').count() > 10);
      await user.goto(`${server.url}/changelog`);
      assert.equal(await heading(user), texts.changelog);
      assert.ok(await user.locator('[data-vx-release]').count() >= 1);
    };

    await walk({ charts: 'Grafikler', myCharts: 'Grafiklerim', favorites: 'Favoriler', rawData: 'Ham veri',
      userGuide: 'Kullanıcı kılavuzu', dslGuide: 'Dönüşüm dili', changelog: 'Sürüm notları' });
    await user.goto(`${server.url}/set_language/en`);
    await walk({ charts: 'Charts', myCharts: 'My charts', favorites: 'Favorites', rawData: 'Raw data',
      userGuide: 'User guide', dslGuide: 'Transformation language', changelog: 'Release notes' });
  } finally {
    await browser.close();
    await server.stop();
  }
});

// A chart list longer than a page: the first page's cards come with the page, scrolling to its
// end brings the next page's cards into the list (each drawn, the paging line counting them),
// until every chart is listed; without the script the links page through it. In Turkish, then
// in English, on the system charts, the user's own and the favourites.
test('chart lists come a page at a time and load the rest while scrolling', async () => {
  const baseDir = mkdtempSync(path.join(tmpdir(), 'vx-browser-card-pages-'));
  execFileSync(datasetTool, [baseDir], { encoding: 'utf8' });
  const server = await startServer(binary, { baseDir });
  const browser = await launchBrowser();
  try {
    const admin = await (await browser.newContext()).newPage();
    await signIn(admin, server.url, 'admin', server.initialAdminPassword());
    const created = await admin.request.post(`${server.url}/add_user`, {
      form: { customer_code: 'ayse', customer_display_name: 'Ayşe', password: 'Grafik#2024', role: 'user', allowed_subjects: '1' },
    });
    assert.equal((await created.json()).success, true);
    const ayseId = config(server, 'users.json').ayse.id;
    const pie = { chart_family: 'pie', x_dimension: 'region', measures: [{ column: 'amount', aggregation: 'sum' }] };
    const stored = config(server, 'charts_config.json');
    const own = [];
    for (let i = 0; i < 28; i += 1) {
      stored.charts.push({ id: 100 + i, subject_id: 1, etl_id: 'sales', title: `Liste grafiği ${100 + i}`, order: 10 + i, metric_spec: pie });
      own.push({ id: 200 + i, user_id: ayseId, subject_id: 1, subject_name: 'Satış', etl_id: 'sales', title: `Benim ${200 + i}`, metric_spec: pie });
    }
    writeFileSync(path.join(baseDir, 'config', 'charts_config.json'), JSON.stringify(stored));
    writeFileSync(path.join(baseDir, 'config', 'user_charts.json'), JSON.stringify({ user_charts: own }));

    const user = await (await browser.newContext({ viewport: { width: 1400, height: 900 } })).newPage();
    await signIn(user, server.url, 'ayse', 'Grafik#2024');
    for (let i = 0; i < 28; i += 1) {
      const favorite = await user.request.post(`${server.url}/api/toggle_favorite`, { data: { chart_id: `system_${100 + i}` } });
      assert.equal(favorite.status(), 200);
    }

    // Opens the list, finds its first page, scrolls to the end until every card is listed, and
    // waits until plotly.js has drawn each card's figure.
    const scrolled = async (url, total, texts) => {
      await user.goto(url);
      assert.equal(await user.locator('[data-vx-cards] [data-vx-chart]').count(), 24);
      assert.equal((await user.textContent('[data-vx-card-range]')).trim(), texts.range(1, 24, total));
      await plotlyCharts(user);
      while (await user.locator('[data-vx-cards] [data-vx-chart]').count() < total) {
        const shown = await user.locator('[data-vx-cards] [data-vx-chart]').count();
        await user.locator('[data-vx-card-pages]').scrollIntoViewIfNeeded();
        await user.waitForFunction((n) => document.querySelectorAll('[data-vx-cards] [data-vx-chart]').length > n, shown);
      }
      assert.equal(await user.locator('[data-vx-cards] [data-vx-chart]').count(), total);
      await user.waitForFunction((text) => document.querySelector('[data-vx-card-range]').textContent.trim() === text,
        texts.range(1, total, total));
      assert.equal(await user.locator('[data-vx-card-pages] [data-vx-more]').count(), 0);
      const areas = await user.locator('[data-vx-figure]').count();
      assert.equal(areas, total);
      for (const area of await user.locator('[data-vx-figure]').all()) await area.scrollIntoViewIfNeeded();
      await user.waitForFunction((n) => document.querySelectorAll('[data-vx-figure][data-vx-drawn="1"]').length === n, areas);
      // Each card once, in the order of the list.
      const refs = await user.locator('[data-vx-cards] [data-vx-chart]').evaluateAll((cards) => cards.map((c) => c.dataset.vxChart));
      assert.equal(new Set(refs).size, total);
      return refs;
    };

    const walk = async (texts) => {
      const charts = await scrolled(`${server.url}/charts`, 30, texts);
      assert.deepEqual(charts.slice(0, 3), ['1', '2', '100']);
      assert.equal(charts.at(-1), '127');
      const mine = await scrolled(`${server.url}/my_charts`, 28, texts);
      assert.equal(mine.at(-1), 'user_227');
      const favorites = await scrolled(`${server.url}/favorites`, 28, texts);
      assert.equal(favorites[0], 'system_100');

      // The links page through the list too: the second page's cards, and the way back.
      await user.goto(`${server.url}/charts?page=2`);
      assert.equal(await user.locator('[data-vx-cards] [data-vx-chart]').first().getAttribute('data-vx-chart'), '122');
      assert.equal((await user.textContent('[data-vx-card-range]')).trim(), texts.range(25, 30, 30));
      await Promise.all([user.waitForURL(/[?&]page=1\b/), user.click('[data-vx-card-pages] a[rel="prev"]')]);
      assert.equal(await user.locator('[data-vx-cards] [data-vx-chart]').first().getAttribute('data-vx-chart'), '1');
    };
    await walk({ range: (first, last, total) => `${total} grafikten ${first}–${last} arası` });
    await user.goto(`${server.url}/set_language/en`);
    await walk({ range: (first, last, total) => `Charts ${first}–${last} of ${total}` });
  } finally {
    await browser.close();
    await server.stop();
  }
});
