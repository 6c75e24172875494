// The subject list's data preview: a subject's periods (its datasets, or the year and month
// folders of its older workbooks) from /api/get_periods, and the first 50 rows of the chosen one
// from /api/get_data_preview, which the server writes as an escaped HTML table.
import { fetchJson } from "./form_answers.js";

const modal = document.getElementById("ms-preview-modal");

if (modal) {
  const texts = modal.dataset;
  const title = modal.querySelector("[data-vx-preview-title]");
  const select = document.getElementById("ms-preview-period");
  const count = modal.querySelector("[data-vx-preview-count]");
  const table = modal.querySelector("[data-vx-preview-table]");
  const numbers = new Intl.NumberFormat(document.documentElement.lang === "en" ? "en-US" : "tr-TR");
  let subjectId = "";
  let asked = 0;

  const note = (text, kind = "text-body-secondary") => {
    const p = document.createElement("p");
    p.className = `small mb-0 ${kind}`;
    p.textContent = text;
    table.replaceChildren(p);
  };
  const getJson = (url) => fetchJson(url, { headers: { Accept: "application/json" } });

  async function showPeriod() {
    const mine = ++asked;
    count.textContent = "";
    if (!select.value) return;
    note(texts.vxLoading);
    try {
      const answer = await getJson(`/api/get_data_preview?${new URLSearchParams({ subject_id: subjectId, period: select.value })}`);
      if (mine !== asked) return;
      if (answer.error) return note(answer.error === texts.vxAnswerNoData ? texts.vxNoData : texts.vxFailed, "text-danger");
      // The server's table: cells escaped, no markup of the data's own.
      table.innerHTML = answer.html;
      count.textContent = texts.vxRows.replace("{shown}", numbers.format(Math.min(50, answer.total_rows)))
        .replace("{total}", numbers.format(answer.total_rows));
    } catch {
      if (mine === asked) note(texts.vxFailed, "text-danger");
    }
  }

  async function open(id, name) {
    subjectId = id;
    title.textContent = name;
    select.replaceChildren();
    select.disabled = true;
    count.textContent = "";
    note(texts.vxLoading);
    window.bootstrap.Modal.getOrCreateInstance(modal).show();
    try {
      const answer = await getJson(`/api/get_periods/${encodeURIComponent(id)}`);
      const periods = Array.isArray(answer.periods) ? answer.periods : [];
      if (!periods.length) return note(answer.error ? texts.vxFailed : texts.vxNone);
      for (const period of periods) select.append(new Option(period.name || String(period.id), String(period.id)));
      select.disabled = periods.length < 2;
      await showPeriod();
    } catch {
      note(texts.vxFailed, "text-danger");
    }
  }

  select.addEventListener("change", showPeriod);
  for (const button of document.querySelectorAll("[data-vx-preview]")) {
    button.addEventListener("click", () => open(button.dataset.vxPreview, button.dataset.vxPreviewName));
  }
}
