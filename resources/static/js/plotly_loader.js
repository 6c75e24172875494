// plotly.js, fetched the first time a page draws a figure rather than with the page: the script
// is large, and pages that may never draw (the designer, the chart wizard before a choice) show
// their shell at once. The page shell names the versioned script in <meta name="vx-plotly-src">.

let loading = null;

export function loadPlotly() {
  if (window.Plotly) {
    registerPageLocale(window.Plotly);
    return Promise.resolve(window.Plotly);
  }
  if (!loading) {
    loading = new Promise((resolve, reject) => {
      const meta = document.querySelector('meta[name="vx-plotly-src"]');
      const script = document.createElement("script");
      script.src = meta ? meta.content : "/static/vendor/plotly/plotly.min.js";
      script.async = true;
      script.onload = () => {
        if (!window.Plotly) return reject(new Error("plotly.js did not load"));
        registerPageLocale(window.Plotly);
        resolve(window.Plotly);
      };
      script.onerror = () => {
        loading = null;  // a later draw tries again
        reject(new Error("plotly.js could not be loaded"));
      };
      document.head.appendChild(script);
    });
  }
  return loading;
}

// The page's language for plotly.js: its month and day names (the page shell's
// #vx-plotly-locale, from the language files) on date axes and hover labels.
function pageLocale() {
  return document.documentElement.lang || "tr";
}

let registered = false;

// English is plotly.js's own language: registering it again would replace its complete format
// (number marks among it) with the names alone.
function registerPageLocale(Plotly) {
  if (registered) return;
  registered = true;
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
  Plotly.register({ moduleType: "locale", name: pageLocale(), dictionary: {}, format });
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

// A figure's plot config with the page's locale and the map shapes' address added.
export function plotConfig(config = {}) {
  return { locale: pageLocale(), ...config, topojsonURL: topojsonURL() };
}
