// A drilled chart's trail: the chart's title, then the bucket clicked at each level ("Yıllık ciro
// › 2023 › Haz"), every earlier step a button back to it, above the chart with the labelled way
// back up one level. Hidden while the chart shows its own level.

// A clicked bucket as the reader names it: a month by its short name in the page's language
// ("2023-06" after a "2023" step reads "Haz", alone "Haz 2023"), any other label as drawn.
export function crumbText(filter, before, texts) {
  const months = String(texts.month_short_names || "").split(",").map((m) => m.trim());
  const label = String(filter.val);
  const op = String(filter.op || "").toLowerCase();
  const monthName = (number) => (months.length === 12 && number >= 1 && number <= 12 ? months[number - 1] : null);
  if (op === "month" && /^\d{1,2}$/.test(label)) return monthName(Number(label)) || label;
  const yearMonth = /^(\d{4})-(\d{2})$/.exec(label);
  if (op === "year-month" && yearMonth) {
    const name = monthName(Number(yearMonth[2]));
    if (!name) return label;
    return before === yearMonth[1] ? name : `${name} ${yearMonth[1]}`;
  }
  return label;
}

// Draws `widget`'s trail into its nav ([data-vx-drill-trail]); `goTo(depth)` walks back to the
// level of that many clicks (0: the chart's own level).
export function showTrail(widget, texts, goTo) {
  const nav = widget.el.querySelector("[data-vx-drill-trail]");
  if (!nav) return;
  nav.hidden = !widget.drill.length;
  const path = nav.querySelector("[data-vx-drill-path]");
  const title = widget.el.querySelector(".vx-widget-title")?.textContent.trim() ||
    widget.area.getAttribute("aria-label") || texts.drill_top || "";
  const names = [title];
  widget.drill.forEach((filter, i) => names.push(crumbText(filter, i ? names[i] : null, texts)));
  path.replaceChildren(...names.map((name, depth) => {
    const item = document.createElement("li");
    if (depth === names.length - 1) {
      item.textContent = name;
      item.setAttribute("aria-current", "location");
    } else {
      const button = document.createElement("button");
      button.type = "button";
      button.textContent = name;
      button.addEventListener("click", () => goTo(depth));
      item.append(button);
    }
    return item;
  }));
}
