// The SMTP page's test mail: posts the form's current values and the recipient to /test_smtp and
// shows the answer's message.
import { postFormData, showMessage } from "./form_answers.js";

const form = document.getElementById("smtp-form");
const button = document.getElementById("smtp-test");
const box = document.getElementById("smtp-test-result");

button.addEventListener("click", async () => {
  const data = new FormData(form);
  data.set("test_email", document.getElementById("smtp-test-email").value);
  button.disabled = true;
  showMessage(box, button.dataset.vxSending, true);
  try {
    const answer = await postFormData("/test_smtp", data);
    showMessage(box, answer.message, answer.success);
  } catch (error) {
    showMessage(box, button.dataset.vxFailed, false);
  } finally {
    button.disabled = false;
  }
});
