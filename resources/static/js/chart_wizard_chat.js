// The chart wizard's assistant: the user asks for a chart in words and /api/chat_stream answers
// with progress markers, then a chart (its summary and its specification block), a text or an
// error. With an online provider the masked sample from /api/ai_dataset_preview is shown first
// and the user's approval is sent with every turn; with no provider the panel says so and still
// offers the rule-based charts. Each turn sends the conversation so far and the chart on screen.
// A chart that arrives is handed to the wizard, which loads it into its steps and its preview.
import { renderMarkdown } from "./chat_markdown.js";
import { columnText } from "./number_text.js";

const text = (value) => (value === undefined || value === null ? "" : String(value));

const MARKER = /<!-- VEXORANT_([^:\n]*):([^\n]*?) -->\n/g;
const SPEC_BLOCK = /<!-- METRIC_SPEC_START ([\s\S]+?) METRIC_SPEC_END -->/;

const decode = (encoded) => {
  try {
    return decodeURIComponent(encoded);
  } catch (error) {
    return encoded;
  }
};

// {markers: [{type, message}], spec, answer} of a received body (the chunks joined).
export function readChatBody(body) {
  const markers = [];
  for (const m of body.matchAll(MARKER)) markers.push({ type: m[1], message: decode(m[2]) });
  let spec = null;
  let rest = body.replace(MARKER, "");
  const block = rest.match(SPEC_BLOCK);
  if (block) {
    try {
      spec = JSON.parse(block[1]);
    } catch (error) {
      spec = null;
    }
    const at = block.index;
    const before = rest.slice(0, at).replace(/\n\n$/, "");
    rest = before + rest.slice(at + block[0].length);
  }
  return { markers, spec, answer: rest };
}

