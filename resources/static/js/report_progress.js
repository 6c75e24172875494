// Progress on the report buttons: a pressed button shows a spinner and its working text and
// cannot be pressed again until its work ends; a report answered as a file is fetched by the page
// (so the button knows when it is ready) and handed to the browser as a download.

// Marks `button` as working with `text`; returns the function that gives it back its own face.
export function busy(button, text) {
  const face = [...button.childNodes].map((node) => node.cloneNode(true));
  const wasDisabled = button.disabled;
  // A disabled button loses the focus; it gets it back when its work is over.
  const focused = document.activeElement === button;
  button.disabled = true;
  button.setAttribute("aria-busy", "true");
  const spinner = document.createElement("span");
  spinner.className = "spinner-border spinner-border-sm me-1";
  spinner.setAttribute("aria-hidden", "true");
  button.replaceChildren(spinner, text);
  return () => {
    button.replaceChildren(...face);
    button.disabled = wasDisabled;
    button.removeAttribute("aria-busy");
    const active = document.activeElement;
    if (focused && !button.disabled && (!active || active === document.body)) button.focus();
  };
}

// The file name of a Content-Disposition header ("" when it names none).
function dispositionName(header) {
  if (!header) return "";
  const encoded = /filename\*=UTF-8''([^;]+)/i.exec(header);
  if (encoded) {
    try {
      return decodeURIComponent(encoded[1].trim());
    } catch {
      /* the plain name below */
    }
  }
  const plain = /filename="?([^";]+)"?/i.exec(header);
  return plain ? plain[1].trim() : "";
}

// Posts `form` to its action and saves the PDF it answers as `fallbackName` (or the name the
// answer gives). Resolves to { ok: true }, { redirected: true } when the server sent the page
// back instead (its message then waits there), or { error } with the answer's message.
export async function downloadReport(form, fallbackName) {
  const response = await fetch(form.action, {
    method: "POST",
    body: new URLSearchParams(new FormData(form)),
    credentials: "same-origin",
    redirect: "manual",
  });
  if (response.type === "opaqueredirect") return { redirected: true };
  const type = response.headers.get("Content-Type") || "";
  if (!response.ok || !type.includes("application/pdf")) {
    let message = `HTTP ${response.status}`;
    try {
      const answer = await response.json();
      message = answer.message || answer.error || message;
    } catch {
      /* not JSON: the status names it */
    }
    return { error: message };
  }
  const blob = await response.blob();
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = dispositionName(response.headers.get("Content-Disposition")) || fallbackName;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  return { ok: true };
}

// Wires a form whose submit button downloads its report: while the report is made the button
// shows `texts.preparing` and every submit is ignored; a failure is shown through `show(text,
// "error")` with `texts.failed` ("{message}"); a page sent back is loaded to show its message.
export function reportDownload(form, button, texts, show, fallbackName) {
  let running = false;
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    if (running) return;
    running = true;
    const done = busy(button, texts.preparing);
    show("", "");
    try {
      const result = await downloadReport(form, fallbackName);
      if (result.redirected) window.location.reload();
      else if (result.error) show(texts.failed.replace("{message}", result.error), "error");
    } catch (error) {
      show(texts.failed.replace("{message}", String(error.message || error)), "error");
    } finally {
      running = false;
      done();
    }
  });
}
