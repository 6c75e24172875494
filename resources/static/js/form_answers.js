// Posting forms of the administration pages and showing the {success, message} answers.

// Posts `data` (a FormData) and returns the parsed JSON answer; throws when there is none.
export async function postFormData(url, data) {
  const response = await fetch(url, { method: "POST", credentials: "same-origin", body: data });
  const type = response.headers.get("Content-Type") || "";
  if (!type.includes("application/json")) {
    // A redirect to the sign-in page means the session has ended.
    if (response.redirected && new URL(response.url).pathname === "/login") window.location.assign(response.url);
    throw new Error(`HTTP ${response.status}`);
  }
  return response.json();
}

// Shows `text` in `box` as a success or an error.
export function showMessage(box, text, success) {
  box.hidden = false;
  box.classList.remove("d-none", "text-success", "text-danger", "alert-success", "alert-danger");
  if (box.classList.contains("alert")) box.classList.add(success ? "alert-success" : "alert-danger");
  else box.classList.add(success ? "text-success" : "text-danger");
  box.textContent = text;
}
