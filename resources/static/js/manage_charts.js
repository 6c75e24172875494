// Chart administration: draws the page's rows from the data the page carries, then switches a
// chart on or off, deletes one (after the browser's question) or a selection at once, each posted
// as a form. After a success the page reloads so the list shows the stored state; a refusal (a
// chart that dashboards show) is shown as it came.
import { postFormData, showKeptMessage, showMessage } from "./form_answers.js";

const root = document.querySelector("[data-vx-chart-admin]");
const box = document.getElementById("mc-message");
const MESSAGE_KEY = "vx-mc-message";

const TYPE_ICONS = { bar: "bi-bar-chart-fill", line: "bi-graph-up", area: "bi-graph-up-arrow", pie: "bi-pie-chart-fill",
  treemap: "bi-grid-1x2-fill", sunburst: "bi-brightness-high", waterfall: "bi-bar-chart-steps", radar: "bi-bullseye",
  gauge: "bi-speedometer2" };

function element(tag, className, text) {
  const el = document.createElement(tag);
  if (className) el.className = className;
  if (text !== undefined) el.textContent = text;
  return el;
}

const icon = (name) => element("i", `bi ${name}`);

// One chart's row: its order, title and description, subject, family, definition, the
// dashboards that show it, its state and its actions.
function row(chart, texts) {
  const id = String(chart.id);
  const title = chart.title ? String(chart.title) : texts.vxUntitled;
  const tr = element("tr");
  tr.dataset.vxChartRow = id;
  if (!chart.enabled) tr.className = "vx-row-off";

  const check = element("input", "form-check-input");
  check.type = "checkbox";
  check.dataset.vxSelect = id;
  check.setAttribute("aria-label", texts.vxSelectChart.replace("{name}", title));
  tr.append(element("td", "vx-check-col"));
  tr.lastChild.append(check);
  tr.append(element("td", "text-body-secondary", String(chart.order ?? "")));

  const named = element("td");
  const heading = element("div", "fw-semibold", title);
  heading.dataset.vxChartTitle = "";
  named.append(heading);
  if (chart.description) named.append(element("div", "small text-body-secondary vx-clamp", String(chart.description)));
  tr.append(named);

  const subject = element("td");
  subject.append(chart.subject ? element("span", "badge rounded-pill text-bg-light border", String(chart.subject))
    : element("span", "small text-body-secondary", texts.vxNoSubject));
  tr.append(subject);

  const family = element("td", "text-nowrap");
  family.append(icon(`${TYPE_ICONS[chart.type] || "bi-graph-up"} text-primary`), ` ${chart.type_label || ""}`);
  tr.append(family);

  const metric = chart.definition === "metric";
  const definition = element("span", `badge ${metric ? "bg-primary" : "bg-light text-dark border"}`,
    metric ? texts.vxDefinitionMetric : texts.vxDefinitionEmpty);
  definition.dataset.vxDefinition = chart.definition;
  tr.append(element("td"));
  tr.lastChild.append(definition);

  const names = Array.isArray(chart.names) ? chart.names.map(String) : [];
  const usage = element("td");
  if (names.length) {
    const badge = element("span", "badge rounded-pill vx-usage-badge");
    badge.dataset.vxUsage = "in_use";
    badge.dataset.bsToggle = "tooltip";
    badge.title = texts.vxUsageTooltip ? texts.vxUsageTooltip.replaceAll("{dashboards}", names.join(", ")) : "";
    badge.tabIndex = 0;
    badge.append(icon("bi-link-45deg"), ` ${names.length === 1 ? texts.vxInUseOne : texts.vxInUseCount.replace("{count}", names.length)}`);
    const listed = element("div", "small text-body-secondary vx-clamp", names.join(", "));
    listed.dataset.vxUsageNames = "";
    usage.append(badge, listed);
  } else {
    const badge = element("span", "badge rounded-pill text-bg-light border text-body-secondary", texts.vxNotInUse);
    badge.dataset.vxUsage = "not_in_use";
    usage.append(badge);
  }
  tr.append(usage);

  const state = element("span", `badge ${chart.enabled ? "text-bg-success" : "text-bg-secondary"}`, chart.enabled ? texts.vxActive : texts.vxPassive);
  state.dataset.vxState = chart.enabled ? "on" : "off";
  tr.append(element("td"));
  tr.lastChild.append(state);

  const actions = element("td", "text-end text-nowrap");
  const edit = element("a", "btn btn-sm btn-outline-primary");
  edit.href = `${texts.vxEditUrl}?edit_chart_id=${encodeURIComponent(id)}`;
  edit.dataset.vxEdit = "";
  edit.append(icon("bi-pencil"), ` ${texts.vxEditText}`);
  const toggle = element("button", "btn btn-sm btn-outline-secondary");
  toggle.type = "button";
  toggle.dataset.vxToggle = id;
  toggle.append(icon(chart.enabled ? "bi-pause-circle" : "bi-play-circle"), ` ${chart.enabled ? texts.vxDeactivate : texts.vxActivate}`);
  actions.append(edit, " ", toggle, " ");
  if (names.length) {
    const locked = element("span", "d-inline-block");
    locked.tabIndex = 0;
    locked.dataset.bsToggle = "tooltip";
    locked.title = texts.vxDeleteLockedText;
    const button = element("button", "btn btn-sm btn-outline-danger");
    button.type = "button";
    button.disabled = true;
    button.dataset.vxDeleteLocked = "";
    button.setAttribute("aria-label", texts.vxDeleteLockedText);
    button.append(icon("bi-lock"), ` ${texts.vxDeleteText}`);
    locked.append(button);
    actions.append(locked);
  } else {
    const button = element("button", "btn btn-sm btn-outline-danger");
    button.type = "button";
    button.dataset.vxDelete = id;
    button.dataset.vxDeleteName = title;
    button.append(icon("bi-trash"), ` ${texts.vxDeleteText}`);
    actions.append(button);
  }
  tr.append(actions);
  return tr;
}

