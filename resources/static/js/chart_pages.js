// Draws the server-made figures of the chart pages: each element with data-vx-figure names the
// hidden element that holds its figure JSON. A figure is drawn when it comes near the view, one
// figure a task.
//
// Until the user first interacts with the page (js/first_input.js), a figure the light renderer
// knows is shown as a light image (js/figure_preview.js, as a picture: data-vx-drawn="light") and
// plotly.js is not loaded. The first interaction, or printing, loads plotly.js (the one bundle for the page's
// trace types where one holds them all) and draws the figures with it in place of the images,
// one a task, those in view first (data-vx-drawn="1"). A figure no light image stands for is
// drawn with plotly.js once the page has painted.
import { canPreview, drawPreviewImage, isPreview } from "./figure_preview.js";
import { onFirstInput, printing } from "./first_input.js";
import { loadPlotly, plotConfig, plotFigure, setPageTypes, traceTypes, whenNearView, yieldToMain } from "./plotly_loader.js";

function readFigure(area) {
  const source = document.getElementById(area.dataset.vxFigure);
  try {
    const figure = JSON.parse(source ? source.textContent : "null");
    return figure && Array.isArray(figure.data) ? figure : null;
  } catch {
    return null;
  }
}

// Resolves once the page has painted: the figure drawings come after the page itself.
const painted = new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));

// The drawings run one at a time, each in a task of its own.
let queue = Promise.resolve();
function inTurn(work) {
  const turn = queue.then(async () => {
    await yieldToMain();
    await work();
  });
  queue = turn.catch((error) => console.error("figure not drawn", error));
  return queue;
}

async function drawWithPlotly(entry) {
  await painted;
  try {
    await loadPlotly(traceTypes(entry.figure.data));
  } catch (error) {
    console.error("figure not drawn", error);  // the light image, if any, stays
    return undefined;
  }
  return inTurn(async () => {
    const layout = Object.assign({}, entry.figure.layout || {}, { autosize: true });
    entry.area.querySelector(":scope > [data-vx-light]")?.remove();
    await plotFigure(entry.area, entry.figure.data, layout, plotConfig({ responsive: true, displaylogo: false }), { fresh: true });
    entry.light = false;
    entry.area.dataset.vxDrawn = "1";
  });
}

function drawLight(entry) {
  return inTurn(() => {
    // The first interaction may have come while this one waited for its turn (that drawing
    // takes a turn of its own, after this one).
    if (!lightImages || !drawPreviewImage(entry.area, entry.figure)) {
      drawWithPlotly(entry);
      return;
    }
    entry.light = true;
    entry.area.dataset.vxDrawn = "light";
  });
}

let lightImages = !printing();

function start() {
  const entries = [...document.querySelectorAll("[data-vx-figure]")]
    .map((area) => ({ area, figure: readFigure(area), light: false }))
    .filter((e) => e.figure);
  if (!entries.length) return;
  setPageTypes(entries.flatMap((e) => traceTypes(e.figure.data)));

  for (const entry of entries) {
    whenNearView(entry.area).then(() => {
      if (lightImages && canPreview(entry.figure)) drawLight(entry);
      else drawWithPlotly(entry);
    });
  }

  // A light image follows its area's size.
  const resizer = lightImages && typeof ResizeObserver === "function" ? new ResizeObserver((changes) => {
    for (const change of changes) {
      const entry = entries.find((e) => e.area === change.target);
      if (!entry || !entry.light || !isPreview(entry.area)) continue;
      const image = entry.area.firstElementChild;
      const { width, height } = change.contentRect;
      if (Math.abs(width - image.width) < 2 && Math.abs(height - image.height) < 2) continue;
      drawPreviewImage(entry.area, entry.figure);
    }
  }) : null;
  for (const entry of entries) resizer?.observe(entry.area);

  onFirstInput(() => {
    lightImages = false;
    resizer?.disconnect();
    // The light images already shown are drawn again by plotly.js, those in view first; the
    // figures not yet near the view are drawn by it when they come near.
    const shown = entries.filter((e) => e.light).sort((a, b) => Number(visible(b.area)) - Number(visible(a.area)));
    for (const entry of shown) drawWithPlotly(entry);
  });
}

function visible(element) {
  const box = element.getBoundingClientRect();
  return box.bottom > 0 && box.top < window.innerHeight;
}

start();
