// The AI Insight widget of the dashboard viewer: asks /api/get_ai_insights for an insight over
// the dashboard's charts (the widget's type, length and statistics options), shows it as the
// server rendered it, keeps it in the dashboard on "Save" (the page has the button only for
// someone who may edit the dashboard), and shows a kept insight on load without asking the model
// again. When the dashboard's AI monitoring needs an approval (the page says so; asked anyway,
// the answer is 409) an administrator gets the approval button, which first shows what the
// approval covers (datasets, masking), anyone else a plain notice.
import { widgetConfig } from "./dashboard_widgets.js";
import { fetchJson } from "./form_answers.js";

// The JSON answer whatever its status: the refusals carry what the widget shows.
async function call(method, url, body) {
  const options = { method, headers: { Accept: "application/json" } };
  if (body !== undefined) {
    options.headers["Content-Type"] = "application/json";
    options.body = JSON.stringify(body);
  }
  const answer = await fetchJson(url, options);
  return { ok: Boolean(answer) && !answer.error, answer };
}

function notice(area, text, kind) {
  area.hidden = false;
  area.className = `vx-insight-notice alert alert-${kind} py-2 px-3 mb-2 small`;
  area.replaceChildren();
  if (kind === "secondary") {
    const spinner = document.createElement("span");
    spinner.className = "spinner-border spinner-border-sm me-1";
    spinner.setAttribute("aria-hidden", "true");
    area.append(spinner);
  }
  for (const [i, line] of (Array.isArray(text) ? text : [text]).entries()) {
    if (i) area.append(document.createElement("br"));
    area.append(line);
  }
}

// The dashboard's stored layout, which the page hands to administrators.
function storedLayout() {
  try {
    const layout = JSON.parse(document.getElementById("vx-dash-layout")?.textContent || "[]");
    return Array.isArray(layout) ? layout : [];
  } catch {
    return [];
  }
}

// Dataset id -> name, of the datasets the signed-in user may see.
let names = null;
async function datasetNames() {
  if (!names) {
    names = new Map();
    try {
      const list = await fetchJson("/api/etls", { headers: { Accept: "application/json" } });
      for (const etl of Array.isArray(list) ? list : []) if (etl && etl.id !== undefined) names.set(String(etl.id), etl.name || String(etl.id));
    } catch { /* ids stand for the names */ }
  }
  return names;
}

