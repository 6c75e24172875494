// plotly.js, fetched the first time a page draws a figure rather than with the page: the script
// is large, and pages that may never draw (the designer, the chart wizard before a choice) show
// their shell at once. The page shell names the versioned script in <meta name="vx-plotly-src">.

let loading = null;

export function loadPlotly() {
  if (window.Plotly) return Promise.resolve(window.Plotly);
  if (!loading) {
    loading = new Promise((resolve, reject) => {
      const meta = document.querySelector('meta[name="vx-plotly-src"]');
      const script = document.createElement("script");
      script.src = meta ? meta.content : "/static/vendor/plotly/plotly.min.js";
      script.async = true;
      script.onload = () => (window.Plotly ? resolve(window.Plotly) : reject(new Error("plotly.js did not load")));
      script.onerror = () => {
        loading = null;  // a later draw tries again
        reject(new Error("plotly.js could not be loaded"));
      };
      document.head.appendChild(script);
    });
  }
  return loading;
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

// A figure's plot config with the map shapes' address added.
export function plotConfig(config = {}) {
  return { ...config, topojsonURL: topojsonURL() };
}
