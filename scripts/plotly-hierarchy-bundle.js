// The entry of the plotly.js bundle that pages load for treemaps, sunbursts and icicles: none of
// the distributed partial bundles holds them, and the full bundle costs several times their
// start-up. The other families a business dashboard mixes with them (bars, lines, areas, pies,
// waterfalls, funnels, gauges) come along, so that such a page needs this one bundle.
// scripts/install-deps builds it from plotly.js's sources.
"use strict";

const Plotly = require("plotly.js/lib/core");

Plotly.register([
  require("plotly.js/lib/bar"),
  require("plotly.js/lib/pie"),
  require("plotly.js/lib/waterfall"),
  require("plotly.js/lib/funnel"),
  require("plotly.js/lib/indicator"),
  require("plotly.js/lib/treemap"),
  require("plotly.js/lib/sunburst"),
  require("plotly.js/lib/icicle"),
  require("plotly.js/lib/calendars"),
]);

module.exports = Plotly;
