// What the dashboard viewer and designer share: fetching one chart's figure from the chart data
// endpoint, drawing it with plotly.js (or as a light image) into a widget, reading the bucket a
// click picked and marking it, decoding an HTML widget's stored content, and running a list of
// loads a few at a time.
import { drawPreview, drawPreviewImage, isPreview, markPreview } from "./figure_preview.js";
import { loadPlotly, plotConfig, plotFigure, plotlyFor, traceTypes, yieldToMain } from "./plotly_loader.js";
import { followHeavy } from "./slot_wait.js";

// "{name}" placeholders of a translated text.
export function fill(text, values) {
  return String(text).replace(/\{(\w+)\}/g, (all, key) => (key in values ? String(values[key]) : all));
}

// The chart data answer of one chart reference, with the widget's filters and, for a drilled
// chart, its drill filters and next step ({ drill_filters, next_col, next_op }); with the widget's
// drill levels the answer names the level a click goes down to ("drill_next"); with `forecast`
// the answer draws the chart's forecast. Resolves to { ok, status, answer }; never rejects for
// an HTTP status.
export async function fetchChartData(urlTemplate, ref, filters, drill = null, levels = null, { forecast = false } = {}) {
  let url = urlTemplate.replace("__REF__", encodeURIComponent(ref));
  const query = new URLSearchParams();
  if (filters && Object.keys(filters).length) query.set("current_filters", JSON.stringify(filters));
  if (drill && drill.drill_filters && drill.drill_filters.length) {
    query.set("drill_filters", JSON.stringify(drill.drill_filters));
    if (drill.next_col) query.set("next_col", drill.next_col);
    if (drill.next_op) query.set("next_op", drill.next_op);
  }
  if (Array.isArray(levels) && levels.length) {
    query.set("levels", JSON.stringify(levels.map((l) => ({ column: l.column, operation: l.operation || "" }))));
  }
  if (forecast) query.set("forecast", "true");
  if ([...query.keys()].length) url += `?${query}`;
  const response = await followHeavy(fetch(url, { credentials: "same-origin", headers: { Accept: "application/json" } }));
  let answer = null;
  try {
    answer = await response.json();
  } catch {
    answer = null;
  }
  return { ok: response.ok && answer && Array.isArray(answer.data), status: response.status, answer };
}

// The marker opacities of a drawn chart's traces before markBucket dimmed any point, by plot
// area; a new drawing forgets them.
const unmarked = new WeakMap();

// The figures waiting to be drawn run one at a time, each in a task of its own: a dashboard's
// twelve answers arriving together are twelve short tasks, with input and paint between them.
let drawing = Promise.resolve();

// Draws an answer's figure into `area`: sized to the widget, transparent, and without the
// figure's own title when the widget shows one above it. With `light` (a function answering
// whether a light image may stand in for plotly.js when the draw's turn comes), a figure the
// light renderer knows is drawn as a light image (js/figure_preview.js) without plotly.js, unless
// plotly.js has drawn in the area already.
// With `current` (a function), a draw whose turn comes when it answers false is left out (a
// newer answer is drawn instead); `before` (a function of a promise) is waited for when the
// draw's turn comes. Resolves to "light", "plotly" or "skipped".
export async function drawFigure(area, answer, { hideTitle = false, light = null, current = null, before = null } = {}) {
  if (light && light()) {
    const turn = drawing.then(async () => {
      await yieldToMain();
      if (current && !current()) return "skipped";
      const plotted = area.classList.contains("js-plotly-plot");
      return light() && !plotted && (await paintLight(area, answer, hideTitle)) ? "light" : null;
    });
    drawing = turn.catch(() => {});
    const kind = await turn;
    if (kind) return kind;
  }
  await loadPlotly(traceTypes(answer.data || []));
  const turn = drawing.then(async () => {
    await yieldToMain();
    if (before) await before();
    if (current && !current()) return "skipped";
    await drawNow(area, answer, hideTitle);
    return "plotly";
  });
  drawing = turn.catch(() => {});
  return turn;
}

