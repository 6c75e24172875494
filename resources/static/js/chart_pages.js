// Draws the server-made figures of the chart pages (each element with data-vx-figure names the
// hidden element that holds its figure JSON) and deletes the user's own charts. A figure is drawn
// when it comes near the view, one figure a task.
//
// Until the user first interacts with the page (js/first_input.js), a figure the light renderer
// knows is shown as a light image (js/figure_preview.js, as a picture: data-vx-drawn="light") and
// plotly.js is not loaded. The first interaction, or printing, loads plotly.js (the one bundle for the page's
// trace types where one holds them all) and draws the figures with it in place of the images,
// one a task, those in view first (data-vx-drawn="1"). A figure no light image stands for is
// drawn with plotly.js once the page has painted.
//
// A chart list comes a page of cards at a time: when its paging line comes near the view, the
// next page's cards are fetched and added to the list, their figures drawn as the others.
import { setUpPageForecast } from "./chart_forecast.js";
import { canPreview, drawPreviewImage, isPreview } from "./figure_preview.js";
import { onFirstInput, printing } from "./first_input.js";
import { countText } from "./number_text.js";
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

// Until plotly.js draws a figure no light image stands for, its area shows the chart's name
// beside a spinner: a labelled place, never an empty box.
function placeholder(area) {
  if (area.firstElementChild) return;
  const box = document.createElement("div");
  box.className = "d-flex align-items-center justify-content-center gap-2 h-100 text-body-secondary small";
  box.dataset.vxPlaceholder = "";
  box.style.minHeight = "inherit";
  const spinner = document.createElement("span");
  spinner.className = "spinner-border spinner-border-sm";
  spinner.setAttribute("aria-hidden", "true");
  const name = document.createElement("span");
  name.textContent = area.getAttribute("aria-label") || "";
  box.append(spinner, name);
  area.append(box);
}

async function drawWithPlotly(entry) {
  placeholder(entry.area);
  await painted;
  try {
    await loadPlotly(traceTypes(entry.figure.data));
  } catch (error) {
    console.error("figure not drawn", error);  // the light image, if any, stays
    return undefined;
  }
  return inTurn(async () => {
    const layout = Object.assign({}, entry.figure.layout || {}, { autosize: true });
    entry.area.querySelector(":scope > [data-vx-light], :scope > [data-vx-placeholder]")?.remove();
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

// Every figure of the page, those of cards added later included.
const entries = [];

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

// Draws the figures under `root` as they come near the view.
function addFigures(root) {
  const added = [...root.querySelectorAll("[data-vx-figure]")]
    .map((area) => ({ area, figure: readFigure(area), light: false }))
    .filter((e) => e.figure);
  if (!added.length) return;
  entries.push(...added);
  setPageTypes(entries.flatMap((e) => traceTypes(e.figure.data)));
  for (const entry of added) {
    whenNearView(entry.area).then(() => {
      if (lightImages && canPreview(entry.figure)) drawLight(entry);
      else drawWithPlotly(entry);
    });
    if (lightImages) resizer?.observe(entry.area);
  }
}

addFigures(document);

onFirstInput(() => {
  lightImages = false;
  resizer?.disconnect();
  // The light images already shown are drawn again by plotly.js, those in view first; the
  // figures not yet near the view are drawn by it when they come near.
  const shown = entries.filter((e) => e.light).sort((a, b) => Number(visible(b.area)) - Number(visible(a.area)));
  for (const entry of shown) drawWithPlotly(entry);
});

function visible(element) {
  const box = element.getBoundingClientRect();
  return box.bottom > 0 && box.top < window.innerHeight;
}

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
    // Only the datasets that hold the chart's columns (the page names them).
    const compatible = JSON.parse(box.dataset.vxCompatible || "null");
    if (Array.isArray(compatible)) periods = periods.filter((p) => compatible.includes(String(p.id)));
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
    let refusal = "";  // the server's own reason, in the page's language
    try {
      const url = `${box.dataset.vxRenderUrl}?${new URLSearchParams({ period: select.value })}`;
      const response = await fetch(url, { credentials: "same-origin", headers: { Accept: "application/json" } });
      const answer = await response.json();
      const figure = response.ok && typeof answer.chart_json === "string" ? JSON.parse(answer.chart_json) : null;
      if (!figure || !Array.isArray(figure.data)) {
        refusal = typeof answer.error === "string" ? answer.error : "";
        throw new Error(refusal);
      }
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
      document.dispatchEvent(new CustomEvent("vx-chart-period", { detail: { own: select.value === box.dataset.vxCurrent } }));
    } catch {
      problem.textContent = refusal || box.dataset.vxFailed;
      problem.hidden = false;
    } finally {
      select.disabled = false;
    }
  });
}

const forecastBox = document.querySelector("[data-vx-forecast-box]");
if (forecastBox && document.querySelector("[data-vx-figure]")) setUpPageForecast(forecastBox);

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

function bindDeletes(root) {
  for (const button of root.querySelectorAll("[data-vx-delete-chart]")) button.addEventListener("click", () => deleteChart(button));
}
bindDeletes(document);

// The next page of a chart list, loaded when the paging line comes near the view: its cards are
// added to the list and the line then counts them with the others. Should the page not come,
// its link stays and opens it.
function fillRange(template, values) {
  return template.replace(/\{(first|last|total)\}/g, (_, name) => countText(values[name]));
}

async function loadNextCards(line, list) {
  const more = line.querySelector("[data-vx-more]");
  if (!more) return;
  await whenNearView(more, 600);
  const loading = line.querySelector("[data-vx-card-loading]");
  if (loading) loading.hidden = false;
  let page = null;
  try {
    const response = await fetch(more.href, { credentials: "same-origin", headers: { Accept: "text/html" } });
    if (response.ok) page = new DOMParser().parseFromString(await response.text(), "text/html");
  } catch {
    page = null;
  }
  if (loading) loading.hidden = true;
  const cards = page?.querySelector("[data-vx-cards]");
  const nextLine = page?.querySelector("[data-vx-card-pages]");
  if (!cards || !nextLine) return;
  const added = [];
  for (const column of [...cards.children]) {
    if (!column.querySelector("[data-vx-chart]")) continue;
    const node = document.importNode(column, true);
    list.append(node);
    added.push(node);
  }
  for (const node of added) {
    addFigures(node);
    bindDeletes(node);
  }
  line.dataset.vxLast = nextLine.dataset.vxLast;
  const range = line.querySelector("[data-vx-card-range]");
  if (range) range.textContent = fillRange(line.dataset.vxRangeTemplate || "",
    { first: line.dataset.vxFirst, last: line.dataset.vxLast, total: line.dataset.vxTotal });
  const pageText = line.querySelector("[data-vx-card-page]");
  const nextPageText = nextLine.querySelector("[data-vx-card-page]");
  if (pageText && nextPageText) pageText.textContent = nextPageText.textContent;
  // The next page's own link to the page after it, or none on the last page.
  const after = nextLine.querySelector("[data-vx-more]");
  if (after) more.href = after.href;
  else {
    more.remove();
    loading?.remove();
    return;
  }
  await loadNextCards(line, list);
}

const cardLine = document.querySelector("[data-vx-card-pages]");
const cardList = document.querySelector("[data-vx-cards]");
if (cardLine && cardList) loadNextCards(cardLine, cardList);

try {
  const kept = sessionStorage.getItem(KEPT_MESSAGE);
  if (kept && messageBox) {
    sessionStorage.removeItem(KEPT_MESSAGE);
    say(kept, true);
  }
} catch { /* private mode */ }
