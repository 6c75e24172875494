// Updating a dataset from a source table: choose a subject and one of its datasets, a connection
// and one of its tables, and the key columns by which rows are matched. The column check runs
// as soon as all of them are chosen and tells which of the dataset's columns the table would
// not refresh; an update over such a table must be confirmed. Key columns are offered by the
// names the dataset gives them (a header "Sipariş No" is the dataset's `sipariş_no`), and while
// the update cannot start the panel says what it still needs. The update's task is then followed
// to its end.
import { connectionChoices, followTask, progressLine, sourceTables } from "./db_config_panels.js";
import { fetchJson } from "./form_answers.js";
import { countText } from "./number_text.js";

const box = document.getElementById("ds-update");
const subjectSelect = document.getElementById("ds-update-subject");

if (box && subjectSelect) {
  const { texts } = JSON.parse(document.getElementById("ds-update-data").textContent);
  const { config } = JSON.parse(document.getElementById("ds-auto-data").textContent);
  const $ = (id) => document.getElementById(id);
  const datasetSelect = $("ds-update-dataset");
  const connectionSelect = $("ds-update-connection");
  const tableSelect = $("ds-update-table");
  const keysBox = $("ds-update-keys");
  const keysList = keysBox.querySelector("[data-vx-keys]");
  const checkBox = $("ds-update-check");
  const acceptBox = $("ds-update-accept-box");
  const accept = $("ds-update-accept");
  const startButton = $("ds-update-start");
  const needs = $("ds-update-needs");
  const progress = $("ds-update-progress");

  const url = (name, id = "") => box.dataset[name].replace("__ID__", encodeURIComponent(id));
  const fill = (template, values) => String(template).replace(/\{(\w+)\}/g, (m, k) => (k in values ? values[k] : m));
  const plurals = new Intl.PluralRules(document.documentElement.lang || undefined);
  const rowsText = (n) => `${countText(n)} ${texts[plurals.select(Number(n)) === "one" ? "row_one" : "row_other"]}`;
  const getJson = (address) => fetchJson(address, { headers: { Accept: "application/json" } });
  const postJson = (address, value) => fetchJson(address, {
    method: "POST", headers: { "Content-Type": "application/json", Accept: "application/json" }, body: JSON.stringify(value),
  });

  // The chosen subject's datasets as listed (their ids exactly as stored), the chosen
  // connection's tables with their columns, and the check's answer for the current choice.
  let datasets = [];
  let tables = new Map();
  let check = null;
  let running = false;

  const dataset = () => datasets[Number(datasetSelect.value)] ?? null;
  const keys = () => [...keysList.querySelectorAll("input[data-vx-key]:checked")].map((i) => i.dataset.vxKey);

  function placeholder(select, text) {
    select.replaceChildren(new Option(text, ""));
    select.value = "";
  }

  // The name a source column has in the dataset: as the store writes it, blanks, hyphens and
  // dots as "_", lower-cased.
  const datasetName = (name) => String(name).replace(/[ .-]/g, "_").toLowerCase();

  function refresh() {
    const chosen = dataset() && connectionSelect.value && tableSelect.value;
    const ready = chosen && keys().length && check && check.ok;
    acceptBox.hidden = !(check && check.ok && !check.valid);
    startButton.disabled = running || !ready || (!check.valid && !accept.checked);
    // What the update still waits for, while its button is off.
    let need = "";
    if (!running && startButton.disabled) {
      if (!chosen) need = texts.needs_choice;
      else if (!keys().length) need = texts.needs_key;
      else if (check && check.ok && !check.valid && !accept.checked) need = texts.needs_accept;
    }
    needs.textContent = need;
    needs.hidden = !need;
  }

  function showCheck(text, kind) {
    checkBox.hidden = !text;
    checkBox.className = `alert small py-2 mt-3 mb-0 alert-${kind}`;
    checkBox.textContent = text || "";
  }

  function resetCheck() {
    check = null;
    accept.checked = false;
    showCheck("");
    refresh();
  }

  async function loadDatasets() {
    datasets = [];
    placeholder(datasetSelect, texts.loading);
    resetCheck();
    const subjectId = subjectSelect.value;
    if (!subjectId) return placeholder(datasetSelect, texts.choose_dataset);
    try {
      const answer = await postJson(url("vxUrlEtls"), { subject_id: subjectId });
      if (subjectSelect.value !== subjectId) return;
      if (!answer.success) return placeholder(datasetSelect, answer.error || texts.request_failed);
      datasets = Array.isArray(answer.etls) ? answer.etls : [];
      placeholder(datasetSelect, datasets.length ? texts.choose_dataset : texts.no_datasets);
      datasets.forEach((d, i) => datasetSelect.append(new Option(
        fill(texts.dataset_option, { name: d.name, query: d.query_name, rows: rowsText(d.row_count) }), String(i))));
    } catch {
      placeholder(datasetSelect, texts.request_failed);
    }
  }

  async function loadTables() {
    tables = new Map();
    keysBox.hidden = true;
    resetCheck();
    const id = connectionSelect.value;
    if (!id) return placeholder(tableSelect, texts.choose_table);
    placeholder(tableSelect, texts.loading);
    try {
      const answer = await getJson(url("vxUrlTables", id));
      if (connectionSelect.value !== id) return;
      if (answer.error) return placeholder(tableSelect, answer.error);
      tables = new Map(sourceTables(answer));
      placeholder(tableSelect, tables.size ? texts.choose_table : texts.no_tables);
      for (const name of tables.keys()) tableSelect.append(new Option(name, name));
    } catch {
      placeholder(tableSelect, texts.request_failed);
    }
  }

  // The chosen dataset's column names (lower-cased), once read; null while unknown.
  let datasetColumns = null;
  let columnsAsked = 0;
  async function loadDatasetColumns() {
    datasetColumns = null;
    const ask = ++columnsAsked;
    const d = dataset();
    if (d) {
      try {
        const answer = await getJson(`${box.dataset.vxUrlColumns}?etl_id=${encodeURIComponent(d.id)}`);
        if (ask === columnsAsked && Array.isArray(answer.columns)) datasetColumns = new Set(answer.columns.map((c) => String(c).toLowerCase()));
      } catch {
        /* unknown: every column of the table stays a choice */
      }
    }
    if (ask === columnsAsked) showKeys();
  }

  // The table's columns as key choices, by their names in the dataset (the table's own name
  // beside one that differs); the columns of its primary key or a unique index come ticked. A
  // column the dataset does not have cannot match a row and is offered disabled.
  function showKeys() {
    const columns = tables.get(tableSelect.value) || [];
    // Drawn again for the same table (the dataset's columns came in), the ticks stay as they were.
    const ticked = keysList.dataset.vxTable === tableSelect.value
      ? new Map([...keysList.querySelectorAll("input[data-vx-key]")].map((i) => [i.dataset.vxKey, i.checked])) : new Map();
    keysList.dataset.vxTable = tableSelect.value;
    keysList.replaceChildren();
    const seen = new Set();
    for (const column of columns) {
      const name = datasetName(column.name);
      if (seen.has(name)) continue;
      seen.add(name);
      const label = document.createElement("label");
      label.className = "form-check";
      const absent = datasetColumns !== null && !datasetColumns.has(name.toLowerCase());
      const input = Object.assign(document.createElement("input"),
        { type: "checkbox", className: "form-check-input", checked: !absent && (ticked.get(name) ?? !!column.pk), disabled: absent });
      input.dataset.vxKey = name;
      input.addEventListener("change", refresh);
      const text = Object.assign(document.createElement("span"), { className: "form-check-label", textContent: name });
      if (name !== column.name) {
        const source = Object.assign(document.createElement("span"), { className: "text-body-secondary ms-1",
          textContent: fill(texts.key_source, { name: column.name }) });
        text.append(source);
      }
      if (absent) text.append(Object.assign(document.createElement("span"), { className: "text-body-secondary ms-1", textContent: texts.key_absent }));
      label.append(input, text);
      keysList.append(label);
    }
    keysBox.hidden = !columns.length;
    refresh();
  }

  // The column check for the current choice; a later choice supersedes an answer still on its way.
  let asked = 0;
  async function runCheck() {
    resetCheck();
    const d = dataset();
    if (!d || !connectionSelect.value || !tableSelect.value) return;
    const ask = ++asked;
    showCheck(texts.checking, "secondary");
    try {
      const answer = await postJson(url("vxUrlCheck"), {
        etl_id: d.id, subject_id: subjectSelect.value, connection_id: connectionSelect.value, tables: [tableSelect.value],
      });
      if (ask !== asked) return;
      if (answer.valid === true) {
        const known = new Set(answer.etl_columns || []);
        const added = (answer.file_columns || []).filter((c) => !known.has(c));
        check = { ok: true, valid: true };
        showCheck(added.length ? `${texts.check_valid} ${fill(texts.check_new, { columns: added.join(", ") })}` : texts.check_valid, "success");
      } else if (answer.valid === false) {
        check = { ok: true, valid: false };
        showCheck(fill(texts.check_lost, { columns: (answer.missing_columns || []).join(", ") }), "warning");
      } else {
        check = { ok: false };
        showCheck(answer.error || texts.request_failed, "danger");
      }
    } catch {
      if (ask !== asked) return;
      check = { ok: false };
      showCheck(texts.request_failed, "danger");
    }
    refresh();
  }

  const show = progressLine(progress, progress.querySelector("[data-vx-update-message]"));

  function finish() {
    running = false;
    refresh();
  }

  function follow(taskId) {
    followTask(getJson, url("vxUrlTask", taskId), {
      async completed(task) {
        show(100, task.message || fill(texts.done, { rows: rowsText(task.result?.updated_rows ?? 0) }), "bg-success");
        box.dataset.vxDone = "1";
        finish();
        // The list shows the dataset's new row count, and the check its columns now.
        const chosen = datasetSelect.value;
        await loadDatasets();
        datasetSelect.value = chosen;
        runCheck();
      },
      failed(task) {
        show(task.progress, `${texts.failed} ${task.error || ""}`.trim(), "bg-danger");
        finish();
      },
      running(task) {
        show(Math.min(Number(task.progress) || 0, 99), task.message || texts.running);
      },
    });
  }

  startButton.addEventListener("click", async () => {
    const d = dataset();
    if (!d || startButton.disabled) return;
    running = true;
    refresh();
    delete box.dataset.vxDone;
    show(0, texts.running);
    try {
      const answer = await postJson(url("vxUrlUpdate"), {
        etl_id: d.id, subject_id: subjectSelect.value, connection_id: connectionSelect.value,
        tables: [tableSelect.value], index_columns: keys(),
      });
      if (!answer.success) {
        show(0, answer.error || texts.request_failed, "bg-danger");
        return finish();
      }
      show(0, answer.message || texts.running);
      setTimeout(() => follow(answer.task_id), 300);
    } catch {
      show(0, texts.request_failed, "bg-danger");
      finish();
    }
  });

  subjectSelect.addEventListener("change", loadDatasets);
  datasetSelect.addEventListener("change", () => {
    loadDatasetColumns();
    runCheck();
  });
  connectionSelect.addEventListener("change", loadTables);
  tableSelect.addEventListener("change", () => {
    showKeys();
    runCheck();
  });
  accept.addEventListener("change", refresh);
  refresh();
  connectionChoices(config, connectionSelect, loadTables);
  loadDatasets();
}
