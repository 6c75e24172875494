// The AI Insight widget of the dashboard viewer: asks /api/get_ai_insights for an insight over
// the dashboard's charts (the widget's type, length and statistics options), shows it as the
// server rendered it, keeps it in the dashboard on "Save", and shows a kept insight on load
// without asking the model again. When the dashboard's AI monitoring needs an approval the
// answer is 409: an administrator gets the approval button, anyone else a plain notice.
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

export function startInsightWidget(el, dashboardId, texts) {
  const box = el.querySelector("[data-vx-insight]");
  if (!box) return;
  const config = widgetConfig(box);
  const text = box.querySelector("[data-vx-insight-text]");
  const state = box.querySelector("[data-vx-insight-notice]");
  const meta = box.querySelector("[data-vx-insight-meta]");
  const runButton = box.querySelector("[data-vx-insight-run]");
  const saveButton = box.querySelector("[data-vx-insight-save]");
  const approveButton = box.querySelector("[data-vx-insight-approve]");
  let written = null;  // the Markdown of the insight on show, when it was written here

  const busy = (on) => {
    for (const b of [runButton, saveButton, approveButton]) b.disabled = on;
    if (on) el.setAttribute("aria-busy", "true");
    else el.removeAttribute("aria-busy");
  };

  async function run() {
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
      saveButton.hidden = false;
      el.dataset.vxDrawn = "true";
    } catch (error) {
      notice(state, texts.ai_insight_failed, "danger");
    } finally {
      busy(false);
    }
  }

  approveButton.addEventListener("click", async () => {
    busy(true);
    try {
      const { ok, answer } = await call("POST", `/api/dashboards/${encodeURIComponent(dashboardId)}/approve_ai_monitoring`, {});
      if (!ok) {
        notice(state, (answer && answer.error) || texts.ai_insight_failed, "danger");
        return;
      }
      approveButton.hidden = true;
      notice(state, texts.ai_insight_approved, "success");
    } finally {
      busy(false);
    }
    await run();
  });

  saveButton.addEventListener("click", async () => {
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
  else run();
}
