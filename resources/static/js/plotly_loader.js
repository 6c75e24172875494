// plotly.js, fetched the first time a page draws a figure rather than with the page: the script
// is large, and pages that may never draw (the designer, the chart wizard before a choice) show
// their shell at once. The page shell names the versioned scripts in <meta> tags: the full
// bundle in "vx-plotly-src" and the partial ones, which hold only some trace types and cost a
// fraction of its download and start-up, in "vx-plotly-<name>-src".
//
// A draw asks for the trace types of its figure; the smallest bundle holding them is loaded, or
// one already loaded that holds them is used. A page may name the chart families it will draw
// (setPageFamilies), so that one bundle covers them all rather than a second one arriving with
// the first figure of another kind. A type no partial bundle holds (maps among them) brings in
// the full bundle, so a figure is never left undrawn for want of its trace type.

// Smallest first; the trace types as each package's README lists them ("hierarchy" is built by
// scripts/install-deps from plotly.js's sources, "geo" is plotly.js's own map bundle).
const BUNDLES = [
  { name: "basic", types: ["bar", "pie", "scatter"] },
  { name: "finance", types: ["bar", "candlestick", "funnel", "funnelarea", "histogram", "indicator", "ohlc", "pie", "scatter", "waterfall"] },
  { name: "hierarchy", types: ["bar", "funnel", "icicle", "indicator", "pie", "scatter", "sunburst", "treemap", "waterfall"] },
  { name: "geo", types: ["choropleth", "scatter", "scattergeo"] },
  {
    name: "cartesian",
    types: ["bar", "box", "contour", "heatmap", "histogram", "histogram2d", "histogram2dcontour", "image", "pie", "scatter",
      "scatterternary", "violin"],
  },
  { name: "full", types: null },
].map((b) => ({ ...b, types: b.types && new Set(b.types) }));

// The trace types each chart family of the chart builder draws; a family not listed here (radar
// charts, code-written charts) is drawn by the full bundle.
const FAMILY_TYPES = {
  bar: ["bar"],
  line: ["scatter"],
  area: ["scatter"],
  pie: ["pie"],
  scatter: ["scatter"],
  bubble: ["scatter"],
  combo: ["bar", "scatter"],
  histogram: ["histogram"],
  distribution: ["histogram", "bar"],
  box: ["box"],
  violin: ["violin"],
  heatmap: ["heatmap"],
  funnel: ["funnel"],
  waterfall: ["waterfall"],
  gauge: ["indicator"],
  candlestick: ["candlestick"],
  treemap: ["treemap"],
  sunburst: ["sunburst"],
  treemap_sunburst: ["treemap", "sunburst"],
  map_choropleth: ["choropleth"],
  map_scatter: ["scattergeo"],
};

const loaded = new Map();  // bundle name -> Promise of its Plotly object
const drawnWith = new WeakMap();  // plot element -> the Plotly object that drew it
let pageTypes = new Set();
let pageNeedsFull = false;

// The trace types of a figure's data ("scatter" where a trace names none, as plotly.js reads it).
export function traceTypes(data) {
  return Array.isArray(data) ? data.map((t) => String((t && t.type) || "scatter").toLowerCase()) : [];
}

// The chart families the page will draw (e.g. its dashboard's widgets).
export function setPageFamilies(families) {
  setPageTypes([]);
  for (const family of families || []) {
    const types = FAMILY_TYPES[String(family || "").toLowerCase()];
    if (types) types.forEach((t) => pageTypes.add(t));
    else pageNeedsFull = true;
  }
}

// The trace types the page will draw (e.g. those of the figures it holds).
export function setPageTypes(types) {
  pageTypes = new Set(types || []);
  pageNeedsFull = false;
}

const covers = (bundle, types) => !bundle.types || types.every((t) => bundle.types.has(t));

