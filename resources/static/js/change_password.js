// The password change form: posts the three fields and shows the answer's message.
import { postFormData, showMessage } from "./form_answers.js";

for (const form of document.querySelectorAll("[data-vx-change-password]")) {
  const box = form.querySelector("[data-vx-message]");
  form.addEventListener("submit", async (event) => {
    event.preventDefault();
    try {
      const answer = await postFormData(form.dataset.vxUrl, new FormData(form));
      showMessage(box, answer.message, answer.success);
      if (answer.success) {
        form.reset();
        form.closest(".card")?.querySelector(".alert-warning")?.remove();
      }
    } catch (error) {
      showMessage(box, form.dataset.vxRequestFailed, false);
    }
  });
}
