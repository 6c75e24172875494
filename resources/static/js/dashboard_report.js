// The viewer's report dialog: opens on the header's PDF button; the download posts the dialog's
// form and saves the PDF it answers, the button showing that the report is being made; the mail
// posts the same fields and the address to the mail endpoint and shows its answer. Both send the
// filters picked and the levels drilled on the screen, which the PDF shows.
import { busy, reportDownload } from "./report_progress.js";

const dialog = document.querySelector("[data-vx-report]");
const form = dialog?.querySelector("[data-vx-report-form]");
const openButton = document.querySelector("[data-vx-report-open]");

if (dialog && form && openButton) {
  const texts = JSON.parse(form.querySelector("[data-vx-report-texts]").textContent);
  const status = form.querySelector("[data-vx-report-status]");
  const sendButton = form.querySelector("[data-vx-report-send]");
  const modal = () => window.bootstrap.Modal.getOrCreateInstance(dialog);

  const show = (text, kind) => {
    status.textContent = text;
    status.className = `small mt-2 ${kind === "ok" ? "text-success" : kind === "error" ? "text-danger" : "text-body-secondary"}`;
  };

  openButton.addEventListener("click", () => {
    show("", "");
    modal().show();
  });

  // The screen's filters and drill levels go with both requests (js/dashboard.js keeps them).
  const viewState = () => {
    const view = document.querySelector("[data-vx-dashboard]")?.vxReportView?.();
    return view ? JSON.stringify(view) : "";
  };
  form.addEventListener("submit", () => { form.elements.view_state.value = viewState(); });
  reportDownload(form, form.querySelector("[data-vx-report-download]"),
    { preparing: texts.preparing, failed: texts.failed_download }, show, "dashboard.pdf");

  sendButton.addEventListener("click", async () => {
    const email = form.elements.email.value.trim();
    if (!email) {
      show(texts.email_required, "error");
      form.elements.email.focus();
      return;
    }
    const body = new URLSearchParams({ email, intro_text: form.elements.intro_text.value, view_state: viewState() });
    const done = busy(sendButton, texts.sending);
    show(texts.sending, "");
    try {
      const response = await fetch(form.dataset.vxMailUrl, {
        method: "POST",
        credentials: "same-origin",
        headers: { Accept: "application/json" },
        body,
      });
      const answer = await response.json().catch(() => ({ success: false, message: `HTTP ${response.status}` }));
      if (answer.success) show(texts.sent, "ok");
      else show(texts.failed.replace("{message}", answer.message || `HTTP ${response.status}`), "error");
    } catch (error) {
      show(texts.failed.replace("{message}", String(error.message || error)), "error");
    } finally {
      done();
    }
  });
}
