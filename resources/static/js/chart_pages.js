// Draws the server-made figures of the chart pages: each element with data-vx-figure names the
// hidden element that holds its figure JSON. A figure is drawn when it comes near the view, one
// figure a task; plotly.js is loaded for the first, the one bundle that holds every figure's
// trace types.
import { loadPlotly, plotConfig, plotFigure, traceTypes, whenNearView, yieldToMain } from "./plotly_loader.js";

function readFigure(area) {
  const source = document.getElementById(area.dataset.vxFigure);
  try {
    const figure = JSON.parse(source ? source.textContent : "null");
    return figure && Array.isArray(figure.data) ? figure : null;
  } catch {
    return null;
  }
}

function drawAll() {
  const figures = [...document.querySelectorAll("[data-vx-figure]")].map((area) => ({ area, figure: readFigure(area) }))
    .filter((f) => f.figure);
  const types = figures.flatMap((f) => traceTypes(f.figure.data));
  let drawing = Promise.resolve();
  for (const { area, figure } of figures) {
    whenNearView(area).then(() => {
      drawing = drawing.then(async () => {
        await loadPlotly(types);
        await yieldToMain();
        const layout = Object.assign({}, figure.layout || {}, { autosize: true });
        await plotFigure(area, figure.data, layout, plotConfig({ responsive: true, displaylogo: false }), { fresh: true });
        area.dataset.vxDrawn = "1";
      }).catch((error) => console.error("figure not drawn", error));
    });
  }
}

drawAll();
