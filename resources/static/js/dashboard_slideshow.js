// The Slideshow widgets of the dashboard viewer: each shows its charts one at a time, read from
// the chart data endpoint under the dashboard's filters, starting at the stored slide, with
// previous and next buttons and the slide's position; and the analysis report dialog of a
// slideshow (js/analysis_report.js), which sends every slide's figure as one group.
import { analysisReport, reportDialog } from "./analysis_report.js";
import { drawFigure, fetchChartData, fill } from "./dashboard_charts.js";
import { listAttribute, showWidgetState, widgetConfig } from "./dashboard_widgets.js";

// One Slideshow widget. `filters()` gives the dashboard's filters in force. Returns
// { el, name, load (draws the current slide again, the others are read afresh when needed),
// slides (resolves to the report's chart entries, every slide read) }.
export function startSlideshow(el, { chartUrl, texts, filters }) {
  const box = el.querySelector("[data-vx-slideshow]");
  const titles = JSON.parse(box.querySelector("[data-vx-slide-titles]").textContent);
  // The references the viewer may see, in stored order; repeats stay slides of their own.
  const refs = listAttribute(widgetConfig(box)["data-slideshow-charts"]).map(String).filter((ref) => Object.hasOwn(titles, ref));
  const area = box.querySelector("[data-vx-chart-area]");
  const state = box.querySelector("[data-vx-state]");
  const title = box.querySelector("[data-vx-slide-title]");
  const position = box.querySelector("[data-vx-slide-position]");
  const previous = box.querySelector("[data-vx-slide-previous]");
  const next = box.querySelector("[data-vx-slide-next]");
  const reportButton = box.querySelector("[data-vx-slideshow-report-open]");

  const stored = Number.parseInt(widgetConfig(box)["data-slide-index"], 10);
  let index = Number.isFinite(stored) && stored > 0 ? Math.max(0, Math.min(stored, refs.length - 1)) : 0;
  let answers = new Map();  // slide index -> its chart data answer under `answersFor`
  let answersFor = "";      // the filters (as JSON text) the kept answers were read under
  let shown = 0;            // counts the draws asked for, so that a late answer never replaces a newer slide

  const showState = (text, kind) => showWidgetState(state, text, kind);

  // The answer of slide `i` under the current filters: kept, else read now. Throws on failure.
  const answerOf = async (i) => {
    const key = JSON.stringify(filters());
    if (key !== answersFor) {
      answers = new Map();
      answersFor = key;
    }
    if (answers.has(i)) return answers.get(i);
    const { ok, answer } = await fetchChartData(chartUrl, refs[i], filters());
    if (!ok) throw new Error((answer && typeof answer.error === "string" && answer.error) || texts.chart_failed);
    if (JSON.stringify(filters()) === answersFor) answers.set(i, answer);
    return answer;
  };

  const draw = async () => {
    const turn = ++shown;
    title.textContent = titles[refs[index]] || refs[index];
    position.textContent = fill(texts.slide_position, { index: index + 1, count: refs.length });
    box.dataset.vxSlide = String(index);
    box.dataset.vxSlideRef = refs[index];
    previous.disabled = next.disabled = refs.length < 2;
    el.setAttribute("aria-busy", "true");
    if (!answers.has(index)) showState(texts.loading, "loading");
    try {
      const answer = await answerOf(index);
      if (turn !== shown) return;
      state.hidden = true;
      await drawFigure(area, answer, { hideTitle: true });
      area.setAttribute("aria-label", title.textContent);
      el.dataset.vxDrawn = "true";
    } catch (error) {
      if (turn === shown) showState(error.message || texts.chart_failed, "error");
    } finally {
      if (turn === shown) el.removeAttribute("aria-busy");
    }
  };

  const step = (by) => {
    if (!refs.length) return;
    index = (index + by + refs.length) % refs.length;
    draw();
  };
  previous.addEventListener("click", () => step(-1));
  next.addEventListener("click", () => step(1));

  if (!refs.length) {
    previous.disabled = next.disabled = true;
    if (reportButton) reportButton.disabled = true;
    showState(texts.slideshow_empty, "muted");
  }

  return {
    el,
    reportButton,
    name: el.dataset.vxReportName || "",
    load: async () => {
      if (!refs.length) return;
      answers = new Map();
      answersFor = "";
      await draw();
    },
    // Every slide as the report takes it: its title and its figure, in slide order.
    slides: async () => {
      const charts = [];
      for (let i = 0; i < refs.length; i += 1) {
        const answer = await answerOf(i);
        charts.push({ id: refs[i], title: titles[refs[i]] || refs[i], json: JSON.stringify({ data: answer.data || [], layout: answer.layout || {} }) });
      }
      return charts;
    },
  };
}

// The analysis report dialog of the dashboard's slideshows: opened by a slideshow's report
// button, it reports that slideshow as one group named after it.
export function setUpSlideshowReport(dialog, slideshows) {
  const form = dialog?.querySelector("[data-vx-slideshow-report-form]");
  if (!form || !slideshows.length) return;
  const texts = JSON.parse(form.querySelector("[data-vx-slideshow-report-texts]").textContent);
  const report = reportDialog(form, form.querySelector("[data-vx-slideshow-report-status]"), texts);
  const heading = dialog.querySelector("[data-vx-slideshow-report-name]");
  let current = null;
  form.addEventListener("submit", (event) => event.preventDefault());  // Enter in a field sends nothing

  const analysis = analysisReport(form, report,
    { download: dialog.dataset.vxAnalysisUrl, preview: dialog.dataset.vxPreviewUrl, send: dialog.dataset.vxSendUrl },
    async () => ({
      grouped_data: [{ name: current.name, stats: [], charts: await current.slides() }],
      display_name: form.elements.display_name.value.trim() || "Firma",
    }));

  for (const slideshow of slideshows) {
    slideshow.reportButton?.addEventListener("click", () => {
      current = slideshow;
      heading.textContent = slideshow.name;
      analysis.reset();
      window.bootstrap.Modal.getOrCreateInstance(dialog).show();
    });
  }
}
