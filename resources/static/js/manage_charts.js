// Chart administration: switch a chart on or off, delete one (after the browser's question) or
// a selection at once, each posted as a form. After a success the page reloads so the list
// shows the stored state; a refusal (a chart that dashboards show) is shown as it came.
import { postFormData, showKeptMessage, showMessage } from "./form_answers.js";

const root = document.querySelector("[data-vx-chart-admin]");
const box = document.getElementById("mc-message");
const MESSAGE_KEY = "vx-mc-message";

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