async function send(url, data) {
  try {
    const answer = await postFormData(url, data);
    if (answer.success) {
      sessionStorage.setItem(MESSAGE_KEY, answer.message);
      window.location.reload();
    } else {
      showMessage(box, answer.message, false);
      box.scrollIntoView({ block: "nearest", behavior: "smooth" });
    }
    return answer.success;
  } catch (error) {
    showMessage(box, root.dataset.vxRequestFailed, false);
    return false;
  }
}

function selected() {
  return [...root.querySelectorAll("[data-vx-select]:checked")].map((input) => input.dataset.vxSelect);
}

function refreshSelection() {
  const ids = selected();
  const bulk = document.getElementById("mc-bulk-delete");
  const label = document.getElementById("mc-selected");
  const all = document.getElementById("mc-select-all");
  const boxes = root.querySelectorAll("[data-vx-select]");
  if (bulk) bulk.disabled = ids.length === 0;
  if (label) label.textContent = ids.length ? root.dataset.vxSelectedCount.replace("{count}", ids.length) : "";
  if (all) {
    all.checked = ids.length > 0 && ids.length === boxes.length;
    all.indeterminate = ids.length > 0 && ids.length < boxes.length;
  }
  for (const input of boxes) input.closest("tr").classList.toggle("table-active", input.checked);
}

if (root) {
  showKeptMessage(MESSAGE_KEY, box);

  const rows = document.getElementById("mc-rows");
  const body = root.querySelector("#mc-charts tbody");
  if (rows && body) body.replaceChildren(...JSON.parse(rows.textContent).map((chart) => row(chart, root.dataset)));

  for (const node of root.querySelectorAll('[data-bs-toggle="tooltip"]')) {
    if (node.title) new window.bootstrap.Tooltip(node);
  }

  // The filters apply as soon as one changes.
  for (const select of document.querySelectorAll("#mc-filters select")) {
    select.addEventListener("change", () => select.form.requestSubmit());
  }

  for (const button of root.querySelectorAll("[data-vx-toggle]")) {
    button.addEventListener("click", () => {
      const data = new FormData();
      data.append("chart_id", button.dataset.vxToggle);
      button.disabled = true;
      send(root.dataset.vxToggleUrl, data).finally(() => { button.disabled = false; });
    });
  }

  for (const button of root.querySelectorAll("[data-vx-delete]")) {
    button.addEventListener("click", () => {
      if (!window.confirm(root.dataset.vxConfirmDelete.replace("{name}", button.dataset.vxDeleteName))) return;
      const data = new FormData();
      data.append("chart_id", button.dataset.vxDelete);
      send(root.dataset.vxDeleteUrl, data);
    });
  }

  const all = document.getElementById("mc-select-all");
  all?.addEventListener("change", () => {
    for (const input of root.querySelectorAll("[data-vx-select]")) input.checked = all.checked;
    refreshSelection();
  });
  for (const input of root.querySelectorAll("[data-vx-select]")) input.addEventListener("change", refreshSelection);

  document.getElementById("mc-bulk-delete")?.addEventListener("click", () => {
    const ids = selected();
    if (!ids.length) return;
    if (!window.confirm(root.dataset.vxConfirmBulkDelete.replace("{count}", ids.length))) return;
    const data = new FormData();
    for (const id of ids) data.append("chart_ids", id);
    send(root.dataset.vxBulkDeleteUrl, data);
  });
  refreshSelection();
}
