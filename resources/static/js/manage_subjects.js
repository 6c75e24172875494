// Subject administration: add, edit (in a dialog, with the subject's statistic cards), switch
// on or off and delete, each posted as a form; the page reloads after a success so the list
// shows the stored state. Cards travel as one JSON text in the field `statistical_cards`.
import { postAndReload, showKeptMessage } from "./form_answers.js";

const root = document.querySelector("[data-vx-subject-admin]");
const box = document.getElementById("ms-message");
const editForm = document.getElementById("ms-edit-form");
const editModal = document.getElementById("ms-edit-modal");
const cardList = editModal?.querySelector("[data-vx-cards]");
const noCards = editModal?.querySelector("[data-vx-no-cards]");
const cardTemplate = document.getElementById("ms-card-template");
const CARD_FIELDS = ["title", "etl_source", "etl_field", "operation", "format", "icon"];

let datasets = [];  // [[id, name], ...] of the subject being edited

const send = (url, data) => postAndReload(url, data, box, "vx-ms-message", root.dataset.vxRequestFailed);

// Sets a select to `value`, adding an option for a stored value the list does not offer.
function choose(select, value) {
  if (value === undefined || value === null) return;
  const text = String(value);
  if (![...select.options].some((o) => o.value === text)) select.add(new Option(text, text));
  select.value = text;
}

function refreshEmptyHint() {
  noCards.hidden = cardList.children.length > 0;
}

function addCard(card = {}) {
  const node = cardTemplate.content.firstElementChild.cloneNode(true);
  const source = node.querySelector('[data-vx-card-field="etl_source"]');
  for (const [id, name] of datasets) source.add(new Option(name || id, id));
  for (const field of CARD_FIELDS) {
    const input = node.querySelector(`[data-vx-card-field="${field}"]`);
    const value = card[field];
    if (input.tagName === "SELECT") choose(input, value ?? (field === "format" ? "integer" : field === "operation" ? "count" : ""));
    else input.value = value ?? "";
  }
  // Keys of the card that this form does not edit travel back unchanged.
  node.dataset.vxExtra = JSON.stringify(Object.fromEntries(Object.entries(card).filter(([k]) => !CARD_FIELDS.includes(k))));
  node.querySelector("[data-vx-remove-card]").addEventListener("click", () => {
    node.remove();
    refreshEmptyHint();
  });
  cardList.append(node);
  refreshEmptyHint();
}

function collectCards() {
  return [...cardList.querySelectorAll("[data-vx-card]")].map((node) => {
    const card = JSON.parse(node.dataset.vxExtra || "{}");
    for (const field of CARD_FIELDS) {
      const value = node.querySelector(`[data-vx-card-field="${field}"]`).value.trim();
      if (value !== "") card[field] = value;
      else delete card[field];
    }
    return card;
  });
}

if (root) {
  showKeptMessage("vx-ms-message", box);

  document.getElementById("ms-add-form").addEventListener("submit", (event) => {
    event.preventDefault();
    const data = new FormData(event.currentTarget);
    // An empty order is left out: the server then places the subject last.
    if (!String(data.get("order") || "").trim()) data.delete("order");
    send(root.dataset.vxAddUrl, data);
  });

  for (const button of document.querySelectorAll("[data-vx-edit]")) {
    button.addEventListener("click", () => {
      const subject = JSON.parse(button.dataset.vxSubject);
      editForm.reset();
      editForm.elements.subject_id.value = subject.id;
      editForm.elements.name.value = subject.name;
      editForm.elements.description.value = subject.description;
      editForm.elements.order.value = subject.order;
      datasets = subject.datasets.map((id, i) => [String(id), (subject.dataset_labels || [])[i] || subject.dataset_names[i]]);
      cardList.replaceChildren();
      for (const card of subject.statistical_cards) if (card && typeof card === "object") addCard(card);
      refreshEmptyHint();
      window.bootstrap.Modal.getOrCreateInstance(editModal).show();
    });
  }

  editModal.querySelector("[data-vx-add-card]").addEventListener("click", () => addCard());

  editForm.addEventListener("submit", async (event) => {
    event.preventDefault();
    editForm.elements.statistical_cards.value = JSON.stringify(collectCards());
    const data = new FormData(editForm);
    window.bootstrap.Modal.getOrCreateInstance(editModal).hide();
    await send(root.dataset.vxUpdateUrl, data);
  });

  for (const button of document.querySelectorAll("[data-vx-toggle]")) {
    button.addEventListener("click", () => {
      const data = new FormData();
      data.append("subject_id", button.dataset.vxToggle);
      send(root.dataset.vxToggleUrl, data);
    });
  }

  for (const button of document.querySelectorAll("[data-vx-delete]")) {
    button.addEventListener("click", () => {
      if (!window.confirm(root.dataset.vxConfirmDelete.replace("{name}", button.dataset.vxDeleteName))) return;
      const data = new FormData();
      data.append("subject_id", button.dataset.vxDelete);
      send(root.dataset.vxDeleteUrl, data);
    });
  }
}
