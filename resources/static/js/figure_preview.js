// Light images of chart figures: a plotly figure (the chart data endpoint's answer) drawn as one
// small SVG, built as a string and set in one go, so that a dashboard shows its charts at once
// without plotly.js, whose start-up and drawing are long tasks on a slow device. The dashboard
// viewer shows these until the user first interacts with the page and then draws the real
// charts (js/dashboard.js).
//
// The families the chart builder draws for dashboards: bars (vertical or horizontal, grouped,
// stacked), lines and markers, filled areas, pies and donuts, waterfalls, gauges, and treemaps and
// sunbursts of one level. Anything else (maps, heatmaps, boxes, code-written figures with shapes,
// annotations or second axes) is left to plotly.js: canPreview answers false for it.
//
// The marks a click picks (bars, points, slices, tiles) carry their trace and point numbers, so
// that a click on the image reads the same bucket as plotly's click event would (previewClick).
import { numberText } from "./number_text.js";

// plotly.js's own trace colours, for a figure whose layout and template name none.
const PLOTLY_COLORWAY = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f",
  "#bcbd22", "#17becf"];
const FONT = '"Open Sans", verdana, arial, sans-serif';
const MAX_POINTS = 5000;  // a figure with more points is left to plotly.js

// Characters XML does not allow (controls other than tab and line ends, lone surrogates, U+FFFE/F)
// are left out: a picture of the SVG must be well-formed XML, or the browser shows a broken image.
const NOT_XML = /[\u0000-\u0008\u000B\u000C\u000E-\u001F\uFFFE\uFFFF]|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;
const escapeText = (s) => String(s).replace(NOT_XML, "").replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
// A user's text as plotly shows it, as the text of an SVG element: its pseudo-HTML line breaks
// as blanks, its other tags left out, its entities read.
const ENTITIES = { amp: "&", lt: "<", gt: ">", quot: '"', "#39": "'", nbsp: " " };
const textNode = (s) => escapeText(String(s).replace(/<br\s*\/?>/gi, " ").replace(/<\/?[a-z][^>]*>/gi, "")
  .replace(/&(amp|lt|gt|quot|#39|nbsp);/g, (all, name) => ENTITIES[name]));
const num = (x) => (Number.isFinite(x) ? Math.round(x * 10) / 10 : 0);
const textWidth = (s, size) => String(s).length * size * 0.58;
const list = (v) => (Array.isArray(v) ? v : []);
const isNumber = (v) => typeof v === "number" && Number.isFinite(v);
const toNumber = (v) => (isNumber(v) ? v : typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v)) ? Number(v) : null);
const textOf = (title) => (title && typeof title === "object" ? title.text : title) || "";

const CARTESIAN = new Set(["bar", "scatter", "waterfall"]);
const SINGLE = new Set(["pie", "indicator", "treemap", "sunburst"]);

// Whether the light image can stand in for this figure.
export function canPreview(answer) {
  const data = answer && answer.data;
  const layout = (answer && answer.layout) || {};
  if (!Array.isArray(data) || !data.length) return false;
  if (list(layout.shapes).length || list(layout.images).length) return false;
  if (!list(layout.annotations).every(paperNote)) return false;
  if (list(layout.updatemenus).length || list(layout.sliders).length || layout.grid) return false;
  for (const key of Object.keys(layout)) if (/^[xy]axis\d+$/.test(key)) return false;
  for (const axis of [layout.xaxis, layout.yaxis]) {
    if (axis && (axis.type === "log" || axis.type === "multicategory" || axis.rangeslider || axis.overlaying)) return false;
  }
  const types = data.map((t) => String((t && t.type) || "scatter").toLowerCase());
  if (types.some((t) => !CARTESIAN.has(t) && !SINGLE.has(t))) return false;
  if (types.some((t) => SINGLE.has(t)) && data.length > 1) return false;
  let points = 0;
  for (const trace of data) {
    if (!trace || typeof trace !== "object") return false;
    if ((trace.xaxis && trace.xaxis !== "x") || (trace.yaxis && trace.yaxis !== "y")) return false;
    if (trace.error_x || trace.error_y || trace.transforms || trace.base !== undefined) return false;
    // Bubbles, and colours on a colour scale, are plotly's to draw.
    const marker = trace.marker || {};
    if (Array.isArray(marker.size) || (Array.isArray(marker.color) && !marker.color.every((c) => typeof c === "string"))) return false;
    const type = String(trace.type || "scatter").toLowerCase();
    if (type === "scatter" && /text/.test(String(trace.mode || ""))) return false;
    if ((type === "bar" || type === "waterfall") && trace.text !== undefined && trace.text !== null && trace.text !== "") return false;
    if (trace.texttemplate !== undefined && (type !== "bar" || !valueLabel(trace))) return false;
    if (type === "treemap" || type === "sunburst") {
      if (!oneLevel(trace)) return false;
    }
    if (type === "indicator" && !/gauge/.test(String(trace.mode || "")) ) return false;
    if (type === "indicator" && trace.gauge && trace.gauge.shape === "bullet") return false;
    points += Math.max(list(trace.x).length, list(trace.y).length, list(trace.values).length);
  }
  return points <= MAX_POINTS;
}

// The value labels of a bar trace ("%{y:,.0f}" and the like, as the chart builder writes them):
// a function of a value giving its text in the page's marks, or null for another template.
function valueLabel(trace) {
  const m = /^%\{([xy])(?::(,\.0f|,\.2f|\.3~s))?\}$/.exec(String(trace.texttemplate || ""));
  if (!m || m[1] !== (trace.orientation === "h" ? "x" : "y")) return null;
  const lang = document.documentElement.lang || "tr";
  const format = m[2] === ".3~s" ? new Intl.NumberFormat(lang, { notation: "compact", maximumSignificantDigits: 3 })
    : new Intl.NumberFormat(lang, { minimumFractionDigits: m[2] === ",.2f" ? 2 : 0, maximumFractionDigits: m[2] === ",.0f" ? 0 : 2 });
  return (v) => format.format(v);
}

// A note of the layout placed on the paper, without an arrow (as "the first 15 of 50").
function paperNote(note) {
  return Boolean(note && typeof note === "object" && note.xref === "paper" && note.yref === "paper" && note.showarrow === false &&
    isNumber(note.x) && isNumber(note.y) && typeof note.text === "string");
}

// The notes of the layout, on the plot box.
function notesOf(layout, box, look) {
  let svg = "";
  for (const note of list(layout.annotations)) {
    const size = (note.font && Number(note.font.size)) || look.size;
    const color = (note.font && note.font.color) || look.text;
    const x = box.left + note.x * box.width;
    let y = box.top + (1 - note.y) * box.height;
    if (note.yanchor === "bottom") y -= 3;
    else if (note.yanchor === "top") y += size + 1;
    else y += size / 3;
    const anchor = note.xanchor === "right" ? "end" : note.xanchor === "left" ? "start" : "middle";
    svg += `<text x="${num(x)}" y="${num(y)}" text-anchor="${anchor}" font-size="${size}" fill="${escapeText(color)}">${textNode(note.text)}</text>`;
  }
  return svg;
}

// A treemap or sunburst whose sectors all hang from the (implied) root.
function oneLevel(trace) {
  const labels = list(trace.labels);
  const parents = list(trace.parents);
  if (!labels.length || labels.length !== parents.length || !list(trace.values).length) return false;
  return parents.every((p) => p === "" || p === null || p === undefined);
}

// ---- What the figure looks like: its colours and fonts, from the layout, its template, plotly's defaults.
function lookOf(layout) {
  const template = (layout.template && typeof layout.template === "object" && layout.template.layout) || {};
  const colorway = list(layout.colorway).length ? layout.colorway : list(template.colorway).length ? template.colorway : PLOTLY_COLORWAY;
  const font = { ...(template.font || {}), ...(layout.font || {}) };
  const axis = (name) => ({ ...(template[name] || {}), ...(layout[name] || {}) });
  return {
    colorway,
    text: font.color || "#444",
    size: Number(font.size) || 12,
    family: font.family || FONT,
    xaxis: axis("xaxis"),
    yaxis: axis("yaxis"),
    grid: axis("yaxis").gridcolor || "#eee",
    edge: template.paper_bgcolor || "white",
  };
}

function svgOpen(width, height, label, look) {
  const name = String(label || "").trim();
  const role = name ? `role="img" aria-label="${escapeText(name)}"` : 'aria-hidden="true"';
  return `<svg class="vx-light" data-vx-light="" xmlns="http://www.w3.org/2000/svg" ${role} ` +
    `width="${width}" height="${height}" viewBox="0 0 ${width} ${height}" ` +
    `style="display:block;overflow:hidden" font-family="${escapeText(look.family)}" font-size="${look.size}" fill="${escapeText(look.text)}">`;
}

// The figure's title, as the dashboard draws it (left, in the top margin).
function titleOf(layout, hideTitle, width, top, look) {
  const text = hideTitle ? "" : textOf(layout.title);
  if (!text) return "";
  const size = Math.round(look.size * 1.4);
  const x = Math.max(4, width * (layout.title && layout.title.x !== undefined ? Number(layout.title.x) || 0 : 0.05));
  return `<text class="gtitle" x="${num(x)}" y="${num(Math.max(size, top / 2 + size / 3))}" font-size="${size}">${textNode(text)}</text>`;
}

// The margins the figure is drawn with: its own, else the dashboard's (js/dashboard_charts.js
// draws with the same) or, for a picture of a chart page or the wizard, plotly.js's defaults.
const DASHBOARD_MARGINS = { l: 48, r: 16, b: 40, t: 40 };
const PLOTLY_MARGINS = { l: 80, r: 80, b: 80, t: 100 };
function marginsOf(layout, hideTitle, look) {
  const m = layout.margin || {};
  const base = (look && look.margins) || DASHBOARD_MARGINS;
  return {
    l: m.l ?? base.l,
    r: m.r ?? base.r,
    b: m.b ?? base.b,
    t: hideTitle ? Math.min(m.t ?? 16, 24) : (m.t ?? base.t),
  };
}

// ---- Numbers on axes in the page's marks.
function niceStep(span, count) {
  const rough = span / Math.max(1, count);
  if (!(rough > 0)) return 1;
  const base = 10 ** Math.floor(Math.log10(rough));
  const r = rough / base;
  return base * (r <= 1 ? 1 : r <= 2 ? 2 : r <= 5 ? 5 : 10);
}

function ticksOf(lo, hi, length, minPx) {
  const count = Math.min(9, Math.max(4, length / minPx)) + 1;
  const step = niceStep(hi - lo, count);
  const first = Math.ceil(lo / step - 1e-9) * step;
  const ticks = [];
  for (let v = first; v <= hi + step * 1e-9 && ticks.length < 50; v += step) ticks.push(Math.abs(v) < step * 1e-9 ? 0 : v);
  return { ticks, step };
}

const formats = new Map();
// Axes write whole numbers in the page's marks, as the pages have plotly.js write them
// (js/plotly_loader.js); a gauge's ticks, which plotly.js writes short, in millions and more short.
function tickFormatter(step, ticks, { compact = false } = {}) {
  const lang = document.documentElement.lang || "tr";
  const big = Math.max(...ticks.map(Math.abs), 0);
  if (compact && big >= 1e6) {
    const key = `${lang}:compact`;
    if (!formats.has(key)) formats.set(key, new Intl.NumberFormat(lang, { notation: "compact", maximumFractionDigits: 1 }));
    const f = formats.get(key);
    return (v) => f.format(v);
  }
  const decimals = step >= 1 ? 0 : Math.min(6, Math.ceil(-Math.log10(step) - 1e-9));
  const key = `${lang}:${decimals}`;
  if (!formats.has(key)) formats.set(key, new Intl.NumberFormat(lang, { minimumFractionDigits: decimals, maximumFractionDigits: decimals }));
  const f = formats.get(key);
  return (v) => f.format(v);
}

// ---- Time axes: days and times of a line chart.
const DAY_TEXT = /^\d{4}-\d\d-\d\d(?:[T ]\d\d:\d\d(?::\d\d(?:\.\d+)?)?)?$/;
const DAY = 864e5;
const timeOf = (text) => Date.parse(/[T ]/.test(text) ? `${text.replace(" ", "T")}Z` : text);

// Ticks on whole hours, days, weeks (Sundays), months or years, as far apart as the labels need.
function dateTicks(lo, hi, length, size, months) {
  const steps = [[1, "h"], [2, "h"], [3, "h"], [6, "h"], [12, "h"], [1, "d"], [2, "d"], [7, "w"], [14, "w"],
    [1, "m"], [2, "m"], [3, "m"], [6, "m"], [12, "m"], [24, "m"], [60, "m"], [120, "m"]];
  const span = (n, kind) => (kind === "h" ? n * 36e5 : kind === "m" ? n * 30.44 * DAY : n * DAY);
  const room = (kind) => textWidth(kind === "h" ? "00:00" : kind === "m" ? "Eyl 2024" : "30 Eyl", size) + 18;
  const [n, kind] = steps.find(([k, unit]) => (span(k, unit) / (hi - lo)) * length >= room(unit)) || steps[steps.length - 1];
  const ticks = [];
  if (kind === "m") {
    const first = new Date(lo);
    let index = first.getUTCFullYear() * 12 + first.getUTCMonth();
    index = Math.ceil(index / n) * n;
    for (let t = Date.UTC(Math.floor(index / 12), index % 12, 1); ticks.length < 60; ) {
      if (t >= lo && t <= hi) ticks.push(t);
      if (t > hi) break;
      index += n;
      t = Date.UTC(Math.floor(index / 12), index % 12, 1);
    }
  } else {
    const unit = kind === "h" ? 36e5 : DAY;
    const shift = kind === "w" ? 3 * DAY : 0;  // the days since 1970-01-01 counted from a Sunday
    for (let t = Math.ceil((lo - shift) / (n * unit)) * n * unit + shift; t <= hi && ticks.length < 60; t += n * unit) ticks.push(t);
  }
  const name = (d) => months[d.getUTCMonth()];
  let year = null;
  const text = (t) => {
    const d = new Date(t);
    const y = d.getUTCFullYear();
    const first = year !== y;
    year = y;
    if (kind === "m") return n >= 12 ? String(y) : `${name(d)} ${y}`;
    // A second line under the first tick and where the year (or, for hours, the day) changes.
    const day = `${d.getUTCDate()} ${name(d)}`;
    if (kind !== "h") return first ? [day, String(y)] : day;
    const hour = `${String(d.getUTCHours()).padStart(2, "0")}:00`;
    return d.getUTCHours() < n || ticks[0] === t ? [hour, `${day} ${y}`] : hour;
  };
  return { ticks, text };
}

// A category label as the axis shows it: a month or day bucket with the page's month names.
function categoryText(value, look) {
  const text = value === null || value === undefined ? "" : String(value);
  const m = /^(\d{4})-(\d\d)(?:-(\d\d))?(?:[T ]\d\d:\d\d(?::\d\d)?)?$/.exec(text);
  if (m && look.months) {
    const month = look.months[Number(m[2]) - 1];
    if (month) return m[3] && m[3] !== "01" ? `${Number(m[3])} ${month} ${m[1]}` : `${month} ${m[1]}`;
  }
  return text.length > 24 ? `${text.slice(0, 22)}…` : text;
}

function pageMonths() {
  const block = document.getElementById("vx-plotly-locale");
  let names = null;
  try {
    names = block ? JSON.parse(block.textContent) : null;
  } catch {
    names = null;
  }
  const items = names && String(names.shortMonths || "").split(",").map((s) => s.trim());
  if (items && items.length === 12 && items.every(Boolean)) return items;
  return ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];
}

