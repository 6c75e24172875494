// The dashboard viewer: loads every chart widget's figure from the chart data endpoint, a few
// at a time (the dashboard's load concurrency), draws it with plotly.js, applies the
// interaction matrix when a chart is clicked (filter: the targets are drawn again under the
// clicked value; highlight: the other points of the targets are dimmed), fills the sandboxed
// HTML frames, refreshes on the dashboard's interval and stars favourite charts.
import {
  bucketFilterValue, clickedBucket, decodeBase64Text, drawFigure, fetchChartData, fill, fillHtmlFrame, markBucket,
  runLimited, sameBuckets,
} from "./dashboard_charts.js";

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

  let active = null;  // the click in force: { source (widget id), bucket (clickedBucket) }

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
      if (active && active.source === widget.el.dataset.vxWidget) markBucket(widget.area, active.bucket.label);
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
  // matrix leaves out follow the source widget's own mode. The clicked bucket is marked in its
  // own chart; filter targets are drawn again with the bucket as a dashboard filter on its
  // column; highlight targets grouped by the same column and grain mark the same bucket.
  const chip = root.querySelector("[data-vx-filter-chip]");

  const modeOf = (sourceId, targetId) => {
    const pair = matrix[sourceId] && matrix[sourceId][targetId];
    if (pair) return pair;
    return widgets.get(sourceId)?.el.dataset.vxInteractionMode || "highlight";
  };

  const applySelection = () => {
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
        load(widget);
      } else if (Object.keys(widget.filters).length) {
        // Filtered by an earlier click that this one replaces.
        widget.filters = {};
        load(widget);
      } else {
        const marked = mode === "highlight" && sameBuckets(widget.answer, active.bucket);
        markBucket(widget.area, marked ? active.bucket.label : null);
      }
    }
    if (chip) {
      chip.hidden = !active;
      if (active) {
        chip.querySelector("[data-vx-filter-text]").textContent =
          fill(texts.filtered_by, { column: active.bucket.display, value: active.bucket.label });
      }
    }
  };

  const clearSelection = () => {
    active = null;
    for (const widget of widgets.values()) {
      widget.el.classList.remove("is-target");
      if (Object.keys(widget.filters).length) {
        widget.filters = {};
        load(widget);
      } else if (widget.answer) {
        markBucket(widget.area, null);
      }
    }
    if (chip) chip.hidden = true;
  };

  function onPick(widget, event) {
    const bucket = clickedBucket(widget.answer, event);
    if (!bucket) return;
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
