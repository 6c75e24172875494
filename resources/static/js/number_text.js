// Numbers as people read them, in the page's language marks ("tr": 1.234,56; "en": 1,234.56),
// with the report's rules: counts and whole numbers without decimals, other values with two;
// a statistic's average always with two; in a table, a column's numbers alike.
const formats = new Map();

function format(decimals) {
  const lang = document.documentElement.lang || "tr";
  const key = `${lang}:${decimals}`;
  if (!formats.has(key))
    formats.set(key, new Intl.NumberFormat(lang, { minimumFractionDigits: decimals, maximumFractionDigits: decimals }));
  return formats.get(key);
}

// A count: no decimals.
export function countText(n) {
  const x = Number(n);
  return Number.isFinite(x) ? format(0).format(Math.round(x)) : String(n);
}

// A measured value: within 0.005 of a whole number that number, else two decimals; a value that
// is no number stays as it is.
export function numberText(value) {
  const x = typeof value === "number" ? value : Number.NaN;
  if (!Number.isFinite(x)) return value === null || value === undefined ? "" : String(value);
  const whole = Math.round(x);
  return Math.abs(x - whole) < 0.005 ? format(0).format(whole) : format(2).format(x);
}

// A date-time at midnight as JSON answers write it ("2023-11-28 00:00:00", "2023-11-28T00:00:00").
const MIDNIGHT = /^(\d{4}-\d\d-\d\d)[T ]00:00:00(?:\.0+)?$/;

// The values of one column (or of one pivot's cells) alike: two decimals for all its numbers
// when any has decimals, none when all are whole; dates without a time when every one of them
// is a midnight (a DATE column); a value that is none of these stays as it is.
export function columnText(values) {
  const fractional = values.some((v) => typeof v === "number" && Number.isFinite(v) && Math.abs(v - Math.round(v)) >= 0.005);
  const texts = values.filter((v) => typeof v === "string" && v !== "" && v !== "-");
  const days = texts.length > 0 && texts.every((v) => MIDNIGHT.test(v));
  return (value) => {
    if (days && typeof value === "string" && MIDNIGHT.test(value)) return MIDNIGHT.exec(value)[1];
    if (typeof value !== "number" || !Number.isFinite(value)) return numberText(value);
    return fractional ? format(2).format(value) : format(0).format(Math.round(value));
  };
}

// A statistic of `operation`: "count" as a count, "avg" with two decimals, others as measures;
// an amount of a column of decimals (`decimals`, as the statistic's data says) with two
// decimals even when whole, as a grid shows that column.
export function statText(value, operation, decimals = false) {
  const x = Number(value) || 0;
  const op = String(operation || "").trim().toLowerCase();
  if (op === "count") return countText(x);
  if (op === "avg" || decimals) return format(2).format(x);
  return numberText(x);
}
