// Draws the server-made figures of the chart pages (each element with data-vx-figure names the
// hidden element that holds its figure JSON) and deletes the user's own charts. A figure is drawn
// when it comes near the view, one figure a task; plotly.js is loaded for the first, the one
// bundle that holds every figure's trace types.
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

// A system chart's page offers the other datasets of the chart's subject (its periods) and draws
// the chart from the one chosen, on the server, as the page's own figure was drawn.
async function setUpPeriods(box) {
  const select = box.querySelector("select");
  const problem = box.querySelector("[data-vx-period-error]");
  let periods = [];
  try {
    const response = await fetch(box.dataset.vxPeriodsUrl, { credentials: "same-origin", headers: { Accept: "application/json" } });
    const answer = await response.json();
    periods = Array.isArray(answer.periods) ? answer.periods.filter((p) => p && p.id !== undefined && "duckdb_table" in p) : [];
  } catch {
    return;
  }
  if (periods.length < 2) return;
  for (const period of periods) select.append(new Option(period.name || String(period.id), String(period.id)));
  if (periods.some((p) => String(p.id) === box.dataset.vxCurrent)) select.value = box.dataset.vxCurrent;
  box.hidden = false;
  select.addEventListener("change", async () => {
    problem.hidden = true;
    select.disabled = true;
    try {
      const url = `${box.dataset.vxRenderUrl}?${new URLSearchParams({ period: select.value })}`;
      const response = await fetch(url, { credentials: "same-origin", headers: { Accept: "application/json" } });
      const answer = await response.json();
      const figure = response.ok && typeof answer.chart_json === "string" ? JSON.parse(answer.chart_json) : null;
      if (!figure || !Array.isArray(figure.data)) throw new Error(answer.error || "");
      let area = document.querySelector("[data-vx-figure]");
      if (!area) {
        area = document.createElement("div");
        area.className = "vx-chart-plot";
        area.dataset.vxFigure = "";
        area.setAttribute("role", "img");
        document.querySelector("[data-vx-no-figure]")?.replaceWith(area);
      }
      await loadPlotly(traceTypes(figure.data));
      const layout = Object.assign({}, figure.layout || {}, { autosize: true });
      await plotFigure(area, figure.data, layout, plotConfig({ responsive: true, displaylogo: false }), { fresh: true });
      area.dataset.vxDrawn = "1";
      area.dataset.vxPeriod = select.value;
    } catch {
      problem.textContent = box.dataset.vxFailed;
      problem.hidden = false;
    } finally {
      select.disabled = false;
    }
  });
}

const periodBox = document.querySelector("[data-vx-period]");
if (periodBox) setUpPeriods(periodBox);

// The user's own charts are deleted from their list and from their page, after a confirmation:
// the list loses the card, the chart's page goes back to the list, which then says so.
const KEPT_MESSAGE = "vx-chart-pages-message";
const messageBox = document.querySelector("[data-vx-chart-message]");

function say(text, success) {
  if (!messageBox) return;
  messageBox.hidden = false;
  messageBox.classList.remove("d-none", "alert-success", "alert-danger");
  messageBox.classList.add(success ? "alert-success" : "alert-danger");
  messageBox.textContent = text;
}

async function deleteChart(button) {
  if (!window.confirm(button.dataset.vxConfirm)) return;
  button.disabled = true;
  let answer = null;
  try {
    const response = await fetch(button.dataset.vxDeleteUrl, { method: "DELETE", credentials: "same-origin", headers: { Accept: "application/json" } });
    answer = await response.json();
  } catch {
    answer = null;
  }
  if (!answer || !answer.success) {
    button.disabled = false;
    say((answer && answer.message) || messageBox?.dataset.vxRequestFailed || "", false);
    return;
  }
  if (button.dataset.vxAfter) {
    try { sessionStorage.setItem(KEPT_MESSAGE, answer.message); } catch { /* private mode */ }
    window.location.assign(button.dataset.vxAfter);
    return;
  }
  const card = button.closest("[data-vx-chart]");
  const column = card?.parentElement;
  const list = column?.parentElement;
  column?.remove();
  if (list && !list.querySelector("[data-vx-chart]")) {
    const empty = document.createElement("p");
    empty.className = "text-body-secondary";
    empty.dataset.vxEmpty = "";
    empty.textContent = list.dataset.vxEmptyText || "";
    list.append(empty);
  }
  say(answer.message, true);
}

for (const button of document.querySelectorAll("[data-vx-delete-chart]")) button.addEventListener("click", () => deleteChart(button));

try {
  const kept = sessionStorage.getItem(KEPT_MESSAGE);
  if (kept && messageBox) {
    sessionStorage.removeItem(KEPT_MESSAGE);
    say(kept, true);
  }
} catch { /* private mode */ }
