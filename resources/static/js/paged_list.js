// A long list of the server's a page at a time and searched: its controls (a search field, the
// found and page lines, previous and next) ask `url` for a page (`q`, `page` and `params`) and
// hand the answer to `show`, which fills the items. Only the answer of the latest request is
// shown; while one is on its way the items are marked busy. The answer carries its page and
// pages, and the found and page lines in the reader's language (found_text, page_text).
export function pagedList({ url, params = {}, search, found, pageText, previous, next, items, show, failed }) {
  let page = 1;
  let pages = 1;
  let asked = 0;
  let typing = null;

  function showPaging(answer) {
    page = Number(answer.page) || 1;
    pages = Number(answer.pages) || 1;
    if (found) found.textContent = answer.found_text || "";
    if (pageText) pageText.textContent = pages > 1 ? answer.page_text || "" : "";
    for (const button of [previous, next]) if (button) button.hidden = pages <= 1;
    if (previous) previous.disabled = page <= 1;
    if (next) next.disabled = page >= pages;
  }

  async function load() {
    const ticket = ++asked;
    const address = new URL(url, window.location.href);
    for (const [key, value] of Object.entries(params)) address.searchParams.set(key, value);
    const query = search ? search.value.trim() : "";
    if (query) address.searchParams.set("q", query);
    address.searchParams.set("page", String(page));
    items.setAttribute("aria-busy", "true");
    try {
      const response = await fetch(address, { credentials: "same-origin", headers: { Accept: "application/json" } });
      const answer = await response.json();
      if (ticket !== asked) return;
      if (!response.ok) throw new Error(answer.error || answer.message || String(response.status));
      showPaging(answer);
      show(answer, query);
    } catch {
      if (ticket !== asked) return;
      items.replaceChildren(Object.assign(document.createElement("div"), { className: "small text-danger", textContent: failed }));
    } finally {
      if (ticket === asked) items.removeAttribute("aria-busy");
    }
  }

  search?.addEventListener("input", () => {
    clearTimeout(typing);
    typing = setTimeout(() => {
      page = 1;
      load();
    }, 250);
  });
  // Enter in the search field asks at once and submits no form.
  search?.addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    clearTimeout(typing);
    page = 1;
    load();
  });
  previous?.addEventListener("click", () => {
    if (page > 1) {
      page -= 1;
      load();
    }
  });
  next?.addEventListener("click", () => {
    if (page < pages) {
      page += 1;
      load();
    }
  });

  return {
    // The first page, the search cleared when `fresh`.
    first(fresh = false) {
      clearTimeout(typing);
      if (fresh && search) search.value = "";
      page = 1;
      return load();
    },
    // The page shown, asked again (after a change to the list).
    again: () => load(),
  };
}
