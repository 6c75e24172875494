// Clock widgets: the current time and date in the page's language and the reader's own time zone,
// ticking once a second. One timer, set to the turn of each second, serves every clock of the
// page; a clock whose element has left the page stops being updated. The viewer starts the
// clocks it renders; the designer starts the one of each Clock widget on its grid.

const clocks = new Set();
let timer = null;

function formats() {
  const lang = document.documentElement.lang || "tr";
  return {
    time: new Intl.DateTimeFormat(lang, { hour: "2-digit", minute: "2-digit", second: "2-digit" }),
    date: new Intl.DateTimeFormat(lang, { weekday: "long", day: "numeric", month: "long", year: "numeric" }),
    zone: Intl.DateTimeFormat().resolvedOptions().timeZone || "",
  };
}

function show(clock, now, f) {
  clock.time.textContent = f.time.format(now);
  clock.time.dateTime = now.toISOString();
  clock.date.textContent = f.date.format(now);
  clock.zone.textContent = f.zone;
}

function tick() {
  const now = new Date();
  const f = formats();
  for (const clock of clocks) {
    if (!clock.box.isConnected) clocks.delete(clock);
    else show(clock, now, f);
  }
  timer = clocks.size ? setTimeout(tick, 1000 - (Date.now() % 1000) + 5) : null;
}

// Fills `box` with a clock and keeps it ticking.
export function startClock(box) {
  const time = document.createElement("time");
  time.className = "vx-clock-time";
  time.dataset.vxClockTime = "";
  const date = document.createElement("div");
  date.className = "vx-clock-date";
  date.dataset.vxClockDate = "";
  const zone = document.createElement("div");
  zone.className = "vx-clock-zone";
  zone.dataset.vxClockZone = "";
  box.replaceChildren(time, date, zone);
  box.classList.add("vx-clock");
  const clock = { box, time, date, zone };
  clocks.add(clock);
  show(clock, new Date(), formats());
  if (!timer) timer = setTimeout(tick, 1000 - (Date.now() % 1000) + 5);
}

for (const box of document.querySelectorAll("[data-vx-clock]")) startClock(box);
