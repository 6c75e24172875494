// The health-check page: posts a run or a store maintenance with the typed user code and
// password, then follows the task through /api/task_status/<id> until it has finished and
// offers the run's report.
import { fetchJson, showMessage } from "./form_answers.js";

const form = document.getElementById("hc-run-form");
const answerBox = document.getElementById("hc-answer");
const taskBox = document.getElementById("hc-task");
const taskMessage = document.getElementById("hc-task-message");
const bar = document.getElementById("hc-task-bar");
const reportLink = document.getElementById("hc-report-link");
const buttons = [document.getElementById("hc-start"), document.getElementById("hc-maintenance")];

function credentials() {
  return {
    user_code: document.getElementById("hc-user-code").value,
    password: document.getElementById("hc-password").value,
  };
}

function showTask(task) {
  const progress = Math.max(0, Math.min(100, Number(task.progress) || 0));
  taskBox.hidden = false;
  bar.style.width = `${progress}%`;
  bar.textContent = `${progress}%`;
  taskMessage.textContent = task.error || task.message || "";
  bar.classList.toggle("bg-danger", task.status === "failed");
  bar.classList.toggle("bg-success", task.status === "completed");
  const url = task.result && task.result.report_url;
  if (url && (task.status === "completed" || task.status === "failed")) {
    reportLink.href = url;
    reportLink.hidden = false;
  }
}

// The recent reports as the page draws them now: the card is taken from a fresh copy of the page.
async function refreshReports() {
  const card = document.getElementById("hc-reports-card");
  try {
    const response = await fetch(window.location.href, { credentials: "same-origin" });
    if (!response.ok) return;
    const fresh = new DOMParser().parseFromString(await response.text(), "text/html").getElementById("hc-reports-card");
    if (card && fresh) card.replaceChildren(...fresh.childNodes);
  } catch (error) {
    // the list stays as it was; the run's own report link is shown all the same
  }
}

async function follow(taskId) {
  for (;;) {
    const task = await fetchJson(`/api/task_status/${encodeURIComponent(taskId)}`);
    showTask(task);
    if (task.status === "completed" || task.status === "failed") {
      await refreshReports();
      return task;
    }
    await new Promise((resolve) => setTimeout(resolve, 1000));
  }
}

async function start(url, body) {
  buttons.forEach((b) => (b.disabled = true));
  reportLink.hidden = true;
  try {
    const response = await fetch(url, {
      method: "POST",
      credentials: "same-origin",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    const answer = await response.json();
    showMessage(answerBox, answer.message, answer.success);
    if (answer.success) {
      document.getElementById("hc-password").value = "";
      await follow(answer.task_id);
    }
  } catch (error) {
    showMessage(answerBox, answerBox.dataset.vxFailed, false);
  } finally {
    buttons.forEach((b) => (b.disabled = false));
  }
}

form.addEventListener("submit", (event) => {
  event.preventDefault();
  start("/api/admin_health_checks/run", {
    ...credentials(),
    test_type: document.getElementById("hc-test-type").value,
    cases: document.getElementById("hc-cases").value,
    strict: document.getElementById("hc-strict").checked,
  });
});

document.getElementById("hc-maintenance").addEventListener("click", () => {
  start("/api/admin_health_checks/db_maintenance", credentials());
});
