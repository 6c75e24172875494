// What the report dialogs of the favourites page and of the dashboard's slideshows share: the
// status line, JSON posts that show their failure there, the recipient check, and the analysis
// report's three actions (download through the one-time address, the mail's preview in the
// dialog's sandboxed frame, the mail itself).

import { busy } from "./report_progress.js";

// The dialog's status line and posts. `texts` holds working, sent, failed ("{message}") and
// email_required; every button of `form` is disabled while a post runs, the pressed one showing
// that it works.
export function reportDialog(form, status, texts) {
  const buttons = [...form.querySelectorAll("button")];

  const show = (text, kind) => {
    status.textContent = text;
    status.className = `small mt-2 ${kind === "ok" ? "text-success" : kind === "error" ? "text-danger" : "text-body-secondary"}`;
  };
  const failed = (message) => show(texts.failed.replace("{message}", message), "error");

  const recipient = () => {
    const email = form.elements.email.value.trim();
    if (!email) {
      show(texts.email_required, "error");
      form.elements.email.focus();
    }
    return email;
  };

  // Posts `body` (or what the function `body` resolves to) and returns the JSON answer, or shows
  // the failure and returns null. `pressed`, the button that asked, shows its progress.
  const post = async (url, body, headers = {}, pressed = null) => {
    const done = pressed ? busy(pressed, texts.working) : () => {};
    buttons.forEach((b) => (b.disabled = true));
    show(texts.working, "");
    try {
      const payload = typeof body === "function" ? await body() : body;
      const response = await fetch(url, { method: "POST", credentials: "same-origin", headers: { Accept: "application/json", ...headers }, body: payload });
      const answer = await response.json().catch(() => ({ success: false, message: `HTTP ${response.status}` }));
      if (answer.success) return answer;
      failed(answer.message || answer.error || `HTTP ${response.status}`);
    } catch (error) {
      failed(String(error.message || error));
    } finally {
      done();
      buttons.forEach((b) => (b.disabled = false));
    }
    return null;
  };

  return { texts, show, post, recipient };
}

// Wires the analysis report buttons of `form` ([data-vx-analysis-download], -preview, -send) and
// its preview box. `urls` holds download, preview and send; `request()` gives (or resolves to)
// { grouped_data, display_name }. Returns reset(), which hides the preview.
export function analysisReport(form, dialog, urls, request) {
  const previewBox = form.querySelector("[data-vx-analysis-preview-box]");
  const previewFrame = form.querySelector("[data-vx-analysis-preview-frame]");
  const jsonHeaders = { "Content-Type": "application/json" };
  const body = (extra = {}) => async () => JSON.stringify({ ...(await request()), ...extra });

  const download = form.querySelector("[data-vx-analysis-download]");
  download.addEventListener("click", async () => {
    const answer = await dialog.post(urls.download, body(), jsonHeaders, download);
    if (!answer) return;
    dialog.show("", "");
    window.location.assign(answer.download_url);
  });

  const preview = form.querySelector("[data-vx-analysis-preview]");
  preview.addEventListener("click", async () => {
    const answer = await dialog.post(urls.preview, body(), jsonHeaders, preview);
    if (!answer) return;
    dialog.show("", "");
    previewFrame.srcdoc = answer.preview_html;
    previewBox.hidden = false;
  });

  const send = form.querySelector("[data-vx-analysis-send]");
  send.addEventListener("click", async () => {
    const email = dialog.recipient();
    if (!email) return;
    const answer = await dialog.post(urls.send, body({ email }), jsonHeaders, send);
    if (answer) dialog.show(answer.message || dialog.texts.sent, "ok");
  });

  return {
    reset: () => {
      dialog.show("", "");
      previewBox.hidden = true;
      previewFrame.removeAttribute("srcdoc");
    },
  };
}
