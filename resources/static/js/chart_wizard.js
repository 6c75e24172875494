// The chart wizard (system charts and personal charts alike): the subject and dataset, the chart
// type, the dimension, the measures and the filters make one metric spec; every change
// redraws the preview through /api/preview_chart (older answers are dropped when a newer request
// is on its way), and the save posts the metric spec as the chart form's "metric_spec". A metric
// spec loaded from a suggestion or the assistant keeps the settings these steps have no controls
// for (style, presentation and the point-label fields).
//
// Until the user first interacts with the page (js/first_input.js), a preview the light renderer
// knows is shown as a light image (js/figure_preview.js, as a picture: data-vx-light on the plot)
// and plotly.js is not loaded; the first interaction loads it and draws the preview with it.
// data-vx-drawn counts the previews drawn by plotly.js.
import { postFormData, showMessage } from "./form_answers.js";
import { canPreview, drawPreviewImage } from "./figure_preview.js";
import { onFirstInput, printing } from "./first_input.js";
import { loadPlotly, plotConfig, plotFigure, plotlyFor, traceTypes, whenNearView } from "./plotly_loader.js";
import { initSuggestions } from "./chart_wizard_suggestions.js";
import { initChat } from "./chart_wizard_chat.js";

const root = document.querySelector("[data-vx-chart-wizard]");

const $ = (id) => document.getElementById(id);
const text = (value) => (value === undefined || value === null ? "" : String(value));

function option(value, label) {
  const node = document.createElement("option");
  node.value = value;
  node.textContent = label;
  return node;
}

