// The user's first interaction with the page (moves the pointer, touches, scrolls with the wheel,
// types or moves the focus), and printing: what a page that shows light images of its charts
// (js/figure_preview.js) waits for before it loads plotly.js, whose start-up and draws are long
// tasks on a slow device.

const INPUTS = ["pointermove", "pointerdown", "keydown", "touchstart", "wheel", "focusin"];

// Whether the page is being printed now.
export function printing() {
  return Boolean(window.matchMedia && window.matchMedia("print").matches);
}

// Calls `callback` once, at the first interaction or when printing starts (at once when the page
// is being printed already).
export function onFirstInput(callback) {
  let done = false;
  const print = window.matchMedia ? window.matchMedia("print") : null;
  const fire = () => {
    if (done) return;
    done = true;
    for (const type of INPUTS) window.removeEventListener(type, fire, { capture: true });
    window.removeEventListener("beforeprint", fire);
    print?.removeEventListener?.("change", onPrint);
    callback();
  };
  const onPrint = (event) => {
    if (event.matches) fire();
  };
  if (printing()) {
    fire();
    return;
  }
  for (const type of INPUTS) window.addEventListener(type, fire, { capture: true, passive: true });
  window.addEventListener("beforeprint", fire);
  print?.addEventListener?.("change", onPrint);
}
