// Behaviour of the page shell: the lock-screen actions, the error page's back button, the Esc key
// for dialogs and the registration of the service worker.

// The JSON answer of a form post. A refusal that says why (a wrong password, the throttle's wait)
// is an answer too; any other failure throws.
async function postForm(url, body) {
  const response = await fetch(url, {
    method: "POST",
    credentials: "same-origin",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams(body),
  });
  const answer = await response.json().catch(() => null);
  if (!response.ok && typeof answer?.message !== "string") throw new Error(`HTTP ${response.status}`);
  if (!answer) throw new Error("no JSON answer");
  return answer;
}

for (const button of document.querySelectorAll("[data-vx-lock]")) {
  button.addEventListener("click", async () => {
    try {
      const answer = await postForm(button.dataset.vxLockUrl, {});
      if (answer.success) window.location.reload();
    } catch (error) {
      console.error("lock failed", error);
    }
  });
}

const unlockForm = document.querySelector("[data-vx-unlock]");
if (unlockForm) {
  const errorBox = unlockForm.querySelector(".vx-lock-error");
  const showError = (text) => {
    errorBox.textContent = text;
    errorBox.hidden = false;
  };
  unlockForm.addEventListener("submit", async (event) => {
    event.preventDefault();
    const password = unlockForm.elements.password.value;
    try {
      const answer = await postForm(unlockForm.dataset.vxUnlockUrl, { password });
      if (answer.success) window.location.reload();
      else showError(answer.message || unlockForm.dataset.vxFailed);
    } catch (error) {
      showError(unlockForm.dataset.vxRequestFailed);
    }
  });
}

for (const button of document.querySelectorAll("[data-vx-back]")) {
  button.addEventListener("click", () => {
    if (window.history.length > 1) window.history.back();
    else window.location.assign("/");
  });
}

// Esc closes the dialog in front: an open modal, else a dialog box of the page that is shown
// (the lock screen stays; it is left only by signing in again).
document.addEventListener("keydown", (event) => {
  if (event.key !== "Escape" || event.defaultPrevented) return;
  // Inside a modal its own keyboard handling has closed it already.
  if (event.target instanceof Element && event.target.closest(".modal")) return;
  const modals = [...document.querySelectorAll(".modal.show")];
  if (modals.length) {
    window.bootstrap?.Modal.getInstance(modals[modals.length - 1])?.hide();
    return;
  }
  const boxes = [...document.querySelectorAll('[role="dialog"]:not([hidden]):not(.modal):not(#vx-lock)')];
  if (boxes.length) boxes[boxes.length - 1].hidden = true;
});

// The service worker takes the pages into its care (it leaves every request to the network).
// Browsers offer it only to pages of a secure origin; where it cannot be registered the pages
// work as they are.
if ("serviceWorker" in navigator && window.isSecureContext) {
  navigator.serviceWorker.register("/sw.js", { scope: "/" }).catch(() => {});
}
