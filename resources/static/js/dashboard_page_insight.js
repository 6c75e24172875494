// The dashboard viewer's page summary: one AI insight over the charts this page shows, asked of
// /api/get_page_insight with their references and shown in a dialog. Nothing is kept; asking
// again writes a new one. The model's text is shown through the Markdown renderer that builds
// plain page elements only.
import { renderMarkdown } from "./chat_markdown.js";
import { fetchJson } from "./form_answers.js";
import { countText } from "./number_text.js";

const dialog = document.querySelector("[data-vx-page-insight]");
const opener = document.querySelector("[data-vx-page-insight-open]");

if (dialog && opener) {
  const texts = dialog.dataset;
  const body = dialog.querySelector("[data-vx-page-insight-body]");
  const meta = dialog.querySelector("[data-vx-page-insight-meta]");
  const again = dialog.querySelector("[data-vx-page-insight-again]");
  const refs = () => [...new Set([...document.querySelectorAll("[data-vx-widget-type='Chart'][data-vx-chart-known]")]
    .map((w) => w.dataset.vxChartRef).filter(Boolean))];

  const state = (text, kind) => {
    const box = document.createElement("div");
    box.className = `alert alert-${kind} small mb-0`;
    if (kind === "secondary") {
      const spinner = document.createElement("span");
      spinner.className = "spinner-border spinner-border-sm me-2";
      spinner.setAttribute("aria-hidden", "true");
      box.append(spinner);
    }
    box.append(text);
    body.replaceChildren(box);
  };

  // The server tells its failures in the session's language, the page's own: the two it has
  // a fuller text for are known by the dialog's copies of them.
  function failureText(error) {
    if (error === texts.vxAnswerNoData) return texts.vxNoData;
    if (error === texts.vxAnswerEmpty) return texts.vxNoProvider;
    return texts.vxFailed;
  }

  let asking = false;
  async function ask() {
    if (asking) return;
    asking = true;
    again.disabled = true;
    meta.textContent = "";
    dialog.setAttribute("aria-busy", "true");
    state(texts.vxWriting, "secondary");
    try {
      const answer = await fetchJson(`/api/get_page_insight?${new URLSearchParams({ chart_ids: refs().join(","), insight_type: "summary" })}`,
        { headers: { Accept: "application/json" } });
      // No usable provider is said by the server in the reader's language.
      if (answer && answer.no_provider === true) {
        state(typeof answer.message === "string" && answer.message ? answer.message : texts.vxNoProvider, "warning");
        return;
      }
      if (!answer || answer.error || typeof answer.insight !== "string") {
        state(failureText(answer && answer.error), "warning");
        return;
      }
      // A provider that could not be reached comes back as its error text with confidence 0.
      if (Number(answer.confidence) === 0) {
        state(texts.vxProviderFailed, "warning");
        return;
      }
      const text = document.createElement("div");
      text.className = "vx-page-insight-text";
      text.dataset.vxPageInsightText = "";
      text.append(renderMarkdown(answer.insight));
      body.replaceChildren(text);
      // The answer's own time is the server's clock without its zone; the reader is told the
      // moment it arrived, in their own zone and the page's language.
      const time = new Intl.DateTimeFormat(document.documentElement.lang || "tr",
        { year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit" }).format(new Date());
      meta.textContent = texts.vxWrittenAt.replace("{time}", time).replace("{count}", countText(answer.chart_count ?? 0));
    } catch {
      state(texts.vxFailed, "danger");
    } finally {
      asking = false;
      again.disabled = false;
      dialog.removeAttribute("aria-busy");
    }
  }

  opener.hidden = refs().length === 0;
  opener.addEventListener("click", () => {
    window.bootstrap.Modal.getOrCreateInstance(dialog).show();
    if (!body.querySelector("[data-vx-page-insight-text]")) ask();
  });
  again.addEventListener("click", ask);
}
