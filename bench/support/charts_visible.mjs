// Whether a page shows its charts before any input, as Lighthouse (which gives none) loads it:
// Chromium opens the page with the session cookie, nothing moves, and every chart area in the
// first view must show a picture within the wait: a light image the browser decoded (width
// above 0), an inline light image, or plotly.js's drawing. Prints one line and exits 1 when a
// chart in view shows nothing (an empty box, a broken image).
//
//   node bench/support/charts_visible.mjs <url> <session cookie> <chromium> [wait ms]
import { chromium } from 'playwright-core';

const [url, cookie, executablePath, waitMs = '15000'] = process.argv.slice(2);
const AREAS = '[data-vx-figure], .vx-widget[data-vx-widget-type="Chart"] [data-vx-chart-area], #cw-preview[data-vx-light], ' +
  '#cw-preview[data-vx-drawn]';

// The chart areas in the first view and what each shows.
function inView(selector) {
  const shows = (area) => {
    const image = area.querySelector(':scope > img[data-vx-light]');
    if (image) return image.complete && image.naturalWidth > 0 ? 'light image' : image.complete ? 'broken image' : 'loading';
    if (area.querySelector(':scope > svg[data-vx-light]')) return 'light image';
    if (area.querySelector('.main-svg')) return 'plotly';
    if (area.querySelector('[data-vx-placeholder]')) return 'placeholder';
    return 'nothing';
  };
  return [...document.querySelectorAll(selector)].filter((area) => {
    const box = area.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && box.bottom > 0 && box.top < window.innerHeight;
  }).map((area) => shows(area));
}

const browser = await chromium.launch({ executablePath, args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage'] });
let shown = [];
try {
  const context = await browser.newContext({ viewport: { width: 1350, height: 940 } });
  const [name, ...value] = cookie.split('=');
  await context.addCookies([{ name, value: value.join('='), url: new URL(url).origin + '/' }]);
  const page = await context.newPage();
  await page.goto(url, { waitUntil: 'load' });
  const until = Date.now() + Number(waitMs);
  for (;;) {
    shown = await page.evaluate(inView, AREAS);
    if (!shown.some((s) => s === 'nothing' || s === 'loading') || Date.now() > until) break;
    await page.waitForTimeout(100);
  }
} finally {
  await browser.close();
}
const bad = shown.filter((s) => s !== 'light image' && s !== 'plotly' && s !== 'placeholder');
console.log(`${shown.length} chart(s) in view: ${shown.length ? shown.join(', ') : 'none'}`);
process.exit(bad.length ? 1 : 0);
