// The ERP apps page: export profiles fill the export form; a package file is inspected, its
// binding keys get a connection each, and it is installed as a new subject or over an earlier
// installation of the same app.
import { fetchJson, postFormData, showMessage } from "./form_answers.js";

const texts = JSON.parse(document.getElementById("erp-texts").textContent);
const profiles = JSON.parse(document.getElementById("erp-profiles").textContent) || [];
const message = document.getElementById("erp-message");
let inspectedText = null;

function errorText(code) {
  if (!code) return texts.install_failed;
  if (texts.errors[code]) return texts.errors[code];
  try {
    const report = JSON.parse(code);
    if (report && Array.isArray(report.missing_binding_keys)) {
      const keys = report.missing_binding_keys.concat(report.invalid_connection_ids || []);
      return `${texts.missing_bindings} ${keys.join(", ")}`;
    }
  } catch (e) {
    // Not a preflight report: the code itself is shown.
  }
  return code;
}

// The export form takes the subject's last export settings.
const subjectSelect = document.getElementById("erp-export-subject");
function fillProfile() {
  const profile = profiles.find((p) => String(p.subject_id) === subjectSelect.value);
  const fields = { "erp-app-id": "app_id", "erp-app-name": "name", "erp-vendor": "vendor", "erp-family": "erp_family", "erp-version": "version" };
  for (const [id, key] of Object.entries(fields)) document.getElementById(id).value = profile && profile[key] != null ? profile[key] : "";
}
if (subjectSelect) {
  subjectSelect.addEventListener("change", fillProfile);
  fillProfile();
}

function option(value, label) {
  const o = document.createElement("option");
  o.value = value;
  o.textContent = label;
  return o;
}

function showInspection(answer) {
  const pkg = answer.package || {};
  const manifest = pkg.manifest || {};
  const form = document.getElementById("erp-install-form");
  for (const key of ["app_id", "name", "version"]) form.querySelector(`[data-vx-field="${key}"]`).textContent = manifest[key] ?? "";
  const count = (name) => (Array.isArray(pkg[name]) ? pkg[name].length : 0);
  form.querySelector('[data-vx-field="contents"]').textContent =
    `${count("queries")} / ${count("etls")} / ${count("semantic_models")} / ${count("charts")} / ${count("dashboards")}`;

  const bindings = document.getElementById("erp-bindings");
  bindings.replaceChildren();
  const entries = Array.isArray(pkg.connections) ? pkg.connections : [];
  if (!entries.length) {
    const p = document.createElement("p");
    p.className = "text-muted small";
    p.textContent = texts.no_bindings;
    bindings.append(p);
  }
  for (const [i, entry] of entries.entries()) {
    const wrap = document.createElement("div");
    wrap.className = "mb-2";
    const label = document.createElement("label");
    label.className = "form-label small";
    label.htmlFor = `erp-binding-${i}`;
    const described = [entry.provider, entry.connection_name].filter(Boolean).join(" · ");
    label.textContent = described ? `${entry.binding_key} (${described})` : entry.binding_key;
    const select = document.createElement("select");
    select.className = "form-select form-select-sm";
    select.id = `erp-binding-${i}`;
    select.name = `binding__${entry.binding_key}`;
    select.dataset.bindingKey = entry.binding_key;
    select.append(option("", texts.choose_connection));
    for (const c of answer.available_connections || []) select.append(option(c.id ?? "", `${c.name} (${c.provider})`));
    wrap.append(label, select);
    bindings.append(wrap);
  }

  const upgrade = document.getElementById("erp-upgrade");
  upgrade.replaceChildren(option("", texts.install_new));
  for (const app of answer.existing_installations || [])
    upgrade.append(option(app.instance_id, `${app.name ?? app.app_id} ${app.version ?? ""} · ${app.installed_at ?? ""}`));
  document.getElementById("erp-subject-name-group").hidden = false;
  form.hidden = false;
}

document.getElementById("erp-upgrade").addEventListener("change", (event) => {
  document.getElementById("erp-subject-name-group").hidden = event.target.value !== "";
});

document.getElementById("erp-inspect-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const file = document.getElementById("erp-package-file").files[0];
  const data = new FormData();
  if (file) data.append("package_file", file, file.name);
  try {
    const answer = await postFormData("/erp_apps/inspect_import", data);
    if (!answer.success) {
      showMessage(message, errorText(answer.error), false);
      return;
    }
    inspectedText = JSON.stringify(answer.package);
    message.hidden = true;
    showInspection(answer);
  } catch (error) {
    showMessage(message, texts.inspect_failed, false);
  }
});

// The bindings chosen on the form: binding key to connection id (blank ones left out).
function chosenBindings(form) {
  const bindings = {};
  for (const select of form.querySelectorAll("select[data-binding-key]")) {
    if (select.value.trim() !== "" && !(select.dataset.bindingKey in bindings)) bindings[select.dataset.bindingKey] = select.value;
  }
  return bindings;
}

// The binding check on the chosen bindings before anything is installed: the keys left unbound
// and the connections that are gone are marked and named. Resolves to whether it passed.
async function bindingsPass(form) {
  const bindings = chosenBindings(form);
  const answer = await fetchJson("/erp_apps/api/preflight_package", {
    method: "POST",
    headers: { "Content-Type": "application/json", Accept: "application/json" },
    body: JSON.stringify({ package: JSON.parse(inspectedText || "{}"), connection_bindings: bindings }),
  });
  const report = answer && answer.preflight;
  if (!report) throw new Error("no preflight report");
  const missing = new Set(report.missing_binding_keys || []);
  const invalid = new Set((report.invalid_connection_ids || []).map(String));
  for (const select of form.querySelectorAll("select[data-binding-key]")) {
    select.classList.toggle("is-invalid", missing.has(select.dataset.bindingKey) || invalid.has(select.value));
  }
  if (report.ok) return true;
  if (!report.app_id) showMessage(message, texts.errors.missing_app_id, false);
  else showMessage(message, `${texts.missing_bindings} ${[...missing, ...invalid].join(", ")}`, false);
  return false;
}

document.getElementById("erp-install-form").addEventListener("submit", async (event) => {
  event.preventDefault();
  const data = new FormData(event.target);
  data.set("package_payload", inspectedText || "");
  const upgrading = data.get("upgrade_instance_id") !== "";
  try {
    if (!(await bindingsPass(event.target))) return;
    const answer = await postFormData("/erp_apps/import_upload", data);
    if (!answer.success) {
      showMessage(message, errorText(answer.error), false);
      return;
    }
    sessionStorage.setItem("erp-apps-message", upgrading ? texts.upgraded : texts.installed);
    window.location.reload();
  } catch (error) {
    showMessage(message, texts.install_failed, false);
  }
});

const kept = sessionStorage.getItem("erp-apps-message");
if (kept) {
  sessionStorage.removeItem("erp-apps-message");
  showMessage(message, kept, true);
}
