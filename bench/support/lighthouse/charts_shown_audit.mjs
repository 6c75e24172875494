// Whether every chart in the first view is drawn (a light image or plotly.js's drawing) when the
// page's score is taken; the details carry what each chart area showed and where the largest
// contentful paint was.
import { Audit } from 'lighthouse';

const DRAWN = new Set(['light image', 'light svg', 'plotly']);

export default class ChartsShownAudit extends Audit {
  static get meta() {
    return {
      id: 'charts-shown',
      title: 'The charts in view are drawn before any input',
      failureTitle: 'A chart in view is not drawn before any input',
      description: 'Every chart area in the first view shows a light image or the plotted figure.',
      requiredArtifacts: ['ChartsShown'],
    };
  }

  static audit(artifacts) {
    const shown = artifacts.ChartsShown;
    const drawn = shown.inView.filter((s) => DRAWN.has(s)).length;
    return {
      score: drawn === shown.inView.length ? 1 : 0,
      details: { type: 'debugdata', ...shown, drawn },
    };
  }
}
