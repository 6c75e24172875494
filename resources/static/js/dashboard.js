// The dashboard viewer: loads every chart widget's figure from the chart data endpoint, a few
// at a time (the dashboard's load concurrency), draws it with plotly.js, applies the
// interaction matrix when a chart is clicked (filter: the targets are drawn again under the
// clicked value; highlight: the other points of the targets are dimmed), fills the sandboxed
// HTML frames, refreshes on the dashboard's interval and stars favourite charts.
import { decodeBase64Text, drawFigure, fetchChartData, fill, fillHtmlFrame, runLimited } from "./dashboard_charts.js";

const root = document.querySelector("[data-vx-dashboard]");
if (root) start(root);

function start(root) {
  const texts = JSON.parse(document.getElementById("vx-dash-texts").textContent);
  const matrix = JSON.parse(document.getElementById("vx-dash-matrix").textContent);
  const chartUrl = root.dataset.vxChartUrl;
  const concurrency = Number(root.dataset.vxConcurrency) || 4;
  const refreshSeconds = Number(root.dataset.vxRefresh) || 0;

  const widgets = new Map();  // widget id -> { el, ref, area, state, answer, filters }
  for (const el of root.querySelectorAll("[data-vx-widget]")) {
    const kind = el.dataset.vxWidgetType;
    if (kind === "HTML") {
      const frame = el.querySelector("iframe[data-vx-html]");
      if (frame) fillHtmlFrame(frame, decodeBase64Text(frame.dataset.vxHtml));
      continue;
    }
    if (kind !== "Chart" || !el.hasAttribute("data-vx-chart-known")) continue;
    widgets.set(el.dataset.vxWidget, {
      el,
      ref: el.dataset.vxChartRef,
      area: el.querySelector("[data-vx-chart-area]"),
      state: el.querySelector("[data-vx-state]"),
      hideTitle: Boolean(el.querySelector(".vx-widget-title")?.textContent.trim()),
      answer: null,
      filters: {},
    });
  }

  const showState = (widget, text, kind) => {
    widget.state.hidden = false;
    widget.state.className = `vx-widget-state${kind ? ` is-${kind}` : ""}`;
    widget.state.replaceChildren();
    if (kind === "loading") {
      const spinner = document.createElement("span");
      spinner.className = "spinner-border spinner-border-sm";
      spinner.setAttribute("aria-hidden", "true");
      widget.state.append(spinner, " ");
    } else if (kind === "error") {
      const icon = document.createElement("i");
      icon.className = "bi bi-exclamation-triangle";
      widget.state.append(icon, " ");
    }
    widget.state.append(text);
  };

  const load = async (widget) => {
    if (!widget.answer) showState(widget, texts.loading, "loading");
    widget.el.setAttribute("aria-busy", "true");
    try {
      const { ok, answer } = await fetchChartData(chartUrl, widget.ref, widget.filters);
      if (!ok) {
        widget.answer = null;
        showState(widget, (answer && typeof answer.error === "string" && answer.error) || texts.chart_failed, "error");
        return;
      }
      widget.answer = answer;
      widget.state.hidden = true;
      await drawFigure(widget.area, answer, { hideTitle: widget.hideTitle });
      widget.el.dataset.vxDrawn = "true";
      if (!widget.clickBound) {
        widget.clickBound = true;
        widget.area.on("plotly_click", (event) => onPick(widget, event));
      }
    } catch (error) {
      console.error("chart load failed", widget.ref, error);
      showState(widget, texts.chart_failed, "error");
    } finally {
      widget.el.removeAttribute("aria-busy");
    }
  };

  const updated = root.querySelector("[data-vx-updated]");
  const loadAll = async () => {
    await runLimited([...widgets.values()].map((w) => () => load(w)), concurrency);
    root.dataset.vxLoaded = "true";
    if (updated) {
      const time = new Date().toLocaleTimeString(document.documentElement.lang || "tr", { hour: "2-digit", minute: "2-digit" });
      updated.textContent = fill(texts.updated_at, { time });
    }
  };

  // ---- Interactions: a click in one chart acts on the others as the matrix says; pairs the
  // matrix leaves out follow the source widget's own mode.
  const chip = root.querySelector("[data-vx-filter-chip]");
  let active = null;  // { source, column, value }

  const modeOf = (sourceId, targetId) => {
    const pair = matrix[sourceId] && matrix[sourceId][targetId];
    if (pair) return pair;
    return widgets.get(sourceId)?.el.dataset.vxInteractionMode || "highlight";
  };

  const highlight = (widget, column, value) => {
    if (!widget.answer || !widget.area.data) return;
    if (column !== null && widget.answer.x_column !== column) return;
    const opacity = widget.area.data.map((trace) => {
      const xs = trace.type === "pie" ? trace.labels : trace.x;
      if (!Array.isArray(xs)) return null;
      return xs.map((x) => (value === null || String(x) === String(value) ? 1 : 0.3));
    });
    const indices = opacity.map((o, i) => (o ? i : -1)).filter((i) => i >= 0);
    if (!indices.length) return;
    window.Plotly.restyle(widget.area, { "marker.opacity": indices.map((i) => opacity[i]) }, indices);
  };

  const applySelection = () => {
    for (const [id, widget] of widgets) {
      widget.el.classList.remove("is-target");
      if (!active || id === active.source) continue;
      const mode = modeOf(active.source, id);
      if (mode === "filter") {
        widget.el.classList.add("is-target");
        widget.filters = { [active.column]: active.value };
        load(widget);
      } else if (mode === "highlight") {
        highlight(widget, active.column, active.value);
      }
    }
    if (chip) {
      chip.hidden = !active;
      if (active) chip.querySelector("[data-vx-filter-text]").textContent = fill(texts.filtered_by, active);
    }
  };

  const clearSelection = () => {
    const previous = active;
    active = null;
    for (const [id, widget] of widgets) {
      widget.el.classList.remove("is-target");
      if (Object.keys(widget.filters).length) {
        widget.filters = {};
        load(widget);
      } else if (previous && id !== previous.source) {
        highlight(widget, null, null);
      }
    }
    if (chip) chip.hidden = true;
  };

  function onPick(widget, event) {
    const point = event && event.points && event.points[0];
    const column = widget.answer && widget.answer.x_column;
    if (!point || !column) return;
    const value = point.label !== undefined && point.data.type === "pie" ? point.label : point.x;
    if (value === undefined || value === null) return;
    if (active && active.source === widget.el.dataset.vxWidget && String(active.value) === String(value)) {
      clearSelection();
      return;
    }
    active = { source: widget.el.dataset.vxWidget, column, value };
    applySelection();
  }

  root.querySelector("[data-vx-clear-filter]")?.addEventListener("click", clearSelection);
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
