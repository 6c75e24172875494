// Behaviour of the page shell: the lock-screen actions and the error page's back button.

async function postForm(url, body) {
  const response = await fetch(url, {
    method: "POST",
    credentials: "same-origin",
    headers: { "Content-Type": "application/x-www-form-urlencoded" },
    body: new URLSearchParams(body),
  });
  if (!response.ok) throw new Error(`HTTP ${response.status}`);
  return response.json();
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
      else showError(unlockForm.dataset.vxFailed);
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
