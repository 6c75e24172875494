// The dashboard viewer: loads every chart widget's figure from the chart data endpoint, a few
// at a time (the dashboard's load concurrency), draws it with plotly.js, applies the
// interaction matrix when a chart is clicked (filter: the targets are drawn again under the
// clicked value; highlight: the other points of the targets are dimmed), fills the sandboxed
// HTML frames, refreshes on the dashboard's interval and stars favourite charts. Filter widgets
// set the dashboard's filters, which every chart and data widget (Statistic, Grid, Pivot) reads;
// a click in a chart with a drill hierarchy walks one level down; "Show data" lists a chart's rows;
// AI Insight widgets write and keep insights (js/dashboard_insights.js); Slideshow widgets show
// their charts one at a time and report them (js/dashboard_slideshow.js). A chart below the fold
// is loaded and drawn when it comes near the view; printing the page draws every chart first.
//
// Until the user first interacts with the page (moves the pointer, touches, scrolls with the
// wheel, types or moves the focus), a chart the light renderer knows is shown as a light image
// (js/figure_preview.js) and plotly.js is not loaded: its start-up and each of its draws are long
// tasks on a slow device. The first interaction loads plotly.js and draws the real charts in
// place of the images, one a task. A click on an image's bar, point or slice acts as the same
// click on the plotly chart; printing draws with plotly.js.
import {
  bucketDrillFilter, bucketFilterValue, clickedBucket, decodeBase64Text, drawFigure, fetchChartData, fill,
  fillHtmlFrame, markBucket, runLimited, sameBuckets,
} from "./dashboard_charts.js";
import {
  buildFilterWidget, fillFilterWidget, filterFields, listAttribute, loadGrid, loadPivot, loadStatistic, showChartData,
  showWidgetState, widgetConfig,
} from "./dashboard_widgets.js";
import { showTrail } from "./dashboard_drill.js";
import { drawPreview, isPreview, previewClick } from "./figure_preview.js";
import { loadPlotly, setPageFamilies, traceTypes } from "./plotly_loader.js";
import { nameForecast, showForecastButton } from "./chart_forecast.js";
import { startInsightWidget } from "./dashboard_insights.js";
import { setUpSlideshowReport, startSlideshow } from "./dashboard_slideshow.js";

const root = document.querySelector("[data-vx-dashboard]");
if (root) start(root);

