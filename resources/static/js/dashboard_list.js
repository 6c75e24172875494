// The dashboard switch's full list: the dashboards the reader may see, a page at a time and
// searched by name, fetched when the list is opened; the page itself carries only the switch's
// first entries.
const dialog = document.querySelector("[data-vx-dash-list]");

if (dialog) {
  const search = dialog.querySelector("[data-vx-list-search]");
  const items = dialog.querySelector("[data-vx-list-items]");
  const found = dialog.querySelector("[data-vx-list-found]");
  const pageText = dialog.querySelector("[data-vx-list-page]");
  const previous = dialog.querySelector("[data-vx-list-previous]");
  const next = dialog.querySelector("[data-vx-list-next]");
  let page = 1;
  let pages = 1;
  let asked = 0;  // the answer of the latest request alone is shown
  let typing = null;

  const note = (text, kind) => Object.assign(document.createElement("div"), { className: `small ${kind}`, textContent: text });

  function item(dashboard) {
    const id = String(dashboard.id ?? "");
    const link = document.createElement("a");
    link.className = "list-group-item list-group-item-action";
    link.href = dialog.dataset.vxDashboardUrl.replace("__ID__", encodeURIComponent(id));
    link.dataset.vxListDashboard = id;
    if (id === dialog.dataset.vxCurrent) {
      link.classList.add("active");
      link.setAttribute("aria-current", "page");
    }
    const icon = document.createElement("i");
    icon.className = `bi ${dashboard.is_default ? "bi-star-fill" : "bi-grid-1x2"} me-1`;
    icon.setAttribute("aria-hidden", "true");
    link.append(icon, document.createTextNode(dashboard.name ? String(dashboard.name) : dialog.dataset.vxUntitled));
    return link;
  }

  function show(answer) {
    page = Number(answer.page) || 1;
    pages = Number(answer.pages) || 1;
    const list = Array.isArray(answer.dashboards) ? answer.dashboards : [];
    items.replaceChildren(...(list.length ? list.map(item) : [note(dialog.dataset.vxNone, "text-body-secondary")]));
    found.textContent = answer.found_text || "";
    pageText.textContent = pages > 1 ? answer.page_text || "" : "";
    previous.hidden = next.hidden = pages <= 1;
    previous.disabled = page <= 1;
    next.disabled = page >= pages;
  }

  async function load() {
    const ticket = ++asked;
    const address = new URL(dialog.dataset.vxListUrl, window.location.href);
    const query = search.value.trim();
    if (query) address.searchParams.set("q", query);
    address.searchParams.set("page", String(page));
    dialog.setAttribute("aria-busy", "true");
    try {
      const response = await fetch(address, { credentials: "same-origin", headers: { Accept: "application/json" } });
      const answer = await response.json();
      if (ticket !== asked) return;
      if (!response.ok) throw new Error(answer.error || String(response.status));
      show(answer);
    } catch {
      if (ticket !== asked) return;
      items.replaceChildren(note(dialog.dataset.vxFailed, "text-danger"));
    } finally {
      if (ticket === asked) dialog.removeAttribute("aria-busy");
    }
  }

  dialog.addEventListener("show.bs.modal", () => {
    page = 1;
    load();
  });
  dialog.addEventListener("shown.bs.modal", () => search.focus());
  search.addEventListener("input", () => {
    clearTimeout(typing);
    typing = setTimeout(() => {
      page = 1;
      load();
    }, 250);
  });
  previous.addEventListener("click", () => {
    if (page > 1) {
      page -= 1;
      load();
    }
  });
  next.addEventListener("click", () => {
    if (page < pages) {
      page += 1;
      load();
    }
  });
}
