// The dashboard switch's full list: the dashboards the reader may see, a page at a time and
// searched by name, fetched when the list is opened; the page itself carries only the switch's
// first entries. The same dialog picks a dashboard for a form (the task page): there a pick
// hands the dashboard to the form instead of opening it.
import { pagedList } from "./paged_list.js";

const note = (text, kind) => Object.assign(document.createElement("div"), { className: `small ${kind}`, textContent: text });

// `dialog`: a [data-vx-dash-list] dialog; `pick(dashboard)`: what a choice does (none: the
// choice opens the dashboard's page).
export function setUpDashboardList(dialog, pick = null) {
  const search = dialog.querySelector("[data-vx-list-search]");
  const items = dialog.querySelector("[data-vx-list-items]");

  function item(dashboard) {
    const id = String(dashboard.id ?? "");
    const entry = document.createElement(pick ? "button" : "a");
    entry.className = "list-group-item list-group-item-action";
    if (pick) {
      entry.type = "button";
      entry.addEventListener("click", () => pick(dashboard));
    } else {
      entry.href = dialog.dataset.vxDashboardUrl.replace("__ID__", encodeURIComponent(id));
    }
    entry.dataset.vxListDashboard = id;
    if (id === dialog.dataset.vxCurrent) {
      entry.classList.add("active");
      entry.setAttribute("aria-current", pick ? "true" : "page");
    }
    const icon = document.createElement("i");
    icon.className = `bi ${dashboard.is_default ? "bi-star-fill" : "bi-grid-1x2"} me-1`;
    icon.setAttribute("aria-hidden", "true");
    entry.append(icon, document.createTextNode(dashboard.name ? String(dashboard.name) : dialog.dataset.vxUntitled));
    return entry;
  }

  const list = pagedList({
    url: dialog.dataset.vxListUrl,
    params: dialog.dataset.vxListParams ? Object.fromEntries(new URLSearchParams(dialog.dataset.vxListParams)) : {},
    search,
    items,
    found: dialog.querySelector("[data-vx-list-found]"),
    pageText: dialog.querySelector("[data-vx-list-page]"),
    previous: dialog.querySelector("[data-vx-list-previous]"),
    next: dialog.querySelector("[data-vx-list-next]"),
    failed: dialog.dataset.vxFailed,
    show(answer) {
      const dashboards = Array.isArray(answer.dashboards) ? answer.dashboards : [];
      items.replaceChildren(...(dashboards.length ? dashboards.map(item) : [note(dialog.dataset.vxNone, "text-body-secondary")]));
    },
  });
  dialog.addEventListener("show.bs.modal", () => list.first());
  dialog.addEventListener("shown.bs.modal", () => search.focus());
  return list;
}

const viewerList = document.querySelector("[data-vx-dash-list]:not([data-vx-pick-list])");
if (viewerList) setUpDashboardList(viewerList);