// The bundle to load for `types`: of the smallest bundles holding them, the one holding the most
// of the page's other types (all of them where one can), so that the page's figures share as few
// bundles as they can without one of them loading the full bundle for the others' sake.
export function bundleFor(types) {
  const holding = BUNDLES.filter((b) => covers(b, types));
  if (pageNeedsFull || holding.length === 1) return holding[0].name;
  const partial = holding.filter((b) => b.types);
  const share = (b) => [...pageTypes].filter((t) => b.types.has(t)).length;
  let best = partial[0];
  for (const b of partial) if (share(b) > share(best)) best = b;
  return best.name;
}

function scriptSource(name) {
  const meta = document.querySelector(`meta[name="${name === "full" ? "vx-plotly-src" : `vx-plotly-${name}-src`}"]`);
  if (meta && meta.content) return meta.content;
  return name === "full" ? "/static/vendor/plotly/plotly.min.js" : `/static/vendor/plotly/plotly-${name}.min.js`;
}

function loadBundle(name) {
  if (!loaded.has(name)) {
    loaded.set(name, new Promise((resolve, reject) => {
      const script = document.createElement("script");
      script.src = scriptSource(name);
      script.async = true;
      script.dataset.vxPlotly = name;
      // Each bundle sets window.Plotly when it runs; the load event follows at once, so the
      // object read here is this bundle's even when another one arrives later.
      script.onload = () => {
        if (!window.Plotly) return reject(new Error("plotly.js did not load"));
        registerPageLocale(window.Plotly);
        resolve(window.Plotly);
      };
      script.onerror = () => {
        loaded.delete(name);  // a later draw tries again
        reject(new Error("plotly.js could not be loaded"));
      };
      document.head.appendChild(script);
    }));
  }
  return loaded.get(name);
}

// plotly.js able to draw `types` (every type when left out).
export function loadPlotly(types = null) {
  // A page that includes plotly.js itself draws with it.
  if (!loaded.size && window.Plotly) {
    registerPageLocale(window.Plotly);
    loaded.set("full", Promise.resolve(window.Plotly));
  }
  const wanted = types === null ? null : [...new Set(types)];
  for (const bundle of BUNDLES) {
    if (loaded.has(bundle.name) && (wanted === null ? !bundle.types : covers(bundle, wanted))) return loaded.get(bundle.name);
  }
  return loadBundle(wanted === null ? "full" : bundleFor(wanted));
}

// Lets the browser paint and handle input before the next piece of work, so that drawing many
// figures is many short tasks and not one long one.
export function yieldToMain() {
  if (globalThis.scheduler && typeof globalThis.scheduler.yield === "function") return globalThis.scheduler.yield();
  return new Promise((resolve) => setTimeout(resolve, 0));
}

// Resolves when `element` is within `margin` pixels of the view: a figure below the fold is drawn
// when it is scrolled near, and pages whose figures are all out of view never load plotly.js.
// Printing, or a browser without IntersectionObserver, resolves at once.
export function whenNearView(element, margin = 200) {
  const printing = window.matchMedia && window.matchMedia("print").matches;
  if (typeof IntersectionObserver !== "function" || printing) return Promise.resolve();
  return new Promise((resolve) => {
    const done = () => {
      observer.disconnect();
      window.removeEventListener("beforeprint", done);
      resolve();
    };
    const observer = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) done();
    }, { rootMargin: `${margin}px 0px` });
    observer.observe(element);
    window.addEventListener("beforeprint", done);
  });
}

// The Plotly object that drew `element` (for restyles and resizes of a drawn figure).
export function plotlyFor(element) {
  return drawnWith.get(element) || window.Plotly || null;
}

// Draws `data` into `element` with plotly.js able to draw it: Plotly.react, or Plotly.newPlot
// with `fresh`. A figure drawn before by another bundle is cleared by that bundle first.
export async function plotFigure(element, data, layout, config, { fresh = false } = {}) {
  const Plotly = await loadPlotly(traceTypes(data));
  const before = drawnWith.get(element);
  if (before && before !== Plotly) before.purge(element);
  drawnWith.set(element, Plotly);
  const [marked, markedLayout] = withPageMarks(data, layout);
  await (fresh ? Plotly.newPlot(element, marked, markedLayout, config) : Plotly.react(element, marked, markedLayout, config));
  return Plotly;
}

