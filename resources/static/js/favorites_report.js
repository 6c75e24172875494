// The favourites page's report dialog. The favourites PDF is the dialog's own form post
// (answered as a file) or a mail; the analysis report sends the charts as the page shows them,
// grouped by subject, and follows the one-time download address, shows the mail's preview in a
// sandboxed frame, or mails it.
const dialog = document.querySelector("[data-vx-fav-report]");
const form = dialog?.querySelector("[data-vx-fav-report-form]");
const openButton = document.querySelector("[data-vx-fav-report-open]");

if (dialog && form && openButton) {
  const texts = JSON.parse(form.querySelector("[data-vx-fav-report-texts]").textContent);
  const status = form.querySelector("[data-vx-fav-report-status]");
  const previewBox = form.querySelector("[data-vx-analysis-preview-box]");
  const previewFrame = form.querySelector("[data-vx-analysis-preview-frame]");
  const buttons = [...form.querySelectorAll("button")];
  const modal = () => window.bootstrap.Modal.getOrCreateInstance(dialog);

  const show = (text, kind) => {
    status.textContent = text;
    status.className = `small mt-2 ${kind === "ok" ? "text-success" : kind === "error" ? "text-danger" : "text-body-secondary"}`;
  };
  const failed = (message) => show(texts.failed.replace("{message}", message), "error");

  // The page's charts: one group per subject, in page order, each chart with its figure JSON.
  const groupedData = () => {
    const groups = new Map();
    for (const card of document.querySelectorAll("[data-vx-chart]")) {
      const figure = card.querySelector("[data-vx-figure]");
      const source = figure && document.getElementById(figure.dataset.vxFigure);
      if (!source) continue;
      const subject = card.dataset.vxSubject || "";
      if (!groups.has(subject)) groups.set(subject, { name: subject, stats: [], charts: [] });
      groups.get(subject).charts.push({
        id: card.dataset.vxChart,
        title: card.querySelector(".card-title")?.textContent.trim() || "",
        json: source.textContent,
      });
    }
    return [...groups.values()];
  };

  const recipient = () => {
    const email = form.elements.email.value.trim();
    if (!email) {
      show(texts.email_required, "error");
      form.elements.email.focus();
    }
    return email;
  };

  // Posts `body` and returns the JSON answer, or shows the failure and returns null.
  const post = async (url, body, headers = {}) => {
    buttons.forEach((b) => (b.disabled = true));
    show(texts.working, "");
    try {
      const response = await fetch(url, { method: "POST", credentials: "same-origin", headers: { Accept: "application/json", ...headers }, body });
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
  const analysisBody = (extra = {}) =>
    JSON.stringify({ grouped_data: groupedData(), display_name: form.elements.display_name.value.trim() || "Firma", ...extra });
  const jsonHeaders = { "Content-Type": "application/json" };

  openButton.addEventListener("click", () => {
    show("", "");
    previewBox.hidden = true;
    modal().show();
  });

  form.querySelector("[data-vx-fav-pdf-send]").addEventListener("click", async () => {
    const email = recipient();
    if (!email) return;
    const answer = await post(dialog.dataset.vxMailUrl, new URLSearchParams({ email, intro_text: form.elements.intro_text.value }));
    if (answer) show(texts.sent, "ok");
  });

  form.querySelector("[data-vx-analysis-download]").addEventListener("click", async () => {
    const answer = await post(dialog.dataset.vxAnalysisUrl, analysisBody(), jsonHeaders);
    if (!answer) return;
    show("", "");
    window.location.assign(answer.download_url);
  });

  form.querySelector("[data-vx-analysis-preview]").addEventListener("click", async () => {
    const answer = await post(dialog.dataset.vxPreviewUrl, analysisBody(), jsonHeaders);
    if (!answer) return;
    show("", "");
    previewFrame.srcdoc = answer.preview_html;
    previewBox.hidden = false;
  });

  form.querySelector("[data-vx-analysis-send]").addEventListener("click", async () => {
    const email = recipient();
    if (!email) return;
    const answer = await post(dialog.dataset.vxSendUrl, analysisBody({ email }), jsonHeaders);
    if (answer) show(answer.message || texts.sent, "ok");
  });
}
