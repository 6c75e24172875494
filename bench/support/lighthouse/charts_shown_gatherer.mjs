// What the page shows at the moment Lighthouse has stopped recording it (the load is over and no
// input was given): every chart area in the first view and what it shows, and whether the largest
// contentful paint the browser reported lies in a chart. Read by the charts-shown audit.
import { Gatherer } from 'lighthouse';

// Runs in the page; self-contained, as Lighthouse sends its text.
async function chartsInView() {
  // The chart pages' figures, the dashboard's and the dashboard designer's chart areas, the chart
  // designer's preview once it has a chart to show.
  const AREAS = '[data-vx-figure], [data-vx-chart-area], #cw-preview[data-vx-light], #cw-preview[data-vx-drawn]';
  const shows = (area) => {
    const image = area.querySelector(':scope > img[data-vx-light]');
    if (image) return image.complete && image.naturalWidth > 0 ? 'light image' : image.complete ? 'broken image' : 'loading';
    if (area.querySelector(':scope > svg[data-vx-light]')) return 'light svg';
    if (area.querySelector('.main-svg')) return 'plotly';
    if (area.querySelector('[data-vx-placeholder], .spinner-border')) return 'spinner';
    return 'nothing';
  };
  const areas = [...document.querySelectorAll(AREAS)];
  const inView = areas.filter((area) => {
    const box = area.getBoundingClientRect();
    return box.width > 0 && box.height > 0 && box.bottom > 0 && box.top < window.innerHeight &&
      box.right > 0 && box.left < window.innerWidth;
  });
  // The largest paint the browser reported, as its element (null once that element is gone).
  const largest = await new Promise((resolve) => {
    let last = null;
    try {
      new PerformanceObserver((list) => {
        const entries = list.getEntries();
        if (entries.length) last = entries[entries.length - 1];
      }).observe({ type: 'largest-contentful-paint', buffered: true });
    } catch {
      resolve(null);
      return;
    }
    setTimeout(() => resolve(last), 50);
  });
  let lcp = 'none';
  if (largest) {
    const element = largest.element;
    // A light image the dashboard has since redrawn as inline SVG is known by its address.
    const light = /^data:image\/svg\+xml/.test(largest.url || '') && largest.url.includes('data-vx-light');
    if (!element || !element.isConnected) lcp = light ? 'chart' : 'removed';
    else if (areas.some((area) => area.contains(element))) lcp = 'chart';
    else lcp = element.tagName.toLowerCase();
  }
  return { total: areas.length, inView: inView.map(shows), lcp, viewport: `${window.innerWidth}x${window.innerHeight}` };
}

export default class ChartsShown extends Gatherer {
  meta = { supportedModes: ['navigation'] };

  getArtifact(context) {
    return context.driver.executionContext.evaluate(chartsInView, { args: [], useIsolation: false });
  }
}
