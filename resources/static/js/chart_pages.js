// Draws the server-made figures of the chart pages: each element with data-vx-figure names the
// hidden element that holds its figure JSON. plotly.js is loaded on the first draw.
import { loadPlotly, plotConfig } from "./plotly_loader.js";

async function drawAll() {
  const areas = [...document.querySelectorAll("[data-vx-figure]")];
  if (areas.length === 0) return;
  const Plotly = await loadPlotly();
  for (const area of areas) {
    const source = document.getElementById(area.dataset.vxFigure);
    let figure = null;
    try {
      figure = JSON.parse(source ? source.textContent : "null");
    } catch {
      figure = null;
    }
    if (!figure || !Array.isArray(figure.data)) continue;
    const layout = Object.assign({}, figure.layout || {}, { autosize: true });
    await Plotly.newPlot(area, figure.data, layout, plotConfig({ responsive: true, displaylogo: false }));
    area.dataset.vxDrawn = "1";
  }
}

drawAll();
