// The favourites page's report dialog. The favourites PDF is downloaded from the dialog's form
// post, its button showing that the report is being made, or mailed; the analysis report
// (js/analysis_report.js) sends the charts as the page shows them, grouped by subject.
import { analysisReport, reportDialog } from "./analysis_report.js";
import { reportDownload } from "./report_progress.js";

const dialog = document.querySelector("[data-vx-fav-report]");
const form = dialog?.querySelector("[data-vx-fav-report-form]");
const openButton = document.querySelector("[data-vx-fav-report-open]");

if (dialog && form && openButton) {
  const texts = JSON.parse(form.querySelector("[data-vx-fav-report-texts]").textContent);
  const report = reportDialog(form, form.querySelector("[data-vx-fav-report-status]"), texts);
  const modal = () => window.bootstrap.Modal.getOrCreateInstance(dialog);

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

  const analysis = analysisReport(form, report,
    { download: dialog.dataset.vxAnalysisUrl, preview: dialog.dataset.vxPreviewUrl, send: dialog.dataset.vxSendUrl },
    () => ({ grouped_data: groupedData(), display_name: form.elements.display_name.value.trim() || "Firma" }));

  openButton.addEventListener("click", () => {
    analysis.reset();
    modal().show();
  });

  reportDownload(form, form.querySelector("[data-vx-fav-pdf-download]"), { preparing: texts.preparing, failed: texts.failed },
    report.show, "favorites_report.pdf");

  const sendPdf = form.querySelector("[data-vx-fav-pdf-send]");
  sendPdf.addEventListener("click", async () => {
    const email = report.recipient();
    if (!email) return;
    const answer = await report.post(dialog.dataset.vxMailUrl, new URLSearchParams({ email, intro_text: form.elements.intro_text.value }),
      {}, sendPdf);
    if (answer) report.show(texts.sent, "ok");
  });
}
