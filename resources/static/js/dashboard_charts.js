// What the dashboard viewer and designer share: fetching one chart's figure from the chart data
// endpoint, drawing it with plotly.js into a widget, decoding an HTML widget's stored content,
// and running a list of loads a few at a time.
import { loadPlotly } from "./plotly_loader.js";

// "{name}" placeholders of a translated text.
export function fill(text, values) {
  return String(text).replace(/\{(\w+)\}/g, (all, key) => (key in values ? String(values[key]) : all));
}

// The chart data answer of one chart reference, with the widget's filters. Resolves to
// { ok, status, answer }; never rejects for an HTTP status.
export async function fetchChartData(urlTemplate, ref, filters) {
  let url = urlTemplate.replace("__REF__", encodeURIComponent(ref));
  if (filters && Object.keys(filters).length) url += `?current_filters=${encodeURIComponent(JSON.stringify(filters))}`;
  const response = await fetch(url, { credentials: "same-origin", headers: { Accept: "application/json" } });
  let answer = null;
  try {
    answer = await response.json();
  } catch {
    answer = null;
  }
  return { ok: response.ok && answer && Array.isArray(answer.data), status: response.status, answer };
}

// Draws an answer's figure into `area`: sized to the widget, transparent, and without the
// figure's own title when the widget shows one above it.
export async function drawFigure(area, answer, { hideTitle = false } = {}) {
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
  const Plotly = await loadPlotly();
  await Plotly.react(area, answer.data || [], layout, config);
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