// ---- Colours
function colorAt(value, i, fallback) {
  if (Array.isArray(value)) return typeof value[i] === "string" ? value[i] : fallback;
  return typeof value === "string" ? value : fallback;
}
function opacityAt(value, i) {
  if (Array.isArray(value)) return isNumber(value[i]) ? value[i] : 1;
  return isNumber(value) ? value : 1;
}

// A colour way grown as plotly grows it for pies, treemaps and sunbursts of many sectors: the
// colours, then each lighter, then each darker.
function extendedColors(colorway) {
  const shift = (color, amount) => {
    const c = rgba(color);
    if (!c) return color;
    const [h, sat, l] = hsl(c);
    return rgbText(fromHsl(h, sat, Math.min(1, Math.max(0, l + amount))));
  };
  return [...colorway, ...colorway.map((c) => shift(c, 0.2)), ...colorway.map((c) => shift(c, -0.2))];
}
function hsl([r, g, b]) {
  r /= 255;
  g /= 255;
  b /= 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const sat = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  const h = max === r ? (g - b) / d + (g < b ? 6 : 0) : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return [h / 6, sat, l];
}
function fromHsl(h, sat, l) {
  if (sat === 0) return [l * 255, l * 255, l * 255];
  const q = l < 0.5 ? l * (1 + sat) : l + sat - l * sat;
  const p = 2 * l - q;
  const hue = (t) => {
    t = (t + 1) % 1;
    if (t < 1 / 6) return p + (q - p) * 6 * t;
    if (t < 1 / 2) return q;
    if (t < 2 / 3) return p + (q - p) * (2 / 3 - t) * 6;
    return p;
  };
  return [hue(h + 1 / 3) * 255, hue(h) * 255, hue(h - 1 / 3) * 255];
}
const rgbText = ([r, g, b]) => `#${[r, g, b].map((v) => Math.round(v).toString(16).padStart(2, "0")).join("")}`;
// A colour seen at `alpha` over white.
function overWhite(color, alpha) {
  const c = rgba(color);
  if (!c) return color;
  return rgbText(c.slice(0, 3).map((v) => 255 - (255 - v) * alpha * c[3]));
}

