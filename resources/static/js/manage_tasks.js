// The scheduled tasks page: the fields of the chosen task type and schedule, editing a task in
// the form, and the save, switch and delete actions, each followed by a reload that shows the
// answer's message. The report's dashboard list offers the first dashboards; any other is picked
// from the full list, which joins it to the list.
import { postAndReload, postFormData, showKeptMessage, showMessage } from "./form_answers.js";
import { setUpDashboardList } from "./dashboard_list.js";

const KEPT = "vx-manage-tasks-message";
const form = document.getElementById("task-form");
const box = document.getElementById("task-message");
const failed = form.dataset.vxFailed;
const type = document.getElementById("task-type");
const schedule = document.getElementById("task-schedule");
const title = document.getElementById("task-form-title");
const cancel = document.getElementById("task-cancel");

showKeptMessage(KEPT, box);

function showFields() {
  for (const part of form.querySelectorAll("[data-vx-for-type]")) part.hidden = part.dataset.vxForType !== type.value;
  for (const part of form.querySelectorAll("[data-vx-for-schedule]")) part.hidden = part.dataset.vxForSchedule !== schedule.value;
}
type.addEventListener("change", showFields);
schedule.addEventListener("change", showFields);
showFields();

// Only the fields of the chosen type and schedule are posted.
function formData() {
  const data = new FormData(form);
  if (type.value !== "etl_refresh") data.delete("etl_id");
  if (type.value !== "dashboard_report") for (const key of ["dashboard_id", "email", "intro_text", "intro_merge_with_next"]) data.delete(key);
  if (schedule.value !== "daily") data.delete("time");
  if (schedule.value !== "interval") data.delete("interval_minutes");
  return data;
}

form.addEventListener("submit", (event) => {
  event.preventDefault();
  postAndReload("/save_task", formData(), box, KEPT, failed);
});

function setEditing(on) {
  title.textContent = on ? title.dataset.vxEdit : title.dataset.vxNew;
  cancel.hidden = !on;
  if (!on) {
    form.reset();
    document.getElementById("task-id").value = "";
    showFields();
  }
}
cancel.addEventListener("click", () => setEditing(false));

for (const button of document.querySelectorAll("[data-vx-edit-task]")) {
  button.addEventListener("click", () => {
    const d = button.dataset;
    document.getElementById("task-id").value = d.id;
    document.getElementById("task-name").value = d.name;
    type.value = d.type === "dashboard_report" ? "dashboard_report" : "etl_refresh";
    document.getElementById("task-etl").value = d.etl;
    document.getElementById("task-dashboard").value = d.dashboard;
    document.getElementById("task-email").value = d.email;
    document.getElementById("task-intro").value = d.intro;
    document.getElementById("task-merge").checked = d.merge === "1";
    schedule.value = d.schedule === "interval" ? "interval" : "daily";
    document.getElementById("task-time").value = d.time;
    document.getElementById("task-interval").value = d.interval;
    showFields();
    setEditing(true);
    form.scrollIntoView({ behavior: "smooth" });
  });
}

async function act(url, id) {
  const data = new FormData();
  data.append("task_id", id);
  try {
    const answer = await postFormData(url, data);
    if (!answer.success) {
      showMessage(box, answer.message, false);
      return;
    }
    if (answer.message) sessionStorage.setItem(KEPT, answer.message);
    window.location.reload();
  } catch (error) {
    showMessage(box, failed, false);
  }
}

for (const button of document.querySelectorAll("[data-vx-toggle-task]")) {
  button.addEventListener("click", () => act("/toggle_task", button.dataset.id));
}
for (const button of document.querySelectorAll("[data-vx-delete-task]")) {
  button.addEventListener("click", () => {
    if (window.confirm(button.dataset.vxConfirm)) act("/delete_task", button.dataset.id);
  });
}

const dashboardSelect = document.getElementById("task-dashboard");
const dashboardList = document.getElementById("task-dashboard-list");
if (dashboardList) {
  setUpDashboardList(dashboardList, (dashboard) => {
    const id = String(dashboard.id ?? "");
    if (![...dashboardSelect.options].some((option) => option.value === id))
      dashboardSelect.append(new Option(dashboard.name ? String(dashboard.name) : "Dashboard", id));
    dashboardSelect.value = id;
    window.bootstrap.Modal.getOrCreateInstance(dashboardList).hide();
  });
  // The dashboard chosen so far is marked in the list.
  dashboardList.addEventListener("show.bs.modal", () => { dashboardList.dataset.vxCurrent = dashboardSelect.value; });
}
