// The forecast choice of a drawn chart. The chart data answer says on every answer whether the
// chart's series could be forecast (forecast.eligible); a chart is offered the choice only then,
// or while a forecast is drawn, and asks for it with forecast=true. The answer's forecast line
// carries the built-in name "Forecast": it is named in the reader's language before drawing,
// saying when its points are weekly or monthly totals drawn on a finer line.
// The dashboard keeps each widget's choice while its filters and drill level change; the chart
// pages (setUpPageForecast) draw the chart from the chart data answer while the forecast is on.
import { fetchChartData } from "./dashboard_charts.js";
import { onFirstInput } from "./first_input.js";
import { loadPlotly, plotConfig, plotFigure, traceTypes } from "./plotly_loader.js";

const LINE_NAME = "Forecast";
const LOWER_BAND = "_forecast_lower";

// Whether the chart of `answer` may be offered a forecast.
export function forecastOffered(answer) {
  const forecast = answer && answer.forecast;
  return Boolean(forecast && (forecast.eligible === true || forecast.valid === true));
}

// Whether `answer` holds a drawn forecast.
export function forecastDrawn(answer) {
  return Boolean(answer && answer.forecast && answer.forecast.valid === true);
}

function escapeHtml(text) {
  return String(text).replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);
}

// The number format of the chart's own values in its hover box ("%{y:,.2f}" gives ",.2f"), so
// that the forecast's values read as the line's do; amounts' two decimals when none says.
function ownValueFormat(answer) {
  for (const trace of answer.data) {
    if (!trace || trace.name === LINE_NAME || String(trace.name || "").startsWith("_forecast_")) continue;
    const found = /%\{y(:[^}]*)\}/.exec(typeof trace.hovertemplate === "string" ? trace.hovertemplate : "");
    if (found) return found[1];
  }
  return ":,.2f";
}

// The forecast line's name for `answer`: `names` is the plain name, or { name, weekly, monthly },
// the names of a forecast whose points total a week or a month of a finer line (the answer's
// forecast.bucket "W" or "M").
export function forecastName(answer, names) {
  if (!names || typeof names !== "object") return names;
  const bucket = answer && answer.forecast ? answer.forecast.bucket : null;
  return (bucket === "W" && names.weekly) || (bucket === "M" && names.monthly) || names.name;
}

// Names the forecast line of `answer` in its legend and hover box (the line is the trace right
// after the lower band, so a series of the chart's own called "Forecast" keeps its name), its
// values in the chart's own number format, and shows the legend so that the line is told from
// the chart's own. `names`: as forecastName takes them.
export function nameForecast(answer, names) {
  const name = forecastName(answer, names);
  if (!answer || !Array.isArray(answer.data) || !name || !forecastDrawn(answer)) return answer;
  const format = ownValueFormat(answer);
  answer.data.forEach((trace, i) => {
    const before = answer.data[i - 1];
    if (!trace || trace.name !== LINE_NAME || !before || before.name !== LOWER_BAND) return;
    trace.name = name;
    if (typeof trace.hovertemplate === "string") {
      trace.hovertemplate = trace.hovertemplate.replace(`<extra>${LINE_NAME}</extra>`, `<extra>${escapeHtml(name)}</extra>`)
        .replace("%{y}", `%{y${format}}`);
    }
  });
  answer.layout = { ...(answer.layout || {}), showlegend: true };
  return answer;
}

// Shows the forecast button of a chart for `answer`: hidden unless the chart can be forecast or
// is drawn with one, pressed while the forecast is on, and saying when the view drawn could not
// be forecast. `texts`: { show, hide, unavailable }.
export function showForecastButton(button, answer, on, texts) {
  if (!button) return;
  button.hidden = !(on || forecastOffered(answer));
  button.setAttribute("aria-pressed", String(Boolean(on)));
  button.classList.toggle("active", Boolean(on));
  const missing = on && answer && !forecastDrawn(answer);
  button.classList.toggle("is-unavailable", Boolean(missing));
  const label = missing ? texts.unavailable : on ? texts.hide : texts.show;
  button.title = label;
  button.setAttribute("aria-label", label);
}

// The chart data answer of a chart page's chart (its address is the page's), with the forecast
// when `on`; null when there is none.
async function fetchAnswer(box, on) {
  const { ok, answer } = await fetchChartData(box.dataset.vxChartDataUrl, "", {}, null, null, { forecast: on });
  return ok ? answer : null;
}

// Resolves once plotly.js has drawn the page's figure in `area` (data-vx-drawn="1").
function plottedOnce(area) {
  if (area.dataset.vxDrawn === "1") return Promise.resolve();
  return new Promise((resolve) => {
    const watcher = new MutationObserver(() => {
      if (area.dataset.vxDrawn !== "1") return;
      watcher.disconnect();
      resolve();
    });
    watcher.observe(area, { attributes: true, attributeFilter: ["data-vx-drawn"] });
  });
}

// A chart page's forecast choice (`box`, [data-vx-forecast-box]): at the reader's first
// interaction the chart data answer says whether the chart can be forecast; the button then
// draws the chart with its forecast, and again without it. While the chart is drawn from another
// dataset than its own (the page's dataset switch sends "vx-chart-period"), none is offered.
export function setUpPageForecast(box) {
  const button = box.querySelector("[data-vx-forecast]");
  const problem = box.querySelector("[data-vx-forecast-error]");
  const texts = { show: box.dataset.vxShow, hide: box.dataset.vxHide, unavailable: box.dataset.vxUnavailable };
  let on = false;
  let plain = null;  // the answer without forecast
  let own = true;  // drawn from the chart's own dataset

  const draw = async (answer) => {
    const area = document.querySelector("[data-vx-figure]");
    if (!area) return;
    await plottedOnce(area);  // the page's own drawing of its figure is never drawn over this one
    await loadPlotly(traceTypes(answer.data));
    area.querySelector(":scope > [data-vx-light]")?.remove();
    const layout = Object.assign({}, answer.layout || {}, { autosize: true });
    await plotFigure(area, answer.data, layout, plotConfig({ responsive: true, displaylogo: false }), { fresh: true });
    area.dataset.vxDrawn = "1";
    area.dataset.vxForecast = on && forecastDrawn(answer) ? "1" : "0";
  };

  button.addEventListener("click", async () => {
    problem.hidden = true;
    button.disabled = true;
    const next = !on;
    try {
      const answer = next ? await fetchAnswer(box, true) : plain;
      if (!answer) throw new Error("no answer");
      on = next;
      const names = { name: box.dataset.vxName, weekly: box.dataset.vxNameWeekly, monthly: box.dataset.vxNameMonthly };
      await draw(next ? nameForecast(answer, names) : answer);
      showForecastButton(button, answer, on, texts);
    } catch {
      problem.textContent = box.dataset.vxFailed;
      problem.hidden = false;
    } finally {
      button.disabled = false;
    }
  });

  document.addEventListener("vx-chart-period", (event) => {
    own = Boolean(event.detail && event.detail.own);
    on = false;
    showForecastButton(button, own ? plain : null, false, texts);
  });

  const probe = async () => {
    plain = await fetchAnswer(box, false).catch(() => null);
    if (own) showForecastButton(button, plain, on, texts);
    box.dataset.vxReady = "true";
  };
  // Asked at the reader's first interaction, when plotly.js takes over from the light image: a
  // page only looked at costs no second reading of the chart's data.
  onFirstInput(probe);
}
