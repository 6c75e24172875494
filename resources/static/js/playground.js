// The AI playground page: opens the browser's playground session, uploads a file and follows its
// build, binds a dataset, streams chat answers (status and error markers, then the answer text or
// a chart specification that is drawn through the render endpoint) and exports the drawn charts
// as a PDF report. Answers are Markdown written by a language model: they are shown through a
// renderer that escapes every character of HTML first and builds only tables, emphasis, code and
// line breaks, so no markup of the answer reaches the page.
import { loadPlotly, plotConfig, plotFigure, traceTypes } from "./plotly_loader.js";

const root = document.getElementById("playground");
const api = root.dataset.api;
const text = (key) => root.dataset[key] || "";
const chatBox = document.getElementById("pg-chat");
const streamStatus = document.getElementById("pg-stream-status");
const dataStatus = document.getElementById("pg-data-status");
const chartsBox = document.getElementById("pg-charts");
const exportButton = document.getElementById("pg-export");
const history = [];
const charts = [];
let currentSpec = null;

async function callJson(path, options = {}) {
  const response = await fetch(api + path, { credentials: "same-origin", ...options });
  let body = null;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  if (!response.ok) throw new Error((body && (body.error || body.message)) || text("tRequestFailed"));
  return body;
}

const postJson = (path, value) =>
  callJson(path, { method: "POST", headers: { "Content-Type": "application/json" }, body: JSON.stringify(value) });

function escapeHtml(s) {
  return s.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);
}

