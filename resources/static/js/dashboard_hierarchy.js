// The designer's drill-down levels of a chart widget against the chart's dataset: a proposal of
// levels for the dataset (its calendar or place columns, or every level of its date column, as
// the server proposes them), and the check of edited levels
// (each column in the dataset, its type and operation fitting), both answered by the server.
//
// The designer writes a level's whole value as the operation "value" (as the chart's drill does);
// the dataset's hierarchy rules name it by the column's type: "full" for a text, "date" for a
// date, "value" for a number. Levels are turned from one form into the other on the way.

// Levels as the designer's field writes them: "column:operation, ...".
export const levelsText = (levels) => (Array.isArray(levels) ? levels : [])
  .filter((l) => l && l.column).map((l) => `${l.column}:${wholeValue(l.operation) ? "value" : l.operation}`).join(", ");

const CALENDAR = new Set(["year", "quarter", "month", "year-quarter", "year-month", "date"]);

const wholeValue = (operation) => ["", "value", "full"].includes(String(operation || "").trim().toLowerCase());

// Column name (lower case) -> simple type ("string", "number", "date") of a dataset.
const typesOf = new Map();
async function columnTypes(call, etlId) {
  if (!typesOf.has(etlId)) {
    const { answer } = await call("GET", `/api/get_etl_columns?etl_id=${encodeURIComponent(etlId)}`);
    const types = new Map();
    for (const c of (answer && Array.isArray(answer.columns_data) ? answer.columns_data : []))
      if (c && c.name) types.set(String(c.name).toLowerCase(), String(c.type || "string").toLowerCase());
    typesOf.set(etlId, types);
  }
  return typesOf.get(etlId);
}

// The reasons the dataset refuses `levels` (texts in the reader's language), or null when it
// takes them or cannot be asked.
export async function datasetRefusal(call, etlId, levels) {
  if (!etlId || !levels.length) return null;
  try {
    const types = await columnTypes(call, etlId);
    const typeOf = (level) => types.get(String(level.column || "").trim().toLowerCase());
    // A text column holding dates drills by its dates (the chart's check knows such columns): its
    // calendar levels are left to that check rather than refused as operations on a text.
    const asked = levels.filter((level) => !(level && typeof level === "object" && typeOf(level) === "string"
      && CALENDAR.has(String(level.operation || "").trim().toLowerCase()))).map((level) => {
      if (!level || typeof level !== "object" || !wholeValue(level.operation)) return level;
      const type = typeOf(level);
      return { ...level, operation: type === "string" ? "full" : type === "date" ? "date" : "value" };
    });
    if (!asked.length) return null;
    const { ok, answer } = await call("POST", "/api/hierarchy/validate", { etl_id: etlId, levels: asked });
    if (ok || !answer || answer.valid !== false) return null;
    return Array.isArray(answer.errors) && answer.errors.length ? answer.errors.join(" ") : null;
  } catch {
    return null;  // out of reach: the chart check and the drawing judge the levels again
  }
}

// The propose button of the levels field: asks the server for the dataset's default levels and
// writes them into `input` (an input event follows, as if typed); `note` tells what came of it
// until `dialog` opens again.
export function setUpProposal({ call, texts, button, input, note, dialog, etlOf }) {
  dialog.addEventListener("show.bs.modal", () => { note.textContent = ""; });
  button.addEventListener("click", async () => {
    const etlId = etlOf();
    note.textContent = "";
    if (!etlId) {
      note.textContent = texts.hierarchy_no_dataset;
      return;
    }
    button.disabled = true;
    try {
      const { ok, answer } = await call("GET", `/api/hierarchy/infer?etl_id=${encodeURIComponent(etlId)}`);
      const levels = ok && answer && Array.isArray(answer.levels) ? answer.levels : null;
      if (!levels) {
        note.textContent = (answer && answer.error) || texts.request_failed;
      } else if (!levels.length) {
        note.textContent = texts.hierarchy_none_proposed;
      } else {
        input.value = levelsText(levels);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        note.textContent = texts.hierarchy_proposed;
      }
    } catch {
      note.textContent = texts.request_failed;
    } finally {
      button.disabled = false;
    }
  });
}
