// The chart wizard's AI suggestions: asks /api/batch_generate for up to six charts of different
// families for the chosen dataset, with the user's approval when the default provider is online
// (the approval is sent with each request, never stored), and lists them; a picked suggestion
// is handed to the wizard, which loads it into its steps and its live preview.
const text = (value) => (value === undefined || value === null ? "" : String(value));

export function initSuggestions({ root, texts, familyLabel, currentDataset, currentSubject, onPick }) {
  const panel = root.querySelector("[data-vx-suggestions]");
  if (!panel) return;
  const button = panel.querySelector("#cw-ai-suggest");
  const approval = panel.querySelector("#cw-ai-approval");
  const approved = panel.querySelector("#cw-ai-approved");
  const status = panel.querySelector("#cw-ai-status");
  const list = panel.querySelector("#cw-ai-list");
  let online = false;
  let available = false;

  const say = (words, kind = "secondary") => {
    status.className = `small mt-2 text-${kind}`;
    status.textContent = words || "";
  };
  const refresh = () => {
    button.disabled = !available || !currentDataset() || (online && !approved.checked);
  };

  async function loadContext() {
    try {
      const response = await fetch(panel.dataset.vxContextUrl, { credentials: "same-origin" });
      const answer = await response.json();
      available = response.ok && Boolean(answer.provider);
      online = available && Boolean(answer.requires_approval_default);
    } catch (error) {
      available = false;
    }
    approval.hidden = !online;
    panel.dataset.vxProvider = available ? (online ? "online" : "local") : "none";
    if (!available) say(texts.ai.no_provider, "warning");
    refresh();
  }

  function show(charts) {
    list.replaceChildren();
    for (const [i, chart] of charts.entries()) {
      const item = document.createElement("button");
      item.type = "button";
      item.className = "list-group-item list-group-item-action vx-suggestion";
      item.dataset.vxSuggestion = String(i);
      const head = document.createElement("div");
      head.className = "d-flex justify-content-between align-items-start gap-2";
      const title = document.createElement("strong");
      title.textContent = text(chart.title);
      const badge = document.createElement("span");
      badge.className = "badge text-bg-light border";
      badge.dataset.vxFamily = text(chart.chart_type);
      badge.textContent = familyLabel(text(chart.chart_type));
      head.append(title, badge);
      const description = document.createElement("div");
      description.className = "small text-body-secondary";
      description.textContent = text(chart.description);
      item.append(head, description);
      item.addEventListener("click", () => {
        for (const other of list.children) other.classList.toggle("active", other === item);
        onPick(chart);
      });
      list.append(item);
    }
  }

  async function ask() {
    const dataset = currentDataset();
    if (!dataset) return;
    button.disabled = true;
    list.replaceChildren();
    say(texts.ai.loading);
    try {
      const response = await fetch(panel.dataset.vxBatchUrl, {
        method: "POST",
        credentials: "same-origin",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({
          subject_id: currentSubject()?.id ?? null,
          etl_id: dataset.id,
          dataset_approved: online ? approved.checked : false,
        }),
      });
      const answer = await response.json().catch(() => ({}));
      if (!response.ok) {
        say(text(answer.error) || texts.ai.failed, "danger");
      } else {
        const charts = Array.isArray(answer.charts) ? answer.charts : [];
        show(charts);
        say(charts.length ? texts.ai.pick : texts.ai.none, charts.length ? "secondary" : "warning");
      }
    } catch (error) {
      say(texts.ai.failed, "danger");
    } finally {
      refresh();
    }
  }

  button.addEventListener("click", ask);
  approved.addEventListener("change", refresh);
  root.querySelector("#cw-dataset").addEventListener("change", () => {
    list.replaceChildren();
    if (available) say("");
    refresh();
  });
  root.querySelector("#cw-subject").addEventListener("change", refresh);
  loadContext();
}
