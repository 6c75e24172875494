// The query builder page: pick a connection and browse its tables, draw the query as a diagram or
// write SQL, run it and look at the first rows, keep it in a subject as a saved query and follow
// the background build of its dataset until the store holds it. Saved queries are listed per
// subject, loaded (with their diagram) and deleted; changing a query that datasets are built on
// is checked against their columns first.
import { dismissibleMessage, fetchJson } from "./form_answers.js";
import { columnText } from "./number_text.js";
import { createDiagram } from "./query_diagram.js";

const root = document.querySelector("[data-vx-qb]");

if (root) {
  const readJson = (id) => JSON.parse(document.getElementById(id).textContent);
  const texts = readJson("qb-texts");
  const connections = readJson("qb-connections");
  let subjects = readJson("qb-subjects");

  const lang = document.documentElement.lang || "tr";
  const numbers = new Intl.NumberFormat(lang === "en" ? "en-US" : "tr-TR");
  const percents = new Intl.NumberFormat(lang === "en" ? "en-US" : "tr-TR", { style: "percent", minimumFractionDigits: 1, maximumFractionDigits: 1 });
  const fill = (template, values) => String(template).replace(/\{(\w+)\}/g, (m, k) => (k in values ? values[k] : m));
  const url = (name, id = "") => root.dataset[name].replace("__ID__", encodeURIComponent(id));
  const el = (tag, props = {}, ...children) => {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(props)) {
      if (key === "class") node.className = value;
      else if (key === "text") node.textContent = value;
      else if (key.startsWith("data-") || key.startsWith("aria-") || key === "title" || key === "type") node.setAttribute(key, value);
      else node[key] = value;
    }
    for (const child of children) if (child !== null && child !== undefined) node.append(child);
    return node;
  };
  const plural = (key, n) => (n === 1 && texts[`${key}_one`] ? texts[`${key}_one`] : texts[key]);
  const icon = (name) => el("i", { class: `bi ${name}`, "aria-hidden": "true" });

  const connectionSelect = document.getElementById("qb-connection");
  const schemaBox = document.getElementById("qb-schema");
  const schemaFilter = document.getElementById("qb-schema-filter");
  const tableCount = document.getElementById("qb-table-count");
  const sqlBox = document.getElementById("qb-sql");
  const gutter = document.getElementById("qb-gutter");
  const runButton = document.getElementById("qb-run");
  const newButton = document.getElementById("qb-new");
  const editingBadge = document.getElementById("qb-editing");
  const resultStatus = document.getElementById("qb-result-status");
  const resultError = document.getElementById("qb-result-error");
  const resultEmpty = document.getElementById("qb-result-empty");
  const grid = document.getElementById("qb-grid");
  const savedBox = document.getElementById("qb-saved");
  const messageBox = document.getElementById("qb-message");
  const diagramBox = document.getElementById("qb-diagram-card");
  const diagramTable = document.getElementById("qb-diagram-table");
  const diagramAdd = document.getElementById("qb-diagram-add");
  const diagramClear = document.getElementById("qb-diagram-clear");
  const detachedNote = document.getElementById("qb-diagram-detached");

  const byId = new Map(connections.map((c) => [String(c.id), c]));
  let provider = "";
  let loaded = null; // {id, subject_id, name, diagram_data} of the saved query in the editor

  // ---- Requests

  const getJson = (address) => fetchJson(address, { headers: { Accept: "application/json" } });
  const postJson = (address, value) =>
    fetchJson(address, { method: "POST", headers: { "Content-Type": "application/json", Accept: "application/json" }, body: JSON.stringify(value ?? {}) });

  const say = dismissibleMessage(messageBox);

  // ---- Connections and the schema browser

  const PROVIDER_NAMES = { postgresql: "PostgreSQL", mssql: "SQL Server", mysql: "MySQL", mariadb: "MariaDB", mongodb: "MongoDB", ekvdb: "EKVDB", sqlite: "SQLite", excel: "Excel / CSV" };
  if (connectionSelect) {
    let group = null;
    for (const c of connections) {
      if (!group || group.dataset.provider !== c.provider) {
        group = el("optgroup", { label: PROVIDER_NAMES[c.provider] || String(c.provider).toUpperCase() });
        group.dataset.provider = c.provider;
        connectionSelect.append(group);
      }
      group.append(el("option", { value: String(c.id), text: c.name }));
    }
  }

  // A name as the source's SQL writes it: bare when plain, else quoted in the provider's way.
  function sqlName(name) {
    if (/^[A-Za-z_][A-Za-z0-9_]*$/.test(name)) return name;
    if (provider === "mssql") return `[${name.replaceAll("]", "]]")}]`;
    if (provider === "mysql" || provider === "mariadb") return `\`${name.replaceAll("`", "``")}\``;
    return `"${name.replaceAll('"', '""')}"`;
  }

  function insertText(text) {
    const start = sqlBox.selectionStart ?? sqlBox.value.length;
    const end = sqlBox.selectionEnd ?? start;
    sqlBox.setRangeText(text, start, end, "end");
    sqlBox.focus();
    syncGutter();
  }

  function hint(text, kind = "") {
    schemaBox.replaceChildren(el("div", { class: `vx-qb-hint small px-3 py-3 ${kind || "text-body-secondary"}`, text }));
  }

  // PostgreSQL lists its own catalogue beside the user's tables; those go into a folded group.
  const PG_CATALOGUE = /^(pg_|sql_(features|implementation_info|parts|sizing)$)/;
  const isSystemTable = (table) => (provider === "postgresql" || provider === "ekvdb") && PG_CATALOGUE.test(table);

  function tableItem(table, columns) {
    const details = el("details", { class: "vx-qb-table" });
    details.dataset.vxTable = table;
    details.dataset.vxSearch = [table, ...columns.map((c) => c.name)].join(" ").toLowerCase();
    const insert = el("button", { type: "button", class: "btn btn-sm vx-qb-insert", title: texts.insert_select, "aria-label": `${texts.insert_select}: ${table}` }, icon("bi-box-arrow-in-right"));
    insert.addEventListener("click", (event) => {
      event.preventDefault();
      const statement = `SELECT * FROM ${sqlName(table)}`;
      if (!sqlBox.value.trim()) {
        sqlBox.value = statement;
        syncGutter();
        sqlBox.focus();
      } else {
        insertText(sqlName(table));
      }
    });
    const draw = el("button", { type: "button", class: "btn btn-sm vx-qb-draw", title: texts.diagram_add_to, "aria-label": `${texts.diagram_add_to}: ${table}` }, icon("bi-diagram-3"));
    draw.addEventListener("click", (event) => {
      event.preventDefault();
      diagram.addTable(table);
    });
    const summary = el("summary", {}, icon("bi-table"), el("span", { class: "vx-qb-table-name", text: table }),
      el("span", { class: "vx-qb-count", text: String(columns.length) }), draw, insert);
    const columnList = el("ul", { class: "vx-qb-columns list-unstyled mb-1" });
    for (const column of columns) {
      const button = el("button", { type: "button", class: "vx-qb-column", title: column.type || "" },
        column.pk ? el("i", { class: "bi bi-key-fill vx-qb-key", title: texts.key_column, "aria-label": texts.key_column }) : el("span", { class: "vx-qb-dot", "aria-hidden": "true" }),
        el("span", { class: "vx-qb-column-name", text: column.name }),
        el("span", { class: "vx-qb-type", text: column.type || "" }));
      button.addEventListener("click", () => insertText(sqlName(column.name)));
      columnList.append(el("li", {}, button));
    }
    details.append(summary, columnList);
    return el("li", {}, details);
  }

  function renderSchema(schema) {
    const tables = Object.keys(schema || {});
    const own = tables.filter((t) => !isSystemTable(t));
    const system = tables.filter(isSystemTable);
    diagram.setSchema(schema);
    diagramTable.replaceChildren(diagramTable.options[0], ...[...own, ...system].map((t) => el("option", { value: t, text: t })));
    diagramTable.disabled = !tables.length;
    diagramAdd.disabled = !tables.length;
    tableCount.hidden = false;
    tableCount.textContent = fill(texts.schema_tables, { count: numbers.format(own.length) });
    if (!tables.length) return hint(texts.schema_empty);
    const columnsOf = (t) => (Array.isArray(schema[t]) ? schema[t] : []);
    const list = el("ul", { class: "vx-qb-tables list-unstyled mb-0" }, ...own.map((t) => tableItem(t, columnsOf(t))));
    const parts = [list];
    if (!own.length) parts.unshift(el("div", { class: "vx-qb-hint small px-3 py-2 text-body-secondary", text: texts.schema_empty }));
    if (system.length) {
      const group = el("details", { class: "vx-qb-system" },
        el("summary", { class: "small text-body-secondary" }, icon("bi-gear"), ` ${fill(texts.system_tables, { count: numbers.format(system.length) })}`),
        el("ul", { class: "vx-qb-tables list-unstyled mb-0" }, ...system.map((t) => tableItem(t, columnsOf(t)))));
      parts.push(group);
    }
    schemaBox.replaceChildren(...parts);
    applyFilter();
  }

  function applyFilter() {
    const needle = schemaFilter.value.trim().toLowerCase();
    let shown = 0;
    for (const node of schemaBox.querySelectorAll("[data-vx-table]")) {
      const match = !needle || node.dataset.vxSearch.includes(needle);
      node.parentElement.hidden = !match;
      if (match) shown += 1;
    }
    const system = schemaBox.querySelector(".vx-qb-system");
    if (system) {
      const inside = [...system.querySelectorAll("[data-vx-table]")].filter((n) => !n.parentElement.hidden).length;
      system.hidden = !!needle && !inside;
      if (needle && inside && !system.dataset.vxOpenedBySearch) { system.open = true; system.dataset.vxOpenedBySearch = "1"; }
    }
    const none = schemaBox.querySelector("[data-vx-no-match]");
    if (!shown && needle && !none) schemaBox.append(el("div", { class: "vx-qb-hint small px-3 py-3 text-body-secondary", "data-vx-no-match": "", text: texts.schema_no_match }));
    if ((shown || !needle) && none) none.remove();
  }
  schemaFilter.addEventListener("input", applyFilter);

  let schemaRequest = 0;
  async function loadSchema(id) {
    const mine = ++schemaRequest;
    provider = byId.get(String(id))?.provider || "";
    tableCount.hidden = true;
    schemaFilter.disabled = true;
    diagramTable.disabled = true;
    diagramAdd.disabled = true;
    diagram.setSchema(null);
    if (!id) return hint(texts.schema_pick);
    schemaBox.replaceChildren(el("div", { class: "vx-qb-hint small px-3 py-3 text-body-secondary" },
      el("span", { class: "spinner-border spinner-border-sm me-2", "aria-hidden": "true" }), texts.schema_loading));
    try {
      const answer = await getJson(url("vxUrlSchema", id));
      if (mine !== schemaRequest) return;
      if (answer.error) return hint(answer.error, "text-danger");
      schemaFilter.disabled = false;
      renderSchema(answer.schema);
    } catch {
      if (mine === schemaRequest) hint(texts.request_failed, "text-danger");
    }
  }

  function chooseConnection(id) {
    if (!connectionSelect) return;
    connectionSelect.value = byId.has(String(id)) ? String(id) : "";
    shownConnection = connectionSelect.value;
    try { localStorage.setItem("vx-qb-connection", connectionSelect.value); } catch { /* private mode */ }
    loadSchema(connectionSelect.value);
  }
  // The diagram draws the tables of one source: another source starts an empty one.
  let shownConnection = "";
  connectionSelect?.addEventListener("change", () => {
    if (!diagram.isEmpty()) {
      if (!window.confirm(texts.diagram_confirm_clear)) {
        connectionSelect.value = shownConnection;
        return;
      }
      clearDiagram();
    }
    chooseConnection(connectionSelect.value);
  });

  // ---- The editor

  function syncGutter() {
    const lines = sqlBox.value.split("\n").length;
    if (gutter.dataset.lines !== String(lines)) {
      gutter.textContent = Array.from({ length: lines }, (_, i) => i + 1).join("\n");
      gutter.dataset.lines = String(lines);
    }
    gutter.scrollTop = sqlBox.scrollTop;
  }
  sqlBox.addEventListener("input", () => {
    syncGutter();
    showDetached();
  });
  sqlBox.addEventListener("scroll", () => { gutter.scrollTop = sqlBox.scrollTop; });
  sqlBox.addEventListener("keydown", (event) => {
    if ((event.ctrlKey || event.metaKey) && event.key === "Enter") {
      event.preventDefault();
      run();
    } else if (event.key === "Tab" && !event.shiftKey && !event.altKey && !event.ctrlKey) {
      event.preventDefault();
      insertText("  ");
    }
  });

  function setLoaded(query) {
    loaded = query;
    editingBadge.hidden = !query;
    editingBadge.textContent = query ? fill(texts.loaded_query, { name: query.name }) : "";
  }
  newButton.addEventListener("click", () => {
    setLoaded(null);
    clearDiagram();
    sqlBox.value = "";
    syncGutter();
    sqlBox.focus();
  });

  // ---- The diagram: it writes its SQL into the editor until the SQL is changed by hand; then
  // it says so and writes again only when asked.

  let written = "";  // the SQL the diagram last put into the editor
  const diagram = createDiagram({
    box: diagramBox,
    texts,
    quote: (name) => sqlName(name),
    changed(sql) {
      diagramClear.hidden = diagram.isEmpty();
      if (sql === undefined) return;
      if (sqlBox.value === written || !sqlBox.value.trim()) writeSql(sql);
      showDetached();
    },
  });
  function writeSql(sql) {
    sqlBox.value = sql;
    written = sql;
    syncGutter();
    showDetached();
  }
  function showDetached() {
    detachedNote.hidden = diagram.isEmpty() || sqlBox.value === written;
  }
  function clearDiagram() {
    diagram.clear();
    written = "";
    diagramClear.hidden = true;
    showDetached();
  }
  diagramAdd.addEventListener("click", () => {
    if (diagramTable.value) diagram.addTable(diagramTable.value);
  });
  diagramTable.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && diagramTable.value) {
      event.preventDefault();
      diagram.addTable(diagramTable.value);
    }
  });
  diagramClear.addEventListener("click", () => {
    const ours = sqlBox.value === written;
    clearDiagram();
    if (ours) writeSql("");
    diagramTable.focus();
  });
  document.getElementById("qb-diagram-write").addEventListener("click", () => {
    writeSql(diagram.sql());
    sqlBox.focus();
  });

  // ---- Running

  function showError(text) {
    resultError.textContent = text;
    resultError.hidden = false;
  }

  // Date-times arrive as HTTP dates ("Tue, 02 Jan 2024 00:00:00 GMT"); the grid shows them the
  // way the source holds them: the date, and the time when there is one.
  const HTTP_DATE = /^[A-Z][a-z]{2}, \d{2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2}:\d{2} GMT$/;
  function shownDate(text) {
    const d = new Date(text);
    if (Number.isNaN(d.getTime())) return text;
    const iso = d.toISOString();
    const time = iso.slice(11, 19);
    return time === "00:00:00" ? iso.slice(0, 10) : `${iso.slice(0, 10)} ${time}`;
  }

  function renderGrid(answer) {
    const columns = answer.columns || [];
    const rows = answer.data || [];
    const head = el("tr", {}, el("th", { class: "vx-qb-rownum", scope: "col", text: "#" }), ...columns.map((c) => el("th", { scope: "col", text: c })));
    grid.tHead.replaceChildren(head);
    // Each column's numbers alike, in the reader's marks.
    const cellTexts = Object.fromEntries(columns.map((c) => [c, columnText(rows.map((row) => row[c]))]));
    const body = document.createDocumentFragment();
    rows.forEach((row, i) => {
      const tr = el("tr", {}, el("td", { class: "vx-qb-rownum", text: String(i + 1) }));
      for (const c of columns) {
        const value = row[c];
        const td = el("td");
        if (value === null || value === undefined) {
          td.className = "vx-qb-null";
          td.textContent = "NULL";
        } else if (typeof value === "string" && HTTP_DATE.test(value)) {
          td.className = "font-monospace";
          td.textContent = shownDate(value);
          td.title = value;
        } else if (typeof value === "number") {
          td.className = "text-end font-monospace";
          td.textContent = cellTexts[c](value);
          td.title = String(value);
        } else {
          td.textContent = typeof value === "object" ? JSON.stringify(value) : String(value);
        }
        tr.append(td);
      }
      body.append(tr);
    });
    grid.tBodies[0].replaceChildren(body);
    grid.hidden = !columns.length;
    resultEmpty.hidden = !!columns.length;
    if (!columns.length) resultEmpty.querySelector(".fw-semibold").textContent = texts.no_rows;
  }

  let running = false;
  async function run() {
    if (running) return;
    resultError.hidden = true;
    const connectionId = connectionSelect?.value || "";
    const sql = sqlBox.value;
    if (!connectionId) return showError(texts.need_connection);
    if (!sql.trim()) return showError(texts.need_sql);
    running = true;
    runButton.disabled = true;
    resultStatus.replaceChildren(el("span", { class: "spinner-border spinner-border-sm me-1", "aria-hidden": "true" }), texts.running);
    const started = performance.now();
    try {
      const answer = await postJson(root.dataset.vxUrlExecute, { connection_id: connectionId, sql_query: sql });
      const seconds = ((performance.now() - started) / 1000).toFixed(2);
      if (answer.error) {
        resultStatus.textContent = "";
        showError(answer.error);
        return;
      }
      renderGrid(answer);
      const parts = [fill(texts.rows_shown, { count: numbers.format(answer.row_count ?? (answer.data || []).length) })];
      if (!answer.is_limited && (answer.row_count ?? 0) >= 1000) parts.push(texts.rows_limited);
      parts.push(fill(texts.elapsed, { seconds: numbers.format(Number(seconds)) }));
      resultStatus.textContent = parts.join(" · ");
      resultStatus.dataset.vxRows = String(answer.row_count ?? 0);
    } catch {
      resultStatus.textContent = "";
      showError(texts.request_failed);
    } finally {
      running = false;
      runButton.disabled = false;
    }
  }
  runButton.addEventListener("click", run);

  // ---- Saved queries

  const listOf = (value) => (Array.isArray(value) ? value : []);

  function renderSaved() {
    const groups = subjects.filter((s) => s && listOf(s.queries).length);
    if (!groups.length) {
      savedBox.replaceChildren(el("div", { class: "vx-qb-empty text-center text-body-secondary py-3 small", text: texts.no_saved_queries }));
      return;
    }
    const wrap = el("div", { class: "vx-qb-subjects" });
    for (const subject of groups) {
      const queries = listOf(subject.queries);
      const section = el("section", { class: "vx-qb-subject" });
      section.append(el("h3", { class: "h6 d-flex align-items-center gap-2 mb-2" }, icon("bi-folder2"),
        el("span", { text: subject.name || String(subject.id) }),
        el("span", { class: "badge rounded-pill text-bg-light fw-normal", text: fill(plural("query_count", queries.length), { count: numbers.format(queries.length) }) })));
      const list = el("div", { class: "list-group list-group-flush" });
      for (const query of queries) {
        if (!query || typeof query !== "object") continue;
        const datasets = listOf(subject.etl).filter((e) => e && e.source_query_id === query.id);
        const connectionId = query.diagram_data && query.diagram_data.connectionId;
        const connection = byId.get(String(connectionId));
        const meta = [connection ? connection.name : texts.unknown_connection];
        if (datasets.length) {
          const rows = datasets.reduce((sum, e) => sum + (Number(e.row_count) || 0), 0);
          meta.push(fill(plural("datasets_of_query", datasets.length), { count: numbers.format(datasets.length), rows: numbers.format(rows) }));
        }
        const item = el("div", { class: "list-group-item d-flex align-items-center gap-2 px-0" });
        item.dataset.vxQuery = query.id;
        const load = el("button", { type: "button", class: "btn btn-sm btn-outline-primary text-nowrap flex-shrink-0" }, icon("bi-box-arrow-up-left"), ` ${texts.load}`);
        load.addEventListener("click", () => loadQuery(query.id));
        const remove = el("button", { type: "button", class: "btn btn-sm btn-outline-danger flex-shrink-0", title: texts.delete, "aria-label": `${texts.delete}: ${query.name}` }, icon("bi-trash"));
        remove.addEventListener("click", () => deleteQuery(query));
        item.append(el("div", { class: "me-auto min-w-0" },
          el("div", { class: "fw-semibold text-truncate", text: query.name || query.id }),
          el("div", { class: "small text-body-secondary text-truncate font-monospace vx-qb-sql-preview", text: String(query.sql || "").replace(/\s+/g, " ") }),
          el("div", { class: "small text-body-secondary", text: meta.join(" · ") })), load, remove);
        list.append(item);
      }
      section.append(list);
      wrap.append(section);
    }
    savedBox.replaceChildren(wrap);
  }

  async function refreshSaved() {
    try {
      const answer = await getJson(root.dataset.vxUrlList);
      subjects = listOf(answer.subjects);
      renderSaved();
    } catch { /* the list stays as it was */ }
  }

  async function loadQuery(id) {
    try {
      const answer = await getJson(url("vxUrlLoad", id));
      if (!answer.success) return say(answer.error || texts.request_failed, false);
      const query = answer.query;
      // The source first: its tables give the diagram's columns and its SQL dialect the names.
      const connectionId = query.diagram_data && query.diagram_data.connectionId;
      if (connectionId && String(connectionId) !== connectionSelect?.value) chooseConnection(connectionId);
      sqlBox.value = query.sql || "";
      written = diagram.load(query.diagram_data);
      diagramClear.hidden = diagram.isEmpty();
      syncGutter();
      showDetached();
      setLoaded({ id: query.id, subject_id: answer.subject_id, name: query.name, diagram_data: query.diagram_data });
      window.scrollTo({ top: 0, behavior: "smooth" });
      sqlBox.focus();
    } catch {
      say(texts.request_failed, false);
    }
  }

  async function deleteQuery(query) {
    if (!window.confirm(fill(texts.confirm_delete, { name: query.name || query.id }))) return;
    try {
      const answer = await postJson(url("vxUrlDelete", query.id));
      say(answer.success ? answer.message : answer.error, !!answer.success);
      if (answer.success) {
        if (loaded && loaded.id === query.id) setLoaded(null);
        refreshSaved();
      }
    } catch {
      say(texts.request_failed, false);
    }
  }

  // ---- Saving as a dataset

  const modal = document.getElementById("qb-save-modal");
  const form = document.getElementById("qb-save-form");
  const subjectSelect = document.getElementById("qb-save-subject");
  const nameInput = document.getElementById("qb-save-name");
  const updateRow = document.getElementById("qb-save-update-row");
  const updateBox = document.getElementById("qb-save-update");
  const updateLabel = document.getElementById("qb-save-update-label");
  const fields = form.querySelector("[data-vx-save-fields]");
  const invalid = form.querySelector("[data-vx-save-invalid]");
  const progressView = form.querySelector("[data-vx-save-progress]");
  const bar = progressView.querySelector(".progress-bar");
  const barBox = document.getElementById("qb-progress");
  const percent = progressView.querySelector("[data-vx-progress-percent]");
  const progressTitle = progressView.querySelector("[data-vx-progress-title]");
  const progressIcon = progressView.querySelector("[data-vx-progress-icon]");
  const progressMessage = progressView.querySelector("[data-vx-progress-message]");
  const progressError = progressView.querySelector("[data-vx-progress-error]");
  const submitButton = form.querySelector("[data-vx-save-submit]");
  const cancelButton = form.querySelector("[data-vx-save-cancel]");
  const doneButton = form.querySelector("[data-vx-save-done]");
  const submitLabel = el("span", { text: texts.save_start });
  submitButton.replaceChildren(icon("bi-check2"), " ", submitLabel);
  let polling = null;
  let accepted = "";  // the source and SQL whose column warning the administrator has seen
  const datasetsOf = (queryId) => subjects.flatMap((s) => listOf(s && s.etl)).filter((e) => e && e.source_query_id === queryId);

  function resetDialog() {
    accepted = "";
    submitLabel.textContent = texts.save_start;
    fields.hidden = false;
    progressView.hidden = true;
    progressError.hidden = true;
    invalid.hidden = true;
    submitButton.hidden = false;
    submitButton.disabled = false;
    cancelButton.hidden = false;
    doneButton.hidden = true;
    progressView.classList.remove("is-done", "is-failed");
    bar.className = "progress-bar progress-bar-striped progress-bar-animated";
    setProgress(0, texts.task_waiting);
    progressIcon.replaceChildren(el("span", { class: "spinner-border spinner-border-sm" }));
  }

  function setProgress(value, message) {
    const p = Math.max(0, Math.min(100, Math.round(Number(value) || 0)));
    bar.style.width = `${p}%`;
    barBox.setAttribute("aria-valuenow", String(p));
    percent.textContent = percents.format(p / 100);
    if (message) progressMessage.textContent = message;
  }

  modal.addEventListener("show.bs.modal", () => {
    if (polling) return;
    resetDialog();
    if (loaded) {
      subjectSelect.value = String(loaded.subject_id ?? "");
      nameInput.value = loaded.name || "";
      updateRow.hidden = false;
      updateBox.checked = true;
      updateLabel.textContent = fill(texts.editing, { name: loaded.name || "" });
    } else {
      updateRow.hidden = true;
      if (!subjectSelect.value && subjectSelect.options.length === 2) subjectSelect.selectedIndex = 1;
    }
  });
  modal.addEventListener("shown.bs.modal", () => { if (!fields.hidden) (subjectSelect.value ? nameInput : subjectSelect).focus(); });
  modal.addEventListener("hidden.bs.modal", () => { if (!polling) resetDialog(); });

  function finish(ok, title, message) {
    polling = null;
    progressView.classList.add(ok ? "is-done" : "is-failed");
    bar.classList.remove("progress-bar-animated", "progress-bar-striped");
    bar.classList.add(ok ? "bg-success" : "bg-danger");
    progressTitle.textContent = title;
    progressIcon.replaceChildren(icon(ok ? "bi-check-circle-fill text-success" : "bi-x-circle-fill text-danger"));
    if (ok) {
      setProgress(100, message);
    } else {
      progressError.textContent = message;
      progressError.hidden = false;
    }
    cancelButton.hidden = true;
    doneButton.hidden = false;
    doneButton.focus();
  }

  async function follow(taskId) {
    let task;
    try {
      task = await getJson(url("vxUrlTask", taskId));
    } catch {
      polling = setTimeout(() => follow(taskId), 1500);
      return;
    }
    if (task.error && !task.status) return finish(false, texts.save_failed_title, task.error);
    setProgress(task.progress, task.message);
    if (task.status === "completed") {
      const queryId = task.result && task.result.query_id;
      await refreshSaved();
      let rows = null;
      let name = nameInput.value;
      for (const s of subjects) {
        const q = listOf(s.queries).find((x) => x && x.id === queryId);
        if (!q) continue;
        setLoaded({ id: q.id, subject_id: s.id, name: q.name, diagram_data: q.diagram_data });
        const etl = listOf(s.etl).find((e) => e && e.source_query_id === queryId && e.is_auto_generated) ||
          listOf(s.etl).find((e) => e && e.source_query_id === queryId);
        if (etl) { rows = etl.row_count; name = etl.name; }
      }
      return finish(true, texts.dataset_ready_title || task.message, fill(texts.dataset_ready, { name, count: numbers.format(Number(rows) || 0) }));
    }
    if (task.status === "failed") return finish(false, texts.save_failed_title, task.error || task.message || texts.request_failed);
    polling = setTimeout(() => follow(taskId), 500);
  }

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    invalid.hidden = true;
    const connectionId = connectionSelect?.value || "";
    const sql = sqlBox.value;
    let problem = "";
    if (!connectionId) problem = texts.need_connection;
    else if (!sql.trim()) problem = texts.need_sql;
    else if (!subjectSelect.value || !nameInput.value.trim()) problem = texts.need_subject_and_name;
    if (problem) {
      invalid.textContent = problem;
      invalid.hidden = false;
      return;
    }
    const updating = loaded && !updateRow.hidden && updateBox.checked && String(loaded.subject_id) === subjectSelect.value;
    const base = updating && loaded.diagram_data && typeof loaded.diagram_data === "object" && !Array.isArray(loaded.diagram_data) ? loaded.diagram_data : {};
    const body = {
      subject_id: subjectSelect.value,
      name: nameInput.value.trim(),
      sql,
      diagram_data: { ...base, ...diagram.data(), connectionId },
    };
    if (updating) body.query_id = loaded.id;
    submitButton.disabled = true;
    // A change of a query that datasets are built on is checked against their columns first; the
    // administrator who has read the warning may save all the same.
    const checked = `${connectionId}\n${sql}`;
    if (updating && accepted !== checked && datasetsOf(loaded.id).length) {
      let problem = "";
      try {
        const answer = await postJson(root.dataset.vxUrlValidate, { query_id: loaded.id, sql, connection_id: connectionId });
        if (answer.valid === false || answer.error) problem = answer.error || texts.update_check_failed;
      } catch {
        problem = texts.update_check_failed;
      }
      if (problem) {
        accepted = checked;
        submitButton.disabled = false;
        submitLabel.textContent = texts.save_anyway;
        invalid.textContent = problem;
        invalid.hidden = false;
        return;
      }
    }
    try {
      const answer = await postJson(root.dataset.vxUrlSave, body);
      if (!answer.success) {
        submitButton.disabled = false;
        invalid.textContent = answer.error || texts.request_failed;
        invalid.hidden = false;
        return;
      }
      fields.hidden = true;
      progressView.hidden = false;
      submitButton.hidden = true;
      setProgress(0, texts.task_waiting);
      polling = setTimeout(() => follow(answer.task_id), 300);
    } catch {
      submitButton.disabled = false;
      invalid.textContent = texts.request_failed;
      invalid.hidden = false;
    }
  });

  // ---- Start

  renderSaved();
  syncGutter();
  let remembered = "";
  try { remembered = localStorage.getItem("vx-qb-connection") || ""; } catch { /* private mode */ }
  if (connectionSelect) {
    if (byId.has(remembered)) chooseConnection(remembered);
    else if (connections.length === 1) chooseConnection(connections[0].id);
  }
}
