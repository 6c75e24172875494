// The data widgets of the dashboard viewer: Filter lists (their values narrowed by the other
// filters of the dashboard), Statistic cards, Grid pages and Pivot tables, each read from its
// endpoint under the dashboard's current filters, and the "Show data" table of a chart.
import { columnText, countText, statText } from "./number_text.js";
import { followHeavy } from "./slot_wait.js";

// The widget's stored attributes (the layout record the page wrote into data-vx-config).
export function widgetConfig(el) {
  try {
    const config = JSON.parse(el.dataset.vxConfig || "{}");
    return config && typeof config === "object" ? config : {};
  } catch {
    return {};
  }
}

// A list attribute: JSON text of an array ("" or anything else gives []).
export function listAttribute(value) {
  if (Array.isArray(value)) return value;
  try {
    const parsed = JSON.parse(value || "[]");
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

// Shows `text` in a widget's state line ([data-vx-state]) as `kind`: "loading" with a spinner,
// "error" with a warning sign, "muted" or none plain.
export function showWidgetState(state, text, kind) {
  state.hidden = false;
  state.className = `vx-widget-state${kind ? ` is-${kind}` : ""}`;
  state.replaceChildren();
  if (kind === "loading") {
    const spinner = document.createElement("span");
    spinner.className = "spinner-border spinner-border-sm";
    spinner.setAttribute("aria-hidden", "true");
    state.append(spinner, " ");
  } else if (kind === "error") {
    const icon = document.createElement("i");
    icon.className = "bi bi-exclamation-triangle";
    state.append(icon, " ");
  }
  state.append(text);
}

// GET `path` with `params` (objects as JSON text); resolves to { ok, answer }.
export async function getJson(path, params) {
  const query = new URLSearchParams();
  for (const [key, value] of Object.entries(params || {})) {
    if (value === undefined || value === null) continue;
    query.set(key, typeof value === "object" ? JSON.stringify(value) : String(value));
  }
  const response = await followHeavy(fetch(`${path}?${query}`, { credentials: "same-origin", headers: { Accept: "application/json" } }));
  let answer = null;
  try {
    answer = await response.json();
  } catch {
    answer = null;
  }
  return { ok: response.ok && answer !== null && !answer.error, answer };
}

// The fields of a Filter widget: data-filter-config, else the older single-field form.
export function filterFields(config) {
  const fields = listAttribute(config["data-filter-config"]).filter((f) => f && typeof f === "object" && String(f.column || "").trim());
  if (fields.length) return fields.map((f) => ({ column: String(f.column).trim(), label: String(f.label || f.column), operation: String(f.operation || "value") }));
  const column = String(config["data-filter-column"] || "").trim();
  return column ? [{ column, label: column, operation: String(config["data-filter-op"] || "value") }] : [];
}

// The dashboard filter value that selects a picked list value: the value itself for plain
// values, "OP:<operation>|<value>" for a period or prefix.
export function pickedFilterValue(operation, value) {
  return !operation || operation === "value" ? value : `OP:${operation}|${value}`;
}

// The list value a select of `operation` shows for a dashboard filter value: "" when the value is
// of another kind (a period filter "OP:year-month|2023-03" on a list of plain values), never the
// filter's own form.
export function pickedListValue(operation, filterValue) {
  if (typeof filterValue !== "string") return "";
  const prefix = `OP:${operation}|`;
  if (operation && operation !== "value") return filterValue.startsWith(prefix) ? filterValue.slice(prefix.length) : "";
  return filterValue.startsWith("OP:") ? "" : filterValue;
}

function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Builds the selects of a Filter widget once; `onPick(column, value)` gets the dashboard filter
// value ("" when the field is cleared).
export function buildFilterWidget(area, fields, texts, onPick) {
  area.replaceChildren();
  const selects = [];
  fields.forEach((field, i) => {
    const wrap = el("label", "vx-filter-field");
    const caption = el("span", "vx-filter-label", field.label);
    const select = el("select", "form-select form-select-sm");
    select.dataset.vxFilterColumn = field.column;
    select.name = `filter-${i}-${field.column}`;
    select.append(new Option(texts.filter_all, ""));
    select.addEventListener("change", () => onPick(field, select.value ? pickedFilterValue(field.operation, select.value) : ""));
    wrap.append(caption, select);
    area.append(wrap);
    selects.push({ field, select });
  });
  return selects;
}

const MIDNIGHT = /^\d{4}-\d\d-\d\d[ T]00:00:00(?:\.0+)?$/;

// Refills every select of a Filter widget from the filter values endpoint, keeping the pick.
// `shown` (the filters by default) gives the value each select shows: a click in a chart that
// filters the dashboard shows its value there though the lists stay those of `filters`.
export async function fillFilterWidget(selects, etlId, filters, texts, shown = filters) {
  await Promise.all(selects.map(async ({ field, select }) => {
    const { ok, answer } = await getJson("/api/get_filter_values", {
      etl_id: etlId, column: field.column, operation: field.operation, current_filters: filters,
    });
    const values = ok && Array.isArray(answer.values) ? answer.values : [];
    const picked = pickedListValue(field.operation, shown[field.column]);
    // A date column's values, all of them at midnight, read as days: without the time.
    const days = values.length > 0 && values.every((v) => MIDNIGHT.test(String(v)));
    const label = (v) => (days && MIDNIGHT.test(String(v)) ? String(v).slice(0, 10) : v);
    select.replaceChildren(new Option(texts.filter_all, ""));
    for (const value of values) select.append(new Option(label(value), value));
    if (picked && !values.includes(picked)) select.append(new Option(label(picked), picked));
    // A list cut at its first values says so, as the last line of the list.
    if (ok && Number(answer.total) > values.length) {
      const more = new Option(texts.filter_values_first.replace("{shown}", countText(values.length)).replace("{total}", countText(answer.total)), "");
      more.disabled = true;
      more.dataset.vxCut = "";
      select.append(more);
    }
    select.value = picked;
    select.closest(".vx-filter-field")?.classList.toggle("is-empty", !values.length);
  }));
}


// A Statistic card's own fixed filters (`data-stat-filters`: an array of { column, operator, value })
// as filter entries: "=" gives the plain value, any other operator a condition; a later row for a
// column replaces an earlier one, and rows without a column or a value are passed over. Text that
// is not a JSON array gives no filters, as the PDF report reads it.
export function statFilters(text) {
  let rows;
  try {
    rows = JSON.parse(text || "[]");
  } catch {
    return {};
  }
  const out = {};
  if (!Array.isArray(rows)) return out;
  const textOf = (v) => (v === undefined || v === null || v === false || v === 0 || v === "" ? "" : String(v).trim());
  for (const row of rows) {
    if (!row || typeof row !== "object" || Array.isArray(row)) continue;
    const column = textOf(row.column);
    const value = textOf(row.value);
    const operator = textOf(row.operator) || "=";
    if (!column || !value) continue;
    out[column] = operator === "=" ? value : { operator, value };
  }
  return out;
}

export async function loadStatistic(area, config, filters, texts) {
  // The card's fixed filters hold over the dashboard's entry for the same column.
  const { ok, answer } = await getJson("/api/get_stat_data", {
    etl_id: config["data-etl-id"] || "",
    operation: config["data-stat-operation"] || "count",
    column: config["data-stat-column"] || "*",
    current_filters: { ...filters, ...statFilters(config["data-stat-filters"]) },
  });
  if (!ok) throw new Error((answer && answer.error) || texts.widget_failed);
  const value = el("div", "vx-stat-value", statText(answer.value, config["data-stat-operation"] || "count", answer.decimals === true));
  value.dataset.vxStatValue = String(answer.value);
  area.replaceChildren(value);
}

function table(columns, rows, cell) {
  const t = el("table", "table table-sm table-striped table-hover mb-0 vx-data-table");
  const head = el("thead");
  const tr = el("tr");
  for (const c of columns) tr.append(el("th", "", c));
  head.append(tr);
  const body = el("tbody");
  for (const row of rows) {
    const line = el("tr");
    for (const c of columns) line.append(el("td", "", cell(row, c)));
    body.append(line);
  }
  t.append(head, body);
  return t;
}

// The texts of `rows` (objects by column name): each column's numbers alike.
function columnTexts(columns, rows) {
  const texts = Object.fromEntries(columns.map((c) => [c, columnText(rows.map((row) => row[c]))]));
  return (row, c) => texts[c](row[c]);
}

// One page of a Grid widget; `state.page` moves with the pager.
export async function loadGrid(area, config, filters, texts, state) {
  const columns = listAttribute(config["data-grid-columns"]).map(String).filter((c) => c && c !== "*");
  const limit = Number.parseInt(config["data-grid-limit"], 10) > 0 ? Number.parseInt(config["data-grid-limit"], 10) : 100;
  const { ok, answer } = await getJson("/api/get_grid_data", {
    etl_id: config["data-etl-id"] || "", columns: columns.length ? columns.join(",") : "*", limit,
    page: state.page, current_filters: filters,
  });
  if (!ok) throw new Error((answer && answer.error) || texts.widget_failed);
  const wrap = el("div", "vx-grid-wrap");
  if (!answer.data.length) wrap.append(el("div", "vx-widget-state is-muted", texts.no_data));
  else wrap.append(table(answer.columns, answer.data, columnTexts(answer.columns, answer.data)));
  const pager = el("div", "vx-grid-pager");
  const prev = el("button", "btn btn-sm btn-link", "‹");
  const next = el("button", "btn btn-sm btn-link", "›");
  prev.type = next.type = "button";
  prev.setAttribute("aria-label", texts.previous_page);
  next.setAttribute("aria-label", texts.next_page);
  prev.disabled = state.page <= 1;
  next.disabled = answer.row_count < answer.limit;
  prev.addEventListener("click", () => state.go(state.page - 1));
  next.addEventListener("click", () => state.go(state.page + 1));
  pager.append(prev, el("span", "small text-body-secondary", String(state.page)), next);
  area.replaceChildren(wrap, pager);
  area.dataset.vxRows = String(answer.row_count);
}

export async function loadPivot(area, config, filters, texts) {
  const { ok, answer } = await getJson("/api/get_pivot_data", {
    etl_id: config["data-etl-id"] || "",
    rows: JSON.stringify(listAttribute(config["data-pivot-rows"])),
    cols: JSON.stringify(listAttribute(config["data-pivot-cols"])),
    value: config["data-pivot-value"] || "", agg: config["data-pivot-agg"] || "sum", current_filters: filters,
  });
  if (!ok) throw new Error((answer && answer.error) || texts.widget_failed);
  if (!answer.rows.length) {
    area.replaceChildren(el("div", "vx-widget-state is-muted", texts.no_data));
    return;
  }
  const columns = [answer.row_label, ...answer.cols];
  const rows = answer.rows.map((key) => ({ key, cells: answer.data[key] || {} }));
  // Every cell is the same measure, so all of them alike.
  const cellText = columnText(rows.flatMap((row) => answer.cols.map((c) => row.cells[c])));
  const t = table(columns, rows, (row, c) => (c === answer.row_label ? row.key : cellText(row.cells[c])));
  area.replaceChildren(el("div", "vx-grid-wrap"));
  area.firstChild.append(t);
}

// The "Show data" table of a chart: its rows under the widget's filters and drill filters.
export async function showChartData(modal, ref, filters, drillFilters, texts) {
  const body = modal.querySelector("[data-vx-preview-body]");
  const title = modal.querySelector("[data-vx-preview-title]");
  body.replaceChildren(el("div", "vx-widget-state", texts.loading));
  window.bootstrap.Modal.getOrCreateInstance(modal).show();
  const { ok, answer } = await getJson(`/api/get_chart_data_preview/${encodeURIComponent(ref)}`, {
    current_filters: filters, drill_filters: drillFilters, limit: 200,
  });
  if (!ok) {
    body.replaceChildren(el("div", "vx-widget-state is-error", (answer && answer.error) || texts.widget_failed));
    return;
  }
  title.textContent = texts.show_data_count.replace("{shown}", answer.shown_rows).replace("{total}", answer.total_rows);
  body.replaceChildren(answer.rows.length ? table(answer.columns, answer.rows, columnTexts(answer.columns, answer.rows))
    : el("div", "vx-widget-state is-muted", texts.no_data));
}