// Inline Markdown on text that is already escaped: code, bold, italics.
function inline(s) {
  return s
    .replace(/`([^`]+)`/g, "<code>$1</code>")
    .replace(/\*\*([^*]+)\*\*/g, "<strong>$1</strong>")
    .replace(/(^|[^*])\*([^*]+)\*/g, "$1<em>$2</em>");
}

function tableCells(line) {
  const cells = [];
  let current = "";
  const body = line.trim().replace(/^\|/, "").replace(/\|$/, "");
  for (let i = 0; i < body.length; i++) {
    if (body[i] === "\\" && body[i + 1] === "|") {
      current += "|";
      i++;
    } else if (body[i] === "|") {
      cells.push(current.trim());
      current = "";
    } else current += body[i];
  }
  cells.push(current.trim());
  return cells;
}

export function renderMarkdown(source) {
  const lines = source.replace(/\r/g, "").split("\n");
  const out = [];
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const next = lines[i + 1] || "";
    if (line.trim().startsWith("|") && /^\s*\|?\s*:?-{3,}/.test(next)) {
      const head = tableCells(line);
      let html = '<div class="table-responsive"><table class="table table-sm table-striped"><thead><tr>';
      html += head.map((c) => `<th>${inline(escapeHtml(c))}</th>`).join("") + "</tr></thead><tbody>";
      i += 2;
      for (; i < lines.length && lines[i].trim().startsWith("|"); i++)
        html += "<tr>" + tableCells(lines[i]).map((c) => `<td>${inline(escapeHtml(c))}</td>`).join("") + "</tr>";
      i--;
      out.push(html + "</tbody></table></div>");
    } else if (line.trim() === "") {
      out.push("");
    } else {
      out.push(`<p class="mb-1">${inline(escapeHtml(line))}</p>`);
    }
  }
  return out.join("\n");
}

function addMessage(role, html) {
  const div = document.createElement("div");
  div.className = `pg-msg-${role} rounded p-2 mb-2`;
  div.innerHTML = html;
  chatBox.appendChild(div);
  chatBox.scrollTop = chatBox.scrollHeight;
  return div;
}

async function openSession() {
  const previous = sessionStorage.getItem("pg_session_id");
  const body = await postJson("/session", previous ? { session_id: previous } : {});
  sessionStorage.setItem("pg_session_id", body.session_id);
  const meta = body.meta || {};
  if (meta.duckdb_table) showData(meta.etl_name || meta.file_name || meta.duckdb_table, meta.row_count);
}

function showData(name, rows) {
  dataStatus.innerHTML = `<span class="badge text-bg-success" id="pg-ready">${escapeHtml(text("tReady"))}</span> ` +
    `${escapeHtml(String(name || ""))} · ${new Intl.NumberFormat(document.documentElement.lang || "tr").format(Number(rows || 0))} ${escapeHtml(text("tRows"))}`;
}

async function followBuild(taskId) {
  for (;;) {
    const task = await callJson(`/etl_status/${encodeURIComponent(taskId)}`);
    if (task.status === "completed") return task.result;
    if (task.status === "failed") throw new Error(task.error || text("tFailed"));
    dataStatus.textContent = `${text("tBuilding")} ${task.progress || 0}% ${task.message || ""}`;
    await new Promise((r) => setTimeout(r, 400));
  }
}

document.getElementById("pg-upload").addEventListener("submit", async (event) => {
  event.preventDefault();
  const input = document.getElementById("pg-file");
  if (!input.files.length) return;
  const form = new FormData();
  form.append("file", input.files[0]);
  try {
    dataStatus.textContent = text("tBuilding");
    const uploaded = await callJson("/upload", { method: "POST", body: form });
    const started = await callJson("/start_etl", { method: "POST" });
    const result = await followBuild(started.task_id);
    showData(uploaded.file_name, result.row_count);
  } catch (e) {
    dataStatus.innerHTML = `<span class="text-danger" id="pg-data-error">${escapeHtml(e.message)}</span>`;
  }
});

async function loadDatasets() {
  try {
    const list = await callJson("/list_etls");
    const select = document.getElementById("pg-dataset");
    for (const d of list) {
      const option = document.createElement("option");
      option.value = JSON.stringify(d.etl_id);
      option.textContent = `${d.subject_name} / ${d.etl_name}`;
      select.appendChild(option);
    }
  } catch {
    /* the list stays empty */
  }
}

document.getElementById("pg-bind").addEventListener("click", async () => {
  const value = document.getElementById("pg-dataset").value;
  if (!value) return;
  try {
    const bound = await postJson("/select_etl", { etl_id: JSON.parse(value) });
    showData(bound.etl_name, bound.row_count);
  } catch (e) {
    dataStatus.innerHTML = `<span class="text-danger">${escapeHtml(e.message)}</span>`;
  }
});

document.getElementById("pg-new-session").addEventListener("click", async () => {
  await callJson("/session", { method: "DELETE" });
  sessionStorage.removeItem("pg_session_id");
  history.length = 0;
  chatBox.replaceChildren();
  dataStatus.textContent = "";
  await openSession();
});

// Markers "<!-- VEXORANT_<TYPE>:<percent-encoded message> -->" on lines of their own.
const markerPattern = /<!-- VEXORANT_(STATUS|ERROR):([^\s]*) -->\n?/g;
const specPattern = /<!-- METRIC_SPEC_START ([\s\S]*?) METRIC_SPEC_END -->/;

async function ask(message, forceChart) {
  addMessage("user", `<p class="mb-0">${escapeHtml(message)}</p>`);
  const answerBox = addMessage("assistant", "");
  const response = await fetch(api + "/chat_stream", {
    method: "POST",
    credentials: "same-origin",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ message, conversation_history: history.slice(-10), current_metric_spec: currentSpec, force_chart: forceChart }),
  });
  if (!response.ok) {
    let error = text("tRequestFailed");
    try {
      error = (await response.json()).error || error;
    } catch {
      /* keep the general text */
    }
    answerBox.innerHTML = `<p class="text-danger mb-0 pg-error">${escapeHtml(error)}</p>`;
    return;
  }
  const reader = response.body.getReader();
  const decoder = new TextDecoder();
  let raw = "";
  let failure = null;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    raw += decoder.decode(value, { stream: true });
    for (const m of raw.matchAll(markerPattern)) {
      const decoded = decodeURIComponent(m[2]);
      if (m[1] === "STATUS") streamStatus.textContent = decoded;
      else failure = decoded;
    }
  }
  streamStatus.textContent = "";
  const body = raw.replace(markerPattern, "");
  if (failure) {
    answerBox.innerHTML = `<p class="text-danger mb-0 pg-error">${escapeHtml(failure)}</p>`;
    return;
  }
  const spec = body.match(specPattern);
  const sentence = body.replace(specPattern, "").trim();
  answerBox.innerHTML = renderMarkdown(sentence);
  history.push({ role: "user", content: message }, { role: "assistant", content: sentence });
  if (spec) await drawChart(JSON.parse(spec[1]), sentence);
}

async function drawChart(metricSpec, sentence) {
  try {
    const answer = await postJson("/render_chart", { metric_spec: metricSpec });
    currentSpec = metricSpec;
    await loadPlotly(traceTypes((answer.chart_json || {}).data));
    document.getElementById("pg-no-charts")?.remove();
    const holder = document.createElement("div");
    holder.className = "pg-chart mb-3";
    holder.dataset.chartIndex = String(charts.length);
    chartsBox.prepend(holder);
    const figure = answer.chart_json;
    await plotFigure(holder, figure.data || [], figure.layout || {}, plotConfig({ responsive: true, displaylogo: false }), { fresh: true });
    charts.push({ title: metricSpec.title || sentence.replace(/\*/g, "").slice(0, 80), chart_json: figure });
    exportButton.disabled = false;
  } catch (e) {
    addMessage("assistant", `<p class="text-danger mb-0 pg-error">${escapeHtml(e.message)}</p>`);
  }
}

document.getElementById("pg-ask").addEventListener("submit", async (event) => {
  event.preventDefault();
  const input = document.getElementById("pg-message");
  const message = input.value;
  if (!message.trim()) return;
  input.value = "";
  const send = document.getElementById("pg-send");
  send.disabled = true;
  try {
    await ask(message, document.getElementById("pg-force-chart").checked);
  } finally {
    send.disabled = false;
  }
});

exportButton.addEventListener("click", async () => {
  exportButton.disabled = true;
  try {
    const response = await fetch(api + "/export_pdf", {
      method: "POST",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ charts }),
    });
    if (!response.ok) {
      let error = text("tRequestFailed");
      try {
        error = (await response.json()).error || error;
      } catch {
        /* keep the general text */
      }
      throw new Error(error);
    }
    const blob = await response.blob();
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = "vexorant_playground_report.pdf";
    document.body.appendChild(link);
    link.click();
    link.remove();
  } catch (e) {
    addMessage("assistant", `<p class="text-danger mb-0 pg-error">${escapeHtml(e.message)}</p>`);
  } finally {
    exportButton.disabled = false;
  }
});

openSession().catch((e) => {
  dataStatus.textContent = e.message;
});
loadDatasets();