// ---- Numbers in the page's marks, in every language. plotly.js writes its ticks with English
// suffixes ("7.5M", "41.07k"), a pie's shares as "7.28%" and a treemap's as "13%"; here the axes
// and colour bars write whole numbers (the locale gives the marks: "7.500.000", "7,500,000"),
// gauges two decimals, the last point's note its value as an amount, and the shares of pies and
// treemaps come with one decimal in the language's own percent form ("%13,3", "13.3%"). A figure
// that sets its own tick or text format keeps it. The light images (js/figure_preview.js) and the
// report's pictures (delivery/reports) write the same.

const AXIS_KEY = /^([xy]axis\d*|radialaxis)$/;
const percentFormats = new Map();

function percentText(share) {
  const lang = pageLocale();
  if (!percentFormats.has(lang)) {
    percentFormats.set(lang, new Intl.NumberFormat(lang, { style: "percent", minimumFractionDigits: 1, maximumFractionDigits: 1 }));
  }
  return percentFormats.get(lang).format(share);
}

const plainNumbers = (axis) => (axis && typeof axis === "object" && !axis.tickformat && !axis.exponentformat
  ? { ...axis, exponentformat: "none" } : axis);

function pieWithShares(trace) {
  if (trace.texttemplate) return trace;
  const info = String(trace.textinfo || "percent");
  if (info === "none" || !info.includes("percent") || info.includes("text")) return trace;
  const values = Array.isArray(trace.values) ? trace.values.map((v) => Math.max(0, Number(v) || 0)) : [];
  const total = values.reduce((a, b) => a + b, 0);
  if (!(total > 0)) return trace;
  const parts = [];
  if (info.includes("label")) parts.push("%{label}");
  if (info.includes("value")) parts.push("%{value:,.2f}");
  parts.push("%{text}");
  return { ...trace, text: values.map((v) => percentText(v / total)), texttemplate: parts.join("<br>") };
}

// A treemap's shares of their parents (its "percent parent"), with one decimal in the page's
// percent form, and its values as amounts with two decimals.
function treemapWithShares(trace) {
  if (trace.texttemplate) return trace;
  const info = String(trace.textinfo || "");
  if (!info.includes("percent parent") || info.includes("text")) return trace;
  const labels = Array.isArray(trace.labels) ? trace.labels : [];
  const ids = Array.isArray(trace.ids) && trace.ids.length === labels.length ? trace.ids : labels;
  const parents = Array.isArray(trace.parents) ? trace.parents : [];
  const values = Array.isArray(trace.values) ? trace.values.map((v) => Math.max(0, Number(v) || 0)) : [];
  if (!labels.length || parents.length !== labels.length || values.length !== labels.length) return trace;
  const index = new Map(ids.map((id, k) => [String(id), k]));
  const children = labels.map(() => []);
  const tops = [];
  parents.forEach((p, k) => {
    const at = p === "" || p === null || p === undefined ? undefined : index.get(String(p));
    if (at === undefined) tops.push(k);
    else children[at].push(k);
  });
  // A node's value as plotly.js reads it: its own ("total") or its own and its children's ("remainder").
  const totals = new Map();
  const total = (k, depth = 0) => {
    if (totals.has(k)) return totals.get(k);
    const own = values[k];
    const sum = trace.branchvalues === "total" || depth > 50 ? own : own + children[k].reduce((s, c) => s + total(c, depth + 1), 0);
    totals.set(k, sum);
    return sum;
  };
  const topSum = tops.reduce((s, k) => s + total(k), 0);
  const parentOf = labels.map(() => null);
  children.forEach((list, p) => list.forEach((c) => { parentOf[c] = p; }));
  const text = labels.map((_, k) => {
    const whole = parentOf[k] === null ? topSum : total(parentOf[k]);
    return whole > 0 ? percentText(total(k) / whole) : "";
  });
  const parts = [];
  if (info.includes("label")) parts.push("%{label}");
  if (/value/.test(info)) parts.push("%{value:,.2f}");
  parts.push("%{text}");
  return { ...trace, text, texttemplate: parts.join("<br>") };
}

