// The alarms page: the sort column only for "LATEST", editing an alarm in the form, and the
// confirmation before a delete.
const form = document.getElementById("alarm-form");
const agg = document.getElementById("alarm-agg");
const sortRow = document.getElementById("alarm-sort-row");
const title = document.getElementById("alarm-form-title");
const cancel = document.getElementById("alarm-cancel");

function showSort() {
  sortRow.hidden = agg.value !== "LATEST";
  document.getElementById("alarm-sort").required = agg.value === "LATEST";
}
agg.addEventListener("change", showSort);
showSort();

function setEditing(on) {
  title.textContent = on ? title.dataset.vxEdit : title.dataset.vxNew;
  cancel.hidden = !on;
}

for (const button of document.querySelectorAll("[data-vx-edit-alarm]")) {
  button.addEventListener("click", () => {
    const d = button.dataset;
    document.getElementById("alarm-id").value = d.id;
    document.getElementById("alarm-etl").value = d.etl;
    document.getElementById("alarm-column").value = d.column;
    agg.value = d.agg;
    document.getElementById("alarm-operator").value = d.operator;
    document.getElementById("alarm-value").value = d.value;
    document.getElementById("alarm-sort").value = d.sort;
    document.getElementById("alarm-send-email").checked = d.email === "on";
    showSort();
    setEditing(true);
    form.scrollIntoView({ behavior: "smooth" });
  });
}

cancel.addEventListener("click", () => {
  form.reset();
  document.getElementById("alarm-id").value = "";
  showSort();
  setEditing(false);
});

for (const link of document.querySelectorAll("[data-vx-confirm]")) {
  link.addEventListener("click", (event) => {
    if (!window.confirm(link.dataset.vxConfirm)) event.preventDefault();
  });
}