// The light image is painted first as a picture, so that the browser counts it among the page's
// contentful paints (an inline SVG is not), then the same drawing takes its place as inline SVG,
// whose marks take clicks. False when the figure is not one the light renderer draws.
async function paintLight(area, answer, hideTitle) {
  if (!drawPreviewImage(area, answer, { hideTitle, plotlyMargins: false, alt: area.getAttribute("aria-label") || "" })) return false;
  const image = area.firstElementChild;
  await shownOnce(image);
  if (area.firstElementChild === image) drawPreview(area, answer, { hideTitle });
  return true;
}

// Resolves once the browser has reported `image` painted (its element timing; a browser without
// it: after the next frame), or after a while on a page that paints nothing (a hidden tab).
const painting = new Map();  // image -> resolve
let paintObserver = null;
function shownOnce(image) {
  return new Promise((resolve) => {
    const done = () => {
      painting.delete(image);
      resolve();
    };
    setTimeout(done, 1000);
    if (typeof PerformanceObserver !== "function" || !PerformanceObserver.supportedEntryTypes?.includes("element")) {
      requestAnimationFrame(() => requestAnimationFrame(done));
      return;
    }
    if (!paintObserver) {
      paintObserver = new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) painting.get(entry.element)?.();
      });
      paintObserver.observe({ type: "element" });
    }
    painting.set(image, done);
    image.setAttribute("elementtiming", "vx-light");
  });
}

async function drawNow(area, answer, hideTitle) {
  unmarked.delete(area);
  area.querySelector(":scope > [data-vx-light]")?.remove();
  const layout = { ...(answer.layout || {}) };
  if (hideTitle) delete layout.title;
  layout.autosize = true;
  delete layout.width;
  delete layout.height;
  layout.paper_bgcolor = "rgba(0,0,0,0)";
  layout.plot_bgcolor = layout.plot_bgcolor || "rgba(0,0,0,0)";
  const margin = layout.margin || {};
  layout.margin = { l: 48, r: 16, b: 40, ...margin, t: hideTitle ? Math.min(margin.t ?? 16, 24) : (margin.t ?? 40) };
  const config = {
    responsive: true,
    displaylogo: false,
    modeBarButtonsToRemove: ["lasso2d", "select2d", "toggleSpikelines"],
    locale: document.documentElement.lang || "tr",
  };
  await plotFigure(area, answer.data || [], layout, plotConfig(config));
}

// The UTF-8 text of a Base64 widget attribute ("" when it does not decode).
export function decodeBase64Text(value) {
  if (!value) return "";
  try {
    const bytes = Uint8Array.from(atob(value), (c) => c.charCodeAt(0));
    return new TextDecoder("utf-8").decode(bytes);
  } catch {
    return "";
  }
}

