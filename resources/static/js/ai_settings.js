// The provider settings page: a provider's form is saved as JSON (an empty key field keeps the
// stored key), "make default" chooses the provider AI features use; both reload the page.
import { fetchJson, showKeptMessage, showMessage } from "./form_answers.js";

const root = document.querySelector("[data-vx-providers]");
const box = document.querySelector("[data-vx-message]");
const keptKey = "vx-ai-settings-message";

async function post(url, body, text) {
  try {
    const answer = await fetchJson(url, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
    if (answer.success) {
      sessionStorage.setItem(keptKey, text);
      window.location.reload();
      return;
    }
    showMessage(box, answer.error || root.dataset.vxFailed, false);
  } catch (error) {
    showMessage(box, root.dataset.vxFailed, false);
  }
}

for (const form of root.querySelectorAll("[data-vx-provider]")) {
  const type = form.dataset.vxProvider;
  form.addEventListener("submit", (event) => {
    event.preventDefault();
    const body = { type };
    for (const input of form.querySelectorAll("input[name]")) {
      if (input.name === "api_key" && input.value === "") continue;
      body[input.name] = input.value;
    }
    post(root.dataset.vxSaveUrl, body, root.dataset.vxSaved);
  });
  const makeDefault = form.querySelector("[data-vx-make-default]");
  if (makeDefault) makeDefault.addEventListener("click", () => post(root.dataset.vxDefaultUrl, { type }, root.dataset.vxDefaultSet));
}

showKeptMessage(keptKey, box);
