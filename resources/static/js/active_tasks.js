// The background work running now (dataset builds and updates, the dashboard wizard, health
// checks), as the task registry lists it: asked again every few seconds while anything runs, and
// at a slower pace while nothing does.
import { fetchJson } from "./form_answers.js";

const box = document.querySelector("[data-vx-active-tasks]");

if (box) {
  const list = box.querySelector("[data-vx-task-list]");
  const line = (text) => {
    const item = document.createElement("li");
    item.className = "text-body-secondary";
    item.textContent = text;
    return item;
  };

  async function refresh() {
    let tasks = null;
    try {
      const answer = await fetchJson(box.dataset.vxUrl, { headers: { Accept: "application/json" } });
      tasks = Array.isArray(answer.tasks) ? answer.tasks : null;
    } catch {
      tasks = null;
    }
    if (!tasks) {
      list.replaceChildren(line(box.dataset.vxFailed));
    } else if (!tasks.length) {
      list.replaceChildren(line(box.dataset.vxNone));
    } else {
      list.replaceChildren(...tasks.map((task) => {
        const item = document.createElement("li");
        item.className = "mb-2";
        item.dataset.vxTask = String(task.id);
        const title = document.createElement("div");
        title.className = "d-flex justify-content-between gap-2";
        const name = document.createElement("span");
        name.className = "fw-semibold text-truncate";
        name.textContent = task.description || task.type || String(task.id);
        const percent = Math.max(0, Math.min(100, Math.round(Number(task.progress) || 0)));
        const value = document.createElement("span");
        value.textContent = `${percent}%`;
        title.append(name, value);
        const bar = document.createElement("div");
        bar.className = "progress my-1";
        bar.style.height = "0.4rem";
        bar.setAttribute("role", "progressbar");
        bar.setAttribute("aria-label", name.textContent);
        bar.setAttribute("aria-valuemin", "0");
        bar.setAttribute("aria-valuemax", "100");
        bar.setAttribute("aria-valuenow", String(percent));
        const fill = document.createElement("div");
        fill.className = "progress-bar";
        fill.style.width = `${percent}%`;
        bar.append(fill);
        const message = document.createElement("div");
        message.className = "text-body-secondary text-truncate";
        message.textContent = task.message || "";
        item.append(title, bar, message);
        return item;
      }));
    }
    setTimeout(refresh, tasks && tasks.length ? 3000 : 15000);
  }

  refresh();
}
