// The dashboard designer: lists the dashboards (a page at a time and searched), opens one onto a twelve-column gridstack grid
// where chart, slideshow, HTML and data widgets (Filter, Statistic, Grid, Pivot, Image, AI Insight) and clocks are added, dragged
// and resized, edits each widget's settings (a data widget's data-* attributes) and
// the interaction matrix, and saves through the dashboard API (POST for a new dashboard, PUT
// for a stored one), then shows what the server kept. The default switch and the deletion with
// its preview of exclusive and shared charts act on the list, and so do the package download of
// a dashboard and the import of a package as a new dashboard. The wizard (dashboard_wizard.js)
// puts a whole generated dashboard onto the grid, unsaved. The page carries no catalogue of charts:
// the chart picker and the slideshow's choice ask for a page of it at a time (searched by title),
// and the charts a dashboard names are asked for by their references before it is drawn.
//
// Until the user first interacts with the page (js/first_input.js), a chart the light renderer
// knows is shown as a light image and plotly.js is not loaded; the first interaction draws the
// charts with plotly.js in their place. A chart plotly.js must draw is drawn near the view.
import { decodeBase64Text, drawFigure, encodeBase64Text, fetchChartData, fill, fillHtmlFrame } from "./dashboard_charts.js";
import { plotlyFor, setPageFamilies, whenNearView } from "./plotly_loader.js";
import { previewSvg } from "./figure_preview.js";
import { setUpWizard } from "./dashboard_wizard.js";
import { startClock } from "./dashboard_clock.js";
import { datasetRefusal, setUpProposal } from "./dashboard_hierarchy.js";
import { onFirstInput, printing } from "./first_input.js";
import { pagedList } from "./paged_list.js";

const root = document.querySelector("[data-vx-dm]");
if (root && window.GridStack) start(root);

