// The logo upload of the company profile page: posts the file and shows the stored logo.
import { postFormData, showMessage } from "./form_answers.js";

const preview = document.querySelector("[data-vx-logo-preview]");
const noLogo = document.querySelector("[data-vx-no-logo]");
if (preview) {
  preview.addEventListener("error", () => {
    preview.hidden = true;
    noLogo.hidden = false;
  });
}

for (const form of document.querySelectorAll("[data-vx-logo-upload]")) {
  const box = form.querySelector("[data-vx-message]");
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    try {
      const answer = await postFormData(form.dataset.vxUrl, new FormData(form));
      showMessage(box, answer.success ? form.dataset.vxSuccess : `${form.dataset.vxFailed} ${answer.message}`, answer.success);
      if (answer.success && preview) {
        preview.src = answer.url;  // names the new logo's content version
        preview.hidden = false;
        noLogo.hidden = true;
        form.reset();
      }
    } catch (error) {
      showMessage(box, form.dataset.vxFailed, false);
    }
  });
}
