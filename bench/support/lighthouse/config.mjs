// Lighthouse's mobile (the default) or desktop preset, as LIGHTHOUSE_PRESET names, with the
// charts-shown audit beside the scored ones, in a category of its own (so that a run of named
// categories keeps it).
import { desktopConfig } from 'lighthouse';

const here = (name) => new URL(name, import.meta.url).pathname;
const desktop = process.env.LIGHTHOUSE_PRESET === 'desktop';

export default {
  extends: 'lighthouse:default',
  ...(desktop ? { settings: desktopConfig.settings } : {}),
  artifacts: [{ id: 'ChartsShown', gatherer: here('charts_shown_gatherer.mjs') }],
  audits: [here('charts_shown_audit.mjs')],
  categories: {
    charts: { title: 'Charts', auditRefs: [{ id: 'charts-shown', weight: 1 }] },
  },
};