function start(root) {
  const texts = JSON.parse(document.getElementById("vx-dash-texts").textContent);
  const matrix = JSON.parse(document.getElementById("vx-dash-matrix").textContent);
  const chartUrl = root.dataset.vxChartUrl;
  const concurrency = Number(root.dataset.vxConcurrency) || 4;
  const refreshSeconds = Number(root.dataset.vxRefresh) || 0;

  let dashFilters = {};  // column -> value, set by the Filter widgets
  const widgets = new Map();  // widget id -> { el, ref, area, state, answer, filters, levels, drill }
  const dataWidgets = new Map();  // widget id -> { el, kind, config, area, state, filters }
  const filterWidgets = [];  // { el, etlId, selects }
  const slideshows = [];  // startSlideshow's controllers
  for (const el of root.querySelectorAll("[data-vx-widget]")) {
    const kind = el.dataset.vxWidgetType;
    if (kind === "HTML") {
      const frame = el.querySelector("iframe[data-vx-html]");
      if (frame) fillHtmlFrame(frame, decodeBase64Text(frame.dataset.vxHtml));
      continue;
    }
    if (kind === "Slideshow") {
      slideshows.push(startSlideshow(el, { chartUrl, texts, filters: () => dashFilters }));
      continue;
    }
    if (kind === "AIInsight") {
      startInsightWidget(el, root.dataset.vxDashboardId, texts);
      continue;
    }
    if (kind === "Filter") {
      const config = widgetConfig(el.querySelector("[data-vx-data-area]"));
      const area = el.querySelector("[data-vx-data-area]");
      const selects = buildFilterWidget(area, filterFields(config), texts, (field, value) => pickFilter(field.column, value));
      filterWidgets.push({ el, etlId: config["data-etl-id"] || "", selects });
      continue;
    }
    if (kind === "Statistic" || kind === "Grid" || kind === "Pivot") {
      const area = el.querySelector("[data-vx-data-area]");
      const entry = { el, kind, config: widgetConfig(area), area, state: el.querySelector("[data-vx-state]"), filters: {} };
      if (kind === "Grid") entry.grid = { page: 1, go: (page) => { entry.grid.page = Math.max(1, page); loadData(entry); } };
      dataWidgets.set(el.dataset.vxWidget, entry);
      continue;
    }
    if (kind !== "Chart" || !el.hasAttribute("data-vx-chart-known")) continue;
    const levels = el.dataset.vxHierarchy === "true" ? listAttribute(el.dataset.vxLevels).filter((l) => l && l.column) : [];
    widgets.set(el.dataset.vxWidget, {
      el,
      ref: el.dataset.vxChartRef,
      area: el.querySelector("[data-vx-chart-area]"),
      state: el.querySelector("[data-vx-state]"),
      hideTitle: Boolean(el.querySelector(".vx-widget-title")?.textContent.trim()),
      answer: null,
      filters: {},
      levels,
      drill: [],  // the drill filters taken, one per level walked down
      steps: [],  // the level each of them went down to ({ column, operation })
      forecast: false,  // the reader's forecast choice, kept while filters and drill levels change
    });
  }

  const showState = (widget, text, kind) => showWidgetState(widget.state, text, kind);
  const forecastTexts = { show: texts.forecast_show, hide: texts.forecast_hide, unavailable: texts.forecast_unavailable };
  setPageFamilies([...widgets.values()].map((w) => w.el.dataset.vxChartFamily));

  // ---- Charts near the view. A chart's load waits (`pending`) while it is more than a margin
  // away from the view, and starts when it scrolls near; printing, or a browser without
  // IntersectionObserver, loads every chart at once.
  const margin = 200;  // px above and below the view
  const pending = new Set();
  const printing = window.matchMedia ? window.matchMedia("print") : null;
  let eager = typeof IntersectionObserver !== "function" || Boolean(printing && printing.matches);
  const nearView = (el) => {
    const box = el.getBoundingClientRect();
    return (box.width > 0 || box.height > 0) && box.top < window.innerHeight + margin && box.bottom > -margin;
  };
  for (const widget of widgets.values()) widget.visible = eager || nearView(widget.el);

  // Loads the given charts that are near the view, a few at a time; the others wait for it.
  const loadCharts = (list) => {
    const due = list.filter((w) => {
      if (eager || w.visible) {
        pending.delete(w);
        return true;
      }
      pending.add(w);
      return false;
    });
    return runLimited(due.map((w) => () => load(w)), concurrency);
  };

  const byElement = new Map([...widgets.values()].map((w) => [w.el, w]));
  const observer = eager ? null : new IntersectionObserver((entries) => {
    const due = [];
    for (const entry of entries) {
      const widget = byElement.get(entry.target);
      if (!widget) continue;
      widget.visible = entry.isIntersecting;
      if (widget.visible && pending.has(widget)) due.push(widget);
    }
    if (due.length) loadCharts(due);
  }, { rootMargin: `${margin}px 0px` });
  if (observer) for (const widget of widgets.values()) observer.observe(widget.el);

  const loadEvery = () => {
    eager = true;
    observer?.disconnect();
    return loadCharts([...pending]);
  };
  window.addEventListener("beforeprint", () => {
    upgrade();
    loadEvery();
  });
  printing?.addEventListener?.("change", (event) => {
    if (event.matches) {
      upgrade();
      loadEvery();
    }
  });

  let active = null;  // the click in force: { source (widget id), bucket (clickedBucket) }

  // ---- Light images until the first interaction.
  let light = !(printing && printing.matches);
  const lightNow = () => light;
  const inputs = ["pointermove", "pointerdown", "keydown", "touchstart", "wheel", "focusin"];
  const onInput = () => upgrade();
  for (const type of inputs) window.addEventListener(type, onInput, { capture: true, passive: true });
  // A press on the page: a light image is not replaced until it ends and its click has been read.
  let press = null;
  window.addEventListener("pointerdown", () => {
    const pressed = new Promise((resolve) => {
      const end = () => {
        window.removeEventListener("pointerup", end, true);
        window.removeEventListener("pointercancel", end, true);
        setTimeout(() => {
          if (press === pressed) press = null;
          resolve();
        }, 0);
      };
      window.addEventListener("pointerup", end, true);
      window.addEventListener("pointercancel", end, true);
      setTimeout(end, 2000);
    });
    press = pressed;
  }, { capture: true, passive: true });

  // A chart drawn: as a light image, or by plotly.js (whose clicks it then listens to); "none"
  // when its load failed (a light image left under the message is not drawn again by plotly.js).
  const drawn = (widget, kind) => {
    widget.light = kind === "light";
    widget.el.toggleAttribute("data-vx-light", widget.light);
    if (kind === "plotly" && !widget.clickBound) {
      widget.clickBound = true;
      widget.area.on("plotly_click", (event) => onPick(widget, event));
    }
    // A light image whose painting ended after the first input is drawn again by plotly.js.
    if (widget.light && !light && widget.answer) redraw(widget);
  };

  // A light image drawn again by plotly.js; a newer answer, drawn by its own load, is left as it is.
  const redraw = async (widget) => {
    const answer = widget.answer;
    try {
      const kind = await drawFigure(widget.area, answer, {
        hideTitle: widget.hideTitle,
        current: () => widget.answer === answer,
        before: () => press,  // a press in progress ends on the image it began on
      });
      if (kind !== "plotly") return;
      drawn(widget, kind);
      if (active) markBucket(widget.area, markOf(widget));
    } catch (error) {
      console.error("chart draw failed", widget.ref, error);
    }
  };

  // plotly.js from now on: the light images are drawn again by it, one a task, those in view first.
  async function upgrade() {
    if (!light) return;
    light = false;
    for (const type of inputs) window.removeEventListener(type, onInput, { capture: true });
    resizer?.disconnect();
    const order = [...widgets.values()].filter((w) => w.light && w.answer)
      .sort((a, b) => Number(Boolean(b.visible)) - Number(Boolean(a.visible)));
    // One bundle for all of them, asked for at once.
    if (order.length) loadPlotly(order.flatMap((w) => traceTypes(w.answer.data))).catch(() => {});
    await Promise.all(order.map(redraw));
  }

  // The label a chart shows marked under the click in force (null: none).
  const markOf = (widget) => {
    if (!active) return null;
    if (active.source === widget.el.dataset.vxWidget) return active.bucket.label;
    const mode = modeOf(active.source, widget.el.dataset.vxWidget);
    return mode === "highlight" && !Object.keys(widget.filters).length && sameBuckets(widget.answer, active.bucket)
      ? active.bucket.label : null;
  };

  // A light image follows its widget's size.
  const resizer = light && typeof ResizeObserver === "function" ? new ResizeObserver((entries) => {
    for (const entry of entries) {
      const widget = byArea.get(entry.target);
      if (!widget || !widget.light || !widget.answer || !isPreview(widget.area)) continue;
      const svg = widget.area.firstElementChild;
      const { width, height } = entry.contentRect;
      if (Math.abs(width - Number(svg.getAttribute("width"))) < 2 && Math.abs(height - Number(svg.getAttribute("height"))) < 2) continue;
      drawPreview(widget.area, widget.answer, { hideTitle: widget.hideTitle });
      if (active) markBucket(widget.area, markOf(widget));
    }
  }) : null;
  const byArea = new Map([...widgets.values()].map((w) => [w.area, w]));
  for (const widget of widgets.values()) {
    resizer?.observe(widget.area);
    widget.area.addEventListener("click", (event) => {
      if (!widget.light || !isPreview(widget.area)) return;
      const picked = previewClick(widget.answer, event.target);
      if (picked) onPick(widget, picked);
    });
  }

  const load = async (widget) => {
    if (!widget.answer) showState(widget, texts.loading, "loading");
    widget.el.setAttribute("aria-busy", "true");
    try {
      const { ok, answer } = await fetchChartData(chartUrl, widget.ref, { ...dashFilters, ...widget.filters }, drillOf(widget),
        widget.levels, { forecast: widget.forecast });
      showForecastButton(widget.el.querySelector("[data-vx-forecast]"), ok ? answer : null, widget.forecast, forecastTexts);
      if (!ok) {
        widget.answer = null;
        drawn(widget, "none");
        showState(widget, (answer && typeof answer.error === "string" && answer.error) || texts.chart_failed, "error");
        return;
      }
      widget.answer = nameForecast(answer,
        { name: texts.forecast_name, weekly: texts.forecast_name_weekly, monthly: texts.forecast_name_monthly });
      widget.state.hidden = true;
      const kind = await drawFigure(widget.area, answer, { hideTitle: widget.hideTitle, light: lightNow,
        current: () => widget.answer === answer });
      if (kind === "skipped") return;  // a newer answer is drawn instead
      drawn(widget, kind);
      widget.el.dataset.vxDrawn = "true";
      if (active && active.source === widget.el.dataset.vxWidget) markBucket(widget.area, active.bucket.label);
    } catch (error) {
      console.error("chart load failed", widget.ref, error);
      drawn(widget, "none");
      showState(widget, texts.chart_failed, "error");
    } finally {
      widget.el.removeAttribute("aria-busy");
    }
  };

  // The drill step of a chart walked down its hierarchy: the filters taken and the level the
  // last click went down to (the one the server named below the level then drawn).
  const drillOf = (widget) => {
    if (!widget.drill.length) return null;
    const level = widget.steps[widget.steps.length - 1];
    return { drill_filters: widget.drill, next_col: level.column, next_op: level.operation || "value" };
  };

  const loadData = async (entry) => {
    entry.el.setAttribute("aria-busy", "true");
    const filters = { ...dashFilters, ...entry.filters };
    try {
      if (entry.kind === "Statistic") await loadStatistic(entry.area, entry.config, filters, texts);
      else if (entry.kind === "Grid") await loadGrid(entry.area, entry.config, filters, texts, entry.grid);
      else await loadPivot(entry.area, entry.config, filters, texts);
      entry.state.hidden = true;
      entry.el.dataset.vxDrawn = "true";
    } catch (error) {
      entry.area.replaceChildren();
      showState(entry, error.message || texts.widget_failed, "error");
    } finally {
      entry.el.removeAttribute("aria-busy");
    }
  };

  // The lists follow the Filter widgets' picks. A select shows the click in force on its column
  // only when the click filters every figure of the page, as a pick there would.
  const shownFilters = () => (active && clickFiltersAll()
    ? { ...dashFilters, [active.bucket.column]: bucketFilterValue(active.bucket) } : dashFilters);
  const fillFilters = () =>
    Promise.all(filterWidgets.map((f) => fillFilterWidget(f.selects, f.etlId, dashFilters, texts, shownFilters())));

  // A pick in a Filter widget: the dashboard's filters change, every list and widget follows.
  function pickFilter(column, value) {
    // A pick on the column of the click in force takes its place.
    if (active && active.bucket.column === column) clearSelection();
    const next = { ...dashFilters };
    if (value) next[column] = value;
    else delete next[column];
    dashFilters = next;
    for (const entry of dataWidgets.values()) if (entry.grid) entry.grid.page = 1;
    fillFilters();
    runLimited([...dataWidgets.values()].map((e) => () => loadData(e)), concurrency);
    loadCharts([...widgets.values()]);
    runLimited(slideshows.map((s) => () => s.load()), concurrency);
  }

  const updated = root.querySelector("[data-vx-updated]");
  const loadAll = async () => {
    await Promise.all([
      fillFilters(),
      loadCharts([...widgets.values()]),
      runLimited([...dataWidgets.values()].map((e) => () => loadData(e)), concurrency),
      runLimited(slideshows.map((s) => () => s.load()), concurrency),
    ]);
    root.dataset.vxLoaded = "true";
    if (updated) {
      const time = new Date().toLocaleTimeString(document.documentElement.lang || "tr", { hour: "2-digit", minute: "2-digit" });
      updated.textContent = fill(texts.updated_at, { time });
    }
  };

  // ---- Interactions: a click in one chart acts on the others as the matrix says; pairs the
  // matrix leaves out follow the source widget's own mode ("when clicked": highlight unless the
  // widget says otherwise). The clicked bucket is marked in its own chart; filter targets (charts,
  // statistics, grids, pivots) are drawn again with the bucket as a filter on its column;
  // highlight targets grouped by the same column and grain mark the same bucket. Only a click
  // that filters something says so: the chip names it a filter (with the value's readable text)
  // and otherwise a highlight, and the Filter widgets show it only when it filters every figure
  // of the page, as a pick there would.
  const chip = root.querySelector("[data-vx-filter-chip]");

  const modeOf = (sourceId, targetId) => {
    const pair = matrix[sourceId] && matrix[sourceId][targetId];
    if (pair === "filter" || pair === "highlight" || pair === "none") return pair;
    const own = widgets.get(sourceId)?.el.dataset.vxInteractionMode;
    return own === "filter" || own === "none" ? own : "highlight";
  };
  // The ids of the figures a click could act on: every chart but the source, every data widget.
  const targetIds = () => [...widgets.keys(), ...dataWidgets.keys()].filter((id) => !active || id !== active.source);
  const clickFilters = () => Boolean(active) && targetIds().some((id) => modeOf(active.source, id) === "filter");
  const clickFiltersAll = () => Boolean(active) && !slideshows.length && targetIds().length > 0 &&
    targetIds().every((id) => modeOf(active.source, id) === "filter");

  const applySelection = () => {
    for (const [id, entry] of dataWidgets) {
      const filter = active && modeOf(active.source, id) === "filter";
      entry.el.classList.toggle("is-target", Boolean(filter));
      const next = filter ? { [active.bucket.column]: bucketFilterValue(active.bucket) } : {};
      if (JSON.stringify(next) === JSON.stringify(entry.filters)) continue;
      entry.filters = next;
      if (entry.grid) entry.grid.page = 1;
      loadData(entry);
    }
    for (const [id, widget] of widgets) {
      widget.el.classList.remove("is-target");
      if (!active) continue;
      if (id === active.source) {
        markBucket(widget.area, active.bucket.label);
        continue;
      }
      const mode = modeOf(active.source, id);
      if (mode === "filter") {
        widget.el.classList.add("is-target");
        widget.filters = { [active.bucket.column]: bucketFilterValue(active.bucket) };
        loadCharts([widget]);
      } else if (Object.keys(widget.filters).length) {
        // Filtered by an earlier click that this one replaces.
        widget.filters = {};
        loadCharts([widget]);
      } else {
        const marked = mode === "highlight" && sameBuckets(widget.answer, active.bucket);
        markBucket(widget.area, marked ? active.bucket.label : null);
      }
    }
    fillFilters();
    if (chip) {
      chip.hidden = !active;
      if (active) {
        // A click that filters nothing is named a highlight, never a filter.
        const filtering = clickFilters();
        chip.dataset.vxChipKind = filtering ? "filter" : "highlight";
        chip.classList.toggle("is-highlight", !filtering);
        chip.querySelector("[data-vx-filter-text]").textContent = fill(filtering ? texts.filtered_by : texts.highlighted_by,
          { column: active.bucket.display, value: active.bucket.label });
        chip.querySelector("[data-vx-clear-filter]")?.setAttribute("aria-label", filtering ? texts.clear_filter : texts.clear_highlight);
      }
    }
  };

  const clearSelection = () => {
    active = null;
    for (const entry of dataWidgets.values()) {
      entry.el.classList.remove("is-target");
      if (!Object.keys(entry.filters).length) continue;
      entry.filters = {};
      loadData(entry);
    }
    for (const widget of widgets.values()) {
      widget.el.classList.remove("is-target");
      if (Object.keys(widget.filters).length) {
        widget.filters = {};
        loadCharts([widget]);
      } else if (widget.answer) {
        markBucket(widget.area, null);
      }
    }
    if (chip) chip.hidden = true;
    fillFilters();
  };

  function onPick(widget, event) {
    const bucket = clickedBucket(widget.answer, event);
    if (!bucket) return;
    const below = widget.levels.length ? widget.answer && widget.answer.drill_next : null;
    if (below && below.column) {
      // One level below the level drawn: the clicked bucket becomes a drill filter.
      widget.drill = [...widget.drill, bucketDrillFilter(bucket)];
      widget.steps = [...widget.steps, below];
      trail(widget);
      load(widget);
      return;
    }
    const source = widget.el.dataset.vxWidget;
    if (active && active.source === source && active.bucket.label === bucket.label) {
      clearSelection();
      return;
    }
    active = { source, bucket };
    if (Object.keys(widget.filters).length) {
      // A click in a chart that is itself filtered starts over from its unfiltered figure.
      widget.filters = {};
      load(widget);
    }
    applySelection();
  }

  root.querySelector("[data-vx-clear-filter]")?.addEventListener("click", clearSelection);

  // ---- Drill up (one level, or back to a step of the trail) and "Show data"
  const drillBack = (widget, depth) => {
    widget.drill = widget.drill.slice(0, depth);
    widget.steps = widget.steps.slice(0, depth);
    trail(widget);
    load(widget);
  };
  const trail = (widget) => showTrail(widget, texts, (depth) => drillBack(widget, depth));
  for (const widget of widgets.values()) {
    widget.el.querySelector("[data-vx-drill-up]")?.addEventListener("click", () => drillBack(widget, widget.drill.length - 1));
    widget.el.querySelector("[data-vx-forecast]")?.addEventListener("click", () => {
      widget.forecast = !widget.forecast;
      load(widget);
    });
    widget.el.querySelector("[data-vx-show-data]")?.addEventListener("click", () => {
      const modal = document.querySelector("[data-vx-preview]");
      if (modal) showChartData(modal, widget.ref, { ...dashFilters, ...widget.filters }, widget.drill, texts);
    });
  }
  setUpSlideshowReport(document.querySelector("[data-vx-slideshow-report]"), slideshows);
  // What the report dialog sends so that the PDF shows what the screen shows: the Filter
  // widgets' picks and, by widget, each drilled chart's drill filters and level and the filter a
  // chart click put on it, in the form the chart data endpoint reads them, and the charts whose
  // forecast is on.
  root.vxReportView = () => {
    const drill = {};
    const clicked = {};
    for (const [id, widget] of widgets) {
      const step = drillOf(widget);
      if (step) drill[id] = step;
    }
    for (const [id, entry] of [...widgets, ...dataWidgets]) if (Object.keys(entry.filters).length) clicked[id] = { ...entry.filters };
    const forecast = [...widgets].filter(([, widget]) => widget.forecast).map(([id]) => id);
    return { current_filters: { ...dashFilters }, drill, widget_filters: clicked, forecast };
  };
  root.querySelector("[data-vx-refresh-now]")?.addEventListener("click", () => loadAll());

  // ---- Favourites
  for (const star of root.querySelectorAll("[data-vx-favorite]")) {
    star.addEventListener("click", async () => {
      star.disabled = true;
      try {
        const response = await fetch(root.dataset.vxFavoriteUrl, {
          method: "POST",
          credentials: "same-origin",
          headers: { "Content-Type": "application/json", Accept: "application/json" },
          body: JSON.stringify({ chart_id: star.dataset.vxFavorite }),
        });
        const answer = await response.json();
        if (!response.ok || !answer.success) throw new Error(answer.error || `HTTP ${response.status}`);
        const on = answer.action === "added";
        star.classList.toggle("is-on", on);
        star.setAttribute("aria-pressed", String(on));
        star.querySelector("i").className = `bi ${on ? "bi-star-fill" : "bi-star"}`;
        const label = on ? texts.remove_favorite : texts.add_favorite;
        star.title = label;
        star.setAttribute("aria-label", label);
      } catch (error) {
        console.error("favourite toggle failed", error);
      } finally {
        star.disabled = false;
      }
    });
  }

  loadAll();
  if (refreshSeconds > 0) {
    // A hidden tab waits: its charts are drawn again when it is shown.
    let due = false;
    setInterval(() => {
      if (document.hidden) due = true;
      else loadAll();
    }, Math.max(5, refreshSeconds) * 1000);
    document.addEventListener("visibilitychange", () => {
      if (!document.hidden && due) {
        due = false;
        loadAll();
      }
    });
  }
}
