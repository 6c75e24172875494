// Datasets generated from a connection's tables: choose a connection and a subject, tick the
// tables (read from the connection's schema), start the generation and follow its task to the
// end: one saved query and one dataset per table.
import { connectionChoices, followTask, progressLine, sourceTables } from "./db_config_panels.js";

const box = document.getElementById("ds-auto");
const connectionSelect = document.getElementById("ds-auto-connection");

if (box && connectionSelect) {
  const { config, texts, chart_wizard: chartWizard } = JSON.parse(document.getElementById("ds-auto-data").textContent);
  const subjectSelect = document.getElementById("ds-auto-subject");
  const tablesBox = document.getElementById("ds-auto-tables");
  const startButton = document.getElementById("ds-auto-start");
  const countText = document.getElementById("ds-auto-count");
  const progress = document.getElementById("ds-auto-progress");
  const message = progress.querySelector("[data-vx-auto-message]");
  const madeBox = progress.querySelector("[data-vx-auto-made]");
  const url = (name, id) => box.dataset[name].replace("__ID__", encodeURIComponent(id));
  const fill = (template, values) => String(template).replace(/\{(\w+)\}/g, (m, k) => (k in values ? values[k] : m));
  // "dataset" or "datasets" as the page's language counts `n`.
  const plurals = new Intl.PluralRules(document.documentElement.lang || undefined);
  const word = (kind, n) => texts[`${kind}_${plurals.select(Number(n)) === "one" ? "one" : "other"}`];

  async function getJson(address, options = {}) {
    const response = await fetch(address, { credentials: "same-origin", headers: { Accept: "application/json", ...(options.headers || {}) }, ...options });
    if (!(response.headers.get("Content-Type") || "").includes("application/json")) throw new Error(`HTTP ${response.status}`);
    return response.json();
  }

  const chosen = () => [...tablesBox.querySelectorAll("input[type=checkbox][data-vx-table]:checked")].map((i) => i.dataset.vxTable);
  function refreshCount() {
    const n = chosen().length;
    countText.textContent = tablesBox.hidden ? "" : fill(texts.selected, { count: n, tables: word("table", n) });
    startButton.disabled = !n || !subjectSelect.value;
  }

  function note(text, kind = "text-body-secondary") {
    tablesBox.hidden = false;
    tablesBox.replaceChildren(Object.assign(document.createElement("div"), { className: `small ${kind}`, textContent: text }));
    refreshCount();
  }

  async function loadTables() {
    progress.hidden = true;
    const id = connectionSelect.value;
    if (!id) {
      tablesBox.hidden = true;
      return refreshCount();
    }
    note(texts.loading);
    try {
      const answer = await getJson(url("vxUrlTables", id));
      if (connectionSelect.value !== id) return;
      if (answer.error) return note(answer.error, "text-danger");
      const tables = sourceTables(answer).map(([t]) => t);
      if (!tables.length) return note(texts.no_tables);
      const grid = document.createElement("div");
      grid.className = "vx-ds-auto-grid";
      for (const table of tables) {
        const label = document.createElement("label");
        label.className = "form-check";
        const input = Object.assign(document.createElement("input"), { type: "checkbox", className: "form-check-input", checked: true });
        input.dataset.vxTable = table;
        input.addEventListener("change", refreshCount);
        const text = Object.assign(document.createElement("span"), { className: "form-check-label", textContent: table });
        label.append(input, text);
        grid.append(label);
      }
      tablesBox.hidden = false;
      tablesBox.replaceChildren(grid);
      refreshCount();
    } catch {
      note(texts.request_failed, "text-danger");
    }
  }
  connectionSelect.addEventListener("change", loadTables);
  connectionChoices(config, connectionSelect, loadTables);
  subjectSelect.addEventListener("change", refreshCount);

  const showProgress = progressLine(progress, message);
  function show(value, text, state = "") {
    showProgress(value, text, state);
    madeBox.hidden = true;
    madeBox.replaceChildren();
  }

  function follow(taskId, total) {
    // The bar shows the tables done, and the current table's own progress within its share.
    const overall = (task) =>
      ((Number(task.current_step) || 0) + (Number(task.progress) || 0) / 100) / Math.max(total, 1) * 100;
    followTask(getJson, url("vxUrlTask", taskId), {
      completed(task) {
        const r = task.result || {};
        const created = r.created_count ?? 0;
        const all = r.total_tables ?? total;
        show(100, fill(texts.done, { created, total: all, datasets: word("dataset", created), tables: word("table", all) }), "bg-success");
        showMade(r);
        box.dataset.vxDone = "1";
        startButton.disabled = false;
      },
      failed(task) {
        show(overall(task), `${texts.failed} ${task.error || ""}`.trim(), "bg-danger");
        // A run that could not make every dataset still lists those it made.
        showMade(task.result || {});
        startButton.disabled = false;
      },
      running(task) {
        show(Math.min(overall(task), 99), task.message || texts.running);
      },
    });
  }

  // The datasets made, each with the way on to a chart of it.
  function showMade(result) {
    const made = Array.isArray(result.datasets) ? result.datasets : [];
    if (!made.length) return;
    const names = document.createElement("div");
    names.textContent = fill(texts.made, { names: made.map((d) => d.name).join(", ") });
    const links = document.createElement("div");
    links.className = "d-flex flex-wrap gap-2 mt-2";
    for (const dataset of made) {
      const link = document.createElement("a");
      link.className = "btn btn-sm btn-outline-primary";
      link.dataset.vxChartLink = String(dataset.id);
      link.href = `${chartWizard}?subject_id=${encodeURIComponent(result.subject_id ?? subjectSelect.value)}&etl_id=${encodeURIComponent(dataset.id)}`;
      link.innerHTML = '<i class="bi bi-bar-chart" aria-hidden="true"></i> ';
      link.append(document.createTextNode(fill(texts.chart, { name: dataset.name })));
      links.append(link);
    }
    madeBox.replaceChildren(names, links);
    madeBox.hidden = false;
  }

  startButton.addEventListener("click", async () => {
    const tables = chosen();
    if (!tables.length || !subjectSelect.value || !connectionSelect.value) return note(texts.need, "text-danger");
    startButton.disabled = true;
    delete box.dataset.vxDone;
    show(0, texts.running);
    try {
      const answer = await getJson(box.dataset.vxUrlGenerate, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ connection_id: connectionSelect.value, subject_id: subjectSelect.value, tables }),
      });
      if (!answer.success) {
        show(0, answer.error || texts.request_failed, "bg-danger");
        startButton.disabled = false;
        return;
      }
      show(0, answer.message);
      setTimeout(() => follow(answer.task_id, tables.length), 300);
    } catch {
      show(0, texts.request_failed, "bg-danger");
      startButton.disabled = false;
    }
  });
}