// The shares a pie or a treemap writes, in every language.
function sharesOf(trace) {
  if (!trace || typeof trace !== "object") return trace;
  const type = String(trace.type || "");
  return type === "pie" ? pieWithShares(trace) : type === "treemap" ? treemapWithShares(trace) : trace;
}

function traceWithMarks(trace) {
  if (!trace || typeof trace !== "object") return trace;
  let out = trace;
  out = sharesOf(out);
  if (out.colorbar) out = { ...out, colorbar: plainNumbers(out.colorbar) };
  if (out.marker && out.marker.colorbar) out = { ...out, marker: { ...out.marker, colorbar: plainNumbers(out.marker.colorbar) } };
  if (String(trace.type || "") === "indicator" && typeof trace.value === "number") {
    const format = Number.isInteger(trace.value) ? ",.0f" : ",.2f";
    const number = trace.number || {};
    if (!number.valueformat) out = { ...out, number: { ...number, valueformat: format } };
    if (out.delta && !out.delta.valueformat) out = { ...out, delta: { ...out.delta, valueformat: format } };
  }
  return out;
}

// A note that writes its own point's value with two decimals in English marks (the last
// point's note, "1,115,582.44") writes it in the page's.
const englishAmount = new Intl.NumberFormat("en", { minimumFractionDigits: 2, maximumFractionDigits: 2 });
const amountFormats = new Map();
function noteWithMarks(note) {
  if (!note || typeof note !== "object" || typeof note.y !== "number" || typeof note.text !== "string") return note;
  if (note.text !== englishAmount.format(note.y)) return note;
  const lang = pageLocale();
  if (!amountFormats.has(lang)) amountFormats.set(lang, new Intl.NumberFormat(lang, { minimumFractionDigits: 2, maximumFractionDigits: 2 }));
  return { ...note, text: amountFormats.get(lang).format(note.y) };
}

// ---- Months as the page names them. A category axis of month buckets ("2024-06", as a year
// drilled into its months comes) writes its ticks as a date axis writes months, "Haz 2024"
// ("Jun 2024"), and the hover labels of its traces name the months alike; the buckets
// themselves (the data a click reads) stay as they are. The light images write the same.

const MONTH_BUCKET = /^(\d{4})-(\d\d)$/;
const ENGLISH_MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"];

function pageMonthNames() {
  const block = document.getElementById("vx-plotly-locale");
  let names = null;
  try {
    names = block ? JSON.parse(block.textContent) : null;
  } catch {
    names = null;
  }
  const items = names ? String(names.shortMonths || "").split(",").map((m) => m.trim()) : [];
  return items.length === 12 && items.every(Boolean) ? items : ENGLISH_MONTHS;
}

function monthText(bucket, months) {
  const m = MONTH_BUCKET.exec(String(bucket));
  const name = m && months[Number(m[2]) - 1];
  return name ? `${name} ${m[1]}` : String(bucket);
}

// Whether `axis` is a category axis whose ticks are month buckets written as they stand.
function monthBucketAxis(axis) {
  if (!axis || axis.type !== "category" || !Array.isArray(axis.tickvals) || !axis.tickvals.length) return false;
  if (!axis.tickvals.every((v) => MONTH_BUCKET.test(String(v)))) return false;
  return !Array.isArray(axis.ticktext) || axis.ticktext.every((t, k) => String(t) === String(axis.tickvals[k]));
}

// A trace drawn on a month axis (`letter` "x" or "y") names its month in its hover label.
function traceWithMonths(trace, monthAxes, months) {
  if (!trace || typeof trace !== "object") return trace;
  for (const letter of ["x", "y"]) {
    const axisKey = `${letter}axis${String(trace[`${letter}axis`] || letter).slice(1)}`;
    if (!monthAxes.has(axisKey) || !Array.isArray(trace[letter])) continue;
    const token = `%{${letter}}`;
    if (typeof trace.hovertemplate !== "string" || !trace.hovertemplate.includes(token) || trace.hovertext !== undefined) continue;
    return { ...trace, hovertext: trace[letter].map((v) => monthText(v, months)), hovertemplate: trace.hovertemplate.split(token).join("%{hovertext}") };
  }
  return trace;
}

