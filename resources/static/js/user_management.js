// User administration: add, edit (in a dialog), delete and the lift of a sign-in refusal, each
// posted as a form; the page reloads after a success so the list shows the stored state.
import { postAndReload, showKeptMessage } from "./form_answers.js";

const root = document.querySelector("[data-vx-user-admin]");
const box = document.getElementById("um-message");
const editForm = document.getElementById("um-edit-form");
const editModal = document.getElementById("um-edit-modal");

const send = (url, data) => postAndReload(url, data, box, "vx-um-message", root.dataset.vxRequestFailed);

if (root) {
  showKeptMessage("vx-um-message", box);

  document.getElementById("um-add-form").addEventListener("submit", (event) => {
    event.preventDefault();
    send(root.dataset.vxAddUrl, new FormData(event.currentTarget));
  });

  for (const button of document.querySelectorAll("[data-vx-edit]")) {
    button.addEventListener("click", () => {
      const user = JSON.parse(button.dataset.vxUser);
      editForm.reset();
      editForm.elements.user_key.value = user.code;
      editForm.elements.customer_display_name.value = user.display_name;
      editForm.elements.email.value = user.email;
      editForm.elements.role.value = user.role === "admin" ? "admin" : "user";
      editModal.querySelector("[data-vx-edit-code]").textContent = user.code;
      for (const box of editForm.querySelectorAll('input[name="allowed_subjects"]'))
        box.checked = user.allowed_subjects.includes(box.value);
      window.bootstrap.Modal.getOrCreateInstance(editModal).show();
    });
  }

  editForm.addEventListener("submit", async (event) => {
    event.preventDefault();
    // The role is always sent: for "user" an empty subject list is stored, meaning all subjects.
    const data = new FormData(editForm);
    window.bootstrap.Modal.getOrCreateInstance(editModal).hide();
    await send(root.dataset.vxUpdateUrl, data);
  });

  for (const button of document.querySelectorAll("[data-vx-delete]")) {
    button.addEventListener("click", () => {
      if (!window.confirm(root.dataset.vxConfirmDelete)) return;
      const data = new FormData();
      data.append("user_key", button.dataset.vxDelete);
      send(root.dataset.vxDeleteUrl, data);
    });
  }

  for (const button of document.querySelectorAll("[data-vx-lift]")) {
    button.addEventListener("click", () => {
      const data = new FormData();
      data.append("user_key", button.dataset.vxLift);
      send(root.dataset.vxLiftUrl, data);
    });
  }
}