// Base64 of a text's UTF-8 bytes.
export function encodeBase64Text(text) {
  const bytes = new TextEncoder().encode(text);
  let binary = "";
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

// An HTML widget's frame: the stored HTML as its document, with no scripts and no access to the
// page (the frame's sandbox attribute), links opening outside.
export function fillHtmlFrame(frame, html) {
  frame.srcdoc = `<!DOCTYPE html><html><head><meta charset="utf-8"><base target="_blank">` +
    `<style>html,body{margin:0;padding:.6rem .9rem;font-family:system-ui,-apple-system,"Segoe UI",Roboto,sans-serif;` +
    `font-size:14px;color:#1f2937;overflow-wrap:anywhere}img{max-width:100%}</style></head><body>${html}</body></html>`;
}

// Runs `tasks` (functions returning promises), at most `limit` at a time, in order of start.
export async function runLimited(tasks, limit) {
  let next = 0;
  const worker = async () => {
    while (next < tasks.length) {
      const task = tasks[next++];
      try {
        await task();
      } catch (error) {
        console.error(error);
      }
    }
  };
  await Promise.all(Array.from({ length: Math.max(1, Math.min(limit, tasks.length)) }, worker));
}

// ---- Clicked buckets. A chart answer's "interaction" names the store column its x axis was
// grouped by and the grain ({column, op, label}); a click picks one bucket of it by the label
// the chart itself drew ("2023-03", "2024Q1", "North"), never the value plotly derives for the
// axis (a month axis turns "2023-03" into the date 2023-03-01).

// The labels of a trace's points, as the chart's data holds them.
export function traceLabels(trace) {
  if (!trace) return null;
  if (trace.type === "pie") return Array.isArray(trace.labels) ? trace.labels : null;
  const custom = trace.customdata;
  if (Array.isArray(custom) && custom.every((c) => c === null || typeof c !== "object")) return custom;
  const axis = trace.orientation === "h" ? trace.y : trace.x;
  return Array.isArray(axis) ? axis : null;
}

// The bucket of a plotly click event on a chart drawn from `answer`: { column, op, label,
// display }, or null when the chart names no column or the point has no label.
export function clickedBucket(answer, event) {
  const point = event && event.points && event.points[0];
  const interaction = answer && answer.interaction;
  if (!point || !interaction || !interaction.column) return null;
  const index = point.pointNumber ?? point.pointIndex;
  const labels = traceLabels(point.data);
  let label = labels && index !== undefined ? labels[index] : undefined;
  if (label === undefined) label = point.label !== undefined ? point.label : point.x;  // treemaps, sunbursts
  if (label === undefined || label === null) return null;
  return {
    column: String(interaction.column),
    op: interaction.op || null,
    label: String(label),
    display: String(interaction.label || interaction.column),
  };
}

// The text the store compares for a bucket: a date-time label goes back to the store's own
// text form (the chart writes it in ISO 8601 with "T", the store's text has a blank).
function storeText(bucket) {
  if (/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d/.test(bucket.label)) return bucket.label.replace("T", " ");
  return bucket.label;
}

// The dashboard filter value that selects a bucket's rows: "OP:<grain>|<label>" for a grain,
// else the label itself.
export function bucketFilterValue(bucket) {
  return bucket.op ? `OP:${bucket.op}|${storeText(bucket)}` : storeText(bucket);
}

// The drill-down filter that selects a bucket's rows: { col, op, val }.
export function bucketDrillFilter(bucket) {
  return { col: bucket.column, op: bucket.op || "=", val: storeText(bucket) };
}

// Whether two charts group by the same column and grain, so that a bucket of one is a bucket of
// the other.
export function sameBuckets(answer, bucket) {
  const i = answer && answer.interaction;
  return Boolean(i && bucket && String(i.column).toLowerCase() === bucket.column.toLowerCase() &&
    (i.op || null) === bucket.op);
}

// Dims every point but those of `label` in a drawn chart; null shows every point again, at the
// opacity the figure gave it.
export function markBucket(area, label) {
  if (isPreview(area)) {
    markPreview(area, label);
    return;
  }
  const Plotly = area && plotlyFor(area);
  if (!Plotly || !Array.isArray(area.data)) return;
  if (label === null && !unmarked.has(area)) return;
  if (!unmarked.has(area)) unmarked.set(area, area.data.map((t) => (t.marker ? t.marker.opacity : undefined)));
  const own = unmarked.get(area);
  const indices = [];
  const opacities = [];
  area.data.forEach((trace, i) => {
    const labels = traceLabels(trace);
    if (!labels || trace.type === "pie") return;
    const base = typeof own[i] === "number" ? own[i] : 1;
    indices.push(i);
    opacities.push(label === null ? (own[i] === undefined ? null : own[i])
      : labels.map((l) => (String(l) === String(label) ? base : 0.3 * base)));
  });
  if (label === null) unmarked.delete(area);
  if (indices.length) Plotly.restyle(area, { "marker.opacity": opacities }, indices);
}
