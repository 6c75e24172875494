// The designer's dashboard wizard dialog: the datasets to build from, the dashboard type, a free
// wish and the method (the datasets' existing charts, or new charts the AI writes). With the
// "generate" method the rows the AI would receive are previewed per dataset, masked as the
// provider demands, and a hosted provider needs the administrator's approval of exactly those
// datasets. The run is followed through the task status endpoint; its result (layout,
// interaction matrix, style preset and CSS) is handed to the designer, which puts it on the grid
// for the administrator to review and save.
import { fill } from "./dashboard_charts.js";

export function setUpWizard({ root, texts, call, onResult }) {
  const $ = (id) => document.getElementById(id);
  const dialog = $("dm-wizard");
  if (!dialog) return;
  const modal = () => window.bootstrap.Modal.getOrCreateInstance(dialog);
  const form = $("dm-wizard-form");
  const list = $("dm-wz-datasets");
  const status = $("dm-wz-status");
  const consent = $("dm-wz-consent");
  const preview = $("dm-wz-preview");
  const previewBody = $("dm-wz-preview-body");
  const approveRow = $("dm-wz-approve-row");
  const approve = $("dm-wz-approve");
  const mask = $("dm-wz-mask");
  const start = $("dm-wz-start");
  const ids = new Map();  // checkbox value -> the dataset id as the server lists it

  let loaded = false;
  let available = false;  // a provider is configured
  let online = false;     // it is a hosted one: rows need approval and are always masked
  let previewed = [];     // the dataset values the shown preview covers
  const maskColumns = new Map();  // dataset value -> further column names to mask
  let running = false;

  const element = (tag, className, text) => {
    const el = document.createElement(tag);
    if (className) el.className = className;
    if (text !== undefined) el.textContent = text;
    return el;
  };
  const say = (text, kind = "muted") => {
    status.className = `mt-2 mb-0 ${kind === "danger" ? "text-danger" : kind === "success" ? "text-success" : "text-body-secondary"}`;
    status.textContent = text || "";
  };
  const method = () => form.querySelector("input[name='dm-wz-method']:checked").value;
  const chosen = () => [...list.querySelectorAll("input[type=checkbox]:checked")].map((box) => box.value);
  const sameChoice = () => previewed.length === chosen().length && chosen().every((v) => previewed.includes(v));

  function refresh() {
    const generate = method() === "generate";
    consent.hidden = !generate || !available;
    $("dm-wz-mask-row").hidden = online;
    approveRow.hidden = !online || preview.hidden || !sameChoice();
    start.disabled = running || (generate && (!available || (online && (!approve.checked || !sameChoice()))));
  }

  const maskMapping = (values) => Object.fromEntries(values.filter((v) => (maskColumns.get(v) || []).length)
    .map((v) => [String(ids.get(v)), maskColumns.get(v)]));

  function resetPreview() {
    previewed = [];
    preview.hidden = true;
    previewBody.replaceChildren();
    approve.checked = false;
    refresh();
  }

  async function load() {
    if (loaded) return;
    loaded = true;
    const [etls, context] = await Promise.all([
      call("GET", "/api/etls").catch(() => ({ ok: false })),
      call("GET", root.dataset.vxWizardContextUrl).catch(() => ({ ok: false })),
    ]);
    const datasets = etls.ok && Array.isArray(etls.answer) ? etls.answer : [];
    list.replaceChildren();
    if (!datasets.length) list.append(element("p", "text-body-secondary small mb-0", texts.no_datasets));
    datasets.forEach((etl, i) => {
      const value = String(etl.id);
      ids.set(value, etl.id);
      const row = element("div", "form-check");
      const box = element("input", "form-check-input");
      box.type = "checkbox";
      box.id = `dm-wz-etl-${i}`;
      box.value = value;
      const label = element("label", "form-check-label", etl.name || value);
      label.htmlFor = box.id;
      row.append(box, label);
      list.append(row);
    });
    available = Boolean(context.ok && context.answer && context.answer.provider);
    online = available && Boolean(context.answer.requires_approval_default);
    $("dm-wz-no-provider").hidden = available;
    $("dm-wz-method-generate").disabled = !available;
    if (!available) $("dm-wz-method-existing").checked = true;
    root.dataset.vxWizardProvider = available ? (online ? "online" : "local") : "none";
    refresh();
  }

  function previewTable(entry) {
    const names = (entry.columns_info || []).map((c) => c.name);
    const wrap = element("div", "table-responsive");
    const table = element("table", "table table-sm table-bordered small mb-1");
    const head = element("tr");
    for (const name of names) head.append(element("th", "", name));
    table.append(element("thead"), element("tbody"));
    table.tHead.append(head);
    for (const row of entry.sample_rows || []) {
      const tr = element("tr");
      for (const name of names) tr.append(element("td", "", row[name] === null || row[name] === undefined ? "" : String(row[name])));
      table.tBodies[0].append(tr);
    }
    wrap.append(table);
    return wrap;
  }

  // The columns of a previewed dataset, each to be masked further when ticked.
  function maskChoice(value, entry) {
    const row = element("div", "d-flex flex-wrap gap-3 small mb-1");
    row.append(element("span", "text-body-secondary", texts.mask_columns));
    const picked = maskColumns.get(value) || [];
    (entry.columns_info || []).forEach((c, i) => {
      const check = element("div", "form-check form-check-inline m-0");
      const box = element("input", "form-check-input");
      box.type = "checkbox";
      box.id = `dm-wz-mask-${value}-${i}`.replace(/[^\w-]/g, "_");
      box.checked = picked.includes(c.name);
      box.dataset.vxMaskColumn = c.name;
      box.addEventListener("change", () => {
        const now = new Set(maskColumns.get(value) || []);
        if (box.checked) now.add(c.name);
        else now.delete(c.name);
        maskColumns.set(value, [...now]);
        showPreview();
      });
      const label = element("label", "form-check-label", c.name);
      label.htmlFor = box.id;
      check.append(box, label);
      row.append(check);
    });
    return row;
  }

  async function showPreview() {
    const values = chosen();
    if (!values.length) return say(texts.pick_dataset, "danger");
    say("");
    const { ok, answer } = await call("POST", "/api/dashboard/wizard_ai_preview", {
      etl_ids: values.map((v) => ids.get(v)),
      mask_identifiers: mask.checked,
      mask_columns_by_etl: maskMapping(values),
    });
    if (!ok) return say((answer && answer.error) || texts.failed, "danger");
    previewBody.replaceChildren();
    if (answer.mask_forced) previewBody.append(element("p", "small text-body-secondary mb-2", texts.mask_forced));
    for (const entry of answer.previews || []) {
      const block = element("section", "vx-dm-wizard-preview mb-3");
      block.dataset.vxPreview = String(entry.etl_id);
      block.append(element("h4", "h6 mb-1", entry.etl_name || String(entry.etl_id)));
      if (entry.error) {
        block.append(element("p", "text-danger small mb-0", entry.error));
      } else {
        block.append(element("p", "small text-body-secondary mb-1",
          `${fill(texts.preview_rows, { rows: entry.total_rows, columns: entry.total_columns })} · ${answer.is_masked ? texts.preview_masked : texts.preview_unmasked}`));
        if ((entry.suggested_mask_columns || []).length)
          block.append(element("p", "small mb-1", fill(texts.suggested_mask, { columns: entry.suggested_mask_columns.join(", ") })));
        block.append(maskChoice(values.find((v) => String(ids.get(v)) === String(entry.etl_id)) ?? String(entry.etl_id), entry));
        block.append(previewTable(entry));
      }
      previewBody.append(block);
    }
    previewed = values;
    preview.hidden = false;
    approve.checked = false;
    refresh();
  }
  $("dm-wz-preview-button").addEventListener("click", showPreview);

  async function follow(taskId) {
    const bar = $("dm-wz-progress");
    for (;;) {
      await new Promise((resolve) => setTimeout(resolve, 600));
      const { ok, answer } = await call("GET", `/api/task_status/${encodeURIComponent(taskId)}`);
      if (!ok) throw new Error((answer && answer.error) || texts.failed);
      const progress = Math.max(0, Math.min(100, Number(answer.progress) || 0));
      bar.style.width = `${progress}%`;
      bar.parentElement.setAttribute("aria-valuenow", String(progress));
      if (answer.message) say(answer.message);
      if (answer.status === "completed") return answer.result;
      if (answer.status === "failed") throw new Error(answer.error || texts.failed);
    }
  }

  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    const values = chosen();
    if (!values.length) return say(texts.pick_dataset, "danger");
    const generate = method() === "generate";
    const body = {
      etl_ids: values.map((v) => ids.get(v)),
      dashboard_type: $("dm-wz-type").value,
      method: method(),
      custom_request: $("dm-wz-request").value.trim(),
      mask_identifiers: online || mask.checked,
      mask_columns_by_etl: maskMapping(values),
    };
    if (generate) {
      body.ai_dataset_approved = online ? approve.checked && sameChoice() : true;
      body.approved_etl_ids = previewed.map((v) => ids.get(v));
    }
    running = true;
    refresh();
    $("dm-wz-run").hidden = false;
    $("dm-wz-progress").style.width = "0%";
    say(texts.started);
    try {
      const { ok, answer } = await call("POST", "/api/dashboard/wizard_generate", body);
      if (!ok) throw new Error((answer && answer.error) || texts.failed);
      const result = await follow(answer.task_id);
      await onResult(result);
      say(texts.done, "success");
      root.dataset.vxWizardDone = String(Number(root.dataset.vxWizardDone || 0) + 1);
      modal().hide();
    } catch (error) {
      say(fill(texts.failed, { error: error.message }), "danger");
    } finally {
      running = false;
      refresh();
    }
  });

  list.addEventListener("change", () => resetPreview());
  previewBody.addEventListener("change", (event) => event.stopPropagation());
  form.addEventListener("change", (event) => {
    if (event.target.name === "dm-wz-method" || event.target === approve) refresh();
    if (event.target === mask) resetPreview();
  });
  $("dm-wizard-open").addEventListener("click", async () => {
    say("");
    $("dm-wz-run").hidden = true;
    modal().show();
    await load();
  });
}