function start(root) {
  const texts = JSON.parse(document.getElementById("dm-texts").textContent);
  const etlNames = new Map();  // dataset id -> "<subject> - <dataset>"
  const DATA_ICONS = { Slideshow: "bi-collection-play", Filter: "bi-funnel", Statistic: "bi-123", Grid: "bi-table", Pivot: "bi-grid-3x3", Image: "bi-image", AIInsight: "bi-stars", Clock: "bi-clock" };
  // The catalogue entries met so far ({id, title, subject_id, etl_id, chart_type}), by reference.
  const chartsByRef = new Map();
  const askedRefs = new Set();  // references asked for, found or not
  const chartMenuUrl = root.dataset.vxChartMenuUrl;
  const api = root.dataset.vxApi;
  const chartUrl = root.dataset.vxChartUrl;
  const viewUrl = root.dataset.vxViewUrl.replace(/\/$/, "");
  const $ = (id) => document.getElementById(id);
  const modal = (id) => window.bootstrap.Modal.getOrCreateInstance($(id));

  const form = $("dm-form");
  const nameInput = $("dm-name");
  const subjectSelect = $("dm-subject");
  const message = $("dm-message");
  const dirtyMark = $("dm-dirty");
  const viewLink = $("dm-view");
  const empty = $("dm-empty");

  let record = null;        // the dashboard as the server last answered it; null for a new one
  let matrix = {};
  let style = null;         // {css, css_preset} of the dashboard on the grid; null: the server's defaults
  let dirty = false;
  let listed = [];          // the dashboards of the list's page shown
  let listQuery = "";       // the search that page answers
  let loading = false;      // true while a dashboard is put onto the grid
  const widgets = new Map(); // widget id -> its attributes other than the grid place
  // Light images until the first interaction: the charts drawn as such, by area, with their answers.
  let light = !printing();
  const lightCharts = new Map();  // area -> answer
  onFirstInput(() => {
    light = false;
    for (const [area, answer] of lightCharts) {
      if (area.isConnected) drawFigure(area, answer, { hideTitle: true }).catch(() => {});
    }
    lightCharts.clear();
  });
  const subjectIds = new Map(); // option value -> subject id as stored

  const grid = window.GridStack.init({
    column: 12,
    cellHeight: 80,
    margin: 6,
    float: true,
    animate: true,
    minRow: 5,
    draggable: { handle: ".vx-dm-widget-head" },
    resizable: { handles: "e,se,s,sw,w" },
  }, $("dm-grid"));

  // ---- Small helpers
  async function call(method, url, body) {
    const options = { method, credentials: "same-origin", headers: { Accept: "application/json" } };
    if (body !== undefined) {
      options.headers["Content-Type"] = "application/json";
      options.body = JSON.stringify(body);
    }
    const response = await fetch(url, options);
    let answer = null;
    try {
      answer = await response.json();
    } catch {
      answer = null;
    }
    return { ok: response.ok, status: response.status, answer };
  }

  // The catalogue entries of `refs` not met yet, asked for a hundred at a time (all at once).
  async function knowCharts(refs) {
    const wanted = [...new Set(refs)].filter((ref) => ref && !chartsByRef.has(ref) && !askedRefs.has(ref));
    for (const ref of wanted) askedRefs.add(ref);
    const asks = [];
    for (let i = 0; i < wanted.length; i += 100) {
      const refsText = wanted.slice(i, i + 100).map(encodeURIComponent).join(",");
      asks.push(call("GET", `${chartMenuUrl}?refs=${refsText}`).then(({ ok, answer }) => {
        for (const chart of ok && answer && Array.isArray(answer.charts) ? answer.charts : []) chartsByRef.set(chart.id, chart);
      }).catch(() => {
        /* the widgets say their chart is missing */
      }));
    }
    await Promise.all(asks);
  }
  const meet = (charts) => { for (const chart of charts) chartsByRef.set(chart.id, chart); };

  // The chart references of a layout: its chart widgets' and its slideshows'.
  function layoutRefs(layout) {
    const refs = [];
    for (const widget of Array.isArray(layout) ? layout : []) {
      if (!widget || typeof widget !== "object") continue;
      if (widget["data-widget-type"] === "Chart" && widget["data-chart-id"]) refs.push(String(widget["data-chart-id"]));
      if (widget["data-widget-type"] === "Slideshow") refs.push(...jsonList(widget["data-slideshow-charts"]).map(String));
    }
    return refs;
  }

  function say(text, kind = "success") {
    message.className = kind === "danger" ? "text-danger" : kind === "muted" ? "text-body-secondary" : "text-success";
    message.replaceChildren();
    if (!text) return;
    const icon = document.createElement("i");
    icon.className = `bi ${kind === "danger" ? "bi-exclamation-triangle" : kind === "muted" ? "bi-hourglass-split" : "bi-check-circle"} me-1`;
    message.append(icon, text);
  }

  // A data widget's kind in the page's language (a stored type the page does not know stays as it is).
  const kindName = (type) => (type && texts.kinds && texts.kinds[type]) || type;
  const failure = (answer) => (answer && (answer.error || answer.message)) || texts.request_failed;

  function markDirty(on = true) {
    if (loading) return;
    dirty = on;
    dirtyMark.hidden = !on;
  }

  function confirmDiscard() {
    return !dirty || window.confirm(texts.confirm_discard);
  }

  function newWidgetId() {
    const bytes = crypto.getRandomValues(new Uint8Array(6));
    return `widget_${Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("")}`;
  }

  const element = (tag, className, text) => {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  };

  const itemOf = (id) => grid.el.querySelector(`.grid-stack-item[data-vx-widget="${CSS.escape(id)}"]`);

  function updateEmpty() {
    empty.hidden = grid.engine.nodes.length > 0;
  }

  // ---- Widgets on the grid
  function widgetTitle(attrs) {
    const custom = (attrs["data-custom-title"] || "").trim();
    if (custom && attrs["data-use-custom-title"] === "true") return custom;
    if (attrs["data-widget-type"] === "Chart") {
      const chart = chartsByRef.get(attrs["data-chart-id"]);
      return (chart && chart.title) || custom || attrs["data-chart-id"] || texts.chart;
    }
    if (attrs["data-widget-type"] === "HTML") return custom || texts.html;
    if (attrs["data-widget-type"] === "Slideshow") return custom || texts.slideshow;
    return custom || kindName(attrs["data-widget-type"]) || texts.data_widget;
  }

  function renderWidget(id) {
    const attrs = widgets.get(id);
    const item = itemOf(id);
    if (!attrs || !item) return;
    item.querySelector(".vx-dm-widget-title").textContent = widgetTitle(attrs);
    const body = item.querySelector(".vx-dm-widget-body");
    body.replaceChildren();
    if (attrs["data-widget-type"] === "HTML") {
      const frame = element("iframe", "vx-html-frame");
      frame.setAttribute("sandbox", "allow-popups allow-popups-to-escape-sandbox");
      frame.setAttribute("referrerpolicy", "no-referrer");
      frame.title = widgetTitle(attrs);
      body.append(frame);
      fillHtmlFrame(frame, decodeBase64Text(attrs["data-html-content"] || ""));
      return;
    }
    if (attrs["data-widget-type"] === "Slideshow") {
      // The slides by title, in order; the viewer draws them.
      const refs = jsonList(attrs["data-slideshow-charts"]).map(String);
      const state = element("div", "vx-widget-state is-muted");
      state.dataset.vxSlides = String(refs.length);
      state.append(element("i", `bi ${DATA_ICONS.Slideshow}`), " ", fill(texts.slides_count, { count: refs.length }), ": ",
        refs.map((ref) => chartsByRef.get(ref)?.title || ref).join(" · "));
      body.append(state);
      return;
    }
    if (attrs["data-widget-type"] === "Clock") {
      const clock = element("div");
      clock.setAttribute("role", "timer");
      clock.setAttribute("aria-label", widgetTitle(attrs));
      body.append(clock);
      startClock(clock);
      return;
    }
    if (attrs["data-widget-type"] !== "Chart") {
      // A data widget is drawn by the viewer; here it shows its kind and its dataset.
      const state = element("div", "vx-widget-state is-muted");
      const etl = etlNames.get(String(attrs["data-etl-id"] || ""));
      state.append(element("i", `bi ${DATA_ICONS[attrs["data-widget-type"]] || "bi-grid"}`), " ",
        [kindName(attrs["data-widget-type"]), etl].filter(Boolean).join(" · "));
      body.append(state);
      return;
    }
    const ref = attrs["data-chart-id"];
    const state = element("div", "vx-widget-state is-muted");
    body.append(state);
    if (!chartsByRef.has(ref)) {
      state.append(element("i", "bi bi-exclamation-circle"), " ", texts.missing_chart);
      return;
    }
    const area = element("div", "vx-chart");
    area.dataset.vxChartArea = "";
    body.prepend(area);
    state.className = "vx-widget-state";
    state.append(element("span", "spinner-border spinner-border-sm"));
    fetchChartData(chartUrl, ref, {})
      .then(async ({ ok, answer }) => {
        if (!ok) throw new Error(failure(answer));
        state.hidden = true;
        // A chart no light image can stand for (its family, or too small a widget for it) waits
        // for plotly.js until it comes near the view.
        const fits = light && previewSvg(answer, Math.floor(area.clientWidth), Math.floor(area.clientHeight), { hideTitle: true }) !== null;
        if (!fits) await whenNearView(area);
        const kind = await drawFigure(area, answer, { hideTitle: true, light: () => light });
        if (kind === "light" && light) lightCharts.set(area, answer);
        else if (kind === "light") await drawFigure(area, answer, { hideTitle: true });  // the first input came meanwhile
        item.dataset.vxDrawn = "true";
      })
      .catch(() => {
        state.className = "vx-widget-state is-muted";
        state.replaceChildren(element("i", "bi bi-bar-chart"), " ", texts.preview_unavailable);
      });
  }

  function addWidget(attrs, place) {
    const id = attrs.id && !widgets.has(attrs.id) ? attrs.id : newWidgetId();
    const stored = { ...attrs, id };
    for (const key of ["x", "y", "w", "h"]) delete stored[key];
    widgets.set(id, stored);

    const type = stored["data-widget-type"];
    const kind = type === "HTML" ? "html" : type === "Chart" ? "chart" : "data";
    const item = element("div", "grid-stack-item");
    item.setAttribute("gs-id", id);
    item.dataset.vxWidget = id;
    item.dataset.vxWidgetType = stored["data-widget-type"];
    const content = element("div", `grid-stack-item-content vx-dm-widget vx-dm-widget-${kind}`);
    const head = element("div", "vx-dm-widget-head");
    const icon = element("span", "vx-dm-widget-kind");
    icon.append(element("i", `bi ${kind === "html" ? "bi-code-slash" : kind === "chart" ? "bi-bar-chart-line" : DATA_ICONS[type] || "bi-grid"}`));
    const settings = element("button", "btn btn-light");
    settings.type = "button";
    settings.title = texts.edit_widget;
    settings.setAttribute("aria-label", texts.edit_widget);
    settings.dataset.vxEditWidget = id;
    settings.append(element("i", "bi bi-gear"));
    const remove = element("button", "btn btn-light text-danger");
    remove.type = "button";
    remove.title = texts.remove_widget;
    remove.setAttribute("aria-label", texts.remove_widget);
    remove.dataset.vxRemoveWidget = id;
    remove.append(element("i", "bi bi-x-lg"));
    head.append(icon, element("span", "vx-dm-widget-title"), settings, remove);
    content.append(head, element("div", "vx-dm-widget-body"));
    item.append(content);
    grid.el.append(item);
    const options = place ? { id, x: place.x, y: place.y, w: place.w, h: place.h } : { id, w: 6, h: 4, autoPosition: true };
    grid.makeWidget(item, options);
    renderWidget(id);
    updateEmpty();
    return id;
  }

  function clearGrid() {
    grid.removeAll(true);
    widgets.clear();
    updateEmpty();
  }

  function layoutFromGrid() {
    const nodes = [...grid.engine.nodes].sort((a, b) => a.y - b.y || a.x - b.x);
    return nodes.map((node) => ({ ...widgets.get(node.el.dataset.vxWidget), x: node.x, y: node.y, w: node.w, h: node.h }));
  }

  grid.on("change", () => markDirty());
  grid.on("resizestop", (event, el) => {
    const area = el.querySelector("[data-vx-chart-area]");
    if (area && el.dataset.vxDrawn) plotlyFor(area)?.Plots.resize(area);
  });

  grid.el.addEventListener("click", (event) => {
    const edit = event.target.closest("[data-vx-edit-widget]");
    if (edit) return openWidgetSettings(edit.dataset.vxEditWidget);
    const remove = event.target.closest("[data-vx-remove-widget]");
    if (remove) {
      const id = remove.dataset.vxRemoveWidget;
      const item = itemOf(id);
      if (item) grid.removeWidget(item, true);
      widgets.delete(id);
      for (const source of Object.keys(matrix)) {
        delete matrix[source][id];
        if (source === id || !Object.keys(matrix[source]).length) delete matrix[source];
      }
      markDirty();
      updateEmpty();
    }
  });

  // ---- The dashboard form
  function subjectValue(id) {
    for (const [value, stored] of subjectIds) if (String(stored) === String(id)) return value;
    const value = `id:${id}`;
    subjectIds.set(value, id);
    subjectSelect.append(new Option(`#${id}`, value));
    return value;
  }

  async function loadSubjects() {
    let subjects = null;
    try {
      const { ok, answer } = await call("GET", root.dataset.vxSubjectsUrl);
      if (ok && Array.isArray(answer)) subjects = answer.filter((s) => s && s.id !== undefined && s.id !== null);
    } catch {
      subjects = null;
    }
    // Without the subject list, the subjects the charts met so far belong to.
    if (!subjects) {
      const seen = new Set();
      subjects = [];
      for (const chart of chartsByRef.values()) {
        if (chart.subject_id === null || chart.subject_id === undefined || chart.subject_id === "") continue;
        if (seen.has(String(chart.subject_id))) continue;
        seen.add(String(chart.subject_id));
        subjects.push({ id: chart.subject_id, name: `#${chart.subject_id}` });
      }
    }
    for (const subject of subjects) {
      const value = `id:${subject.id}`;
      subjectIds.set(value, subject.id);
      subjectSelect.append(new Option(subject.name || `#${subject.id}`, value));
    }
    if (record && record.subject_id !== null && record.subject_id !== undefined && record.subject_id !== "")
      subjectSelect.value = subjectValue(record.subject_id);
  }

  // The subject chosen, else the one the dashboard's charts share.
  function chosenSubject(layout) {
    if (subjectSelect.value) return subjectIds.get(subjectSelect.value);
    const found = [];
    for (const widget of layout) {
      const chart = widget["data-widget-type"] === "Chart" && chartsByRef.get(widget["data-chart-id"]);
      if (chart && chart.subject_id !== null && chart.subject_id !== undefined && chart.subject_id !== "")
        if (!found.some((s) => String(s) === String(chart.subject_id))) found.push(chart.subject_id);
    }
    return found.length ? found[0] : (record ? record.subject_id ?? null : null);
  }

  // The dashboard's own CSS in the designer too, written so that it cannot close its element.
  function applyStyle() {
    let element = document.getElementById("dm-dashboard-css");
    const css = style && typeof style.css === "string" ? style.css : "";
    if (!css) return element && element.remove();
    if (!element) {
      element = document.createElement("style");
      element.id = "dm-dashboard-css";
      document.head.append(element);
    }
    element.textContent = css.replace(/</g, "\\3C ");
  }

  function showDashboard(answer) {
    loading = true;
    record = answer;
    style = answer ? { css: answer.css || "", css_preset: answer.css_preset || "manual" } : null;
    applyStyle();
    matrix = answer && answer.interaction_matrix && typeof answer.interaction_matrix === "object" ? structuredClone(answer.interaction_matrix) : {};
    clearGrid();
    nameInput.value = answer ? answer.name || "" : "";
    subjectSelect.value = answer && answer.subject_id !== null && answer.subject_id !== undefined && answer.subject_id !== ""
      ? subjectValue(answer.subject_id) : "";
    $("dm-refresh").value = answer ? answer.refresh_interval ?? 0 : 0;
    $("dm-concurrency").value = answer ? answer.load_concurrency ?? 4 : 4;
    $("dm-template").checked = Boolean(answer && answer.is_template);
    grid.batchUpdate();
    const layout = answer && Array.isArray(answer.layout) ? answer.layout : [];
    setPageFamilies(layout.filter((w) => w && w["data-widget-type"] === "Chart")
      .map((w) => chartsByRef.get(w["data-chart-id"])?.chart_type).filter(Boolean));
    for (const widget of layout) addWidget(widget, widget);
    grid.batchUpdate(false);
    viewLink.hidden = !answer;
    if (answer) viewLink.href = `${viewUrl}/${encodeURIComponent(answer.id)}`;
    if (answer) history.replaceState(null, "", `#${encodeURIComponent(answer.id)}`);
    else history.replaceState(null, "", window.location.pathname);
    loading = false;
    markDirty(false);
    updateEmpty();
    renderList();
  }

  // `asked`: the dashboard's answer already on its way (the start asks for it beside the list).
  async function openDashboard(id, asked = null) {
    if (record && String(record.id) === String(id)) return;
    if (!confirmDiscard()) return;
    say(texts.open, "muted");
    const { ok, answer } = (asked && (await asked)) || (await call("GET", `${api}/${encodeURIComponent(id)}`));
    if (!ok) return say(failure(answer), "danger");
    await knowCharts(layoutRefs(answer.layout));
    say("");
    showDashboard(answer);
  }

  form.addEventListener("input", () => markDirty());
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    if (!form.reportValidity()) return;
    const layout = layoutFromGrid();
    const body = {
      name: nameInput.value.trim(),
      subject_id: chosenSubject(layout),
      refresh_interval: Number($("dm-refresh").value) || 0,
      load_concurrency: Number($("dm-concurrency").value) || 4,
      is_template: $("dm-template").checked,
      layout,
      interaction_matrix: matrix,
    };
    if (style) Object.assign(body, { css: style.css, css_preset: style.css_preset });
    const save = $("dm-save");
    save.disabled = true;
    say(texts.saving, "muted");
    try {
      const { ok, answer } = record
        ? await call("PUT", `${api}/${encodeURIComponent(record.id)}`, body)
        : await call("POST", api, body);
      if (!ok) return say(fill(texts.save_failed, { error: failure(answer) }), "danger");
      await knowCharts(layoutRefs(answer.layout));
      showDashboard(answer);
      await loadList();  // the list shows the saved dashboard by the time the message says so
      say(texts.saved);
    } catch {
      say(texts.request_failed, "danger");
    } finally {
      save.disabled = false;
    }
  });

  $("dm-new").addEventListener("click", () => {
    if (!confirmDiscard()) return;
    showDashboard(null);
    say("");
    nameInput.focus();
  });

  // ---- The dashboard list
  function badge(text, kind) {
    return element("span", `badge rounded-pill text-bg-${kind}`, text);
  }

  function renderList() {
    const list = $("dm-list");
    list.replaceChildren();
    // The open dashboard is listed too, first, when the page shown is not its own.
    const shown = record && !listQuery && !listed.some((d) => String(d.id) === String(record.id))
      ? [{ ...record, widget_count: Array.isArray(record.layout) ? record.layout.length : 0 }, ...listed] : listed;
    if (!shown.length) {
      list.append(element("p", "text-body-secondary small mb-0", listQuery ? texts.no_match_dashboards : texts.no_dashboards));
      return;
    }
    for (const dashboard of shown) {
      const item = element("div", "vx-dm-item");
      item.dataset.vxDashboard = dashboard.id;
      if (record && String(record.id) === String(dashboard.id)) item.classList.add("is-current");
      const open = element("button", "btn btn-link p-0 text-start text-decoration-none w-100");
      open.type = "button";
      open.dataset.vxOpen = dashboard.id;
      open.append(element("div", "vx-dm-item-name", dashboard.name || texts.untitled));
      const meta = element("div", "vx-dm-item-meta");
      const count = Number(dashboard.widget_count) || 0;
      meta.append(element("span", "", fill(texts.widgets_count, { count })));
      if (dashboard.is_default) meta.append(badge(texts.default_badge, "primary"));
      if (dashboard.is_template) meta.append(badge(texts.template_badge, "warning"));
      meta.append(dashboard.owner_user_id ? badge(texts.private_badge, "secondary") : badge(texts.shared_badge, "light border"));
      open.append(meta);
      const actions = element("div", "vx-dm-item-actions");
      const view = element("a", "btn btn-outline-secondary");
      view.href = `${viewUrl}/${encodeURIComponent(dashboard.id)}`;
      view.append(element("i", "bi bi-eye"), " ", texts.view);
      actions.append(view);
      const exported = element("a", "btn btn-outline-secondary");
      exported.href = `${api}/${encodeURIComponent(dashboard.id)}/export?scope=manager`;
      exported.dataset.vxExport = dashboard.id;
      exported.title = texts.export_package_hint;
      exported.append(element("i", "bi bi-download"), " ", texts.export_package);
      actions.append(exported);
      if (!dashboard.is_default && !dashboard.is_template) {
        const def = element("button", "btn btn-outline-primary");
        def.type = "button";
        def.dataset.vxDefault = dashboard.id;
        def.append(element("i", "bi bi-star"), " ", texts.set_default);
        actions.append(def);
      }
      const del = element("button", "btn btn-outline-danger");
      del.type = "button";
      del.dataset.vxDelete = dashboard.id;
      del.title = texts.delete;
      del.setAttribute("aria-label", `${texts.delete}: ${dashboard.name || texts.untitled}`);
      del.append(element("i", "bi bi-trash"));
      actions.append(del);
      item.append(open, actions);
      list.append(item);
    }
  }

  const dashboardList = pagedList({
    url: api,
    params: { include_templates: "1" },
    search: $("dm-list-search"),
    items: $("dm-list"),
    found: $("dm-list-found"),
    pageText: $("dm-list-page"),
    previous: $("dm-list-previous"),
    next: $("dm-list-next"),
    failed: texts.request_failed,
    show(answer, query) {
      listed = Array.isArray(answer.dashboards) ? answer.dashboards : [];
      listQuery = query;
      renderList();
    },
  });
  // The page of the list shown, asked again after a change.
  const loadList = () => dashboardList.again();

  $("dm-list").addEventListener("click", async (event) => {
    const open = event.target.closest("[data-vx-open]");
    if (open) return openDashboard(open.dataset.vxOpen);
    const def = event.target.closest("[data-vx-default]");
    if (def) {
      const { ok, answer } = await call("POST", `${api}/${encodeURIComponent(def.dataset.vxDefault)}/set_default`);
      if (!ok) return say(failure(answer), "danger");
      const chosen = listed.find((d) => String(d.id) === def.dataset.vxDefault);
      say(fill(texts.default_set, { name: (chosen && chosen.name) || texts.untitled }));
      if (record) record.is_default = String(record.id) === def.dataset.vxDefault;
      return loadList();
    }
    const del = event.target.closest("[data-vx-delete]");
    if (del) return previewDeletion(del.dataset.vxDelete);
  });

  // ---- Dashboard packages: a .vxdash.json file imported as a new dashboard
  $("dm-import-file").addEventListener("change", async (event) => {
    const file = event.target.files[0];
    if (!file) return;
    const data = new FormData();
    data.append("file", file, file.name);
    data.append("mode", "copy");
    let outcome = null;
    try {
      const response = await fetch(`${api}/import?scope=manager`, { method: "POST", credentials: "same-origin", body: data });
      outcome = { ok: response.ok, answer: await response.json().catch(() => null) };
    } catch {
      outcome = { ok: false, answer: null };
    }
    event.target.value = "";
    if (!outcome.ok || !outcome.answer || !outcome.answer.success)
      return say(fill(texts.import_failed, { error: failure(outcome.answer) }), "danger");
    say(fill(texts.imported, { count: outcome.answer.imported_user_charts }));
    await loadList();
  });

  // ---- Deletion with its preview
  let deleting = null;
  async function previewDeletion(id) {
    const { ok, answer } = await call("GET", `${api}/${encodeURIComponent(id)}/delete_preview`);
    if (!ok) return say(failure(answer), "danger");
    deleting = id;
    $("dm-delete-intro").textContent = fill(texts.delete_intro, { name: answer.dashboard_name });
    const plan = $("dm-delete-plan");
    plan.replaceChildren();
    if (!answer.linked_system_chart_count) {
      plan.append(element("p", "text-body-secondary small mb-0", texts.no_linked));
    }
    if (answer.exclusive_chart_count) {
      plan.append(element("div", "small fw-semibold mb-1", fill(texts.exclusive_charts, { count: answer.exclusive_chart_count })));
      const list = element("ul", "list-group list-group-flush small mb-3 vx-dm-plan-list");
      list.dataset.vxExclusive = "";
      for (const title of answer.exclusive_chart_titles) list.append(element("li", "list-group-item px-0 py-1", title));
      plan.append(list);
    }
    if (answer.shared_chart_count) {
      plan.append(element("div", "small fw-semibold mb-1", fill(texts.shared_charts, { count: answer.shared_chart_count })));
      const list = element("ul", "list-group list-group-flush small vx-dm-plan-list");
      list.dataset.vxShared = "";
      for (const chart of answer.shared_charts) {
        const row = element("li", "list-group-item px-0 py-1");
        row.append(element("div", "", chart.title), element("div", "text-body-secondary", fill(texts.used_on, { names: chart.dashboard_names.join(", ") })));
        list.append(row);
      }
      plan.append(list);
    }
    $("dm-delete-linked").checked = false;
    $("dm-delete-linked-row").hidden = !answer.exclusive_chart_count;
    modal("dm-delete").show();
  }

  $("dm-delete-confirm").addEventListener("click", async () => {
    if (deleting === null) return;
    const id = deleting;
    const button = $("dm-delete-confirm");
    button.disabled = true;
    try {
      const { ok, answer } = await call("DELETE", `${api}/${encodeURIComponent(id)}`, { delete_linked_charts: $("dm-delete-linked").checked });
      if (!ok) return say(failure(answer), "danger");
      modal("dm-delete").hide();
      if (record && String(record.id) === id) {
        dirty = false;
        showDashboard(null);
      }
      await loadList();
      say(answer.deleted_chart_count ? fill(texts.deleted_with_charts, { count: answer.deleted_chart_count }) : texts.deleted);
    } finally {
      button.disabled = false;
      deleting = null;
    }
  });

  // ---- Chart picker: the catalogue a page at a time, searched by title.
  function pickItem(chart) {
    const button = element("button", "vx-dm-picker-item");
    button.type = "button";
    button.dataset.vxPick = chart.id;
    button.append(element("i", "bi bi-bar-chart-line"));
    const label = element("span", "flex-grow-1");
    label.append(element("span", "d-block fw-semibold", chart.title || chart.id));
    if (chart.chart_type) {
      const type = String(chart.chart_type).trim().toLowerCase();
      label.append(element("span", "d-block small text-body-secondary", texts.chart_types[type] || chart.chart_type));
    }
    button.append(label);
    return button;
  }
  const chartsOf = (answer) => (Array.isArray(answer.charts) ? answer.charts : []);
  const nothingFound = (query) => element("p", "text-body-secondary mb-0", query ? texts.no_match : texts.no_charts);
  const picker = pagedList({
    url: chartMenuUrl,
    search: $("dm-picker-search"),
    items: $("dm-picker-list"),
    found: $("dm-picker-found"),
    pageText: $("dm-picker-page"),
    previous: $("dm-picker-previous"),
    next: $("dm-picker-next"),
    failed: texts.request_failed,
    show(answer, query) {
      const charts = chartsOf(answer);
      meet(charts);
      $("dm-picker-list").replaceChildren(...(charts.length ? charts.map(pickItem) : [nothingFound(query)]));
    },
  });

  $("dm-add-chart").addEventListener("click", () => {
    picker.first(true);
    modal("dm-picker").show();
  });
  $("dm-picker-list").addEventListener("click", (event) => {
    const pick = event.target.closest("[data-vx-pick]");
    if (!pick) return;
    addWidget({
      "data-widget-type": "Chart",
      "data-chart-id": pick.dataset.vxPick,
      "data-interaction-mode": "highlight",
      "data-show-title": "true",
    });
    modal("dm-picker").hide();
    markDirty();
  });

  // ---- Widget settings and the HTML editor
  let editing = null; // a widget id, or "new-<type>"
  const isNew = () => typeof editing === "string" && editing.startsWith("new-");
  async function openWidgetSettings(id) {
    const attrs = id.startsWith("new-") ? { "data-widget-type": id.slice(4), "data-show-title": "true" } : widgets.get(id);
    if (!attrs) return;
    editing = id;
    const kind = attrs["data-widget-type"];
    for (const part of $("dm-widget-form").querySelectorAll("[data-vx-for]")) part.hidden = !part.dataset.vxFor.split(" ").includes(kind);
    const filled = fillDataFields(attrs);
    $("dm-widget-custom-title").value = attrs["data-use-custom-title"] === "true" || kind === "HTML" ? attrs["data-custom-title"] || "" : "";
    $("dm-widget-show-title").checked = attrs["data-show-title"] !== "false";
    $("dm-widget-mode").value = attrs["data-interaction-mode"] || "highlight";
    $("dm-widget-html").value = decodeBase64Text(attrs["data-html-content"] || "");
    // A slideshow's dialog opens with its first page of charts to choose from in place.
    await filled;
    modal("dm-widget").show();
  }

  $("dm-add-html").addEventListener("click", () => openWidgetSettings("new-HTML"));
  $("dm-add-slideshow").addEventListener("click", () => openWidgetSettings("new-Slideshow"));
  for (const button of root.querySelectorAll("[data-vx-add-widget]")) {
    button.addEventListener("click", () => openWidgetSettings(`new-${button.dataset.vxAddWidget}`));
  }

  // ---- The data widgets' own settings: their data-* attributes as the viewer reads them.
  const names = (text) => text.split(",").map((t) => t.trim()).filter(Boolean);
  const jsonList = (value) => {
    try {
      const list = JSON.parse(value || "[]");
      return Array.isArray(list) ? list : [];
    } catch {
      return [];
    }
  };
  const listText = (value) => jsonList(value).filter((c) => c !== "*").join(", ");
  async function loadDatasets() {
    try {
      const { answer: list } = await call("GET", "/api/etls");
      for (const etl of Array.isArray(list) ? list : []) etlNames.set(String(etl.id), etl.name);
    } catch {
      /* the select stays empty: the page still edits the other widgets */
    }
    const select = $("dm-widget-etl");
    select.replaceChildren(...[...etlNames].map(([id, name]) => new Option(name, id)));
  }
  // The chosen dataset's columns, offered wherever a widget names a column: the single-column
  // lists ([data-vx-column-pick], keeping a stored name the dataset lacks as a choice of its
  // own), the lists that add a name to a comma list or a line to the filter fields
  // ([data-vx-column-add]) and the suggestions of the sync column.
  let columns = [];
  let columnsFor = null;  // the dataset whose columns are asked for
  const columnPicks = () => [...root.querySelectorAll("[data-vx-column-pick]")];
  const columnAdds = () => [...root.querySelectorAll("[data-vx-column-add]")];
  function fillColumnLists() {
    $("dm-widget-columns").replaceChildren(...columns.map((c) => new Option(c, c)));
    for (const select of columnPicks()) {
      const want = select.dataset.vxWant || "";
      const options = [new Option(select.dataset.vxEmpty || "", ""), ...columns.map((c) => new Option(c, c))];
      if (want && !columns.includes(want)) options.push(new Option(want, want));
      select.replaceChildren(...options);
      select.value = want;
    }
    for (const select of columnAdds()) {
      select.replaceChildren(new Option(columns.length ? texts.add_column : texts.no_columns, ""), ...columns.map((c) => new Option(c, c)));
      select.disabled = !columns.length;
    }
  }
  async function loadColumns(etlId) {
    columnsFor = etlId;
    delete root.dataset.vxColumnsFor;  // set again once this dataset's columns are in
    columns = [];
    fillColumnLists();
    if (!etlId) return;
    try {
      const { answer } = await call("GET", `/api/get_etl_columns?etl_id=${encodeURIComponent(etlId)}`);
      if (columnsFor !== etlId) return;  // another dataset was chosen meanwhile
      columns = ((answer && answer.columns) || []).map(String);
    } catch {
      /* nothing to offer: the fields still take typed names */
    }
    fillColumnLists();
    root.dataset.vxColumnsFor = etlId;
  }
  $("dm-widget-etl").addEventListener("change", () => loadColumns($("dm-widget-etl").value));
  for (const select of columnPicks()) select.addEventListener("change", () => { select.dataset.vxWant = select.value; });
  // A picked column joins its field: a comma list gets the name once, the filter fields a line
  // "column | column | value" (labelled by its name until the label is changed).
  for (const select of columnAdds()) {
    select.addEventListener("change", () => {
      const column = select.value;
      select.value = "";
      if (!column) return;
      const field = $(select.dataset.vxColumnAdd);
      if (select.dataset.vxAddAs === "line") {
        const lines = field.value.split("\n").filter((line) => line.trim());
        if (!lines.some((line) => line.split("|")[0].trim() === column)) lines.push(`${column} | ${column} | value`);
        field.value = lines.join("\n");
      } else {
        const list = names(field.value);
        if (!list.includes(column)) list.push(column);
        field.value = list.join(", ");
      }
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }
  function fillDataFields(attrs) {
    const etl = String(attrs["data-etl-id"] || "");
    if (etl && !etlNames.has(etl)) $("dm-widget-etl").append(new Option(etl, etl));
    $("dm-widget-etl").value = etl || $("dm-widget-etl").options[0]?.value || "";
    $("dm-widget-stat-column").dataset.vxWant = attrs["data-stat-column"] && attrs["data-stat-column"] !== "*" ? attrs["data-stat-column"] : "";
    $("dm-widget-pivot-value").dataset.vxWant = attrs["data-pivot-value"] || "";
    loadColumns($("dm-widget-etl").value);
    let fields = [];
    try {
      fields = JSON.parse(attrs["data-filter-config"] || "[]");
    } catch {
      fields = [];
    }
    $("dm-widget-filter-fields").value = (Array.isArray(fields) ? fields : []).filter((f) => f && f.column)
      .map((f) => [f.column, f.label || f.column, f.operation || "value"].join(" | ")).join("\n");
    $("dm-widget-chart-hierarchy").value = jsonList(attrs["data-chart-hierarchy"]).filter((l) => l && l.column)
      .map((l) => `${l.column}:${l.operation || "value"}`).join(", ");
    $("dm-widget-chart-hierarchy").classList.remove("is-invalid");
    $("dm-widget-hierarchy-refusal").hidden = true;
    $("dm-widget-stat-op").value = attrs["data-stat-operation"] || "count";
    $("dm-widget-grid-columns").value = listText(attrs["data-grid-columns"]);
    $("dm-widget-grid-limit").value = attrs["data-grid-limit"] || "";
    $("dm-widget-grid-sync").value = attrs["data-grid-sync-column"] || "";
    $("dm-widget-pivot-rows").value = listText(attrs["data-pivot-rows"]);
    $("dm-widget-pivot-cols").value = listText(attrs["data-pivot-cols"]);
    $("dm-widget-pivot-agg").value = attrs["data-pivot-agg"] || "sum";
    $("dm-widget-image-url").value = attrs["data-image-url"] || "";
    $("dm-widget-image-file").value = "";
    $("dm-widget-insight-type").value = attrs["data-insight-type"] || "summary";
    $("dm-widget-insight-length").value = attrs["data-max-length"] || "500";
    $("dm-widget-insight-stats").checked = attrs["data-include-stats"] !== "false";
    return attrs["data-widget-type"] === "Slideshow" ? fillSlides(attrs) : null;
  }
  // A slideshow's charts: the ones chosen, in order, and a box for each chart of the catalogue's
  // page shown (searched by title), ticked when it is chosen.
  let slides = [];                 // the references chosen
  const slidePlaces = new Map();   // reference -> its place in the catalogue
  function showChosenSlides() {
    $("dm-widget-slides-chosen").textContent = slides.length
      ? fill(texts.slides_chosen, { names: slides.map((ref) => chartsByRef.get(ref)?.title || ref).join(" · ") }) : texts.slides_none;
  }
  function slideBox(chart, i) {
    const row = element("div", "form-check");
    const input = element("input", "form-check-input");
    input.type = "checkbox";
    input.id = `dm-widget-slide-${i}`;
    input.value = chart.id;
    input.checked = slides.includes(chart.id);
    input.dataset.vxSlidePick = chart.id;
    const label = element("label", "form-check-label", chart.title || chart.id);
    label.htmlFor = input.id;
    row.append(input, label);
    return row;
  }
  const slideList = pagedList({
    url: chartMenuUrl,
    search: $("dm-widget-slides-search"),
    items: $("dm-widget-slides"),
    found: $("dm-widget-slides-found"),
    pageText: $("dm-widget-slides-page"),
    previous: $("dm-widget-slides-previous"),
    next: $("dm-widget-slides-next"),
    failed: texts.request_failed,
    show(answer, query) {
      const charts = chartsOf(answer);
      meet(charts);
      for (const chart of charts) slidePlaces.set(chart.id, Number(chart.place));
      $("dm-widget-slides").replaceChildren(...(charts.length ? charts.map(slideBox) : [nothingFound(query)]));
    },
  });
  function fillSlides(attrs) {
    slides = jsonList(attrs["data-slideshow-charts"]).map(String);
    showChosenSlides();
    const index = Number.parseInt(attrs["data-slide-index"], 10);
    $("dm-widget-slide-index").value = String((Number.isFinite(index) && index > 0 ? index : 0) + 1);
    return slideList.first(true);
  }
  $("dm-widget-slides").addEventListener("change", (event) => {
    for (const box of $("dm-widget-slides").querySelectorAll("[data-vx-slide-pick]")) box.setCustomValidity("");
    $("dm-widget-slides-search").setCustomValidity("");
    const box = event.target.closest("[data-vx-slide-pick]");
    if (!box) return;
    slides = box.checked ? [...slides.filter((ref) => ref !== box.value), box.value] : slides.filter((ref) => ref !== box.value);
    showChosenSlides();
  });
  // The slides in their stored order, those taken out left out, the newly chosen after them in
  // catalogue order; references the catalogue does not list (another user's charts) stay.
  function readSlides(attrs) {
    const stored = jsonList(attrs["data-slideshow-charts"]).map(String);
    const kept = stored.filter((ref) => slides.includes(ref));
    const place = (ref) => slidePlaces.get(ref) ?? Number.MAX_SAFE_INTEGER;
    const added = slides.filter((ref) => !kept.includes(ref)).sort((a, b) => place(a) - place(b));
    return [...kept, ...added];
  }
  function readDataFields(attrs) {
    const kind = attrs["data-widget-type"];
    if (["Filter", "Statistic", "Grid", "Pivot"].includes(kind)) attrs["data-etl-id"] = $("dm-widget-etl").value;
    if (kind === "Chart") {
      // Levels keep their type and bounds when column and operation stay.
      const old = jsonList(attrs["data-chart-hierarchy"]).filter((l) => l && l.column);
      const levels = names($("dm-widget-chart-hierarchy").value).map((text) => {
        const cut = text.indexOf(":");
        const column = (cut < 0 ? text : text.slice(0, cut)).trim();
        const operation = (cut < 0 ? "" : text.slice(cut + 1)).trim() || "value";
        return old.find((l) => l.column === column && (l.operation || "value") === operation) || { column, operation };
      }).filter((l) => l.column);
      attrs["data-chart-hierarchy"] = JSON.stringify(levels);
      attrs["data-chart-is-hierarchy"] = levels.length ? "true" : "false";
    } else if (kind === "Filter") {
      // One field a line: "column | label | operation"; a field keeps its type.
      const byColumn = new Map(jsonList(attrs["data-filter-config"]).filter((f) => f && f.column).map((f) => [f.column, f]));
      attrs["data-filter-config"] = JSON.stringify($("dm-widget-filter-fields").value.split("\n").map((line) => {
        const [column = "", label = "", operation = ""] = line.split("|").map((t) => t.trim());
        return { column, label: label || column, type: byColumn.get(column)?.type || "string", operation: operation || "value" };
      }).filter((f) => f.column));
    } else if (kind === "Statistic") {
      attrs["data-stat-operation"] = $("dm-widget-stat-op").value;
      attrs["data-stat-column"] = $("dm-widget-stat-column").value.trim() || "*";
    } else if (kind === "Grid") {
      const columns = names($("dm-widget-grid-columns").value);
      attrs["data-grid-columns"] = JSON.stringify(columns.length ? columns : ["*"]);
      attrs["data-grid-limit"] = $("dm-widget-grid-limit").value.trim();
      attrs["data-grid-sync-column"] = $("dm-widget-grid-sync").value.trim();
    } else if (kind === "Pivot") {
      attrs["data-pivot-rows"] = JSON.stringify(names($("dm-widget-pivot-rows").value));
      attrs["data-pivot-cols"] = JSON.stringify(names($("dm-widget-pivot-cols").value));
      attrs["data-pivot-value"] = $("dm-widget-pivot-value").value.trim();
      attrs["data-pivot-agg"] = $("dm-widget-pivot-agg").value;
    } else if (kind === "Slideshow") {
      attrs["data-slideshow-charts"] = JSON.stringify(readSlides(attrs));
      const index = Number.parseInt($("dm-widget-slide-index").value, 10);
      attrs["data-slide-index"] = String(Number.isFinite(index) && index > 1 ? index - 1 : 0);
      attrs["data-interaction-mode"] ||= "highlight";
    } else if (kind === "Image") {
      attrs["data-image-url"] = $("dm-widget-image-url").value.trim();
    } else if (kind === "AIInsight") {
      attrs["data-insight-type"] = $("dm-widget-insight-type").value;
      const length = Number.parseInt($("dm-widget-insight-length").value, 10);
      attrs["data-max-length"] = String(Number.isFinite(length) && length > 0 ? length : 500);
      attrs["data-include-stats"] = $("dm-widget-insight-stats").checked ? "true" : "false";
    }
  }
  $("dm-widget-image-file").addEventListener("change", async () => {
    const file = $("dm-widget-image-file").files[0];
    if (!file) return;
    const form = new FormData();
    form.append("file", file);
    try {
      const response = await fetch("/api/dashboard/images", { method: "POST", body: form, credentials: "same-origin",
        headers: { Accept: "application/json" } });
      const answer = await response.json();
      if (!response.ok || !answer.url) throw new Error(answer.error || texts.upload_failed);
      $("dm-widget-image-url").value = answer.url;
    } catch (error) {
      say(error.message || texts.upload_failed, "danger");
    }
  });
  loadDatasets();
  // A chart's drill levels as the server will draw them: null when it draws every step, else the
  // reasons it refuses (a column the dataset lacks, a step the chart cannot be drilled to).
  async function hierarchyRefusal(attrs) {
    const probe = { ...attrs };
    readDataFields(probe);
    const levels = jsonList(probe["data-chart-hierarchy"]);
    if (!levels.length || !attrs["data-chart-id"]) return null;
    const refused = await datasetRefusal(call, chartDataset(attrs), levels);
    if (refused) return refused;
    try {
      const { ok, answer } = await call("POST", "/api/dashboards/chart_hierarchy/check", { chart_id: attrs["data-chart-id"], levels });
      if (ok && answer && answer.valid !== false) return null;
      return (answer && Array.isArray(answer.errors) && answer.errors.length ? answer.errors : [answer?.error || texts.request_failed]).join(" ");
    } catch {
      return null;  // the server is out of reach: it judges each step again when drawing
    }
  }
  const hierarchyInput = $("dm-widget-chart-hierarchy");
  const hierarchyRefused = $("dm-widget-hierarchy-refusal");
  // The dataset a chart widget draws from: its own, else its chart's in the catalogue.
  const chartDataset = (attrs) => String(attrs["data-etl-id"] || chartsByRef.get(attrs["data-chart-id"])?.etl_id || "");
  setUpProposal({ call, texts, button: $("dm-widget-hierarchy-propose"), input: hierarchyInput, note: $("dm-widget-hierarchy-note"),
    dialog: $("dm-widget"), etlOf: () => (editing && !isNew() ? chartDataset(widgets.get(editing) || {}) : "") });
  hierarchyInput.addEventListener("input", () => {
    hierarchyInput.setCustomValidity("");
    hierarchyInput.classList.remove("is-invalid");
    hierarchyRefused.hidden = true;
  });
  $("dm-widget-form").addEventListener("submit", async (event) => {
    event.preventDefault();
    const attrs = isNew() ? { "data-widget-type": editing.slice(4) } : { ...widgets.get(editing) };
    if (attrs["data-widget-type"] === "Chart") {
      const refusal = await hierarchyRefusal(attrs);
      hierarchyRefused.textContent = refusal || "";
      hierarchyRefused.hidden = !refusal;
      hierarchyInput.classList.toggle("is-invalid", Boolean(refusal));
      if (refusal) {
        hierarchyInput.focus();
        return;
      }
    }
    if (attrs["data-widget-type"] === "Slideshow" && !readSlides(attrs).length) {
      // The server drops a slideshow without charts: ask for one instead.
      const first = $("dm-widget-slides").querySelector("[data-vx-slide-pick]") || $("dm-widget-slides-search");
      first.setCustomValidity(texts.slideshow_needs_chart);
      first.reportValidity();
      return;
    }
    const title = $("dm-widget-custom-title").value.trim();
    attrs["data-custom-title"] = title;
    attrs["data-use-custom-title"] = title ? "true" : "false";
    attrs["data-show-title"] = $("dm-widget-show-title").checked ? "true" : "false";
    if (["Chart", "Grid", "Pivot"].includes(attrs["data-widget-type"])) attrs["data-interaction-mode"] = $("dm-widget-mode").value;
    readDataFields(attrs);
    if (attrs["data-widget-type"] === "HTML") attrs["data-html-content"] = encodeBase64Text($("dm-widget-html").value);
    if (isNew()) {
      addWidget(attrs, null);
    } else {
      widgets.set(editing, attrs);
      renderWidget(editing);
    }
    modal("dm-widget").hide();
    markDirty();
  });

  // ---- Interaction matrix
  $("dm-interactions").addEventListener("click", () => {
    const body = $("dm-matrix-body");
    body.replaceChildren();
    const charts = layoutFromGrid().filter((w) => w["data-widget-type"] === "Chart");
    if (charts.length < 2) {
      body.append(element("p", "text-body-secondary mb-0", texts.interactions_empty));
    } else {
      const table = element("table", "table table-sm align-middle mb-0");
      const head = element("tr");
      head.append(element("th", "", `${texts.source} \u2192 ${texts.target}`));
      for (const target of charts) head.append(element("th", "small", widgetTitle(target)));
      const thead = element("thead");
      thead.append(head);
      const tbody = element("tbody");
      for (const source of charts) {
        const row = element("tr");
        row.append(element("th", "small", widgetTitle(source)));
        for (const target of charts) {
          const cell = element("td");
          if (target.id !== source.id) {
            const select = element("select", "form-select form-select-sm");
            select.dataset.vxSource = source.id;
            select.dataset.vxTarget = target.id;
            select.setAttribute("aria-label", `${widgetTitle(source)} \u2192 ${widgetTitle(target)}`);
            for (const [value, label] of [["", texts.mode_default], ["none", texts.mode_none], ["highlight", texts.mode_highlight], ["filter", texts.mode_filter]])
              select.append(new Option(label, value));
            select.value = (matrix[source.id] && matrix[source.id][target.id]) || "";
            cell.append(select);
          } else {
            cell.textContent = "\u2014";
            cell.className = "text-center text-body-secondary";
          }
          row.append(cell);
        }
        tbody.append(row);
      }
      table.append(thead, tbody);
      body.append(table);
    }
    modal("dm-matrix").show();
  });

  $("dm-matrix-apply").addEventListener("click", () => {
    // Only the pairs the dialog shows change: pairs of other widget kinds (filters, grids, ...)
    // that the dialog does not list are kept as stored.
    const next = Object.fromEntries(Object.entries(matrix).map(([source, targets]) => [source, { ...targets }]));
    for (const select of $("dm-matrix-body").querySelectorAll("select[data-vx-source]")) {
      const { vxSource: source, vxTarget: target } = select.dataset;
      if (select.value) (next[source] ||= {})[target] = select.value;
      else if (next[source]) delete next[source][target];
    }
    for (const [source, targets] of Object.entries(next)) if (!Object.keys(targets).length) delete next[source];
    matrix = next;
    modal("dm-matrix").hide();
    markDirty();
  });

  window.addEventListener("beforeunload", (event) => {
    if (!dirty) return;
    event.preventDefault();
    event.returnValue = "";
  });

  // ---- The wizard's result: a new, unsaved dashboard on the grid. The charts it names (those the
  // run has just stored too) are asked for first, so that their widgets draw.
  async function showWizardResult(result) {
    await knowCharts(layoutRefs(result.layout));
    showDashboard(null);
    loading = true;
    nameInput.value = texts.wizard.name;
    matrix = result.interaction_matrix && typeof result.interaction_matrix === "object" ? structuredClone(result.interaction_matrix) : {};
    style = { css: typeof result.css === "string" ? result.css : "", css_preset: result.css_preset || "manual" };
    applyStyle();
    grid.batchUpdate();
    for (const widget of Array.isArray(result.layout) ? result.layout : []) {
      if (!widget || typeof widget !== "object" || Array.isArray(widget)) continue;
      const placed = ["x", "y", "w", "h"].every((k) => Number.isFinite(Number(widget[k])) && widget[k] !== "");
      addWidget(widget, placed ? { x: Number(widget.x), y: Number(widget.y), w: Number(widget.w), h: Number(widget.h) } : null);
    }
    grid.batchUpdate(false);
    loading = false;
    markDirty(true);
    updateEmpty();
  }
  setUpWizard({ root, texts: texts.wizard, call, onResult: async (result) => {
    if (!confirmDiscard()) throw new Error(texts.unsaved);
    dirty = false;
    await showWizardResult(result);
  } });

  // ---- Start: the list, the subjects, and the dashboard the address names
  (async () => {
    updateEmpty();
    const wanted = decodeURIComponent(window.location.hash.slice(1));
    // The dashboard the address names is asked for beside the list, not after it.
    const asked = wanted ? call("GET", `${api}/${encodeURIComponent(wanted)}`).catch(() => null) : null;
    await Promise.all([dashboardList.first(), loadSubjects()]);
    // A dashboard the address names that is not there (or not the reader's) is not opened.
    if (wanted && (await asked)?.ok) await openDashboard(wanted, asked);
    root.dataset.vxReady = "true";
  })();
}
