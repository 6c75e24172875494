// What the data source page's dataset panels share: the registered connections for their
// connection lists (the registry as the page was rendered, then each provider's list again
// whenever the page shows it anew, after a save or a deletion, so a new connection can be chosen
// without a reload), a source's user tables, and the progress line of a background run and the
// following of its task.

const PROVIDER_NAMES = { postgresql: "PostgreSQL", mssql: "SQL Server", mysql: "MySQL", mariadb: "MariaDB", mongodb: "MongoDB", ekvdb: "EKVDB", sqlite: "SQLite", excel: "Excel / CSV" };

// Fills `select` (its first option, the prompt, is kept) with the connections grouped by
// provider and keeps it current; `onGone` is called when the chosen connection disappears.
export function connectionChoices(config, select, onGone) {
  // provider -> [[id, name], ...]
  const known = new Map();
  for (const [provider, entry] of Object.entries(config || {})) {
    const list = entry && Array.isArray(entry.connections) ? entry.connections : [];
    known.set(provider, list.filter((c) => c && c.id !== undefined).map((c) => [String(c.id), c.name || `${provider.toUpperCase()} - ${c.server || ""}`]));
  }
  function render() {
    const current = select.value;
    select.replaceChildren(select.options[0]);
    for (const [provider, list] of known) {
      if (!list.length) continue;
      const group = document.createElement("optgroup");
      group.label = PROVIDER_NAMES[provider] || provider.toUpperCase();
      for (const [id, name] of list) group.append(new Option(name, id));
      select.append(group);
    }
    select.value = [...select.options].some((o) => o.value === current) ? current : "";
    if (select.value !== current) onGone();
  }
  const cards = document.getElementById("ds-connections");
  if (cards) {
    new MutationObserver(() => {
      const provider = cards.dataset.vxFor;
      if (!provider) return;
      known.set(provider, [...cards.querySelectorAll(".connection-item[data-connection-id]")].map((card) =>
        [card.dataset.connectionId, (card.querySelector("strong")?.textContent || card.dataset.connectionId).replace(/★/g, "").trim()]));
      render();
    }).observe(cards, { childList: true, subtree: true });
  }
  render();
}

// Tables of a source whose names say they belong to the database's own catalogue.
const SYSTEM = /^(pg_|sql_(features|implementation_info|parts|sizing)$)/;

// The user tables of a schema answer of the query builder: [name, columns] pairs.
export function sourceTables(answer) {
  const pg = answer.provider === "postgresql" || answer.provider === "ekvdb";
  return Object.entries(answer.schema || {}).filter(([t]) => !(pg && SYSTEM.test(t)));
}

// The progress bar and message line inside `box` (its .progress and `message`): returns
// show(percent, text, state), state "" while running, else the bar's colour class.
export function progressLine(box, message) {
  const bar = box.querySelector(".progress-bar");
  const barBox = box.querySelector(".progress");
  return (value, text, state = "") => {
    const p = Math.max(0, Math.min(100, Math.round(Number(value) || 0)));
    box.hidden = false;
    bar.style.width = `${p}%`;
    barBox.setAttribute("aria-valuenow", String(p));
    bar.className = `progress-bar${state ? ` ${state}` : " progress-bar-striped progress-bar-animated"}`;
    message.className = `small mt-2${state === "bg-danger" ? " text-danger" : ""}`;
    message.textContent = text || "";
  };
}

// Follows the background task at `address` (read with `get`) until it ends: `running(task)` at
// each look while it runs, then `completed(task)` or `failed(task)` once. A look that fails is
// tried again a moment later.
export function followTask(get, address, { running, completed, failed }) {
  const look = async () => {
    let task;
    try {
      task = await get(address);
    } catch {
      setTimeout(look, 1500);
      return;
    }
    if (task.status === "completed") return completed(task);
    if (task.status === "failed" || (task.error && !task.status)) return failed(task);
    running(task);
    setTimeout(look, 500);
  };
  return look();
}
