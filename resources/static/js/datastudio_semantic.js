// The data studio's semantic model panel: when a dataset is opened it shows the summary of the
// dataset's model and edits its profiles: which one is active, each profile's name,
// description and default time dimension, and per column its business label, synonyms and
// role (dimension, or measure with its aggregation). Items a column row cannot show (a measure
// over all rows, a second item on one column, a filtered measure's filters) are kept as they
// are. The whole bundle is saved at once; the server's normalised answer is shown again.
import { fetchJson } from "./form_answers.js";
import { countText } from "./number_text.js";

const root = document.querySelector("[data-vx-ds]");
const card = document.getElementById("ds-semantic");

if (root && card) {
  const texts = JSON.parse(document.getElementById("ds-semantic-texts").textContent);
  const $ = (id) => document.getElementById(id);
  const summaryLine = $("ds-sem-summary");
  const editor = $("ds-sem-editor");
  const profileSelect = $("ds-sem-profile");
  const activeSelect = $("ds-sem-active");
  const labelInput = $("ds-sem-label");
  const descriptionInput = $("ds-sem-description");
  const timeSelect = $("ds-sem-time");
  const rowsBox = $("ds-sem-columns");
  const keptNote = $("ds-sem-kept");
  const noColumns = $("ds-sem-no-columns");
  const status = $("ds-sem-status");
  const errorBox = $("ds-sem-error");
  const removeButton = $("ds-sem-remove");
  const saveButton = $("ds-sem-save");
  const address = (id) => card.dataset.vxUrlSemantic.replace("__ID__", encodeURIComponent(id));
  const fill = (template, values) => String(template).replace(/\{(\w+)\}/g, (m, k) => (k in values ? values[k] : m));
  const plurals = new Intl.PluralRules(document.documentElement.lang || undefined);
  const counted = (kind, n) => `${countText(n)} ${texts[`${kind}_${plurals.select(Number(n)) === "one" ? "one" : "other"}`]}`;
  const lower = (v) => String(v ?? "").trim().toLowerCase();
  const AGGREGATIONS = ["sum", "avg", "min", "max", "count", "count_distinct"];

  // The dataset open, its store columns, its bundle as last loaded or saved, the profile being
  // edited and, for it, one row per column and the items no row shows.
  const state = { etlId: null, columns: [], bundle: null, editing: 0, rows: [], kept: { dimensions: [], measures: [] } };

  function el(tag, attrs = {}, children = []) {
    const node = document.createElement(tag);
    for (const [k, v] of Object.entries(attrs)) {
      if (k === "text") node.textContent = v;
      else node.setAttribute(k, v);
    }
    node.append(...children);
    return node;
  }

  function showSummary(summary) {
    if (!summary || typeof summary !== "object") return;
    const parts = [texts[`status_${summary.status}`] || summary.status,
      counted("dimension", summary.dimension_count || 0), counted("measure", summary.measure_count || 0)];
    if (summary.profile_count !== undefined) parts.push(counted("profile", summary.profile_count));
    if (summary.default_time_dimension) parts.push(fill(texts.time_of, { column: summary.default_time_dimension }));
    summaryLine.textContent = parts.join(" · ");
    card.dataset.vxStatus = summary.status || "";
  }

  function say(text, ok) {
    errorBox.hidden = ok || !text;
    errorBox.textContent = ok ? "" : text || "";
    status.textContent = ok ? text || "" : "";
  }

  const profiles = () => state.bundle.profiles;
  const profileName = (p) => p.label || (p.profile_id === "default_profile" ? texts.default_profile : p.profile_id);

  // ---- One profile as column rows

  function rowsOf(profile) {
    const dimensions = Array.isArray(profile.dimensions) ? profile.dimensions : [];
    const measures = Array.isArray(profile.measures) ? profile.measures : [];
    const usedD = new Set();
    const usedM = new Set();
    const firstFree = (items, used, column) => items.findIndex((item, i) => !used.has(i) && lower(item.column) === lower(column));
    state.rows = state.columns.map((column) => {
      const d = firstFree(dimensions, usedD, column);
      if (d >= 0) {
        usedD.add(d);
        return { column, role: "dimension", item: dimensions[d] };
      }
      const m = firstFree(measures, usedM, column);
      if (m >= 0) {
        usedM.add(m);
        return { column, role: "measure", item: measures[m] };
      }
      return { column, role: "", item: null };
    });
    state.kept = { dimensions: dimensions.filter((_, i) => !usedD.has(i)), measures: measures.filter((_, i) => !usedM.has(i)) };
  }

  // The label a row shows: empty where the model only repeats what the server fills in.
  function shownLabel(row) {
    const label = row.item?.label || "";
    if (row.role === "dimension" && label === row.item.column) return "";
    if (row.role === "measure" && label === `${row.item.aggregation} ${row.item.column}`) return "";
    return label;
  }

  function renderRows() {
    rowsBox.replaceChildren();
    for (const [index, row] of state.rows.entries()) {
      const name = row.column;
      const role = el("select", { class: "form-select form-select-sm", "data-vx-sem-role": name, "aria-label": fill(texts.role_of, { column: name }) },
        ["", "dimension", "measure"].map((r) => el("option", { value: r, text: texts[`role_${r || "none"}`] })));
      role.value = row.role;
      const label = el("input", { type: "text", class: "form-control form-control-sm", "data-vx-sem-label": name,
        placeholder: name, "aria-label": fill(texts.label_of, { column: name }) });
      label.value = shownLabel(row);
      const synonyms = el("input", { type: "text", class: "form-control form-control-sm", "data-vx-sem-synonyms": name,
        "aria-label": fill(texts.synonyms_of, { column: name }) });
      synonyms.value = row.role === "dimension" && Array.isArray(row.item.synonyms) ? row.item.synonyms.join(", ") : "";
      const aggregation = el("select", { class: "form-select form-select-sm", "data-vx-sem-aggregation": name,
        "aria-label": fill(texts.aggregation_of, { column: name }) },
        AGGREGATIONS.map((a) => el("option", { value: a, text: texts[`aggregation_${a}`] })));
      aggregation.value = row.role === "measure" && AGGREGATIONS.includes(row.item.aggregation) ? row.item.aggregation : "sum";
      const sync = () => {
        label.disabled = !role.value;
        synonyms.disabled = role.value !== "dimension";
        aggregation.disabled = role.value !== "measure";
      };
      role.addEventListener("change", sync);
      sync();
      const tr = el("tr", { "data-vx-sem-row": String(index), "data-vx-sem-column": name }, [
        el("th", { scope: "row", class: "fw-normal text-break", text: name }),
        el("td", {}, [role]), el("td", {}, [label]), el("td", {}, [synonyms]), el("td", {}, [aggregation])]);
      rowsBox.append(tr);
    }
    const kept = state.kept.dimensions.length + state.kept.measures.length;
    keptNote.hidden = !kept;
    keptNote.textContent = kept ? fill(texts.kept, { count: countText(kept) }) : "";
  }

  // The profile being edited, as its rows and fields stand now.
  function commit() {
    const profile = profiles()[state.editing];
    if (!profile) return;
    const dimensions = [];
    const measures = [];
    for (const [index, row] of state.rows.entries()) {
      const tr = rowsBox.querySelector(`[data-vx-sem-row="${index}"]`);
      const role = tr.querySelector("[data-vx-sem-role]").value;
      const label = tr.querySelector("[data-vx-sem-label]").value.trim();
      if (role === "dimension") {
        const base = row.role === "dimension" ? row.item : {};
        const synonyms = tr.querySelector("[data-vx-sem-synonyms]").value.split(",").map((s) => s.trim()).filter(Boolean);
        dimensions.push({ ...base, column: row.column, label, synonyms });
      } else if (role === "measure") {
        const base = row.role === "measure" ? row.item : {};
        measures.push({ ...base, column: row.column, label, aggregation: tr.querySelector("[data-vx-sem-aggregation]").value });
      }
    }
    Object.assign(profile, {
      label: labelInput.value.trim(),
      description: descriptionInput.value.trim(),
      default_time_dimension: timeSelect.value,
      dimensions: [...dimensions, ...state.kept.dimensions],
      measures: [...measures, ...state.kept.measures],
    });
    state.bundle.active_profile_id = activeSelect.value || state.bundle.active_profile_id;
  }

  function renderProfiles() {
    const list = profiles();
    const options = () => list.map((p, i) => el("option", { value: String(i), text: profileName(p) }));
    profileSelect.replaceChildren(...options());
    profileSelect.value = String(state.editing);
    activeSelect.replaceChildren(...list.map((p) => el("option", { value: p.profile_id, text: profileName(p) })));
    activeSelect.value = state.bundle.active_profile_id;
    removeButton.disabled = list.length < 2;
  }

  function renderProfile() {
    const profile = profiles()[state.editing];
    renderProfiles();
    labelInput.value = profile.label || "";
    descriptionInput.value = profile.description || "";
    timeSelect.replaceChildren(el("option", { value: "", text: texts.no_time }),
      ...state.columns.map((c) => el("option", { value: c, text: c })));
    const time = state.columns.find((c) => lower(c) === lower(profile.default_time_dimension));
    if (!time && profile.default_time_dimension) timeSelect.append(el("option", { value: profile.default_time_dimension, text: profile.default_time_dimension }));
    timeSelect.value = time ?? profile.default_time_dimension ?? "";
    rowsOf(profile);
    renderRows();
  }

  // A bundle loaded (the active profile in the editor) or saved (the same profile kept there).
  function show(bundle, summary, { saved = false } = {}) {
    state.bundle = structuredClone(bundle);
    const active = profiles().findIndex((p) => p.profile_id === state.bundle.active_profile_id);
    state.editing = saved ? Math.max(0, Math.min(state.editing, profiles().length - 1)) : Math.max(active, 0);
    noColumns.hidden = state.columns.length > 0;
    editor.hidden = false;
    renderProfile();
    showSummary(summary);
  }

  async function load(etlId, summary) {
    Object.assign(state, { etlId, columns: [], bundle: null, editing: 0 });
    card.hidden = !etlId;
    editor.hidden = true;
    say("", true);
    summaryLine.textContent = "";
    if (!etlId) return;
    showSummary(summary);
    try {
      const answer = await fetchJson(address(etlId), { headers: { Accept: "application/json" } });
      if (state.etlId !== etlId) return;
      if (!answer.success) return say(answer.error || texts.request_failed, false);
      state.columns = Array.isArray(answer.columns) ? answer.columns : [];
      show(answer.bundle, answer.summary);
    } catch {
      if (state.etlId === etlId) say(texts.request_failed, false);
    }
  }

  root.addEventListener("vx:dataset-opened", (event) => load(event.detail.etlId, event.detail.answer?.semantic_summary));

  profileSelect.addEventListener("change", () => {
    commit();
    state.editing = Number(profileSelect.value);
    renderProfile();
  });
  labelInput.addEventListener("input", () => {
    profiles()[state.editing].label = labelInput.value.trim();
    const active = activeSelect.value;
    renderProfiles();
    activeSelect.value = active;
  });
  $("ds-sem-add").addEventListener("click", () => {
    commit();
    const taken = new Set(profiles().map((p) => p.profile_id));
    let n = profiles().length + 1;
    while (taken.has(`profile_${n}`)) n += 1;
    profiles().push({ profile_id: `profile_${n}`, label: fill(texts.new_profile, { n }), description: "",
      default_time_dimension: "", dimensions: [], measures: [] });
    state.editing = profiles().length - 1;
    renderProfile();
    labelInput.focus();
  });
  removeButton.addEventListener("click", () => {
    if (profiles().length < 2) return;
    commit();
    const [gone] = profiles().splice(state.editing, 1);
    if (state.bundle.active_profile_id === gone.profile_id) state.bundle.active_profile_id = profiles()[0].profile_id;
    state.editing = Math.min(state.editing, profiles().length - 1);
    renderProfile();
  });

  saveButton.addEventListener("click", async () => {
    if (!state.etlId || !state.bundle) return;
    commit();
    const etlId = state.etlId;
    saveButton.disabled = true;
    say("", true);
    try {
      const answer = await fetchJson(address(etlId), {
        method: "POST", headers: { "Content-Type": "application/json", Accept: "application/json" },
        body: JSON.stringify({ bundle: state.bundle }),
      });
      if (state.etlId !== etlId) return;
      if (!answer.success) return say(answer.error || texts.request_failed, false);
      show(answer.bundle, answer.summary, { saved: true });
      say(answer.message, true);
    } catch {
      say(texts.request_failed, false);
    } finally {
      saveButton.disabled = false;
    }
  });
}
