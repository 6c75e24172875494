// Data requests of a page may wait on the server for a free slot. While one has been under way
// for a moment, the page asks now and then how many of the account's requests wait, and a small
// notice (the text of the body's data-vx-slot-wait) says so while any do.
const body = document.body;
let pending = 0;
let timer = null;
let notice = null;

function showNotice(show) {
  const text = body && body.dataset.vxSlotWait;
  if (!text) return;
  if (!notice) {
    if (!show) return;
    notice = document.createElement("div");
    notice.className = "vx-slot-wait";
    notice.setAttribute("role", "status");
    notice.dataset.vxSlotWaitNotice = "";
    const spinner = document.createElement("span");
    spinner.className = "spinner-border spinner-border-sm";
    spinner.setAttribute("aria-hidden", "true");
    notice.append(spinner, " ", text);
    body.append(notice);
  }
  notice.hidden = !show;
}

async function look() {
  timer = null;
  if (!pending || !body.dataset.vxSlotWaitUrl) return;
  let waiting = 0;
  try {
    const response = await fetch(body.dataset.vxSlotWaitUrl, { credentials: "same-origin", headers: { Accept: "application/json" } });
    if (response.ok) waiting = Number((await response.json()).waiting) || 0;
  } catch {
    waiting = 0;
  }
  showNotice(pending > 0 && waiting > 0);
  if (pending && !timer) timer = setTimeout(look, 1500);
}

// Follows `request` (the promise of a fetch) and hands it back: the notice may show while it runs.
export function followHeavy(request) {
  pending += 1;
  if (!timer) timer = setTimeout(look, 800);
  const done = () => {
    pending -= 1;
    if (!pending) showNotice(false);
  };
  request.then(done, done);
  return request;
}
