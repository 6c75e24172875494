// The alarms page: the chosen dataset's columns offered for the column fields, the sort column
// only for "LATEST", the warning that no mail can go out while "send me an e-mail" is ticked on an
// account without an address, editing an alarm in the form, and the confirmation before a delete.
const form = document.getElementById("alarm-form");
const agg = document.getElementById("alarm-agg");
const sortRow = document.getElementById("alarm-sort-row");
const title = document.getElementById("alarm-form-title");
const cancel = document.getElementById("alarm-cancel");

const etl = document.getElementById("alarm-etl");
const columns = document.getElementById("alarm-columns");

// The columns are a suggestion: the fields still take any name.
async function offerColumns() {
  columns.replaceChildren();
  if (!etl.value) return;
  try {
    const response = await fetch(`/api/get_etl_columns?etl_id=${encodeURIComponent(etl.value)}`, { credentials: "same-origin" });
    const answer = await response.json();
    for (const name of answer.columns || []) {
      const option = document.createElement("option");
      option.value = name;
      columns.append(option);
    }
  } catch (error) {
    console.warn("columns could not be read", error);
  }
}
etl.addEventListener("change", offerColumns);
offerColumns();

function showSort() {
  sortRow.hidden = agg.value !== "LATEST";
  document.getElementById("alarm-sort").required = agg.value === "LATEST";
}
agg.addEventListener("change", showSort);
showSort();

const sendEmail = document.getElementById("alarm-send-email");
const noEmail = document.getElementById("alarm-no-email");
function showNoEmail() {
  if (noEmail) noEmail.hidden = !sendEmail.checked;
}
sendEmail.addEventListener("change", showNoEmail);
showNoEmail();

function setEditing(on) {
  title.textContent = on ? title.dataset.vxEdit : title.dataset.vxNew;
  cancel.hidden = !on;
}

for (const button of document.querySelectorAll("[data-vx-edit-alarm]")) {
  button.addEventListener("click", () => {
    const d = button.dataset;
    document.getElementById("alarm-id").value = d.id;
    etl.value = d.etl;
    offerColumns();
    document.getElementById("alarm-column").value = d.column;
    agg.value = d.agg;
    document.getElementById("alarm-operator").value = d.operator;
    document.getElementById("alarm-value").value = d.value;
    document.getElementById("alarm-sort").value = d.sort;
    sendEmail.checked = d.email === "on";
    showSort();
    showNoEmail();
    setEditing(true);
    form.scrollIntoView({ behavior: "smooth" });
  });
}

cancel.addEventListener("click", () => {
  form.reset();
  document.getElementById("alarm-id").value = "";
  showSort();
  showNoEmail();
  setEditing(false);
});

for (const link of document.querySelectorAll("[data-vx-confirm]")) {
  link.addEventListener("click", (event) => {
    if (!window.confirm(link.dataset.vxConfirm)) event.preventDefault();
  });
}