export function startInsightWidget(el, dashboardId, texts) {
  const box = el.querySelector("[data-vx-insight]");
  if (!box) return;
  const config = widgetConfig(box);
  const text = box.querySelector("[data-vx-insight-text]");
  const state = box.querySelector("[data-vx-insight-notice]");
  const meta = box.querySelector("[data-vx-insight-meta]");
  const runButton = box.querySelector("[data-vx-insight-run]");
  const saveButton = box.querySelector("[data-vx-insight-save]");  // absent: the user may not edit
  const approveButton = box.querySelector("[data-vx-insight-approve]");
  let written = null;  // the Markdown of the insight on show, when it was written here

  const busy = (on) => {
    for (const b of [runButton, saveButton, approveButton]) if (b) b.disabled = on;
    if (on) el.setAttribute("aria-busy", "true");
    else el.removeAttribute("aria-busy");
  };

  // The page says when the dashboard's AI monitoring waits for an approval: the widget shows it
  // as the server's refusal would, without asking for an insight.
  let waiting = box.dataset.vxWaiting !== undefined;
  const showWaiting = () => {
    const canApprove = box.hasAttribute("data-vx-can-approve");
    approveButton.hidden = !canApprove;
    notice(state, canApprove ? box.dataset.vxWaiting : [box.dataset.vxWaiting, texts.ai_insight_ask_admin], "warning");
  };

  async function run() {
    if (waiting) return showWaiting();
    busy(true);
    approveButton.hidden = true;
    notice(state, texts.ai_insight_writing, "secondary");
    try {
      const { ok, answer } = await call("GET", `/api/get_ai_insights?${new URLSearchParams({
        dashboard_id: dashboardId,
        insight_type: config["data-insight-type"] || "summary",
        max_length: String(config["data-max-length"] || 500),
        include_stats: config["data-include-stats"] === "false" ? "false" : "true",
      })}`);
      if (answer && answer.error_code === "AI_MONITORING_APPROVAL_REQUIRED") {
        approveButton.hidden = !answer.can_approve;
        notice(state, answer.can_approve ? answer.error : [answer.error, texts.ai_insight_ask_admin], "warning");
        return;
      }
      if (!ok) {
        const error = answer && typeof answer.error === "string" ? answer.error : "";
        notice(state, error === "AI Error" ? texts.ai_insight_no_provider : error || texts.ai_insight_failed, "danger");
        return;
      }
      state.hidden = true;
      written = answer.insight;
      text.innerHTML = answer.insight_html || "";  // rendered by the server without raw HTML
      meta.textContent = texts.ai_insight_written_at.replace("{time}", String(answer.timestamp || "").slice(0, 16).replace("T", " "));
      if (saveButton) saveButton.hidden = false;
      el.dataset.vxDrawn = "true";
    } catch (error) {
      notice(state, texts.ai_insight_failed, "danger");
    } finally {
      busy(false);
    }
  }

  // Before the approval is given, what it covers: the datasets the dashboard reads and the
  // masking of identifier values, which the administrator may choose where the provider allows.
  approveButton.addEventListener("click", async () => {
    busy(true);
    try {
      const { ok, answer } = await call("POST", "/api/dashboard/prepare_ai_monitoring_policy", { layout: storedLayout() });
      if (!ok || !answer.success) {
        notice(state, (answer && answer.error) || texts.ai_insight_failed, "danger");
        return;
      }
      approveButton.hidden = true;
      await showPlan(answer.policy || {}, answer.etl_ids || []);
    } catch {
      notice(state, texts.ai_insight_failed, "danger");
    } finally {
      busy(false);
    }
  });

  async function showPlan(policy, etlIds) {
    const names = await datasetNames();
    notice(state, texts.ai_insight_policy_intro, "info");
    const list = document.createElement("ul");
    list.className = "mb-2";
    list.dataset.vxPolicyDatasets = "";
    for (const id of etlIds) {
      const item = document.createElement("li");
      item.textContent = names.get(String(id)) || String(id);
      list.append(item);
    }
    if (!etlIds.length) {
      const item = document.createElement("li");
      item.textContent = texts.ai_insight_policy_none;
      list.append(item);
    }
    const forced = policy.provider_scope === "online";
    const row = document.createElement("div");
    row.className = "form-check mb-1";
    const mask = document.createElement("input");
    mask.type = "checkbox";
    mask.className = "form-check-input";
    mask.id = `${el.dataset.vxWidget || "insight"}-mask`;
    mask.checked = forced || policy.mask_identifiers !== false;
    mask.disabled = forced;
    mask.dataset.vxPolicyMask = "";
    const label = document.createElement("label");
    label.className = "form-check-label";
    label.htmlFor = mask.id;
    label.textContent = texts.ai_insight_policy_mask;
    row.append(mask, label);
    const extra = [];
    if (forced) extra.push(texts.ai_insight_policy_mask_forced);
    const masked = Object.values(policy.mask_columns_by_etl || {}).flat().filter(Boolean);
    if (masked.length) extra.push(texts.ai_insight_policy_masked_columns.replace("{columns}", masked.join(", ")));
    const note = document.createElement("div");
    note.className = "text-body-secondary mb-2";
    note.textContent = extra.join(" ");
    const actions = document.createElement("div");
    actions.className = "d-flex gap-2";
    const confirm = document.createElement("button");
    confirm.type = "button";
    confirm.className = "btn btn-sm btn-primary";
    confirm.dataset.vxPolicyConfirm = "";
    confirm.textContent = texts.ai_insight_policy_confirm;
    const cancel = document.createElement("button");
    cancel.type = "button";
    cancel.className = "btn btn-sm btn-outline-secondary";
    cancel.textContent = texts.ai_insight_policy_cancel;
    actions.append(confirm, cancel);
    state.append(list, row, note, actions);
    confirm.focus();
    cancel.addEventListener("click", () => {
      state.hidden = true;
      approveButton.hidden = false;
      approveButton.focus();
    });
    confirm.addEventListener("click", () => approve(mask.checked));
  }

  async function approve(maskIdentifiers) {
    busy(true);
    try {
      const { ok, answer } = await call("POST", `/api/dashboards/${encodeURIComponent(dashboardId)}/approve_ai_monitoring`,
        { mask_identifiers: maskIdentifiers });
      if (!ok) {
        notice(state, (answer && answer.error) || texts.ai_insight_failed, "danger");
        approveButton.hidden = false;
        return;
      }
      notice(state, texts.ai_insight_approved, "success");
      waiting = false;
    } catch {
      notice(state, texts.ai_insight_failed, "danger");
      approveButton.hidden = false;
      return;
    } finally {
      busy(false);
    }
    await run();
  }

  saveButton?.addEventListener("click", async () => {
    if (written === null) return;
    busy(true);
    try {
      const { ok, answer } = await call("POST", "/api/save_dashboard_insight",
        { dashboard_id: dashboardId, widget_id: config.id || el.dataset.vxWidget, insight: written });
      if (!ok) {
        notice(state, (answer && answer.error) || texts.ai_insight_save_failed, "danger");
        return;
      }
      notice(state, texts.ai_insight_saved, "success");
      saveButton.hidden = true;
    } finally {
      busy(false);
    }
  });

  runButton.addEventListener("click", run);
  if (box.hasAttribute("data-vx-saved")) el.dataset.vxDrawn = "true";
  else if (waiting) showWaiting();
  else run();
}