export function initChat({ root, texts, currentDataset, currentSubject, currentSpec, onSpec }) {
  const panel = root.querySelector("[data-vx-chat]");
  if (!panel) return;
  const t = texts.chat || {};
  const form = panel.querySelector("#cw-chat-form");
  const input = panel.querySelector("#cw-chat-input");
  const send = panel.querySelector("#cw-chat-send");
  const log = panel.querySelector("#cw-chat-log");
  const progress = panel.querySelector("#cw-chat-progress");
  const errorBox = panel.querySelector("#cw-chat-error");
  const note = panel.querySelector("#cw-chat-provider-note");
  const approval = panel.querySelector("#cw-chat-approval");
  const approved = panel.querySelector("#cw-chat-approved");
  const sample = panel.querySelector("#cw-chat-sample");
  let online = false;
  let busy = false;
  let history = [];
  let turns = 0;
  let previewSeq = 0;

  const setState = (state) => { panel.dataset.vxChatState = state; };
  const showError = (message) => {
    errorBox.hidden = !message;
    errorBox.textContent = message || "";
  };
  const showProgress = (message) => {
    progress.hidden = !message;
    progress.textContent = message || "";
  };
  const refresh = () => {
    send.disabled = busy || !currentDataset() || (online && !approved.checked);
  };

  function addTurn(role, build) {
    const item = document.createElement("div");
    item.className = `vx-chat-turn vx-chat-${role}`;
    item.dataset.vxRole = role;
    const who = document.createElement("div");
    who.className = "vx-chat-who small text-body-secondary";
    who.textContent = role === "user" ? t.you : t.assistant;
    const content = document.createElement("div");
    content.className = role === "user" ? "vx-chat-question" : "vx-chat-answer";
    build(content);
    item.append(who, content);
    log.append(item);
    item.scrollIntoView({ block: "nearest" });
    return item;
  }

  async function loadContext() {
    let provider = "none";
    try {
      const response = await fetch(panel.dataset.vxContextUrl, { credentials: "same-origin" });
      const answer = await response.json();
      if (response.ok && answer.provider) provider = answer.requires_approval_default ? "online" : "local";
    } catch (error) {
      provider = "none";
    }
    online = provider === "online";
    panel.dataset.vxProvider = provider;
    note.hidden = provider !== "none";
    approval.hidden = !online;
    if (online) loadSample();
    refresh();
  }

  // The masked sample the provider would receive, for the user's approval.
  async function loadSample() {
    approved.checked = false;
    sample.replaceChildren();
    const dataset = currentDataset();
    if (!online || !dataset) {
      refresh();
      return;
    }
    const mine = ++previewSeq;
    sample.textContent = t.preview_loading;
    try {
      const response = await fetch(panel.dataset.vxPreviewUrl, {
        method: "POST",
        credentials: "same-origin",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ subject_id: currentSubject()?.id ?? null, etl_id: dataset.id }),
      });
      const answer = await response.json().catch(() => ({}));
      if (mine !== previewSeq) return;
      sample.replaceChildren();
      if (!response.ok) {
        sample.textContent = text(answer.error) || t.failed;
        return;
      }
      const names = (answer.columns_info || []).map((c) => text(c.name));
      const table = document.createElement("table");
      table.className = "table table-sm table-bordered small mb-0";
      const head = table.createTHead().insertRow();
      for (const name of names) {
        const th = document.createElement("th");
        th.scope = "col";
        th.textContent = name;
        head.append(th);
      }
      const body = table.createTBody();
      const rows = (answer.sample_rows || []).slice(0, 5);
      // The reader's marks: the numbers of a column alike, dates without a midnight time.
      const cells = Object.fromEntries(names.map((name) => [name, columnText(rows.map((row) => row?.[name]))]));
      for (const row of rows) {
        const tr = body.insertRow();
        for (const name of names) tr.insertCell().textContent = text(cells[name](row?.[name]));
      }
      const wrap = document.createElement("div");
      wrap.className = "table-responsive vx-chat-sample-table";
      wrap.append(table);
      sample.append(wrap);
    } catch (error) {
      if (mine === previewSeq) sample.textContent = t.failed;
    } finally {
      refresh();
    }
  }

  async function ask(event) {
    event.preventDefault();
    const message = input.value.trim();
    const dataset = currentDataset();
    if (!message || busy) return;
    if (!dataset) {
      showError(t.need_dataset);
      return;
    }
    busy = true;
    setState("busy");
    refresh();
    showError("");
    showProgress(t.working);
    addTurn("user", (node) => { node.textContent = message; });
    input.value = "";
    let received = "";
    try {
      const response = await fetch(panel.dataset.vxChatUrl, {
        method: "POST",
        credentials: "same-origin",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({
          message,
          subject_id: currentSubject()?.id ?? null,
          etl_id: dataset.id,
          conversation_history: history,
          current_metric_spec: currentSpec(),
          dataset_approved: online ? approved.checked : false,
        }),
      });
      if (!response.ok || !response.body) {
        const answer = await response.json().catch(() => ({}));
        throw new Error(text(answer.error) || t.failed);
      }
      const reader = response.body.getReader();
      const decoder = new TextDecoder();
      let shown = 0;
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        received += decoder.decode(value, { stream: true });
        const { markers } = readChatBody(received);
        for (; shown < markers.length; shown += 1) {
          if (markers[shown].type === "STATUS") showProgress(markers[shown].message);
        }
      }
      received += decoder.decode();
      const { markers, spec, answer } = readChatBody(received);
      const failure = markers.find((m) => m.type === "ERROR");
      showProgress("");
      if (failure || (!spec && !answer.trim())) {
        // An answer cut short before its final item says nothing more than a failure.
        showError((failure && failure.message) || t.failed);
        setState("error");
      } else {
        addTurn("assistant", (node) => node.append(renderMarkdown(answer)));
        if (spec && typeof spec === "object") {
          onSpec(spec);
          showProgress(t.applied);
        }
        setState("done");
      }
      history.push({ role: "user", content: message }, { role: "assistant", content: received });
      history = history.slice(-20);
    } catch (error) {
      showProgress("");
      showError(error.message || t.failed);
      setState("error");
    } finally {
      busy = false;
      turns += 1;
      panel.dataset.vxChatTurns = String(turns);
      refresh();
    }
  }

  form.addEventListener("submit", ask);
  input.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      form.requestSubmit();
    }
  });
  approved.addEventListener("change", refresh);
  root.querySelector("#cw-dataset").addEventListener("change", () => {
    history = [];
    loadSample();
    refresh();
  });
  root.querySelector("#cw-subject").addEventListener("change", () => {
    history = [];
    loadSample();
    refresh();
  });
  setState("idle");
  panel.dataset.vxChatTurns = "0";
  loadContext();
}