// "#rgb", "#rrggbb", "rgb()/rgba()" to [r, g, b, a]; null for names.
function rgba(color) {
  const s = String(color || "").trim();
  let m = /^#([0-9a-f]{3})$/i.exec(s);
  if (m) return [...m[1]].map((c) => parseInt(c + c, 16)).concat(1);
  m = /^#([0-9a-f]{6})$/i.exec(s);
  if (m) return [0, 2, 4].map((k) => parseInt(m[1].slice(k, k + 2), 16)).concat(1);
  m = /^rgba?\(([^)]+)\)$/i.exec(s);
  if (m) {
    const parts = m[1].split(",").map((p) => Number(p.trim()));
    if (parts.length >= 3 && parts.slice(0, 3).every(Number.isFinite)) return [parts[0], parts[1], parts[2], Number.isFinite(parts[3]) ? parts[3] : 1];
  }
  return null;
}
function withAlpha(color, alpha) {
  const c = rgba(color);
  return c ? `rgba(${c[0]},${c[1]},${c[2]},${c[3] * alpha})` : color;
}
// The text colour that reads on a fill: white on dark, plotly's dark grey on light.
function textOn(color) {
  const c = rgba(color);
  if (!c) return "#fff";
  const linear = (v) => ((v /= 255) <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
  const lum = 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
  return lum > 0.3 ? "#444" : "#fff";
}

// ---- Legend: one entry per item, at the right (plotly's default) or in a row above or below.
// The margins (`m`) make room for it as far as they reach, as plotly's automatic margins do.
function legendOf(items, layout, look, box, m) {
  if (!items.length) return { svg: "", take: { r: 0, t: 0, b: 0 } };
  const legend = layout.legend || {};
  const size = (legend.font && Number(legend.font.size)) || look.size;
  const widths = items.map((it) => 40 + textWidth(it.name, size));
  if (legend.orientation === "h") {
    const rowHeight = size + 7;
    const rows = [];
    let row = [];
    let used = 0;
    items.forEach((it, i) => {
      if (row.length && used + widths[i] > box.width) {
        rows.push({ row, used });
        row = [];
        used = 0;
      }
      row.push(i);
      used += widths[i];
    });
    rows.push({ row, used });
    const height = rows.length * rowHeight + 4;
    const above = legend.y === undefined ? false : Number(legend.y) > 0.5;
    const right = legend.xanchor === "right" || Number(legend.x) >= 0.99;
    let svg = "";
    rows.forEach(({ row: r, used: u }, k) => {
      let x = right ? box.left + box.width - u : box.left;
      const y = (above ? box.top - height : box.top + box.height + 24) + k * rowHeight + rowHeight / 2 + 2;
      for (const i of r) {
        svg += legendItem(items[i], x, y, size);
        x += widths[i];
      }
    });
    return { svg, take: above ? { r: 0, t: Math.max(0, height - m.t + 4), b: 0 } : { r: 0, t: 0, b: height + 20 } };
  }
  const width = Math.max(...widths) + 10;
  const rowHeight = size + 7;
  let svg = "";
  items.forEach((it, i) => {
    svg += legendItem(it, box.left + box.width * 1.02, box.top + 10 + i * rowHeight, size);
  });
  return { svg, take: { r: Math.max(0, width + box.width * 0.02 - m.r), t: 0, b: 0 } };
}

function legendItem(item, x, y, size) {
  let mark;
  if (item.kind === "line") {
    mark = `<path d="M${num(x + 5)},${num(y)}h30" stroke="${escapeText(item.color)}" stroke-width="2" fill="none"/>`;
    if (item.fill) mark = `<rect x="${num(x + 5)}" y="${num(y - 5)}" width="30" height="10" fill="${escapeText(item.fill)}"/>` + mark;
    if (item.dot) mark += `<circle cx="${num(x + 20)}" cy="${num(y)}" r="3.5" fill="${escapeText(item.dot)}"/>`;
  } else {
    mark = `<rect x="${num(x + 13)}" y="${num(y - 6)}" width="14" height="12" fill="${escapeText(item.color)}"/>`;
  }
  return `${mark}<text x="${num(x + 40)}" y="${num(y + size / 3)}" font-size="${size}">${textNode(item.name)}</text>`;
}

// ---- Cartesian figures: bars, waterfalls, lines, markers, areas.
function cartesian(answer, width, height, hideTitle, look) {
  const layout = answer.layout || {};
  const traces = answer.data.map((t, i) => ({ t, i, type: String(t.type || "scatter").toLowerCase() }))
    .filter(({ t }) => t.visible !== false && t.visible !== "legendonly");
  const horizontal = traces.some(({ t, type }) => (type === "bar" || type === "waterfall") && t.orientation === "h");
  const catKey = horizontal ? "y" : "x";
  const valKey = horizontal ? "x" : "y";
  const catAxis = horizontal ? look.yaxis : look.xaxis;
  const valAxis = horizontal ? look.xaxis : look.yaxis;

  // The category (or numeric) positions along the category axis.
  const raw = traces.flatMap(({ t }) => list(t[catKey]).length ? list(t[catKey]) : list(t[valKey]).map((_, k) => k));
  // Lines over days (or times) lie on a time axis, as plotly's date axis places them; months and
  // bars stay one category each.
  const daily = !horizontal && catAxis.type !== "category" && raw.length > 0 && traces.every(({ type }) => type === "scatter") &&
    raw.every((v) => typeof v === "string" && DAY_TEXT.test(v));
  const numeric = daily || catAxis.type === "linear" || (catAxis.type !== "category" && catAxis.type !== "date" &&
    raw.length > 0 && raw.every((v) => isNumber(v)) && traces.every(({ type }) => type === "scatter"));
  let categories = [];
  const position = new Map();
  if (!numeric) {
    for (const v of raw) {
      const key = String(v);
      if (!position.has(key)) {
        position.set(key, categories.length);
        categories.push(v);
      }
    }
    const order = catAxis.categoryorder;
    if (order === "category ascending" || order === "category descending") {
      categories = [...categories].sort((a, b) => (String(a) < String(b) ? -1 : String(a) > String(b) ? 1 : 0));
      if (order === "category descending") categories.reverse();
    } else if (order === "array" && Array.isArray(catAxis.categoryarray)) {
      const given = catAxis.categoryarray.filter((c) => position.has(String(c)));
      categories = [...given, ...categories.filter((c) => !given.some((g) => String(g) === String(c)))];
    }
    position.clear();
    categories.forEach((c, k) => position.set(String(c), k));
  }
  const catOf = (trace, k) => {
    const cats = list(trace[catKey]);
    const v = cats.length ? cats[k] : k;
    if (daily) return timeOf(v);
    return numeric ? toNumber(v) : position.get(String(v));
  };

  // Bars of each category: grouped side by side, stacked, or overlaid.
  const barmode = layout.barmode || "group";
  const bars = traces.filter(({ type }) => type === "bar");
  const stacked = barmode === "stack" || barmode === "relative";
  const groups = barmode === "group" && bars.length > 1 ? bars.length : 1;

  // Every drawn value: bars [base, top], waterfalls their running sums, scatter points.
  const marks = [];
  let lo = Infinity;
  let hi = -Infinity;
  let pad = false;
  let zero = false;
  const stackPos = new Map();
  const stackNeg = new Map();
  const fillBase = new Map();  // category position -> the previous filled trace's values (tonexty)
  for (const { t, i, type } of traces) {
    const values = list(t[valKey]);
    const count = Math.max(values.length, list(t[catKey]).length);
    if (type === "bar") {
      zero = true;
      pad = true;
      const slot = groups > 1 ? bars.findIndex((b) => b.i === i) : 0;
      for (let k = 0; k < count; k++) {
        const c = catOf(t, k);
        const v = toNumber(values[k]);
        if (c === undefined || c === null || v === null) continue;
        let base = 0;
        if (stacked) {
          const store = v >= 0 ? stackPos : stackNeg;
          base = store.get(c) || 0;
          store.set(c, base + v);
        }
        const top = base + v;
        lo = Math.min(lo, base, top);
        hi = Math.max(hi, base, top);
        marks.push({ kind: "bar", trace: i, point: k, c, base, top, slot });
      }
    } else if (type === "waterfall") {
      zero = true;
      pad = true;
      let sum = 0;
      const measure = list(t.measure);
      for (let k = 0; k < count; k++) {
        const c = catOf(t, k);
        const v = toNumber(values[k]) ?? 0;
        if (c === undefined || c === null) continue;
        const m = measure[k] || "relative";
        let base;
        let top;
        if (m === "total") {
          base = 0;
          top = sum;
        } else if (m === "absolute") {
          base = 0;
          top = v;
          sum = v;
        } else {
          base = sum;
          top = sum + v;
          sum = top;
        }
        lo = Math.min(lo, base, top);
        hi = Math.max(hi, base, top);
        marks.push({ kind: "waterfall", trace: i, point: k, c, base, top, measure: m, value: v });
      }
    } else {
      const fill = String(t.fill || "none");
      if (fill === "tozeroy") zero = true;
      pad = true;  // plotly.js pads a line's value range, filled or not (but at a zero it fills to)
      const points = [];
      for (let k = 0; k < count; k++) {
        const c = catOf(t, k);
        const v = toNumber(values[k]);
        if (c === undefined || c === null || v === null) continue;
        let y = v;
        if (t.stackgroup) {
          y = (fillBase.get(c) || 0) + v;
        }
        points.push({ c, v: y, k });
        lo = Math.min(lo, y);
        hi = Math.max(hi, y);
      }
      const below = fill === "tonexty" || t.stackgroup ? new Map(fillBase) : null;
      if (fill !== "none" || t.stackgroup) for (const p of points) fillBase.set(p.c, p.v);
      marks.push({ kind: "line", trace: i, points, fill, below });
    }
  }
  if (!marks.length || lo === Infinity) return null;
  if (zero) {
    lo = Math.min(lo, 0);
    hi = Math.max(hi, 0);
  }
  if (hi === lo) {
    hi += Math.abs(hi) || 1;
    if (!zero) lo -= Math.abs(lo) || 1;
  }
  if (pad) {
    const extra = (hi - lo) * 0.05;
    if (!(zero && hi === 0)) hi += extra;
    if (!(zero && lo === 0)) lo -= extra;
  }
  if (Array.isArray(valAxis.range) && valAxis.range.length === 2 && valAxis.range.every(isNumber)) [lo, hi] = valAxis.range;

  // Margins: the dashboard's, grown for the tick labels, axis titles and legend.
  const m = marginsOf(layout, hideTitle, look);
  const size = (valAxis.tickfont && Number(valAxis.tickfont.size)) || look.size;
  const legendItems = [];
  const showLegend = layout.showlegend !== undefined ? layout.showlegend
    : traces.filter(({ t }) => t.showlegend !== false).length > 1;
  if (showLegend) {
    for (const { t, i, type } of traces) {
      if (t.showlegend === false) continue;
      const color = traceColor(t, i, look);
      if (type === "scatter") {
        const line = (t.line && t.line.color) || color;
        const filled = t.fill && t.fill !== "none";
        const dot = /markers/.test(String(t.mode || "")) ? (t.marker && typeof t.marker.color === "string" ? t.marker.color : line) : null;
        legendItems.push({ name: t.name || `trace ${i}`, kind: "line", color: line, dot, fill: filled ? (t.fillcolor || withAlpha(line, 0.5)) : null });
      } else legendItems.push({ name: t.name || `trace ${i}`, kind: "box", color });
    }
  }

  // Stacks list their traces top first, as plotly's legend does.
  if (stacked && bars.length > 1 || traces.some(({ t }) => t.stackgroup || /^tonext/.test(String(t.fill || "")))) {
    if (!(layout.legend && layout.legend.traceorder)) legendItems.reverse();
  }
  const catTexts = numeric ? null : categories.map((c) => tickLabel(c, catAxis, look));
  const valTitle = textOf(valAxis.title);
  const catTitle = textOf(catAxis.title);
  // A first guess at the plot box, for the value ticks (their labels decide the side margin).
  let box = { left: m.l, top: m.t, width: width - m.l - m.r, height: height - m.t - m.b };
  const legend0 = legendOf(legendItems, layout, look, box, m);
  const valLength = horizontal ? box.width - legend0.take.r : box.height - legend0.take.t - legend0.take.b;
  const { ticks, step } = ticksOf(lo, hi, valLength, horizontal ? 80 : 40);
  const valText = tickFormatter(step, ticks);
  const valLabels = ticks.map(valText);
  let left = m.l;
  let right = m.r;
  let bottom = m.b;
  const sideLabels = horizontal ? catTexts || [] : valLabels;
  const sideWidth = Math.max(0, ...sideLabels.map((s) => textWidth(s, size)));
  left = Math.max(left, sideWidth + 6 + ((horizontal ? catTitle : valTitle) ? size + 18 : 0));
  // Category labels along the bottom: turned when they crowd each other, thinned when even that fails.
  let turned = false;
  let every = 1;
  let shows = (k) => k % every === 0;
  const monthly = categories.length > 1 && categories.every((c) => /^\d{4}-\d\d$/.test(String(c)));
  if (!horizontal && catTexts) {
    const slot = (width - left - m.r - legend0.take.r) / Math.max(1, categories.length);
    const widest = Math.max(0, ...catTexts.map((s) => textWidth(s, size)));
    const angle = catAxis.tickangle;
    if (monthly && !isNumber(angle)) {
      // Months as a date axis shows them: level, every first, third, sixth or twelfth month from January.
      every = [1, 2, 3, 6, 12, 24, 60, 120].find((n) => slot * n >= widest + 12) || 120;
      shows = (k) => {
        const [year, month] = String(categories[k]).split("-").map(Number);
        return every < 12 ? (month - 1) % every === 0 : month === 1 && year % (every / 12) === 0;
      };
    } else if (isNumber(angle) ? angle !== 0 : widest > slot * 0.95) {
      turned = true;
      every = Math.max(1, Math.ceil((size * 1.4) / Math.max(1, slot)));
      bottom = Math.max(bottom, Math.min(height * 0.4, widest * 0.5 + size * 1.5) + (catTitle ? size + 14 : 0));
      // The end label sloping out of the plot box has the margin it needs.
      const down = !(isNumber(angle) && angle < 0);
      const end = textWidth(catTexts[down ? catTexts.length - 1 : 0], size) * 0.87 - slot / 2 + 4;
      if (down) right = Math.max(right, Math.min(width * 0.25, end));
      else left = Math.max(left, Math.min(width * 0.25, end));
    } else if (catTitle) bottom = Math.max(bottom, size * 2 + 20);
  } else if (!horizontal && numeric && catTitle) bottom = Math.max(bottom, size * 2 + 20);
  if (daily) bottom = Math.max(bottom, size * 2.4 + 8 + (catTitle ? size + 14 : 0));
  if (horizontal && valTitle) bottom = Math.max(bottom, size * 2 + 20);
  box = { left, top: m.t, width: width - left - right, height: height - m.t - bottom };
  const legend = legendOf(legendItems, layout, look, box, m);
  box = { left, top: m.t + legend.take.t, width: box.width - legend.take.r, height: box.height - legend.take.t - legend.take.b };
  if (box.width < 20 || box.height < 20) return null;
  const legendSvg = legendOf(legendItems, layout, look, box, m).svg;

  // Scales.
  const valLen = horizontal ? box.width : box.height;
  const toVal = (v) => (horizontal ? box.left + ((v - lo) / (hi - lo)) * valLen : box.top + box.height - ((v - lo) / (hi - lo)) * valLen);
  const catLen = horizontal ? box.height : box.width;
  let cLo;
  let cHi;
  if (numeric) {
    const cs = marks.flatMap((mk) => (mk.points ? mk.points.map((p) => p.c) : [mk.c]));
    cLo = Math.min(...cs);
    cHi = Math.max(...cs);
    if (cLo === cHi) {
      cLo -= 1;
      cHi += 1;
    }
    const e = (cHi - cLo) * (daily ? 0.01 : 0.05);
    cLo -= e;
    cHi += e;
  } else if (marks.some((mk) => mk.kind !== "line")) {
    cLo = -0.5;
    cHi = categories.length - 0.5;
  } else {
    cLo = 0;
    cHi = Math.max(1, categories.length - 1);
    const e = categories.length > 1 ? (cHi - cLo) * 0.02 : 0.5;
    cLo -= e;
    cHi += e;
  }
  const toCat = (c) => (horizontal ? box.top + box.height - ((c - cLo) / (cHi - cLo)) * catLen : box.left + ((c - cLo) / (cHi - cLo)) * catLen);
  const unit = catLen / (cHi - cLo);
  // The ticks of a numeric or time category axis: { ticks, text(value) }.
  let catTicks = null;
  if (daily) catTicks = dateTicks(cLo, cHi, catLen, size, look.months);
  else if (numeric) {
    const ct = ticksOf(cLo, cHi, catLen, horizontal ? 40 : 80);
    catTicks = { ticks: ct.ticks, text: tickFormatter(ct.step, ct.ticks) };
  }

  let svg = "";
  // Grid and zero line.
  const gridColor = escapeText(valAxis.gridcolor || look.grid);
  const catGrid = escapeText(catAxis.gridcolor || look.grid);
  if (valAxis.showgrid !== false) for (const v of ticks) {
    const p = num(toVal(v));
    svg += horizontal ? `<path d="M${p},${num(box.top)}v${num(box.height)}" stroke="${gridColor}" stroke-width="1"/>`
      : `<path d="M${num(box.left)},${p}h${num(box.width)}" stroke="${gridColor}" stroke-width="1"/>`;
  }
  if (lo < 0 && hi > 0 && valAxis.zeroline !== false) {
    const p = num(toVal(0));
    const zc = escapeText(valAxis.zerolinecolor || look.grid);
    svg += horizontal ? `<path d="M${p},${num(box.top)}v${num(box.height)}" stroke="${zc}" stroke-width="2"/>`
      : `<path d="M${num(box.left)},${p}h${num(box.width)}" stroke="${zc}" stroke-width="2"/>`;
  }
  if (numeric) {
    for (const v of catTicks.ticks) {
      const p = num(toCat(v));
      if (catAxis.showgrid === false) break;
      svg += horizontal ? `<path d="M${num(box.left)},${p}h${num(box.width)}" stroke="${catGrid}" stroke-width="1"/>`
        : `<path d="M${p},${num(box.top)}v${num(box.height)}" stroke="${catGrid}" stroke-width="1"/>`;
    }
  } else if (!horizontal && catAxis.showgrid !== false && marks.every((mk) => mk.kind === "line")) {
    // A line chart's category (or month) axis has grid lines at its labels.
    categories.forEach((c, k) => {
      if (shows(k)) svg += `<path d="M${num(toCat(k))},${num(box.top)}v${num(box.height)}" stroke="${catGrid}" stroke-width="1"/>`;
    });
  }

  // Marks: filled areas first (below the lines), then bars, then lines and markers.
  const barWidth = unit * (1 - (isNumber(layout.bargap) ? layout.bargap : 0.2));
  const slotWidth = barWidth / groups;
  let fills = "";
  let bodies = "";
  let labelsSvg = "";
  let lines = "";
  for (const mk of marks) {
    const t = answer.data[mk.trace];
    const color = traceColor(t, mk.trace, look);
    const labels = dimLabels(t);
    if (mk.kind === "bar" || mk.kind === "waterfall") {
      let fill;
      let opacity = (isNumber(t.opacity) ? t.opacity : 1);
      if (mk.kind === "bar") {
        fill = colorAt(t.marker && t.marker.color, mk.point, color);
        opacity *= opacityAt(t.marker && t.marker.opacity, mk.point);
      } else {
        const side = mk.measure === "total" || mk.measure === "absolute" ? t.totals : mk.value < 0 ? t.decreasing : t.increasing;
        const own = side && side.marker && side.marker.color;
        fill = own || (mk.measure === "total" || mk.measure === "absolute" ? "#4499FF" : mk.value < 0 ? "#FF4136" : "#3D9970");
      }
      const center = toCat(mk.c) + (groups > 1 ? (mk.slot - (groups - 1) / 2) * slotWidth * (horizontal ? -1 : 1) : 0);
      const thick = groups > 1 ? slotWidth : barWidth;
      const a = toVal(mk.base);
      const b = toVal(mk.top);
      const [x, y, w, h] = horizontal ? [Math.min(a, b), center - thick / 2, Math.abs(b - a), thick]
        : [center - thick / 2, Math.min(a, b), thick, Math.abs(b - a)];
      const label = labels ? ` data-vx-label="${escapeText(labels[mk.point])}"` : "";
      const labelOf = mk.kind === "bar" && t.texttemplate ? valueLabel(t) : null;
      if (labelOf) {
        // The value at the bar's end: inside when asked and it fits, else beyond it.
        const text = labelOf(mk.top - mk.base);
        const wide = textWidth(text, size);
        const up = mk.top >= mk.base;
        const inside = t.textposition === "auto" && (horizontal ? w > wide + 6 : h > size + 6 && w > wide * 0.8);
        const tx = horizontal ? (up ? x + w : x) + (inside ? (up ? -4 : 4) : (up ? 4 : -4)) : center;
        const ty = horizontal ? center + size / 3 : (up ? y : y + h) + (inside ? (up ? size + 2 : -4) : (up ? -4 : size + 2));
        const anchor = horizontal ? ((up !== inside) ? "start" : "end") : "middle";
        labelsSvg += `<text x="${num(tx)}" y="${num(ty)}" text-anchor="${anchor}" font-size="${size}" ` +
          `fill="${escapeText(inside ? textOn(fill) : look.text)}" pointer-events="none">${textNode(text)}</text>`;
      }
      bodies += `<rect x="${num(x)}" y="${num(y)}" width="${num(Math.max(w, 0.5))}" height="${num(Math.max(h, 0.5))}" ` +
        `fill="${escapeText(fill)}"${opacity < 1 ? ` fill-opacity="${opacity}"` : ""} stroke="${escapeText(look.edge)}" stroke-width=".5" ` +
        `data-vx-curve="${mk.trace}" data-vx-point="${mk.point}"${label}/>`;
    } else {
      const mode = String(t.mode || (mk.points.length < 20 ? "lines+markers" : "lines"));
      const lineColor = (t.line && t.line.color) || color;
      const widthLine = t.line && isNumber(t.line.width) ? t.line.width : 2;
      const opacity = isNumber(t.opacity) ? t.opacity : 1;
      const xy = mk.points.map((p) => (horizontal ? [toVal(p.v), toCat(p.c)] : [toCat(p.c), toVal(p.v)]));
      const shape = t.line && t.line.shape;
      const path = linePath(xy, shape);
      if (mk.fill !== "none" && xy.length) {
        const fillColor = t.fillcolor || withAlpha(lineColor, 0.5);
        let back;
        if (mk.fill === "tonexty" && mk.below && mk.below.size) {
          back = mk.points.slice().reverse().map((p) => [toCat(p.c), toVal(mk.below.get(p.c) ?? 0)]);
        } else {
          back = [[xy[xy.length - 1][0], toVal(0)], [xy[0][0], toVal(0)]];
        }
        fills += `<path d="${path}L${back.map(([x, y]) => `${num(x)},${num(y)}`).join("L")}Z" fill="${escapeText(fillColor)}" stroke="none"/>`;
      }
      if (/lines/.test(mode) && xy.length > 1) {
        const dash = { dash: "9,3", dot: "3,3", dashdot: "9,3,3,3", longdash: "15,5", longdashdot: "15,5,3,5" }[t.line && t.line.dash];
        lines += `<path d="${path}" fill="none" stroke="${escapeText(lineColor)}" stroke-width="${widthLine}"` +
          `${dash ? ` stroke-dasharray="${dash}"` : ""}${opacity < 1 ? ` stroke-opacity="${opacity}"` : ""}/>`;
      }
      // Markers, or invisible dots to click when the trace draws lines only.
      const markers = /markers/.test(mode);
      const radius = markers ? ((t.marker && isNumber(t.marker.size) ? t.marker.size : 6) / 2) : Math.max(3, Math.min(8, unit / 2));
      const markerColor = (t.marker && t.marker.color) || lineColor;
      mk.points.forEach((p, n) => {
        const [x, y] = xy[n];
        const label = labels ? ` data-vx-label="${escapeText(labels[p.k])}"` : "";
        const fill = markers ? `fill="${escapeText(colorAt(markerColor, p.k, lineColor))}"` : 'fill="transparent"';
        lines += `<circle cx="${num(x)}" cy="${num(y)}" r="${num(radius)}" ${fill} data-vx-curve="${mk.trace}" data-vx-point="${p.k}"${label}/>`;
      });
    }
  }
  // Waterfall connectors.
  for (const { t, i, type } of traces) {
    if (type !== "waterfall" || (t.connector && t.connector.visible === false)) continue;
    const own = marks.filter((mk) => mk.trace === i);
    const stroke = escapeText((t.connector && t.connector.line && t.connector.line.color) || "#444");
    for (let n = 1; n < own.length; n++) {
      const y = toVal(own[n - 1].top);
      const a = toCat(own[n - 1].c) + barWidth / 2 * (horizontal ? -1 : 1);
      const b = toCat(own[n].c) - barWidth / 2 * (horizontal ? -1 : 1);
      bodies += horizontal ? `<path d="M${num(y)},${num(a)}V${num(b)}" stroke="${stroke}" stroke-width="1"/>`
        : `<path d="M${num(a)},${num(y)}H${num(b)}" stroke="${stroke}" stroke-width="1"/>`;
    }
  }
  svg += fills + bodies + lines + labelsSvg;

  // Tick labels.
  const labelColor = escapeText((valAxis.tickfont && valAxis.tickfont.color) || look.text);
  let axes = "";
  ticks.forEach((v, n) => {
    const p = toVal(v);
    axes += horizontal ? `<text class="xtick" x="${num(p)}" y="${num(box.top + box.height + size + 4)}" text-anchor="middle">${textNode(valLabels[n])}</text>`
      : `<text class="ytick" x="${num(box.left - 4)}" y="${num(p + size / 3)}" text-anchor="end">${textNode(valLabels[n])}</text>`;
  });
  if (numeric) {
    const f = catTicks.text;
    for (const v of catTicks.ticks) {
      const p = toCat(v);
      const [line, second] = [].concat(f(v));
      const under = second ? `<tspan x="${num(p)}" dy="${size + 2}">${textNode(second)}</tspan>` : "";
      axes += horizontal ? `<text class="ytick" x="${num(box.left - 4)}" y="${num(p + size / 3)}" text-anchor="end">${textNode(line)}</text>`
        : `<text class="xtick" x="${num(p)}" y="${num(box.top + box.height + size + 4)}" text-anchor="middle">${textNode(line)}${under}</text>`;
    }
  } else {
    categories.forEach((c, k) => {
      if (!shows(k)) return;
      const p = toCat(k);
      const text = textNode(catTexts[k]);
      if (horizontal) axes += `<text class="ytick" x="${num(box.left - 4)}" y="${num(p + size / 3)}" text-anchor="end">${text}</text>`;
      else if (turned) {
        const y = box.top + box.height + 6;
        const turn = isNumber(catAxis.tickangle) && catAxis.tickangle !== 0 ? catAxis.tickangle : 30;
        axes += `<text class="xtick" x="${num(p)}" y="${num(y + size * 0.7)}" text-anchor="${turn < 0 ? "end" : "start"}" transform="rotate(${turn} ${num(p)} ${num(y)})">${text}</text>`;
      } else axes += `<text class="xtick" x="${num(p)}" y="${num(box.top + box.height + size + 4)}" text-anchor="middle">${text}</text>`;
    });
  }
  // Axis titles.
  const titleSize = Math.round(look.size * 1.17);
  const xTitle = horizontal ? valTitle : catTitle;
  const yTitle = horizontal ? catTitle : valTitle;
  if (xTitle) axes += `<text x="${num(box.left + box.width / 2)}" y="${num(height - Math.max(4, (bottom - size * 1.6 - titleSize) / 2 - 2) - (legend.take.b || 0))}" text-anchor="middle" font-size="${titleSize}">${textNode(xTitle)}</text>`;
  if (yTitle) {
    const x = Math.max(titleSize, left - sideWidth - 14);
    const y = box.top + box.height / 2;
    axes += `<text x="${num(x)}" y="${num(y)}" text-anchor="middle" font-size="${titleSize}" transform="rotate(-90 ${num(x)} ${num(y)})">${textNode(yTitle)}</text>`;
  }
  svg += `<g fill="${labelColor}" font-size="${size}">${axes}</g>` + legendSvg + notesOf(layout, box, look);
  return svg;
}

function linePath(xy, shape) {
  if (!xy.length) return "";
  let d = `M${num(xy[0][0])},${num(xy[0][1])}`;
  for (let n = 1; n < xy.length; n++) {
    const [x, y] = xy[n];
    if (shape === "hv") d += `H${num(x)}V${num(y)}`;
    else if (shape === "vh") d += `V${num(y)}H${num(x)}`;
    else d += `L${num(x)},${num(y)}`;
  }
  return d;
}

function tickLabel(category, axis, look) {
  if (Array.isArray(axis.tickvals) && Array.isArray(axis.ticktext)) {
    const at = axis.tickvals.findIndex((v) => String(v) === String(category));
    if (at >= 0 && axis.ticktext[at] !== undefined) return String(axis.ticktext[at]);
  }
  return categoryText(category, look);
}

function traceColor(trace, i, look) {
  const marker = trace.marker || {};
  if (typeof marker.color === "string") return marker.color;
  if (trace.line && typeof trace.line.color === "string") return trace.line.color;
  return look.colorway[i % look.colorway.length];
}

// The labels markBucket compares for a trace's points (none for pies): as js/dashboard_charts.js reads them.
function dimLabels(trace) {
  if (!trace || trace.type === "pie") return null;
  const custom = trace.customdata;
  if (Array.isArray(custom) && custom.every((c) => c === null || typeof c !== "object")) return custom;
  const axis = trace.orientation === "h" ? trace.y : trace.x;
  return Array.isArray(axis) ? axis : null;
}

// The sectors of a pie, treemap or sunburst trace: each label's colour (the trace's own, else the
// colour way's by first appearance, as plotly gives them), the labels with a positive value in
// drawing order (largest first unless the trace keeps its order) and their total.
function sectorsOf(t, labels, values, colorway) {
  const own = list(t.marker && t.marker.colors);
  const colors = labels.map((_, k) => (typeof own[k] === "string" ? own[k] : colorway[k % colorway.length]));
  let order = labels.map((_, k) => k).filter((k) => values[k] > 0);
  if (t.sort !== false) order = order.sort((a, b) => values[b] - values[a]);
  const total = order.reduce((s, k) => s + values[k], 0);
  return { colors, order, total };
}

// ---- Pies and donuts.
function pie(answer, width, height, hideTitle, look) {
  const layout = answer.layout || {};
  const t = answer.data[0];
  const labels = list(t.labels);
  const values = list(t.values).length ? list(t.values).map((v) => Math.max(0, toNumber(v) || 0)) : labels.map(() => 1);
  const colorway = extendedColors(list(layout.piecolorway).length ? layout.piecolorway : look.colorway);
  const { colors, order, total } = sectorsOf(t, labels, values, colorway);
  if (!(total > 0)) return null;

  const m = marginsOf(layout, hideTitle, look);
  let box = { left: m.l, top: m.t, width: width - m.l - m.r, height: height - m.t - m.b };
  const items = layout.showlegend === false || t.showlegend === false ? []
    : order.map((k) => ({ name: String(labels[k]), kind: "box", color: colors[k] }));
  const legend = legendOf(items, layout, look, box, m);
  box = { left: box.left, top: box.top + legend.take.t, width: box.width - legend.take.r, height: box.height - legend.take.t - legend.take.b };
  const legendSvg = legendOf(items, layout, look, box, m).svg;
  const r = Math.min(box.width, box.height) / 2;
  if (r < 10) return null;
  const cx = box.left + box.width / 2;
  const cy = box.top + box.height / 2;
  const hole = isNumber(t.hole) ? Math.min(0.95, Math.max(0, t.hole)) : 0;
  const clockwise = t.direction === "clockwise";
  const rotation = isNumber(t.rotation) ? t.rotation : 0;
  // From 12 o'clock, clockwise; counterclockwise (plotly's default) the first slice ends there.
  let angle = (rotation * Math.PI) / 180 + (clockwise ? 0 : (values[order[0]] / total) * 2 * Math.PI);
  const at = (a, radius) => [cx + radius * Math.sin(a), cy - radius * Math.cos(a)];
  const textInfo = String(t.textinfo || "percent");
  const percent = percentFormat();
  let slices = "";
  let texts = "";
  for (const k of order) {
    const share = values[k] / total;
    const sweep = share * 2 * Math.PI * (clockwise ? 1 : -1);
    const a0 = angle;
    const a1 = angle + sweep;
    angle = a1;
    const fill = escapeText(colors[k]);
    const large = Math.abs(sweep) > Math.PI ? 1 : 0;
    const sweepFlag = clockwise ? 1 : 0;
    let d;
    if (share >= 0.9999) {
      d = `M${num(cx - r)},${num(cy)}a${num(r)},${num(r)} 0 1 0 ${num(2 * r)},0a${num(r)},${num(r)} 0 1 0 ${num(-2 * r)},0Z`;
      if (hole) d += `M${num(cx - r * hole)},${num(cy)}a${num(r * hole)},${num(r * hole)} 0 1 1 ${num(2 * r * hole)},0a${num(r * hole)},${num(r * hole)} 0 1 1 ${num(-2 * r * hole)},0Z`;
    } else {
      const [x0, y0] = at(a0, r);
      const [x1, y1] = at(a1, r);
      d = `M${num(x0)},${num(y0)}A${num(r)},${num(r)} 0 ${large} ${sweepFlag} ${num(x1)},${num(y1)}`;
      if (hole) {
        const [x2, y2] = at(a1, r * hole);
        const [x3, y3] = at(a0, r * hole);
        d += `L${num(x2)},${num(y2)}A${num(r * hole)},${num(r * hole)} 0 ${large} ${1 - sweepFlag} ${num(x3)},${num(y3)}Z`;
      } else d += `L${num(cx)},${num(cy)}Z`;
    }
    slices += `<path d="${d}" fill="${fill}" stroke="${escapeText(look.edge)}" stroke-width="1" data-vx-curve="0" data-vx-point="${k}"/>`;
    // The share inside the slice when it has room.
    const parts = [];
    if (/label/.test(textInfo)) parts.push(String(labels[k]));
    if (/value/.test(textInfo)) parts.push(amountFormat().format(values[k]));
    if (/percent/.test(textInfo)) parts.push(percent(share));
    const text = textInfo === "none" ? "" : parts.join(" ");
    const mid = (a0 + a1) / 2;
    const radius = hole ? r * (1 + hole) / 2 : r * 0.6;
    const room = Math.abs(sweep) * radius;
    if (text && room > textWidth(text, look.size) * 0.9 && (1 - hole) * r > look.size * 1.5) {
      const [tx, ty] = at(mid, radius);
      texts += `<text class="slicetext" x="${num(tx)}" y="${num(ty + look.size / 3)}" text-anchor="middle" fill="#fff" pointer-events="none">${textNode(text)}</text>`;
    }
  }
  return slices + texts + legendSvg;
}

function amountFormat() {
  return new Intl.NumberFormat(document.documentElement.lang || "tr", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
}

function percentFormat(decimals = 1) {
  const lang = document.documentElement.lang || "tr";
  const f = new Intl.NumberFormat(lang, { style: "percent", minimumFractionDigits: decimals, maximumFractionDigits: decimals });
  return (share) => f.format(share);
}

// ---- Treemaps and sunbursts of one level under the root.
function hierarchy(answer, width, height, hideTitle, look, sunburst) {
  const layout = answer.layout || {};
  const t = answer.data[0];
  const labels = list(t.labels);
  const values = list(t.values).map((v) => Math.max(0, toNumber(v) || 0));
  const colorway = extendedColors(list(sunburst ? layout.sunburstcolorway : layout.treemapcolorway).length
    ? (sunburst ? layout.sunburstcolorway : layout.treemapcolorway) : look.colorway);
  const leafOpacity = t.leaf && isNumber(t.leaf.opacity) ? t.leaf.opacity : sunburst ? 0.7 : 1;
  const sectors = sectorsOf(t, labels, values, colorway);
  const colors = sectors.colors.map((c) => overWhite(c, leafOpacity));
  const { order, total } = sectors;
  if (!(total > 0)) return null;
  const m = marginsOf(layout, hideTitle, look);
  const box = { left: m.l, top: m.t, width: width - m.l - m.r, height: height - m.t - m.b };
  if (box.width < 20 || box.height < 20) return null;
  const edge = escapeText((t.marker && t.marker.line && t.marker.line.color) || look.edge);
  // As plotly.js writes them on the page (js/plotly_loader.js): values as amounts, shares with one decimal.
  const percent = percentFormat(1);
  const amount = amountFormat();
  const info = String(t.textinfo || "label");
  const lines = (k) => {
    const out = [];
    if (/label/.test(info)) out.push(String(labels[k]));
    if (/value/.test(info)) out.push(amount.format(values[k]));
    if (/percent/.test(info)) out.push(percent(values[k] / total));
    return out;
  };
  let svg = "";
  if (sunburst) {
    const r = Math.min(box.width, box.height) / 2;
    const cx = box.left + box.width / 2;
    const cy = box.top + box.height / 2;
    const at = (a, radius) => [cx + radius * Math.sin(a), cy - radius * Math.cos(a)];
    let angle = Math.PI / 2 - ((isNumber(t.rotation) ? t.rotation : 0) * Math.PI) / 180;  // 3 o'clock, counterclockwise
    let texts = "";
    for (const k of order) {
      const share = values[k] / total;
      const sweep = -share * 2 * Math.PI;
      const a0 = angle;
      const a1 = angle + sweep;
      angle = a1;
      let d;
      if (share >= 0.9999) d = `M${num(cx - r)},${num(cy)}a${num(r)},${num(r)} 0 1 0 ${num(2 * r)},0a${num(r)},${num(r)} 0 1 0 ${num(-2 * r)},0Z`;
      else {
        const [x0, y0] = at(a0, r);
        const [x1, y1] = at(a1, r);
        d = `M${num(x0)},${num(y0)}A${num(r)},${num(r)} 0 ${Math.abs(sweep) > Math.PI ? 1 : 0} 0 ${num(x1)},${num(y1)}L${num(cx)},${num(cy)}Z`;
      }
      svg += `<path d="${d}" fill="${escapeText(colors[k])}" stroke="${edge}" stroke-width="1" data-vx-curve="0" data-vx-point="${k}"/>`;
      const text = String(labels[k]);
      const mid = (a0 + a1) / 2;
      if (Math.abs(sweep) * r * 0.6 > textWidth(text, look.size) * 0.8) {
        const [tx, ty] = at(mid, r * 0.6);
        texts += `<text x="${num(tx)}" y="${num(ty + look.size / 3)}" text-anchor="middle" fill="${textOn(sectors.colors[k])}" pointer-events="none">${textNode(text)}</text>`;
      }
    }
    return svg + texts;
  }
  // Room above the tiles for plotly's path bar.
  const bar = t.pathbar && t.pathbar.visible === false ? 0 : look.size * 1.5;
  const inner = { left: box.left, top: box.top + bar, width: box.width, height: box.height - bar };
  const tiles = squarify(order.map((k) => ({ k, value: values[k] })), inner, total);
  let texts = "";
  for (const tile of tiles) {
    const { k } = tile;
    const x = tile.x + 1;
    const y = tile.y + 1;
    const w = Math.max(0.5, tile.w - 2);
    const h = Math.max(0.5, tile.h - 2);
    svg += `<rect x="${num(x)}" y="${num(y)}" width="${num(w)}" height="${num(h)}" fill="${escapeText(colors[k])}" ` +
      `data-vx-curve="0" data-vx-point="${k}"/>`;
    // The lines in one size that fits the tile, as plotly shrinks them.
    const rows = lines(k);
    const widest = Math.max(...rows.map((line) => String(line).length), 1);
    const size = Math.min(look.size, (w - 6) / (widest * 0.58), (h - 4) / (rows.length * 1.2));
    if (size < 5) continue;
    rows.forEach((line, n) => {
      texts += `<text x="${num(x + 3)}" y="${num(y + 2 + size + n * size * 1.2)}" font-size="${num(size)}" fill="${textOn(colors[k])}" pointer-events="none">${textNode(line)}</text>`;
    });
  }
  return svg + texts;
}

// Squarified tiles of `items` ({ k, value }, largest first) filling `box`.
function squarify(items, box, total) {
  const out = [];
  let { left: x, top: y, width: w, height: h } = box;
  let rest = total;
  let i = 0;
  while (i < items.length) {
    const side = Math.min(w, h);
    const scale = (w * h) / rest;
    let row = [items[i]];
    let sum = items[i].value;
    const worst = (rowItems, rowSum) => {
      const area = rowSum * scale;
      const len = area / side;
      return Math.max(...rowItems.map((it) => {
        const s = (it.value * scale) / len;
        return Math.max(len / s, s / len);
      }));
    };
    let j = i + 1;
    while (j < items.length) {
      const next = [...row, items[j]];
      if (worst(next, sum + items[j].value) > worst(row, sum)) break;
      row = next;
      sum += items[j].value;
      j++;
    }
    const thick = (sum * scale) / side;
    let offset = 0;
    for (const it of row) {
      const len = (it.value * scale) / thick;
      if (w >= h) out.push({ k: it.k, x, y: y + offset, w: thick, h: len });
      else out.push({ k: it.k, x: x + offset, y, w: len, h: thick });
      offset += len;
    }
    if (w >= h) {
      x += thick;
      w -= thick;
    } else {
      y += thick;
      h -= thick;
    }
    rest -= sum;
    i = j;
  }
  return out;
}

// ---- Gauges: the indicator's angular gauge with its bands, bar, threshold and number.
function gauge(answer, width, height, hideTitle, look) {
  const layout = answer.layout || {};
  const t = answer.data[0];
  const g = t.gauge || {};
  const value = toNumber(t.value) ?? 0;
  const range = list(g.axis && g.axis.range);
  const lo = toNumber(range[0]) ?? 0;
  const hi = toNumber(range[1]) ?? (value > 0 ? value * 1.2 : 100);
  if (!(hi > lo)) return null;
  const m = marginsOf(layout, hideTitle, look);
  const box = { left: m.l, top: m.t, width: width - m.l - m.r, height: height - m.t - m.b };
  const title = textOf(t.title);
  const titleSize = (t.title && t.title.font && Number(t.title.font.size)) || look.size * 1.5;
  const titleRoom = title ? titleSize * 2.3 : look.size * 2;
  const r = Math.min(box.width / 2, (box.height - titleRoom) * 0.84);
  if (r < 20) return null;
  const cx = box.left + box.width / 2;
  const cy = box.top + titleRoom + r;
  const inner = r * 0.75;
  const angleOf = (v) => Math.PI * (1 - (Math.min(hi, Math.max(lo, v)) - lo) / (hi - lo));  // pi at the low end, 0 at the top
  const at = (a, radius) => [cx + radius * Math.cos(a), cy - radius * Math.sin(a)];
  const band = (v0, v1, r0, r1, fill) => {
    const a0 = angleOf(v0);
    const a1 = angleOf(v1);
    const [x0, y0] = at(a0, r1);
    const [x1, y1] = at(a1, r1);
    const [x2, y2] = at(a1, r0);
    const [x3, y3] = at(a0, r0);
    return `<path d="M${num(x0)},${num(y0)}A${num(r1)},${num(r1)} 0 0 1 ${num(x1)},${num(y1)}L${num(x2)},${num(y2)}` +
      `A${num(r0)},${num(r0)} 0 0 0 ${num(x3)},${num(y3)}Z" fill="${escapeText(fill)}"/>`;
  };
  let svg = "";
  if (title) svg += `<text x="${num(cx)}" y="${num(box.top + titleSize * 1.4)}" text-anchor="middle" font-size="${num(titleSize)}">${textNode(title)}</text>`;
  svg += band(lo, hi, inner, r, g.bgcolor || "rgba(0,0,0,0)");
  for (const step of list(g.steps)) {
    const sr = list(step && step.range);
    const a = toNumber(sr[0]);
    const b = toNumber(sr[1]);
    if (a === null || b === null) continue;
    svg += band(a, b, inner, r, step.color || "#eee");
  }
  const bar = g.bar || {};
  const thickness = isNumber(bar.thickness) ? bar.thickness : 1;
  const barColor = bar.color || "green";
  const mid = (inner + r) / 2;
  const half = ((r - inner) / 2) * (isNumber(bar.thickness) ? thickness : 0.75);
  if (value > lo) svg += band(lo, value, mid - half, mid + half, barColor);
  svg += `<path d="M${num(cx - r)},${num(cy)}A${num(r)},${num(r)} 0 0 1 ${num(cx + r)},${num(cy)}H${num(cx + inner)}` +
    `A${num(inner)},${num(inner)} 0 0 0 ${num(cx - inner)},${num(cy)}Z" fill="none" stroke="${escapeText(g.bordercolor || look.text)}" stroke-width="${isNumber(g.borderwidth) ? g.borderwidth : 1}"/>`;
  const threshold = g.threshold;
  if (threshold && toNumber(threshold.value) !== null) {
    const a = angleOf(toNumber(threshold.value));
    const th = isNumber(threshold.thickness) ? threshold.thickness : 0.85;
    const [x0, y0] = at(a, mid - ((r - inner) / 2) * th);
    const [x1, y1] = at(a, mid + ((r - inner) / 2) * th);
    const line = threshold.line || {};
    svg += `<path d="M${num(x0)},${num(y0)}L${num(x1)},${num(y1)}" stroke="${escapeText(line.color || look.text)}" stroke-width="${isNumber(line.width) ? line.width : 1}"/>`;
  }
  // Ticks around the arc.
  const { ticks, step } = ticksOf(lo, hi, r * 2, 80);
  const f = tickFormatter(step, ticks, { compact: true });
  for (const v of ticks) {
    const a = angleOf(v);
    const [x0, y0] = at(a, r);
    const [x1, y1] = at(a, r + 5);
    const [tx, ty] = at(a, r + 10);
    const anchor = Math.cos(a) > 0.3 ? "start" : Math.cos(a) < -0.3 ? "end" : "middle";
    svg += `<path d="M${num(x0)},${num(y0)}L${num(x1)},${num(y1)}" stroke="${escapeText(look.text)}" stroke-width="1"/>` +
      `<text x="${num(tx)}" y="${num(ty)}" text-anchor="${anchor}">${textNode(f(v))}</text>`;
  }
  // The number, and the difference to the reference.
  const shown = bigNumber(value);
  const numberSize = Math.max(14, Math.min(r * 0.33, (inner * 1.5) / Math.max(1.8, shown.length * 0.6)));
  const reference = t.delta && toNumber(t.delta.reference);
  const delta = /delta/.test(String(t.mode || "")) && reference !== null && reference !== undefined;
  svg += `<text x="${num(cx)}" y="${num(cy - 2 - (delta ? numberSize * 0.55 : 0))}" text-anchor="middle" font-size="${num(numberSize)}">${textNode(shown)}</text>`;
  if (delta) {
    const diff = value - reference;
    const up = diff >= 0;
    svg += `<text x="${num(cx)}" y="${num(cy - 2)}" text-anchor="middle" font-size="${num(numberSize * 0.5)}" ` +
      `fill="${up ? "#3D9970" : "#FF4136"}">${up ? "▲" : "▼"}${escapeText(bigNumber(diff))}</text>`;
  }
  return svg;
}

// A gauge's number: in millions and more shortened to four digits, as plotly shows it.
function bigNumber(value) {
  if (Math.abs(value) < 1e6) return numberText(value);
  const lang = document.documentElement.lang || "tr";
  return new Intl.NumberFormat(lang, { notation: "compact", maximumSignificantDigits: 4 }).format(value);
}

// The SVG text of `answer`'s light image at `width` × `height`, or null when it cannot be drawn.
export function previewSvg(answer, width, height, { hideTitle = false, label = "", plotlyMargins = false } = {}) {
  if (!canPreview(answer) || !(width > 40) || !(height > 40)) return null;
  const layout = answer.layout || {};
  const look = { ...lookOf(layout), months: pageMonths(), margins: plotlyMargins ? PLOTLY_MARGINS : DASHBOARD_MARGINS };
  const type = String(answer.data[0].type || "scatter").toLowerCase();
  let body;
  if (type === "pie") body = pie(answer, width, height, hideTitle, look);
  else if (type === "indicator") body = gauge(answer, width, height, hideTitle, look);
  else if (type === "treemap" || type === "sunburst") body = hierarchy(answer, width, height, hideTitle, look, type === "sunburst");
  else body = cartesian(answer, width, height, hideTitle, look);
  if (body === null) return null;
  const m = marginsOf(layout, hideTitle, look);
  const name = label || textOf(layout.title) || "";
  return svgOpen(width, height, name, look) + titleOf(layout, hideTitle, width, m.t, look) + body + "</svg>";
}

// Draws the light image of `answer` into `area` (replacing what it holds), sized to the area;
// false when the figure is not one it draws.
export function drawPreview(area, answer, options = {}) {
  const width = Math.floor(area.clientWidth);
  const height = Math.floor(area.clientHeight);
  const svg = previewSvg(answer, width, height, { ...options, label: options.label || area.getAttribute("aria-label") || "" });
  if (svg === null) return false;
  area.innerHTML = svg;
  return true;
}

// The same light image as a picture (an <img> of the SVG, with `alt`), for an area that takes no
// clicks on its marks: its texts are the picture's, not the page's, as a plotted figure's labels
// would be once plotly.js draws them. False when the figure is not one it draws.
export function drawPreviewImage(area, answer, { alt = "", ...options } = {}) {
  // The pages that show pictures draw the figure with plotly.js's own margins once it is loaded.
  const svg = previewSvg(answer, Math.floor(area.clientWidth), Math.floor(area.clientHeight), { plotlyMargins: true, ...options });
  if (svg === null) return false;
  const image = document.createElement("img");
  image.dataset.vxLight = "";
  image.alt = alt;
  image.width = Math.floor(area.clientWidth);
  image.height = Math.floor(area.clientHeight);
  image.style.display = "block";
  image.src = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(svg)}`;
  area.replaceChildren(image);
  return true;
}

// Whether `area` shows a light image.
export function isPreview(area) {
  return Boolean(area && area.querySelector(":scope > svg[data-vx-light], :scope > img[data-vx-light]"));
}

// The plotly click event a click on a light image's mark stands for ({ points: [...] }), or null
// when the click hit no mark.
export function previewClick(answer, target) {
  const mark = target && target.closest && target.closest("[data-vx-point]");
  if (!mark || !answer || !Array.isArray(answer.data)) return null;
  const curve = Number(mark.dataset.vxCurve);
  const index = Number(mark.dataset.vxPoint);
  const trace = answer.data[curve];
  if (!trace) return null;
  const point = { curveNumber: curve, pointNumber: index, pointIndex: index, data: trace, fullData: trace };
  if (Array.isArray(trace.x)) point.x = trace.x[index];
  if (Array.isArray(trace.y)) point.y = trace.y[index];
  if (Array.isArray(trace.labels)) point.label = trace.labels[index];
  if (Array.isArray(trace.values)) point.value = trace.values[index];
  if (Array.isArray(trace.customdata)) point.customdata = trace.customdata[index];
  return { points: [point], event: null };
}

// Dims every mark but those of `label` in a light image, as markBucket does in a plotly chart;
// null shows them all again.
export function markPreview(area, label) {
  for (const mark of area.querySelectorAll("svg[data-vx-light] [data-vx-label]")) {
    mark.style.opacity = label === null || mark.dataset.vxLabel === String(label) ? "" : "0.3";
  }
}

