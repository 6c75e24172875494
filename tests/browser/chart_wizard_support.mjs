// What the chart wizard's AI walks share: a base directory holding one small orders dataset
// (built by build/browser_csv_dataset), the fake model server set up as the online default
// provider, the wait for the live preview's next drawing and a request to the assistant.
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { SOURCE_DIR, wizardPreviewByPlotly, watchText, seenTexts } from './support.mjs';

const datasetTool = process.env.VEXORANT_CSV_DATASET || path.join(SOURCE_DIR, 'build', 'browser_csv_dataset');

// 60 orders: order_date, region (3), segment (2), customer_name (7 names), amount.
export function seedOrders(prefix) {
  const baseDir = mkdtempSync(path.join(tmpdir(), prefix));
  const regions = ['Marmara', 'Ege', 'Akdeniz'];
  const segments = ['Perakende', 'Kurumsal'];
  const lines = ['order_date,region,segment,customer_name,amount'];
  for (let g = 0; g < 60; g++) {
    const day = new Date(Date.UTC(2024, g % 12, 1 + (g % 27))).toISOString().slice(0, 10);
    lines.push(`${day},${regions[g % 3]},${segments[g % 2]},Müşteri ${g % 7},${(10 + g * 3.5).toFixed(2)}`);
  }
  const csv = path.join(baseDir, 'siparisler.csv');
  writeFileSync(csv, `${lines.join('\n')}\n`);
  execFileSync(datasetTool, [baseDir, csv], { encoding: 'utf8' });
  return baseDir;
}

export function useOnlineProvider(baseDir, fakeUrl) {
  mkdirSync(path.join(baseDir, 'config'), { recursive: true });
  writeFileSync(path.join(baseDir, 'config', 'ai_settings.json'), JSON.stringify({
    default_provider: 'local',
    providers: { local: { enabled: true, base_url: `${fakeUrl}/v1`, model: 'walk-model', api_key: 'walk-key' } },
  }, null, 2));
}

// The preview's drawing by plotly.js after the `after`-th: its count and its trace types.
export async function drawnAfter(page, after) {
  await wizardPreviewByPlotly(page, after);
  await page.waitForFunction((n) => Number(document.getElementById('cw-preview').dataset.vxDrawn) > n, after);
  return page.evaluate(() => {
    const plot = document.getElementById('cw-preview');
    return { count: Number(plot.dataset.vxDrawn), types: plot.data.map((t) => t.type) };
  });
}

// Sends `message` to the wizard's assistant and waits for the turn to end; the progress lines
// seen on the way.
export async function ask(page, message) {
  const turns = Number(await page.getAttribute('#cw-chat', 'data-vx-chat-turns'));
  await page.fill('#cw-chat-input', message);
  await watchText(page, '#cw-chat-progress');
  await page.click('#cw-chat-send');
  await page.waitForFunction((n) => Number(document.getElementById('cw-chat').dataset.vxChatTurns) > n, turns, { timeout: 120000 });
  return seenTexts(page, '#cw-chat-progress');
}
