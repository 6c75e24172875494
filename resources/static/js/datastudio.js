// The data studio page: opening a saved query or a dataset as a preview session, editing its
// steps with a live preview, saving it as a dataset (following the task), refreshing,
// exporting and deleting datasets (showing what still uses one).
import { fetchJson } from "./form_answers.js";
import { columnText, countText } from "./number_text.js";

const root = document.querySelector("[data-vx-ds]");
if (root) {
  const texts = JSON.parse(document.getElementById("ds-texts").textContent);
  const url = (key, id) => root.dataset[key].replace("__ID__", encodeURIComponent(id ?? ""));
  const post = (address, value) =>
    fetchJson(address, { method: "POST", headers: { "Content-Type": "application/json", Accept: "application/json" },
                         body: JSON.stringify(value ?? {}) });
  const $ = (id) => document.getElementById(id);
  const grid = $("ds-grid");
  const stepsBox = $("ds-steps");
  const message = $("ds-message");
  const errorBox = $("ds-error");

  // The open preview: its session, the saved query or dataset it came from, and its steps.
  const state = { session: null, queryId: null, subjectId: null, etlId: null, steps: [] };
  let previewTimer = null;

  function el(tag, attrs = {}, children = []) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs)) {
      if (k === "text") node.textContent = v;
      else node.setAttribute(k, v);
    }
    for (const c of children) node.append(c);
    return node;
  }

  function say(text, ok) {
    message.hidden = false;
    message.className = `alert ${ok ? "alert-success" : "alert-danger"}`;
    message.textContent = text;
  }
  function showError(text) {
    errorBox.hidden = !text;
    errorBox.textContent = text || "";
  }

  function renderPreview(answer) {
    const columns = answer.columns || [];
    const head = el("tr", {}, columns.map((c) => el("th", { scope: "col", text: c })));
    grid.tHead.replaceChildren(head);
    const body = document.createDocumentFragment();
    const data = answer.data || [];
    const cellTexts = columns.map((c) => columnText(data.map((row) => row[c])));
    for (const row of data) {
      body.append(el("tr", {}, columns.map((c, i) => el("td", { text: cellTexts[i](row[c]) }))));
    }
    grid.tBodies[0].replaceChildren(body);
    $("ds-total").textContent = `${countText(Number(answer.total_rows) || 0)} ${texts.rows}`;
  }

  // The fields of each step type: [param, label, kind].
  const FIELDS = {
    calc: [["col_name", texts.new_column], ["formula", texts.formula]],
    filter: [["col", texts.column], ["op", texts.condition, "op"], ["val", texts.value]],
    sort: [["col", texts.column], ["asc", texts.ascending, "bool"]],
    drop: [["col", texts.column]],
    dsl: [["code", texts.script, "area"]],
    plugin: [["plugin_id", texts.plugin, "plugin"], ["plugin_params", texts.plugin_params, "json"]],
  };
  // The dataset plug-ins the page can offer as steps.
  let plugins = [];
  // A plug-in names itself in one text or in one text per language.
  const pluginName = (p) => {
    const name = p.name;
    if (name && typeof name === "object") {
      const lang = (document.documentElement.lang || "tr").slice(0, 2);
      return name[lang] || name.en || name.tr || Object.values(name).find((v) => typeof v === "string") || p.id;
    }
    return name || p.id;
  };
  fetchJson(root.dataset.vxUrlPlugins, { headers: { Accept: "application/json" } })
    .then((list) => {
      plugins = Array.isArray(list) ? list : [];
      // Steps added before the list arrived get their choices now.
      if (state.steps.some((step) => step.type === "plugin")) renderSteps();
    })
    .catch(() => {});
  const OPERATORS = ["=", "!=", ">", "<", ">=", "<=", "contains", "starts_with", "ends_with", "is_null", "is_not_null"];

  function renderSteps() {
    stepsBox.replaceChildren();
    state.steps.forEach((step, index) => {
      const item = el("li", { class: "list-group-item d-flex flex-wrap align-items-center gap-2", "data-vx-step": String(index) });
      item.append(el("span", { class: "badge text-bg-secondary", text: texts[`step_${step.type}`] || step.type }));
      for (const [param, label, kind] of FIELDS[step.type] || []) {
        let input;
        if (kind === "op") {
          input = el("select", { class: "form-select form-select-sm w-auto" }, OPERATORS.map((o) => el("option", { value: o, text: o })));
          input.value = step.params[param] ?? "=";
        } else if (kind === "bool") {
          input = el("input", { type: "checkbox", class: "form-check-input" });
          input.checked = step.params[param] !== false;
        } else if (kind === "plugin") {
          input = el("select", { class: "form-select form-select-sm w-auto" },
            plugins.map((p) => el("option", { value: p.id, text: pluginName(p) })));
          if (step.params[param] === undefined && plugins.length) step.params[param] = plugins[0].id;
          input.value = step.params[param] ?? "";
        } else if (kind === "json") {
          input = el("input", { type: "text", class: "form-control form-control-sm w-auto" });
          input.value = JSON.stringify(step.params[param] ?? {});
        } else if (kind === "area") {
          input = el("textarea", { class: "form-control form-control-sm", rows: "2" });
          input.value = step.params[param] ?? "";
        } else {
          input = el("input", { type: "text", class: "form-control form-control-sm w-auto" });
          input.value = step.params[param] ?? "";
        }
        input.setAttribute("aria-label", label);
        input.setAttribute("placeholder", label);
        input.dataset.vxParam = param;
        input.addEventListener(["bool", "op", "plugin"].includes(kind) ? "change" : "input", () => {
          if (kind === "json") {
            try {
              const value = JSON.parse(input.value || "{}");
              if (!value || typeof value !== "object" || Array.isArray(value)) throw new Error();
              step.params[param] = value;
            } catch {
              return showError(texts.bad_json);
            }
          } else {
            step.params[param] = kind === "bool" ? input.checked : input.value;
          }
          schedulePreview();
        });
        item.append(input);
      }
      const remove = el("button", { type: "button", class: "btn btn-sm btn-link text-danger ms-auto", text: texts.remove });
      remove.addEventListener("click", () => {
        state.steps.splice(index, 1);
        renderSteps();
        schedulePreview();
      });
      item.append(remove);
      stepsBox.append(item);
    });
  }

  // The fields a step of the editor's kinds cannot do without; a step with one of them blank is
  // told at once, as the server words it, and no preview is asked for.
  const NEEDED = { calc: [["col_name", "new_column"], ["formula", "formula"]], filter: [["col", "column"]],
                   sort: [["col", "column"]], drop: [["col", "column"]] };
  function blankStepText() {
    for (const step of state.steps) {
      for (const [param, label] of NEEDED[step.type] || []) {
        const value = step.params[param];
        if (value !== undefined && value !== null && String(value).trim() !== "") continue;
        const cause = texts.step_field_blank.replace("{field}", texts[label]);
        return texts.step_failed.replace("{type}", step.type).replace("{cause}", cause);
      }
    }
    return "";
  }

  function schedulePreview() {
    clearTimeout(previewTimer);
    previewTimer = setTimeout(applySteps, 400);
  }

  async function applySteps() {
    if (!state.session) return showError(texts.no_session);
    const blank = blankStepText();
    if (blank) return showError(blank);
    try {
      const answer = await post(url("vxUrlApply"), { ds_session_id: state.session, steps: state.steps });
      if (answer.error) return showError(answer.error);
      showError("");
      renderPreview(answer);
    } catch {
      showError(texts.request_failed);
    }
  }

  function opened(answer, from) {
    if (answer.error) return showError(answer.error);
    showError(answer.needs_build ? texts.needs_build : "");
    Object.assign(state, { session: answer.ds_session_id || null, ...from });
    state.steps = Array.isArray(answer.steps) ? structuredClone(answer.steps) : [];
    $("ds-update").hidden = !state.etlId;
    $("ds-ai").hidden = !state.etlId;
    $("ds-suggestions").replaceChildren();
    if (state.etlId) loadPolicy(state.etlId);
    $("ds-save").hidden = !!state.etlId;
    if (answer.etl_name) $("ds-name").value = answer.etl_name;
    renderSteps();
    renderPreview(answer);
    // The dataset's own panels (its semantic model) follow what is open.
    root.dispatchEvent(new CustomEvent("vx:dataset-opened", { detail: { etlId: state.etlId, answer } }));
  }

  root.addEventListener("click", async (event) => {
    const button = event.target.closest("button");
    if (!button) return;
    const d = button.dataset;
    try {
      if (d.vxOpenSource) {
        opened(await post(url("vxUrlSource", d.vxOpenSource)), { queryId: d.vxOpenSource, subjectId: d.vxSubject, etlId: null });
      } else if (d.vxOpenDataset) {
        const answer = await post(url("vxUrlDataset", d.vxOpenDataset));
        opened(answer, { queryId: answer.source_query_id, subjectId: answer.subject_id, etlId: d.vxOpenDataset });
      } else if (d.vxRefresh) {
        const answer = await post(url("vxUrlRefresh", d.vxRefresh));
        say(answer.message || answer.error, !!answer.success);
      } else if (d.vxExport) {
        await download(d.vxExport, d.vxFormat);
      } else if (d.vxDelete) {
        if (!window.confirm(texts.confirm_delete)) return;
        const answer = await post(url("vxUrlDelete", d.vxDelete));
        if (answer.success) {
          say(answer.message, true);
          root.querySelector(`[data-vx-dataset-row="${CSS.escape(d.vxDelete)}"]`)?.remove();
        } else if (answer.error_html) {
          showUsage(answer);
        } else {
          say(answer.error, false);
        }
      } else if (button.hasAttribute("data-vx-usage-close")) {
        $("ds-usage").hidden = true;
      }
    } catch {
      say(texts.request_failed, false);
    }
  });

  function showUsage(answer) {
    const box = $("ds-usage");
    $("ds-usage-text").textContent = (answer.error || "").split("\n")[0];
    // The server escaped every entry of this fragment.
    $("ds-usage-list").innerHTML = answer.error_html;
    box.hidden = false;
    box.querySelector("[data-vx-usage-close]").focus();
  }

  async function download(etlId, format) {
    const response = await fetch(url("vxUrlExport", etlId), {
      method: "POST", credentials: "same-origin", headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ format }),
    });
    if (!response.ok) {
      const answer = await response.json().catch(() => ({}));
      return say(answer.error || texts.request_failed, false);
    }
    const disposition = response.headers.get("Content-Disposition") || "";
    const star = /filename\*=UTF-8''([^;]+)/i.exec(disposition);
    const plain = /filename="?([^";]+)"?/i.exec(disposition);
    const name = star ? decodeURIComponent(star[1]) : plain ? plain[1] : `dataset.${format === "excel" ? "xlsx" : "csv"}`;
    const link = el("a", { href: URL.createObjectURL(await response.blob()), download: name });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  async function loadPolicy(etlId) {
    const answer = await fetchJson(url("vxUrlPolicy", etlId), { headers: { Accept: "application/json" } });
    const policy = answer.policy || {};
    $("ds-ai-enabled").checked = policy.enabled !== false;
    $("ds-ai-mask").checked = policy.mask_identifiers !== false;
    $("ds-ai-columns").value = Array.isArray(policy.mask_columns) ? policy.mask_columns.join(", ") : "";
  }

  $("ds-ai-save").addEventListener("click", async () => {
    if (!state.etlId) return;
    const columns = $("ds-ai-columns").value.split(",").map((c) => c.trim()).filter(Boolean);
    try {
      const answer = await post(url("vxUrlPolicy", state.etlId),
        { enabled: $("ds-ai-enabled").checked, mask_identifiers: $("ds-ai-mask").checked, mask_columns: columns });
      say(answer.success ? texts.ai_saved : answer.error, !!answer.success);
    } catch {
      say(texts.request_failed, false);
    }
  });

  // Plug-in hints for the columns of the preview, with the first row's values as samples.
  $("ds-suggest").addEventListener("click", async () => {
    const columns = [...grid.tHead.querySelectorAll("th")].map((th) => th.textContent);
    const first = grid.tBodies[0].rows[0];
    const column_info = columns.map((name, i) => ({ name, sample: first ? first.cells[i].textContent : "" }));
    const list = $("ds-suggestions");
    try {
      const answer = await post(url("vxUrlSuggest"), { column_info });
      const items = Array.isArray(answer) ? answer : [];
      if (!Array.isArray(answer) && answer.message) return list.replaceChildren(el("li", { text: answer.message }));
      list.replaceChildren(...(items.length ? items.map((s) => el("li", { text: `${s.title || s.plugin_id || ""}: ${s.description || ""}` }))
                                            : [el("li", { text: texts.no_suggestions })]));
    } catch {
      say(texts.request_failed, false);
    }
  });

  $("ds-add-step").addEventListener("click", () => {
    const type = $("ds-step-type").value;
    state.steps.push({ type, params: type === "sort" ? { asc: true } : type === "filter" ? { op: "=" } : {} });
    renderSteps();
  });
  $("ds-apply").addEventListener("click", applySteps);

  function setProgress(value, text) {
    const p = Math.max(0, Math.min(100, Math.round(Number(value) || 0)));
    $("ds-progress").hidden = false;
    $("ds-progress-bar").style.width = `${p}%`;
    $("ds-progress-bar").textContent = `${p}%`;
    if (text) $("ds-progress-message").textContent = text;
  }

  async function follow(taskId) {
    let task;
    try {
      task = await fetchJson(url("vxUrlTask", taskId), { headers: { Accept: "application/json" } });
    } catch {
      return setTimeout(() => follow(taskId), 1000);
    }
    setProgress(task.progress, task.message);
    if (task.status === "completed") {
      say(`${task.message || ""} ${task.result && task.result.row_count !== undefined ? countText(task.result.row_count) + " " + texts.rows : ""}`.trim(), true);
      return;
    }
    if (task.status === "failed") return say(task.error || texts.request_failed, false);
    setTimeout(() => follow(taskId), 400);
  }

  async function startTask(address, body) {
    const answer = await post(address, body);
    if (!answer.success) return say(answer.error || texts.request_failed, false);
    setProgress(0, texts.saving);
    follow(answer.task_id);
  }

  $("ds-save").addEventListener("click", async () => {
    if (!state.session) return showError(texts.no_session);
    const name = $("ds-name").value.trim();
    if (!name) return showError(texts.name_required);
    try {
      await startTask(url("vxUrlSave"), { name, subject_id: state.subjectId, query_id: state.queryId, steps: state.steps,
                                          ds_session_id: state.session });
    } catch {
      say(texts.request_failed, false);
    }
  });
  $("ds-update").addEventListener("click", async () => {
    if (!state.session || !state.etlId) return showError(texts.no_session);
    try {
      await startTask(url("vxUrlUpdate", state.etlId), { ds_session_id: state.session, steps: state.steps });
    } catch {
      say(texts.request_failed, false);
    }
  });
}
