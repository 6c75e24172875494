// The data source page: choose a provider, list its connections, add or edit one in the form the
// server builds, upload a file source and preview its columns, test, save, set the default and
// delete. The server's fragments call editConnection, deleteConnection and uploadDbFile, so
// those three are global.
import { dismissibleMessage, fetchJson, postFormData } from "./form_answers.js";

const root = document.querySelector("[data-vx-ds]");

if (root) {
  const texts = JSON.parse(document.getElementById("ds-texts").textContent);
  const url = (name, provider = "", id = "") =>
    root.dataset[name].replace("__P__", encodeURIComponent(provider)).replace("__ID__", encodeURIComponent(id));

  const messageBox = document.getElementById("ds-message");
  const listTitle = document.getElementById("ds-list-title");
  const list = document.getElementById("ds-connections");
  const empty = document.getElementById("ds-empty");
  const newButton = document.getElementById("ds-new");
  const formCard = document.getElementById("ds-form-card");
  const formTitle = document.getElementById("ds-form-title");
  const form = document.getElementById("ds-form");
  const fields = document.getElementById("ds-form-fields");
  const schema = document.getElementById("ds-schema");
  const result = document.getElementById("ds-result");
  const testButton = document.getElementById("ds-test");
  const saveButton = document.getElementById("ds-save");
  const providerButtons = [...root.querySelectorAll("[data-vx-provider]")];

  let current = null; // the chosen provider's button
  let editing = { id: "", wasDefault: false };
  let lastTest = null; // the form as it was when its test last succeeded

  const fill = (template, values) => template.replace(/\{(\w+)\}/g, (m, k) => (k in values ? values[k] : m));

  const say = dismissibleMessage(messageBox);

  const getJson = (address) => fetchJson(address, { headers: { Accept: "application/json" } });

  async function postJson(address, value) {
    const response = await fetch(address, {
      method: "POST",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json", Accept: "application/json" },
      body: JSON.stringify(value),
    });
    const type = response.headers.get("Content-Type") || "";
    if (!type.includes("application/json")) throw new Error(`HTTP ${response.status}`);
    return response.json();
  }

  function busy(button, on, label) {
    if (on) {
      button.dataset.vxLabel = button.innerHTML;
      button.disabled = true;
      button.innerHTML = `<span class="spinner-border spinner-border-sm" aria-hidden="true"></span> ${label}`;
    } else if (button.dataset.vxLabel !== undefined) {
      button.disabled = false;
      button.innerHTML = button.dataset.vxLabel;
      delete button.dataset.vxLabel;
    }
  }

  // ---- Providers and their connections

  function choose(button, { keepForm = false } = {}) {
    current = button;
    for (const b of providerButtons) {
      const on = b === button;
      b.classList.toggle("active", on);
      b.setAttribute("aria-selected", on ? "true" : "false");
    }
    listTitle.textContent = fill(texts.connections_of, { provider: button.dataset.vxName });
    newButton.disabled = false;
    delete list.dataset.vxFor;
    if (history.replaceState) history.replaceState(null, "", `#${button.dataset.vxProvider}`);
    if (!keepForm) closeForm();
    return loadList();
  }

  async function loadList() {
    const provider = current.dataset.vxProvider;
    try {
      const answer = await getJson(url("vxUrlList", provider));
      if (current.dataset.vxProvider !== provider) return;
      list.innerHTML = answer.connections_html || "";
      list.dataset.vxFor = provider;
      const cards = [...list.querySelectorAll(".connection-item")];
      empty.hidden = cards.length > 0;
      current.querySelector("[data-vx-count]").textContent = String(cards.length);
      for (const card of cards) decorate(card, provider);
    } catch (error) {
      say(texts.request_failed, false);
    }
  }

  const lights = {
    "🟢": ["green", "legend_recent"],
    "🟡": ["yellow", "legend_old"],
    "🔴": ["red", "legend_untested"],
  };

  // The card's light as a drawn dot (emoji fonts are not everywhere), its star coloured, and
  // every card but the default one a button that makes it the default.
  function decorate(card, provider) {
    const id = card.dataset.connectionId;
    if (id === editing.id && !formCard.hidden) card.classList.add("vx-ds-editing");
    const strong = card.querySelector("strong");
    const first = strong && strong.firstChild;
    if (first && first.nodeType === Node.TEXT_NODE) {
      const symbol = [...first.data][0];
      if (lights[symbol]) {
        const [colour, key] = lights[symbol];
        const dot = document.createElement("span");
        dot.className = `vx-ds-light vx-ds-light-${colour}`;
        dot.title = texts[key];
        dot.setAttribute("role", "img");
        dot.setAttribute("aria-label", texts[key]);
        dot.dataset.vxLight = colour;
        first.data = first.data.slice(symbol.length);
        strong.prepend(dot);
      }
    }
    const isDefault = strong && strong.parentElement.textContent.includes("★");
    const actions = card.querySelector(".btn-outline-danger")?.parentElement;
    for (const b of card.querySelectorAll("button")) b.type = "button";
    if (isDefault) {
      // The star becomes a badge that says what it means.
      const after = strong.nextSibling;
      if (after && after.nodeType === Node.TEXT_NODE) after.data = after.data.replace("★", "");
      const badge = document.createElement("span");
      badge.className = "badge vx-ds-default ms-1 align-middle";
      badge.innerHTML = '<span aria-hidden="true">★</span> ';
      badge.append(document.createTextNode(texts.is_default));
      strong.after(badge);
      return;
    }
    if (!actions) return;
    const star = document.createElement("button");
    star.type = "button";
    star.className = "btn btn-sm btn-outline-secondary me-1";
    star.title = texts.make_default;
    star.setAttribute("aria-label", texts.make_default);
    star.dataset.vxMakeDefault = id;
    star.innerHTML = '<i class="bi bi-star" aria-hidden="true"></i>';
    star.addEventListener("click", () => makeDefault(provider, id));
    actions.prepend(star);
  }

  async function makeDefault(provider, id) {
    const data = new FormData();
    data.append("provider", provider);
    data.append("connection_id", id);
    try {
      const answer = await postFormData(root.dataset.vxUrlDefault, data);
      say(answer.message, answer.success);
      if (answer.success && id === editing.id) editing.wasDefault = true;
      await loadList();
    } catch (error) {
      say(texts.request_failed, false);
    }
  }

  // ---- The form

  function closeForm() {
    lastTest = null;
    formCard.hidden = true;
    fields.innerHTML = "";
    schema.hidden = true;
    schema.querySelector("tbody").innerHTML = "";
    result.hidden = true;
    editing = { id: "", wasDefault: false };
    for (const card of list.querySelectorAll(".vx-ds-editing")) card.classList.remove("vx-ds-editing");
  }

  function openForm(title, html, provider, id) {
    closeForm();
    fields.innerHTML = html;
    form.elements.provider.value = provider;
    form.elements.connection_id.value = id;
    formTitle.textContent = title;
    formCard.hidden = false;
    if (id) {
      // A stored password is never sent back: an empty field keeps it.
      const password = fields.querySelector('input[name="password"]');
      if (password) {
        password.placeholder = "••••••••";
        const hint = document.createElement("div");
        hint.className = "form-text";
        hint.textContent = texts.password_kept;
        password.after(hint);
      }
      for (const card of list.querySelectorAll(".connection-item"))
        card.classList.toggle("vx-ds-editing", card.dataset.connectionId === id);
    }
    formCard.scrollIntoView({ behavior: "smooth", block: "start" });
    const name = fields.querySelector('input[name="name"]');
    if (name) name.focus({ preventScroll: true });
  }

  newButton.addEventListener("click", async () => {
    if (!current) return;
    const provider = current.dataset.vxProvider;
    try {
      const answer = await getJson(url("vxUrlForm", provider));
      openForm(fill(texts.new_title, { provider: current.dataset.vxName }), answer.form_html, provider, "");
    } catch (error) {
      say(texts.request_failed, false);
    }
  });

  window.editConnection = async (provider, id) => {
    try {
      const answer = await getJson(url("vxUrlLoad", provider, id));
      if (answer.error) {
        say(answer.error, false);
        return;
      }
      openForm(fill(texts.edit_title, { name: answer.connection.name || "" }), answer.form_html, provider, id);
      editing = { id, wasDefault: Boolean(answer.connection.is_default) };
      // A stored workbook or CSV file shows its columns, so their types can be changed.
      const stored = provider === "excel" ? document.getElementById("excel_db_path") : null;
      if (stored && stored.value) await previewSchema(stored.value);
    } catch (error) {
      say(texts.request_failed, false);
    }
  };

  window.deleteConnection = async (provider, id) => {
    if (!window.confirm(texts.confirm_delete)) return;
    const data = new FormData();
    data.append("provider", provider);
    data.append("connection_id", id);
    try {
      const answer = await postFormData(root.dataset.vxUrlDelete, data);
      say(answer.message, answer.success);
      if (answer.success && id === editing.id) closeForm();
      await loadList();
    } catch (error) {
      say(texts.request_failed, false);
    }
  };

  // ---- File sources: upload and column preview

  window.uploadDbFile = async (inputId, pathId) => {
    const input = document.getElementById(inputId);
    const pathField = document.getElementById(pathId);
    const status = pathField.closest(".mb-3").querySelector(".form-text[id]");
    const file = input.files && input.files[0];
    if (!file) return;
    const data = new FormData();
    data.append("file", file);
    status.className = "form-text";
    status.textContent = texts.uploading;
    input.disabled = true;
    try {
      const response = await fetch(root.dataset.vxUrlUpload, { method: "POST", credentials: "same-origin", body: data });
      const answer = await response.json();
      if (!answer.success) throw new Error(answer.error || `HTTP ${response.status}`);
      pathField.value = answer.path;
      status.className = "form-text text-success";
      status.textContent = fill(texts.uploaded, { file: answer.filename });
      const name = fields.querySelector('input[name="name"]');
      if (name && !name.value) name.value = file.name.replace(/\.[^.]+$/, "");
      if (form.elements.provider.value === "excel") await previewSchema(answer.path);
    } catch (error) {
      status.className = "form-text text-danger";
      status.textContent = fill(texts.upload_failed, { error: error.message });
    } finally {
      input.disabled = false;
    }
  };

  const delimiterText = schema.querySelector("[data-vx-schema-delimiter]");
  const proposal = schema.querySelector("[data-vx-schema-proposal]");
  proposal.querySelector("[data-vx-apply-proposed]").addEventListener("click", () => {
    for (const row of schema.querySelectorAll("tbody tr[data-vx-proposed]")) row.querySelector("select").value = row.dataset.vxProposed;
    proposal.hidden = true;
  });

  const delimiterName = (d) => (d === "\t" ? texts.delimiter_tab : `"${d}"`);

  async function previewSchema(path) {
    const body = schema.querySelector("tbody");
    const problem = schema.querySelector("[data-vx-schema-error]");
    delimiterText.textContent = "";
    proposal.hidden = true;
    const waiting = document.createElement("td");
    waiting.colSpan = 3;
    waiting.className = "text-body-secondary";
    waiting.textContent = texts.schema_loading;
    body.replaceChildren(document.createElement("tr"));
    body.firstChild.append(waiting);
    problem.hidden = true;
    schema.hidden = false;
    try {
      const answer = await postJson(root.dataset.vxUrlSchema, { path });
      if (!answer.success) throw new Error(answer.error);
      body.innerHTML = "";
      for (const column of answer.schema) body.append(schemaRow(column));
      if (answer.delimiter) delimiterText.textContent = fill(texts.schema_delimiter, { delimiter: delimiterName(answer.delimiter) });
      // Lines the save leaves out are named here already, among the rows shown.
      if (answer.skipped_lines) {
        delimiterText.textContent += ` ${fill(texts.skipped_lines, { count: answer.skipped_lines, lines: (answer.skipped_line_numbers || []).join(", ") })}`;
      }
      // Numbers and dates written as text ("68.044,86", "28.11.2023"), a workbook's date cells:
      // offered, never chosen without the administrator.
      const numbers = answer.schema.filter((c) => c.proposed_type === "REAL").map((c) => c.name);
      const dates = answer.schema.filter((c) => c.proposed_type && c.proposed_type !== "REAL").map((c) => c.name);
      if (numbers.length || dates.length) {
        const parts = [];
        if (numbers.length) parts.push(fill(texts.schema_proposed, { columns: numbers.join(", ") }));
        if (dates.length) parts.push(fill(texts.schema_proposed_dates, { columns: dates.join(", ") }));
        proposal.querySelector("[data-vx-proposal-text]").textContent = parts.join(" ");
        proposal.querySelector("[data-vx-apply-proposed]").textContent = dates.length ? texts.apply_proposed_types : texts.apply_proposed;
        proposal.hidden = false;
      }
    } catch (error) {
      body.innerHTML = "";
      problem.textContent = fill(texts.schema_failed, { error: error.message });
      problem.hidden = false;
    }
  }

  function schemaRow(column) {
    const row = document.createElement("tr");
    row.dataset.vxColumn = column.name;
    const name = document.createElement("td");
    name.textContent = column.name;
    const sample = document.createElement("td");
    sample.className = "vx-ds-sample";
    sample.textContent = column.sample;
    sample.title = column.sample;
    const typeCell = document.createElement("td");
    const select = document.createElement("select");
    select.className = "form-select form-select-sm";
    select.setAttribute("aria-label", column.name);
    // One suggestion per column: with a proposal, automatic only says how the file reads.
    const autoText = column.proposed_type ? texts.type_auto_as_read : texts.type_auto;
    const auto = new Option(fill(autoText, { type: column.suggested_type }), "");
    select.append(auto);
    for (const type of ["INTEGER", "REAL", "TEXT", "DATE", "TIMESTAMP"]) {
      const label = type === column.proposed_type ? `${type} (${texts.type_proposed})` : type;
      select.append(new Option(label, type));
    }
    if (column.proposed_type) row.dataset.vxProposed = column.proposed_type;
    typeCell.append(select);
    row.append(name, sample, typeCell);
    return row;
  }

  // The column types chosen by hand; columns left on automatic get the cache's own types.
  function columnMapping() {
    const mapping = {};
    for (const row of schema.querySelectorAll("tbody tr[data-vx-column]")) {
      const value = row.querySelector("select").value;
      if (value) mapping[row.dataset.vxColumn] = value;
    }
    return mapping;
  }

  // ---- Test and save

  function showResult(answer) {
    result.hidden = false;
    result.className = `alert mb-3 ${answer.success ? "alert-success" : "alert-danger"}`;
    result.replaceChildren();
    const head = document.createElement("div");
    head.className = "fw-semibold";
    head.innerHTML = `<i class="bi ${answer.success ? "bi-check-circle-fill" : "bi-x-octagon-fill"}" aria-hidden="true"></i> `;
    head.append(document.createTextNode(answer.message));
    result.append(head);
    const details = answer.details || {};
    const keys = Object.keys(details);
    if (keys.length) {
      const dl = document.createElement("dl");
      dl.className = "row vx-ds-result-details";
      for (const key of keys) {
        const dt = document.createElement("dt");
        dt.className = "col-sm-4";
        dt.textContent = texts[`detail_${key}`] || key;
        const dd = document.createElement("dd");
        dd.className = "col-sm-8 mb-1";
        // The reader finds the delimiter by itself; the page says so in its own language.
        dd.textContent = key === "delimiter" && details[key] === "Otomatik" ? texts.delimiter_auto : String(details[key]);
        dl.append(dt, dd);
      }
      result.append(dl);
    }
  }

  testButton.addEventListener("click", async () => {
    busy(testButton, true, texts.testing);
    try {
      const answer = await postFormData(root.dataset.vxUrlTest, new FormData(form));
      showResult(answer);
      lastTest = answer.success ? formSnapshot() : null;
      if (answer.success && form.elements.connection_id.value) await loadList();
    } catch (error) {
      showResult({ success: false, message: texts.request_failed });
    } finally {
      busy(testButton, false);
    }
  });

  // The form's fields as text, to tell whether what was tested is what is saved.
  function formSnapshot() {
    const data = new FormData(form);
    data.delete("connection_id");
    return JSON.stringify([...data.entries()].filter(([, v]) => typeof v === "string"));
  }

  // A test that succeeded on exactly these fields just before the save is recorded on the saved
  // connection by testing it once more under its id (the server notes only stored connections).
  async function keepTestResult(provider, id) {
    if (!lastTest || lastTest !== formSnapshot()) return;
    const data = new FormData(form);
    data.set("connection_id", id);
    data.set("provider", provider);
    try {
      await postFormData(root.dataset.vxUrlTest, data);
    } catch (error) {
      // The light then shows the connection as untested, as it is.
    }
  }

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    if (!form.reportValidity()) return;
    const data = new FormData(form);
    const wantsDefault = data.get("is_default") === "on";
    if (data.get("provider") === "excel") {
      const mapping = columnMapping();
      if (Object.keys(mapping).length) data.append("column_mapping", JSON.stringify(mapping));
    }
    busy(saveButton, true, texts.saving);
    try {
      const answer = await postFormData(root.dataset.vxUrlSave, data);
      if (!answer.success) {
        showResult(answer);
        return;
      }
      const provider = data.get("provider");
      if (wantsDefault && !editing.wasDefault) {
        const mark = new FormData();
        mark.append("provider", provider);
        mark.append("connection_id", answer.connection_id);
        await postFormData(root.dataset.vxUrlDefault, mark);
      }
      if (!data.get("connection_id")) await keepTestResult(provider, answer.connection_id);
      let text = answer.message;
      if (answer.tables && answer.tables.length) text += ` ${fill(texts.tables_found, { tables: answer.tables.join(", ") })}`;
      if (answer.skipped_lines) {
        text += ` ${fill(texts.skipped_lines, { count: answer.skipped_lines, lines: (answer.skipped_line_numbers || []).join(", ") })}`;
      }
      say(text, true);
      closeForm();
      await loadList();
    } catch (error) {
      showResult({ success: false, message: texts.request_failed });
    } finally {
      busy(saveButton, false);
    }
  });

  document.getElementById("ds-cancel").addEventListener("click", closeForm);
  document.getElementById("ds-close").addEventListener("click", closeForm);

  for (const button of providerButtons) button.addEventListener("click", () => choose(button));

  // Start on the provider named in the address, else the first one that has connections.
  const fromHash = providerButtons.find((b) => `#${b.dataset.vxProvider}` === window.location.hash);
  const withConnections = providerButtons.find((b) => b.querySelector("[data-vx-count]").textContent.trim() !== "0");
  choose(fromHash || withConnections || providerButtons[0]);
}