export function withPageMarks(data, layout) {
  if (!Array.isArray(data)) return [data, layout];
  const out = { ...(layout || {}) };
  for (const key of ["xaxis", "yaxis"]) if (!out[key]) out[key] = {};
  for (const [key, axis] of Object.entries(out)) if (AXIS_KEY.test(key)) out[key] = plainNumbers(axis);
  const monthAxes = new Set(Object.keys(out).filter((key) => /^[xy]axis\d*$/.test(key) && monthBucketAxis(out[key])));
  const months = monthAxes.size ? pageMonthNames() : null;
  for (const key of monthAxes) out[key] = { ...out[key], ticktext: out[key].tickvals.map((v) => monthText(v, months)) };
  if (out.polar && typeof out.polar === "object") out.polar = { ...out.polar, radialaxis: plainNumbers(out.polar.radialaxis || {}) };
  if (Array.isArray(out.annotations)) out.annotations = out.annotations.map(noteWithMarks);
  const marked = data.map(traceWithMarks);
  return [monthAxes.size ? marked.map((t) => traceWithMonths(t, monthAxes, months)) : marked, out];
}

// The page's language for plotly.js: its month and day names on date axes and hover labels, its
// number marks and its own texts (the page shell's #vx-plotly-locale, from the language files).
function pageLocale() {
  return document.documentElement.lang || "tr";
}

const registered = new WeakSet();  // the Plotly objects (one per bundle) that know the page's locale

// English is plotly.js's own language: registering it again would replace its complete format
// (number marks among it) with the names alone.
function registerPageLocale(Plotly) {
  if (registered.has(Plotly)) return;
  registered.add(Plotly);
  if (pageLocale() === "en" || pageLocale().startsWith("en-")) return;
  const block = document.getElementById("vx-plotly-locale");
  if (!block) return;
  let names;
  try {
    names = JSON.parse(block.textContent);
  } catch {
    return;
  }
  const list = (text, size) => {
    const items = String(text || "").split(",").map((s) => s.trim());
    return items.length === size && items.every(Boolean) ? items : undefined;
  };
  const format = {};
  for (const [key, size] of [["months", 12], ["shortMonths", 12], ["days", 7], ["shortDays", 7]]) {
    const items = list(names[key], size);
    if (items) format[key] = items;
  }
  // The language's marks, which plotly.js then uses for every number it writes.
  if (typeof names.decimal === "string" && typeof names.thousands === "string" && names.decimal && names.decimal !== names.thousands) {
    format.decimal = names.decimal;
    format.thousands = names.thousands;
  }
  // Its own texts (tool tips of the mode bar, notices, hover labels) from the language files.
  const dictionary = names.dictionary && typeof names.dictionary === "object" ? names.dictionary : {};
  Plotly.register({ moduleType: "locale", name: pageLocale(), dictionary, format });
}

// Where plotly.js finds the country shapes of map charts: the vendored files beside plotly.js
// itself, so that maps draw without any request leaving the server ("<url>world_50m.json").
export function topojsonURL() {
  const meta = document.querySelector('meta[name="vx-plotly-src"]');
  try {
    if (meta && meta.content) return new URL("../topojson/", new URL(meta.content, window.location.href)).href;
  } catch {
    // an unreadable address: the default below
  }
  return "/static/vendor/topojson/";
}

// A figure's plot config with the page's locale and the map shapes' address added. The tool
// bar's sharing button is left out: it uploads a chart to an outside service, which this server
// never reaches.
export function plotConfig(config = {}) {
  return { locale: pageLocale(), ...config, showSendToCloud: false, showEditInChartStudio: false, topojsonURL: topojsonURL() };
}