if (root) {
  const mode = root.dataset.vxMode;
  const data = JSON.parse($("cw-data").textContent);
  const texts = JSON.parse($("cw-texts").textContent);
  const subjects = Array.isArray(data.subjects) ? data.subjects : [];
  const editChart = data.edit_chart && typeof data.edit_chart === "object" ? data.edit_chart : null;

  const subjectSelect = $("cw-subject");
  const datasetSelect = $("cw-dataset");
  const datasetInfo = $("cw-dataset-info");
  const xSelect = $("cw-x");
  const grainBox = $("cw-grain-box");
  const grainSelect = $("cw-grain");
  const breakoutSelect = $("cw-breakout");
  const measureList = $("cw-measures");
  const filterList = $("cw-filters");
  const plot = $("cw-preview");
  const state = $("cw-preview-state");
  const status = $("cw-preview-status");
  const form = $("cw-save-form");
  const message = $("cw-message");
  const saveButton = $("cw-save");

  let columns = [];  // [{name, type, label}] of the chosen dataset
  let previewTimer = null;
  let previewSeq = 0;
  let drawCount = 0;
  let lightImages = !printing();
  let shown = null;  // the last preview answer drawn or being drawn: { mine, figure, layout }
  let carried = {};  // keys of the loaded metric spec that the steps do not edit
  let pendingSpec = editChart && editChart.metric_spec && typeof editChart.metric_spec === "object" ? editChart.metric_spec : null;

  // --- choices ---------------------------------------------------------------

  const subjectById = (id) => subjects.find((s) => text(s.id) === text(id));
  const currentSubject = () => subjectById(subjectSelect.value);
  const currentDataset = () => (currentSubject()?.datasets || []).find((d) => text(d.id) === datasetSelect.value);
  const columnByName = (name) => columns.find((c) => c.name === name);
  const family = () => root.querySelector('input[name="cw-family"]:checked')?.value || "bar";

  function fillSubjects() {
    subjectSelect.replaceChildren(option("", texts.choose_subject));
    for (const subject of subjects) subjectSelect.append(option(text(subject.id), text(subject.name) || text(subject.id)));
    subjectSelect.disabled = subjects.length === 0;
  }

  function fillDatasets() {
    const datasets = currentSubject()?.datasets || [];
    datasetSelect.replaceChildren(option("", datasets.length ? texts.choose_dataset : texts.no_datasets));
    for (const dataset of datasets) datasetSelect.append(option(text(dataset.id), text(dataset.name) || text(dataset.id)));
    datasetSelect.disabled = datasets.length === 0;
    if (datasets.length === 1) datasetSelect.value = text(datasets[0].id);
  }

  function columnLabel(column) {
    return column.label && column.label !== column.name ? `${column.label} (${column.name})` : column.name;
  }

  function fillColumnSelect(select, { empty, rows = false, kinds = null } = {}) {
    const keep = select.value;
    select.replaceChildren();
    if (empty !== undefined) select.append(option("", empty));
    if (rows) select.append(option("*", texts.all_rows));
    for (const column of columns) {
      if (kinds && !kinds.includes(column.type)) continue;
      select.append(option(column.name, columnLabel(column)));
    }
    if ([...select.options].some((o) => o.value === keep)) select.value = keep;
  }

  function setSelect(select, value) {
    const wanted = text(value);
    if (wanted && ![...select.options].some((o) => o.value === wanted)) select.append(option(wanted, wanted));
    select.value = wanted;
  }

  function setFamily(name) {
    let input = root.querySelector(`input[name="cw-family"][value="${CSS.escape(name)}"]`);
    if (!input && name) {
      // A stored chart of a type this page does not offer keeps its type.
      const grid = root.querySelector(".vx-family-grid");
      input = Object.assign(document.createElement("input"), { className: "btn-check", type: "radio", name: "cw-family", id: `cw-family-${name}`, value: name });
      const label = document.createElement("label");
      label.className = "btn vx-family";
      label.htmlFor = input.id;
      label.innerHTML = '<i class="bi bi-graph-up"></i><span></span>';
      label.querySelector("span").textContent = name;
      grid.append(input, label);
      input.addEventListener("change", changed);
    }
    if (input) input.checked = true;
  }

  function refreshGrain() {
    const column = columnByName(xSelect.value);
    // Date columns, and text columns whose values read as dates ("28.11.2023").
    grainBox.hidden = !(column && (column.type === "date" || column.dateLike));
    breakoutSelect.closest("#cw-breakout-box").hidden = family() === "gauge";
    xSelect.disabled = family() === "gauge" || columns.length === 0;
    // A combo draws each measure its own way, on its own value axis.
    for (const field of measureList.querySelectorAll("[data-vx-combo-field]")) field.hidden = family() !== "combo";
  }

  // The map families are offered only where they draw, with a number to draw there: the region
  // map over a column of countries (the server marks columns whose values are places), the
  // scatter map over countries, cities the coordinate tables know, or latitude and longitude.
  const COORDINATE_WORDS = [["lat", "latitude", "enlem"], ["lon", "lng", "longitude", "boylam"]];
  function refreshFamilies() {
    const numbers = columns.some((c) => c.type === "number");
    const named = (words) => columns.some((c) => words.some((w) => c.name.toLowerCase().split(/[^a-z]+/).includes(w)));
    const drawn = {
      map_choropleth: numbers && columns.some((c) => c.place === "country"),
      map_scatter: numbers && (columns.some((c) => c.place) || COORDINATE_WORDS.every(named)),
    };
    for (const name of ["map_choropleth", "map_scatter"]) {
      const input = root.querySelector(`input[name="cw-family"][value="${name}"]`);
      if (!input) continue;
      const offered = drawn[name] || input.checked && Boolean(editChart);
      input.hidden = !offered;
      input.disabled = !offered;
      const label = root.querySelector(`label[for="${input.id}"]`);
      if (label) label.hidden = !offered;
      if (!offered && input.checked) setFamily("bar");
    }
  }

  // --- measures and filters ----------------------------------------------------

  function addMeasure(measure = {}) {
    const node = $("cw-measure-template").content.firstElementChild.cloneNode(true);
    const agg = node.querySelector('[data-vx-field="aggregation"]');
    for (const [value, label] of Object.entries(texts.agg)) agg.append(option(value, label));
    const column = node.querySelector('[data-vx-field="column"]');
    fillColumnSelect(column, { rows: true });
    const label = node.querySelector('[data-vx-field="label"]');
    const type = node.querySelector('[data-vx-field="chart_type"]');
    for (const [value, name] of Object.entries(texts.measure_types)) type.append(option(value, name));
    const axis = node.querySelector('[data-vx-field="axis"]');
    for (const [value, name] of Object.entries(texts.axes)) axis.append(option(value, name));
    type.setAttribute("aria-label", texts.measure_chart_type);
    axis.setAttribute("aria-label", texts.measure_axis);
    setSelect(type, ["bar", "line", "area"].includes(text(measure.chart_type).toLowerCase()) ? text(measure.chart_type).toLowerCase() : "bar");
    setSelect(axis, ["secondary", "right", "y2"].includes(text(measure.axis).toLowerCase()) ? "secondary" : "primary");
    for (const field of [type, axis]) field.hidden = family() !== "combo";
    agg.setAttribute("aria-label", texts.aggregation);
    column.setAttribute("aria-label", texts.measure_column);
    label.setAttribute("aria-label", texts.measure_label);
    label.placeholder = texts.measure_label;
    setSelect(agg, measure.aggregation || "sum");
    setSelect(column, measure.column || "*");
    // The stored label of a measure nobody named ("Measure 1") shows as no label: the field's
    // placeholder names it in the page's language.
    label.value = /^Measure \d+$/.test(text(measure.label).trim()) ? "" : text(measure.label);
    node.querySelector("[data-vx-remove]").setAttribute("aria-label", texts.remove);
    node.querySelector("[data-vx-remove]").addEventListener("click", () => {
      node.remove();
      changed();
    });
    for (const input of [agg, column, type, axis]) input.addEventListener("change", changed);
    label.addEventListener("input", changedSoon);
    measureList.append(node);
  }

  function addFilter(filter = {}) {
    const node = $("cw-filter-template").content.firstElementChild.cloneNode(true);
    const column = node.querySelector('[data-vx-field="column"]');
    fillColumnSelect(column);
    const op = node.querySelector('[data-vx-field="operator"]');
    for (const [value, label] of Object.entries(texts.ops)) op.append(option(value, label));
    const value = node.querySelector('[data-vx-field="value"]');
    column.setAttribute("aria-label", texts.filter_column);
    op.setAttribute("aria-label", texts.filter_operator);
    value.setAttribute("aria-label", texts.filter_value);
    setSelect(column, filter.column || columns[0]?.name || "");
    setSelect(op, filter.operator || "=");
    value.value = Array.isArray(filter.values) ? filter.values.join(", ") : text(filter.value);
    const hint = () => { value.placeholder = ["in", "not_in"].includes(op.value) ? texts.filter_values_hint : ""; };
    hint();
    node.querySelector("[data-vx-remove]").setAttribute("aria-label", texts.remove);
    node.querySelector("[data-vx-remove]").addEventListener("click", () => {
      node.remove();
      changed();
    });
    column.addEventListener("change", changed);
    op.addEventListener("change", () => { hint(); changed(); });
    value.addEventListener("input", changedSoon);
    filterList.append(node);
  }

  function measuresOf() {
    return [...measureList.querySelectorAll("[data-vx-measure]")].map((node) => {
      const get = (field) => node.querySelector(`[data-vx-field="${field}"]`).value;
      const column = get("column") || "*";
      const aggregation = column === "*" ? "count" : get("aggregation");
      const label = get("label").trim() || (column === "*" ? texts.agg.count : column);
      if (family() !== "combo") return { column, aggregation, label };
      return { column, aggregation, label, chart_type: get("chart_type"), axis: get("axis") };
    });
  }

  // The measure "add a measure" proposes: the sum of the first numeric column not summed yet, then
  // a count of rows, then averages; one already in the list is never proposed twice.
  function nextMeasure() {
    const numbers = columns.filter((c) => c.type === "number");
    const ordered = [...numbers.filter((c) => !isIdentifier(c)), ...numbers.filter(isIdentifier)];
    const candidates = [
      ...ordered.map((c) => ({ column: c.name, aggregation: "sum" })),
      { column: "*", aggregation: "count" },
      ...ordered.map((c) => ({ column: c.name, aggregation: "avg" })),
    ];
    const taken = new Set(measuresOf().map((m) => `${m.aggregation}:${m.column}`));
    return candidates.find((m) => !taken.has(`${m.aggregation}:${m.column}`)) || candidates[candidates.length - 1];
  }

  function typedValue(columnName, raw) {
    const column = columnByName(columnName);
    const trimmed = raw.trim();
    if (column && column.type === "number" && trimmed !== "" && Number.isFinite(Number(trimmed))) return Number(trimmed);
    return trimmed;
  }

  function filtersOf() {
    const out = [];
    for (const node of filterList.querySelectorAll("[data-vx-filter]")) {
      const get = (field) => node.querySelector(`[data-vx-field="${field}"]`).value;
      const column = get("column");
      const operator = get("operator");
      const raw = get("value");
      if (!column) continue;
      if (operator === "in" || operator === "not_in") {
        const values = raw.split(",").map((v) => v.trim()).filter(Boolean);
        if (values.length) out.push({ column, operator, values });
      } else if (raw.trim() !== "") {
        out.push({ column, operator, value: typedValue(column, raw) });
      }
    }
    return out;
  }

  function specOf() {
    const chosen = family();
    const spec = {
      chart_family: chosen,
      x_dimension: chosen === "gauge" ? "" : xSelect.value,
      breakout_dimension: chosen === "gauge" ? "" : breakoutSelect.value,
      measures: measuresOf(),
      base_filters: filtersOf(),
    };
    if (!grainBox.hidden && grainSelect.value !== "auto") spec.time_grain = grainSelect.value;
    // A line or area over a date column, or over text that reads as dates, is drawn along time
    // (grouped by the chosen grain, automatic included, in time order), never as the texts sorted.
    if (!grainBox.hidden && ["line", "area"].includes(chosen)) spec.x_role = "time";
    const title = form.elements.title.value.trim();
    const description = form.elements.description.value.trim();
    if (title) spec.title = title;
    if (description) spec.description = description;
    return { ...carried, ...spec };
  }

  const ready = () => Boolean(currentDataset()) && columns.length > 0 && measuresOf().length > 0;

  // --- preview -----------------------------------------------------------------

  function showState(kind, words) {
    state.hidden = kind === "drawn";
    state.dataset.vxState = kind;
    state.classList.toggle("vx-preview-error", kind === "error");
    state.classList.toggle("vx-preview-loading", kind === "loading");
    state.querySelector("span").textContent = words || "";
    status.textContent = kind === "loading" ? texts.preview_loading : "";
    plot.classList.toggle("vx-preview-stale", kind !== "drawn" && drawCount > 0);
  }

  function changed() {
    refreshGrain();
    clearTimeout(previewTimer);
    previewTimer = setTimeout(preview, 150);
  }

  function changedSoon() {
    clearTimeout(previewTimer);
    previewTimer = setTimeout(preview, 500);
  }

  async function preview() {
    if (!ready()) {
      previewSeq += 1;
      showState("hint", texts.preview_hint);
      return;
    }
    const mine = ++previewSeq;
    showState("loading", texts.preview_loading);
    let answer = null;
    let ok = false;
    try {
      const response = await fetch(root.dataset.vxPreviewUrl, {
        method: "POST",
        credentials: "same-origin",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ metric_spec: specOf(), subject_id: currentSubject().id, period: currentDataset().id, chart_type: family() }),
      });
      ok = response.ok;
      answer = await response.json().catch(() => null);
    } catch (error) {
      if (mine === previewSeq) showState("error", texts.request_failed);
      return;
    }
    if (mine !== previewSeq) return;  // a newer change is being drawn
    if (!ok || !answer || typeof answer.chart_json !== "string") {
      // The answer says why nothing is drawn ("holds text, not numbers"): the earlier drawing
      // goes, so that it is not read as the answer.
      if (answer && answer.error) {
        if (drawCount > 0) plotlyFor(plot)?.purge(plot);
        plot.querySelector(":scope > [data-vx-light]")?.remove();
        plot.toggleAttribute("data-vx-light", false);
        shown = null;
      }
      showState("error", (answer && answer.error) || texts.preview_failed);
      return;
    }
    const figure = JSON.parse(answer.chart_json);
    const layout = { ...(figure.layout || {}), autosize: true };
    delete layout.width;
    delete layout.height;
    // The first preview waits until it is near the view (below the form on a narrow screen), so
    // that nothing is drawn for a preview nobody sees; later ones are drawn at once.
    if (drawCount === 0) {
      await whenNearView(plot);
      if (mine !== previewSeq) return;
    }
    shown = { mine, figure, layout };
    if (lightImages && drawCount === 0 && canPreview(figure) && drawPreviewImage(plot, figure)) {
      plot.toggleAttribute("data-vx-light", true);
      showState("drawn");
      return;
    }
    await drawWithPlotly(mine, figure, layout);
  }

  async function drawWithPlotly(mine, figure, layout) {
    await loadPlotly(traceTypes(figure.data || []));
    if (mine !== previewSeq) return;
    plot.querySelector(":scope > [data-vx-light]")?.remove();
    plot.toggleAttribute("data-vx-light", false);
    await plotFigure(plot, figure.data || [], layout, plotConfig({ responsive: true, displaylogo: false }));
    if (mine !== previewSeq) return;
    drawCount += 1;
    plot.dataset.vxDrawn = String(drawCount);
    showState("drawn");
  }

  // The first interaction (a change of the form among them): the light image shown is drawn
  // again by plotly.js.
  const interacted = () => {
    if (!lightImages) return;
    lightImages = false;
    if (shown && shown.mine === previewSeq && plot.hasAttribute("data-vx-light")) {
      drawWithPlotly(shown.mine, shown.figure, shown.layout).catch((error) => console.error("preview not drawn", error));
    }
  };
  onFirstInput(interacted);
  for (const type of ["change", "input"]) root.addEventListener(type, interacted, { capture: true, passive: true });

  // --- dataset columns ------------------------------------------------------------

  const CARRIED_KEYS = ["style", "presentation", "x_metric", "x_aggregation", "label_dimension"];
  function applySpec(spec, chosenFamily = "") {
    carried = {};
    for (const key of CARRIED_KEYS) if (spec[key] !== undefined && spec[key] !== null) carried[key] = spec[key];
    setFamily(chosenFamily || text(editChart?.chart_type) || text(spec.chart_family) || "bar");
    if (spec.x_dimension) setSelect(xSelect, spec.x_dimension);
    if (spec.breakout_dimension) setSelect(breakoutSelect, spec.breakout_dimension);
    if (spec.time_grain) setSelect(grainSelect, spec.time_grain);
    measureList.replaceChildren();
    for (const measure of Array.isArray(spec.measures) ? spec.measures : []) addMeasure(measure);
    filterList.replaceChildren();
    for (const filter of Array.isArray(spec.base_filters) ? spec.base_filters : []) addFilter(filter);
  }

  // A column that names rows rather than describing them: its name says so ("order_id",
  // "sipariş_no", "kod"), or, by the dataset's profile, every value it holds is different and
  // it holds no fractions (texts and whole numbers).
  const ID_WORDS = new Set(["id", "no", "nr", "num", "kod", "code", "numara", "key", "uuid"]);
  function isIdentifier(column) {
    const words = column.name.toLocaleLowerCase("tr").normalize("NFD").replace(/[\u0300-\u036f]/g, "")
      .replace(/ı/g, "i").split(/[^a-z0-9]+/).filter(Boolean);
    if (words.some((w) => ID_WORDS.has(w)) || /(^|[^a-z])id$|[a-z]Id$/.test(column.name)) return true;
    const p = column.profile;
    const wholeOrText = !p || !/float|double|decimal/i.test(String(p.dtype || ""));
    return Boolean(p && Number(p.sample_count) > 1 && Number(p.distinct_ratio) >= 1 && wholeOrText);
  }
  const distinctOf = (c) => (c.profile && Number.isFinite(Number(c.profile.distinct_count)) ? Number(c.profile.distinct_count) : Infinity);

  // The first axis: the first text or date column of few distinct values (2 to 50 by the
  // profile; without one, the first text column), never an identifier. The measure: the sum of
  // the first numeric column that is no identifier, else a count of rows.
  function applyDefaults() {
    carried = {};
    const axes = columns.filter((c) => (c.type === "string" || c.type === "date") && !isIdentifier(c));
    const dimension = axes.find((c) => distinctOf(c) > 1 && distinctOf(c) <= 50) ||
      axes.find((c) => c.type === "string") || axes[0];
    xSelect.value = dimension ? dimension.name : "";
    const number = columns.find((c) => c.type === "number" && !isIdentifier(c));
    measureList.replaceChildren();
    addMeasure(number ? { column: number.name, aggregation: "sum" } : { column: "*", aggregation: "count" });
    filterList.replaceChildren();
  }

  async function loadColumns() {
    const dataset = currentDataset();
    columns = [];
    datasetInfo.textContent = "";
    if (!dataset) {
      for (const select of [xSelect, breakoutSelect]) select.replaceChildren();
      refreshGrain();
      changed();
      return;
    }
    try {
      const url = `${root.dataset.vxColumnsUrl}?etl_id=${encodeURIComponent(text(dataset.id))}`;
      const response = await fetch(url, { credentials: "same-origin" });
      const answer = await response.json();
      if (!response.ok) throw new Error(answer.error || `HTTP ${response.status}`);
      columns = (answer.columns_data || []).map((c) => ({
        name: text(c.name),
        type: text(c.type) || "string",
        label: text(c.display_name || c.semantic_label || ""),
        profile: c.profile && typeof c.profile === "object" ? c.profile : null,
        dateLike: c.date_like === true,
        place: c.place === "country" || c.place === "city" ? c.place : "",
      })).filter((c) => c.name);
    } catch (error) {
      datasetInfo.textContent = texts.columns_failed;
      columns = [];
    }
    const facts = [];
    if (dataset.row_count !== undefined && dataset.row_count !== null) facts.push(texts.row_count.replace("{count}", Number(dataset.row_count).toLocaleString(document.documentElement.lang || undefined)));
    if (columns.length) facts.push(texts.column_count.replace("{count}", columns.length));
    refreshFamilies();
    if (facts.length) datasetInfo.textContent = facts.join(" · ");

    fillColumnSelect(xSelect, { empty: texts.no_dimension });
    fillColumnSelect(breakoutSelect, { empty: texts.no_breakout, kinds: ["string", "date"] });
    for (const select of measureList.querySelectorAll('[data-vx-field="column"]')) fillColumnSelect(select, { rows: true });
    for (const select of filterList.querySelectorAll('[data-vx-field="column"]')) fillColumnSelect(select);
    if (pendingSpec) {
      applySpec(pendingSpec);
      pendingSpec = null;
    } else if (columns.length) {
      applyDefaults();
    }
    changed();
  }

  // --- saving ---------------------------------------------------------------------------

  async function save(event) {
    event.preventDefault();
    if (!ready()) {
      showMessage(message, texts.save_needs_preview, false);
      return;
    }
    const subject = currentSubject();
    const dataset = currentDataset();
    const chartId = form.elements.chart_id.value;
    const body = new FormData();
    if (chartId) body.append("chart_id", chartId);
    body.append("title", form.elements.title.value);
    body.append("description", form.elements.description.value);
    body.append("chart_type", family());
    body.append("metric_spec", JSON.stringify(specOf()));
    body.append("subject_id", text(subject.id));
    body.append("etl_id", text(dataset.id));
    // Empty axes: the stored axes follow the metric spec's dimension and first measure.
    body.append("x_column", "");
    body.append("y_column", "");
    if (mode === "system") {
      const order = form.elements.order.value.trim();
      if (order) body.append("order", order);
      else if (chartId) body.append("order", text(editChart?.order ?? 999));
    } else {
      body.append("subject_name", text(subject.name));
    }
    saveButton.disabled = true;
    const label = saveButton.querySelector("span");
    const before = label.textContent;
    label.textContent = texts.saving;
    try {
      const answer = await postFormData(chartId ? root.dataset.vxUpdateUrl : root.dataset.vxSaveUrl, body);
      if (answer.success && mode === "system") {
        sessionStorage.setItem("vx-mc-message", answer.message);
        window.location.assign(root.dataset.vxDoneUrl);
        return;
      }
      showMessage(message, answer.message, answer.success);
      if (answer.success && !chartId && answer.chart_id !== undefined) {
        form.elements.chart_id.value = text(answer.chart_id);
        const url = new URL(window.location.href);
        url.searchParams.set("edit_chart_id", text(answer.chart_id));
        window.history.replaceState(null, "", url);
        label.textContent = texts.save_changes;
        return;
      }
      label.textContent = before;
    } catch (error) {
      showMessage(message, texts.request_failed, false);
      label.textContent = before;
    } finally {
      saveButton.disabled = false;
    }
  }

  // --- wiring ---------------------------------------------------------------------

  fillSubjects();
  subjectSelect.addEventListener("change", () => {
    fillDatasets();
    loadColumns();
  });
  datasetSelect.addEventListener("change", loadColumns);
  for (const input of root.querySelectorAll('input[name="cw-family"]')) input.addEventListener("change", changed);
  for (const select of [xSelect, grainSelect, breakoutSelect]) select.addEventListener("change", changed);
  $("cw-add-measure").addEventListener("click", () => {
    addMeasure(nextMeasure());
    changed();
  });
  $("cw-add-filter").addEventListener("click", () => {
    addFilter();
    changed();
  });
  form.elements.title.addEventListener("input", changedSoon);
  form.elements.description.addEventListener("input", changedSoon);
  form.addEventListener("submit", save);

  // A link from a finished dataset build names the subject and the dataset to start from.
  const asked = new URLSearchParams(window.location.search);
  if (editChart && editChart.subject_id !== undefined && subjectById(editChart.subject_id)) {
    subjectSelect.value = text(editChart.subject_id);
    fillDatasets();
    setSelect(datasetSelect, text(editChart.etl_id));
  } else if (!editChart && asked.has("subject_id") && subjectById(asked.get("subject_id"))) {
    subjectSelect.value = text(subjectById(asked.get("subject_id")).id);
    fillDatasets();
    const etl = asked.get("etl_id") || "";
    if ([...datasetSelect.options].some((o) => o.value === etl)) datasetSelect.value = etl;
  } else if (subjects.length === 1 && !editChart) {
    subjectSelect.value = text(subjects[0].id);
    fillDatasets();
  } else {
    fillDatasets();
  }
  showState("hint", texts.preview_hint);
  loadColumns();
  initSuggestions({
    root, texts, currentDataset, currentSubject,
    familyLabel: (name) => texts.family_labels?.[name] || name,
    onPick(chart) {
      const spec = chart.metric_spec && typeof chart.metric_spec === "object" ? chart.metric_spec : {};
      applySpec(spec, text(chart.chart_type || spec.chart_family));
      form.elements.title.value = text(chart.title);
      form.elements.description.value = text(chart.description);
      changed();
    },
  });
  initChat({
    root, texts, currentDataset, currentSubject,
    currentSpec: () => (ready() ? specOf() : null),
    onSpec(spec) {
      applySpec(spec, text(spec.chart_family));
      if (text(spec.title).trim()) form.elements.title.value = text(spec.title);
      if (text(spec.description).trim()) form.elements.description.value = text(spec.description);
      changed();
    },
  });
}
