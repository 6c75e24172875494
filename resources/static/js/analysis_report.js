// What the report dialogs of the favourites page and of the dashboard's slideshows share: the
// status line, JSON posts that show their failure there, the recipient check, and the analysis
// report's three actions (download through the one-time address, the mail's preview in the
// dialog's sandboxed frame, the mail itself).

// The dialog's status line and posts. `texts` holds working, sent, failed ("{message}") and
// email_required; every button of `form` is disabled while a post runs.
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
  // the failure and returns null.
  const post = async (url, body, headers = {}) => {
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

  form.querySelector("[data-vx-analysis-download]").addEventListener("click", async () => {
    const answer = await dialog.post(urls.download, body(), jsonHeaders);
    if (!answer) return;
    dialog.show("", "");
    window.location.assign(answer.download_url);
  });

  form.querySelector("[data-vx-analysis-preview]").addEventListener("click", async () => {
    const answer = await dialog.post(urls.preview, body(), jsonHeaders);
    if (!answer) return;
    dialog.show("", "");
    previewFrame.srcdoc = answer.preview_html;
    previewBox.hidden = false;
  });

  form.querySelector("[data-vx-analysis-send]").addEventListener("click", async () => {
    const email = dialog.recipient();
    if (!email) return;
    const answer = await dialog.post(urls.send, body({ email }), jsonHeaders);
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
