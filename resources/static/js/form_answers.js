// Asking the administration pages' JSON endpoints (forms posted among them) and showing the
// {success, message} answers.

// Fetches `url` with the session's cookie and returns the parsed JSON answer; throws when there
// is none.
export async function fetchJson(url, options = {}) {
  const response = await fetch(url, { credentials: "same-origin", ...options });
  const type = response.headers.get("Content-Type") || "";
  if (!type.includes("application/json")) {
    // A redirect to the sign-in page means the session has ended.
    if (response.redirected && new URL(response.url).pathname === "/login") window.location.assign(response.url);
    throw new Error(`HTTP ${response.status}`);
  }
  return response.json();
}

// Posts `data` (a FormData) and returns the parsed JSON answer; throws when there is none.
export function postFormData(url, data) {
  return fetchJson(url, { method: "POST", body: data });
}

// Posts a form of a page that reloads after a success: the answer's message shows in `box` and,
// on success, is kept under `key` for showKeptMessage once the page is back; `failedText` shows
// when no answer came. Resolves to whether it succeeded.
export async function postAndReload(url, data, box, key, failedText) {
  try {
    const answer = await postFormData(url, data);
    showMessage(box, answer.message, answer.success);
    if (answer.success) {
      sessionStorage.setItem(key, answer.message);
      window.location.reload();
    }
    return answer.success;
  } catch (error) {
    showMessage(box, failedText, false);
    return false;
  }
}

// Shows in `box` the success message a page kept under `key` before it reloaded.
export function showKeptMessage(key, box) {
  const kept = sessionStorage.getItem(key);
  if (kept) {
    sessionStorage.removeItem(key);
    showMessage(box, kept, true);
  }
}

// Shows `text` in `box` as a success or an error.
export function showMessage(box, text, success) {
  box.hidden = false;
  box.classList.remove("d-none", "text-success", "text-danger", "alert-success", "alert-danger");
  if (box.classList.contains("alert")) box.classList.add(success ? "alert-success" : "alert-danger");
  else box.classList.add(success ? "text-success" : "text-danger");
  box.textContent = text;
}

// A dismissible alert (its text in [data-vx-text], closed by its [data-vx-dismiss] button);
// returns the function that shows a text in it as a success or an error.
export function dismissibleMessage(box) {
  box.querySelector("[data-vx-dismiss]").addEventListener("click", () => { box.hidden = true; });
  return (text, success) => {
    box.querySelector("[data-vx-text]").textContent = text;
    box.hidden = false;
    box.classList.remove("alert-success", "alert-danger");
    box.classList.add(success ? "alert-success" : "alert-danger");
  };
}
