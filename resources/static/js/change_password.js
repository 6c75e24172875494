// The password change forms (the shell's password dialog, the administrator dashboard's card):
// post the three fields and show the answer's message. A change that succeeds ends the
// expired-password state, so every notice of it on the page goes.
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
        for (const notice of document.querySelectorAll("[data-vx-password-expired]")) notice.remove();
      }
    } catch (error) {
      showMessage(box, form.dataset.vxRequestFailed, false);
    }
  });
}
