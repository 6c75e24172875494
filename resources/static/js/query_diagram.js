// The query builder's diagram: tables of the chosen source placed as boxes, the columns to select
// ticked, joins drawn as links between two tables' columns. The diagram writes a SELECT with its
// JOINs; the page puts that text into the SQL editor, which stays what runs. What is drawn is kept
// in the saved query's diagram_data as `nodes` and `links` and drawn again when it is opened.
//
// A node: {id, table, x, y, columns: [every column name], selected: [ticked names]}.
// A link: {id, from: {node, column}, to: {node, column}, join: "INNER" | "LEFT" | "RIGHT" | "FULL"}.
// The left side of a link is kept by a LEFT join, the right side by a RIGHT join.

const JOINS = ["INNER", "LEFT", "RIGHT", "FULL"];
const FLIPPED = { INNER: "INNER", LEFT: "RIGHT", RIGHT: "LEFT", FULL: "FULL" };
const NODE_WIDTH = 230;
const STEP = 10;

const plainObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);
const textOf = (value) => (typeof value === "string" ? value : value === null || value === undefined ? "" : String(value));

// The nodes and links of a stored diagram, as far as they make sense: nodes need a table, links
// two columns of nodes that exist.
export function readDiagram(data) {
  const nodes = [];
  const seen = new Set();
  for (const raw of Array.isArray(data?.nodes) ? data.nodes : []) {
    if (!plainObject(raw) || !textOf(raw.table) || !textOf(raw.id) || seen.has(textOf(raw.id))) continue;
    seen.add(textOf(raw.id));
    const columns = (Array.isArray(raw.columns) ? raw.columns : []).map(textOf).filter(Boolean);
    const selected = (Array.isArray(raw.selected) ? raw.selected : []).map(textOf).filter(Boolean);
    nodes.push({
      id: textOf(raw.id), table: textOf(raw.table),
      x: Math.max(0, Number(raw.x) || 0), y: Math.max(0, Number(raw.y) || 0),
      columns, selected: selected.filter((c, i) => selected.indexOf(c) === i),
    });
  }
  const links = [];
  for (const raw of Array.isArray(data?.links) ? data.links : []) {
    if (!plainObject(raw) || !plainObject(raw.from) || !plainObject(raw.to)) continue;
    const from = { node: textOf(raw.from.node), column: textOf(raw.from.column) };
    const to = { node: textOf(raw.to.node), column: textOf(raw.to.column) };
    if (!seen.has(from.node) || !seen.has(to.node) || from.node === to.node || !from.column || !to.column) continue;
    const join = JOINS.includes(textOf(raw.join).toUpperCase()) ? textOf(raw.join).toUpperCase() : "INNER";
    links.push({ id: textOf(raw.id) || `l${links.length + 1}`, from, to, join });
  }
  return { nodes, links };
}

// The SELECT a diagram stands for, with `quote` writing a name the source's way; "" without
// nodes. Tables are joined in the order the links reach them from the first table; a table no
// link reaches is left out (its name is in `unjoined`). With several tables every column is
// qualified by its table (or the table's alias when it is placed twice), and a column name that
// two tables give is renamed "<table>_<column>" so that the result's names stay distinct.
export function diagramSql({ nodes, links }, quote) {
  if (!nodes.length) return { sql: "", unjoined: [] };
  const aliases = new Map();
  const counts = new Map();
  for (const node of nodes) {
    const n = (counts.get(node.table) || 0) + 1;
    counts.set(node.table, n);
    aliases.set(node.id, n === 1 ? node.table : `${node.table}_${n}`);
  }
  const byId = new Map(nodes.map((n) => [n.id, n]));
  const order = [nodes[0]];
  const joined = new Set([nodes[0].id]);
  const clauses = [];
  let grew = true;
  while (grew) {
    grew = false;
    for (const node of nodes) {
      if (joined.has(node.id)) continue;
      const own = links.filter((l) => (l.from.node === node.id && joined.has(l.to.node)) || (l.to.node === node.id && joined.has(l.from.node)));
      if (!own.length) continue;
      // The first link decides the kind of join; a link read from the new table's side turns.
      const first = own[0];
      const join = first.to.node === node.id ? first.join : FLIPPED[first.join];
      clauses.push({ node, join, links: own });
      joined.add(node.id);
      order.push(node);
      grew = true;
    }
  }
  const unjoinedOf = () => nodes.filter((n) => !joined.has(n.id)).map((n) => aliases.get(n.id));
  const single = order.length === 1;
  const ref = (node) => quote(aliases.get(node.id));
  const columnRef = (node, column) => (single ? quote(column) : `${ref(node)}.${quote(column)}`);
  const tableRef = (node) => (aliases.get(node.id) === node.table ? quote(node.table) : `${quote(node.table)} AS ${quote(aliases.get(node.id))}`);

  const picked = order.flatMap((node) => node.selected.map((column) => ({ node, column })));
  let select;
  if (single && !picked.length) {
    select = ["*"];
  } else {
    const chosen = picked.length ? picked : order.flatMap((node) => node.columns.map((column) => ({ node, column })));
    const times = new Map();
    for (const { column } of chosen) times.set(column.toLowerCase(), (times.get(column.toLowerCase()) || 0) + 1);
    select = chosen.map(({ node, column }) => (times.get(column.toLowerCase()) > 1 && !single
      ? `${columnRef(node, column)} AS ${quote(`${aliases.get(node.id)}_${column}`)}`
      : columnRef(node, column)));
    if (!select.length) select = ["*"];
  }
  if (select.length === 1 && !clauses.length) return { sql: `SELECT ${select[0]} FROM ${tableRef(order[0])}`, unjoined: unjoinedOf() };
  const lines = [`SELECT${select.length > 1 ? `\n  ${select.join(",\n  ")}` : ` ${select[0]}`}`, `FROM ${tableRef(order[0])}`];
  for (const clause of clauses) {
    const conditions = clause.links.map((l) => {
      const a = byId.get(l.from.node);
      const b = byId.get(l.to.node);
      return `${columnRef(a, l.from.column)} = ${columnRef(b, l.to.column)}`;
    });
    lines.push(`${clause.join} JOIN ${tableRef(clause.node)} ON ${conditions.join(" AND ")}`);
  }
  return { sql: lines.join("\n"), unjoined: unjoinedOf() };
}

// The diagram in `box` (the element holding the drawing area, the join list and the notices).
// `quote` writes names the source's way; `changed` is called with the new SQL whenever what the
// diagram stands for changes, and with nothing when only a place changed.
export function createDiagram({ box, texts, quote, changed }) {
  const fill = (template, values) => String(template).replace(/\{(\w+)\}/g, (m, k) => (k in values ? values[k] : m));
  const el = (tag, props = {}, ...children) => {
    const node = document.createElement(tag);
    for (const [key, value] of Object.entries(props)) {
      if (key === "class") node.className = value;
      else if (key === "text") node.textContent = value;
      else node.setAttribute(key, value);
    }
    for (const child of children) if (child !== null && child !== undefined) node.append(child);
    return node;
  };
  const icon = (name) => el("i", { class: `bi ${name}`, "aria-hidden": "true" });
  const SVG = "http://www.w3.org/2000/svg";

  const area = box.querySelector("[data-vx-diagram-area]");
  const svg = box.querySelector("[data-vx-diagram-links]");
  const emptyHint = box.querySelector("[data-vx-diagram-empty]");
  const joinList = box.querySelector("[data-vx-diagram-joins]");
  const unjoinedNote = box.querySelector("[data-vx-diagram-unjoined]");
  const live = box.querySelector("[data-vx-diagram-live]");
  const helpId = box.querySelector("[data-vx-diagram-help]").id;

  let nodes = [];
  let links = [];
  let schema = null;    // table -> [{name, type, pk}] of the chosen source, or null
  let pending = null;   // {node, column} of a join being drawn
  let serial = 0;

  const announce = (text) => { live.textContent = ""; live.textContent = text; };
  const nodeOf = (id) => nodes.find((n) => n.id === id);
  const aliasOf = (node) => {
    const same = nodes.filter((n) => n.table === node.table);
    const k = same.indexOf(node) + 1;
    return k <= 1 ? node.table : `${node.table}_${k}`;
  };
  const columnName = (end) => `${aliasOf(nodeOf(end.node))}.${end.column}`;
  const nextId = (prefix, list) => {
    let id;
    do { serial += 1; id = `${prefix}${serial}`; } while (list.some((x) => x.id === id));
    return id;
  };

  // The columns a node shows: the source's, and those the drawing names that the source lost.
  function shownColumns(node) {
    const known = schema && Array.isArray(schema[node.table]) ? schema[node.table] : null;
    const list = known ? known.map((c) => ({ name: textOf(c.name), type: textOf(c.type), pk: Boolean(c.pk) })) : node.columns.map((name) => ({ name, type: "", pk: false }));
    const names = new Set(list.map((c) => c.name));
    const named = [...node.selected, ...links.flatMap((l) => [l.from, l.to]).filter((e) => e.node === node.id).map((e) => e.column)];
    for (const name of named) if (!names.has(name)) { names.add(name); list.push({ name, type: "", pk: false, missing: Boolean(known) }); }
    return list;
  }

  function emit(sqlChanged = true) {
    const { sql, unjoined } = diagramSql({ nodes, links }, quote);
    unjoinedNote.hidden = !unjoined.length;
    unjoinedNote.textContent = unjoined.length ? fill(texts.diagram_not_joined, { tables: unjoined.join(", ") }) : "";
    changed(sqlChanged ? sql : undefined);
  }

  // ---- Drawing

  function render() {
    area.querySelectorAll("[data-vx-node]").forEach((n) => n.remove());
    emptyHint.hidden = nodes.length > 0;
    box.classList.toggle("has-nodes", nodes.length > 0);
    for (const node of nodes) area.append(nodeElement(node));
    renderJoins();
    drawLinks();
  }

  function nodeElement(node) {
    const alias = aliasOf(node);
    const item = el("div", { class: "vx-qb-node", role: "group", "aria-label": alias, "data-vx-node": node.id });
    item.style.left = `${node.x}px`;
    item.style.top = `${node.y}px`;
    item.style.width = `${NODE_WIDTH}px`;
    // The title is the handle: dragged with the pointer, moved with the arrow keys.
    const handle = el("button", { type: "button", class: "vx-qb-node-handle", "aria-label": fill(texts.diagram_move, { table: alias }),
      "aria-describedby": helpId, title: texts.diagram_move_hint },
    icon("bi-table"), el("span", { class: "vx-qb-node-name", text: alias }));
    handle.addEventListener("keydown", (event) => moveByKey(event, node, item));
    const remove = el("button", { type: "button", class: "btn btn-sm vx-qb-node-remove", "aria-label": fill(texts.diagram_remove, { table: alias }), title: fill(texts.diagram_remove, { table: alias }) }, icon("bi-x-lg"));
    remove.addEventListener("click", () => removeNode(node.id));
    const head = el("div", { class: "vx-qb-node-head" }, handle, remove);
    head.addEventListener("pointerdown", (event) => startDrag(event, node, item, handle));
    const list = el("ul", { class: "vx-qb-node-columns list-unstyled mb-0" });
    list.addEventListener("scroll", drawLinks);
    for (const column of shownColumns(node)) {
      const id = `qb-d-${node.id}-${list.children.length}`;
      const check = el("input", { type: "checkbox", class: "form-check-input", id });
      check.checked = node.selected.includes(column.name);
      check.addEventListener("change", () => {
        node.selected = check.checked ? [...node.selected, column.name] : node.selected.filter((c) => c !== column.name);
        const order = shownColumns(node).map((c) => c.name);
        node.selected.sort((a, b) => order.indexOf(a) - order.indexOf(b));
        emit();
      });
      const label = el("label", { class: "vx-qb-node-column", for: id },
        column.pk ? el("i", { class: "bi bi-key-fill vx-qb-key", title: texts.key_column, "aria-label": texts.key_column }) : null,
        el("span", { class: "vx-qb-column-name", text: column.name }),
        el("span", { class: "vx-qb-type", text: column.type }));
      if (column.missing) { label.classList.add("is-missing"); label.title = texts.diagram_missing_column; }
      const isPending = pending && pending.node === node.id && pending.column === column.name;
      const port = el("button", { type: "button", class: `btn btn-sm vx-qb-port${isPending ? " is-pending" : ""}`, "aria-pressed": isPending ? "true" : "false",
        "aria-label": fill(texts.diagram_link, { column: `${alias}.${column.name}` }), title: fill(texts.diagram_link, { column: `${alias}.${column.name}` }) }, icon("bi-link-45deg"));
      port.addEventListener("click", () => pressPort(node.id, column.name));
      const row = el("li", { class: "vx-qb-node-row", "data-vx-column": column.name }, check, label, port);
      if (links.some((l) => (l.from.node === node.id && l.from.column === column.name) || (l.to.node === node.id && l.to.column === column.name))) row.classList.add("is-linked");
      list.append(row);
    }
    item.append(head, list);
    return item;
  }

  function renderJoins() {
    joinList.replaceChildren();
    joinList.hidden = !links.length;
    if (!links.length) return;
    joinList.append(el("div", { class: "small fw-semibold text-body-secondary mb-1", text: texts.diagram_joins }));
    const list = el("ul", { class: "list-unstyled mb-0" });
    for (const link of links) {
      const text = `${columnName(link.from)} = ${columnName(link.to)}`;
      const kind = el("select", { class: "form-select form-select-sm w-auto", "aria-label": fill(texts.diagram_join_kind, { join: text }) });
      for (const join of JOINS) kind.append(new Option(texts[`diagram_join_${join.toLowerCase()}`], join));
      kind.value = link.join;
      kind.addEventListener("change", () => { link.join = kind.value; emit(); });
      const remove = el("button", { type: "button", class: "btn btn-sm btn-outline-danger", "aria-label": fill(texts.diagram_remove_join, { join: text }), title: fill(texts.diagram_remove_join, { join: text }) }, icon("bi-trash"));
      remove.addEventListener("click", () => {
        links = links.filter((l) => l !== link);
        announce(fill(texts.diagram_join_removed, { join: text }));
        render();
        emit();
      });
      list.append(el("li", { class: "vx-qb-join d-flex align-items-center gap-2 mb-1", "data-vx-link": link.id },
        kind, el("code", { class: "vx-qb-join-text", text }), remove));
    }
    joinList.append(list);
  }

  // Where a column's row meets the node's side, in the drawing's own coordinates; a row scrolled
  // out of its list is drawn from the list's edge.
  function portPoint(end, side) {
    const item = area.querySelector(`[data-vx-node="${CSS.escape(end.node)}"]`);
    if (!item) return null;
    const list = item.querySelector(".vx-qb-node-columns");
    const row = [...item.querySelectorAll("[data-vx-column]")].find((r) => r.dataset.vxColumn === end.column);
    const node = nodeOf(end.node);
    let y = item.offsetTop + item.offsetHeight / 2;
    if (row) {
      const top = list.offsetTop + row.offsetTop - list.scrollTop + row.offsetHeight / 2;
      y = node.y + Math.max(list.offsetTop + 6, Math.min(list.offsetTop + list.clientHeight - 6, top));
    }
    return { x: node.x + (side === "right" ? item.offsetWidth : 0), y };
  }

  function drawLinks() {
    svg.setAttribute("width", String(Math.max(area.scrollWidth, area.clientWidth)));
    svg.setAttribute("height", String(Math.max(area.scrollHeight, area.clientHeight)));
    svg.replaceChildren();
    for (const link of links) {
      const a = nodeOf(link.from.node);
      const b = nodeOf(link.to.node);
      if (!a || !b) continue;
      const aLeft = a.x + NODE_WIDTH / 2 <= b.x + NODE_WIDTH / 2;
      const p = portPoint(link.from, aLeft ? "right" : "left");
      const q = portPoint(link.to, aLeft ? "left" : "right");
      if (!p || !q) continue;
      const bend = Math.max(40, Math.abs(q.x - p.x) / 2);
      const path = document.createElementNS(SVG, "path");
      path.setAttribute("d", `M ${p.x} ${p.y} C ${p.x + (aLeft ? bend : -bend)} ${p.y}, ${q.x + (aLeft ? -bend : bend)} ${q.y}, ${q.x} ${q.y}`);
      path.setAttribute("class", `vx-qb-link is-${link.join.toLowerCase()}`);
      path.dataset.vxLink = link.id;
      const title = document.createElementNS(SVG, "title");
      title.textContent = `${texts[`diagram_join_${link.join.toLowerCase()}`]}: ${columnName(link.from)} = ${columnName(link.to)}`;
      path.append(title);
      svg.append(path);
      for (const point of [p, q]) {
        const dot = document.createElementNS(SVG, "circle");
        dot.setAttribute("cx", String(point.x));
        dot.setAttribute("cy", String(point.y));
        dot.setAttribute("r", "3.5");
        dot.setAttribute("class", "vx-qb-link-end");
        svg.append(dot);
      }
    }
  }

  // ---- Moving

  function place(node, item, x, y) {
    node.x = Math.max(0, Math.round(x));
    node.y = Math.max(0, Math.round(y));
    item.style.left = `${node.x}px`;
    item.style.top = `${node.y}px`;
    drawLinks();
  }

  function moveByKey(event, node, item) {
    const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
    if (event.key === "Escape" && pending) { cancelPending(); return; }
    if (event.key === "Delete") { event.preventDefault(); removeNode(node.id); return; }
    const move = moves[event.key];
    if (!move) return;
    event.preventDefault();
    const step = event.shiftKey ? STEP * 5 : STEP;
    place(node, item, node.x + move[0] * step, node.y + move[1] * step);
    changed(undefined);
  }

  function startDrag(event, node, item, handle) {
    if (event.button !== 0 || event.target.closest(".vx-qb-node-remove")) return;
    event.preventDefault();
    const head = event.currentTarget;
    head.setPointerCapture(event.pointerId);
    const start = { x: event.clientX, y: event.clientY, left: node.x, top: node.y };
    item.classList.add("is-dragging");
    const move = (e) => place(node, item, start.left + e.clientX - start.x, start.top + e.clientY - start.y);
    const end = () => {
      head.removeEventListener("pointermove", move);
      head.removeEventListener("pointerup", end);
      head.removeEventListener("pointercancel", end);
      item.classList.remove("is-dragging");
      changed(undefined);
    };
    head.addEventListener("pointermove", move);
    head.addEventListener("pointerup", end);
    head.addEventListener("pointercancel", end);
    handle.focus({ preventScroll: true });
  }

  // ---- Joining

  function cancelPending() {
    pending = null;
    announce(texts.diagram_link_cancelled);
    render();
  }

  function pressPort(nodeId, column) {
    const focusPort = () => {
      const row = [...area.querySelectorAll(`[data-vx-node="${CSS.escape(nodeId)}"] [data-vx-column]`)].find((r) => r.dataset.vxColumn === column);
      row?.querySelector(".vx-qb-port")?.focus();
    };
    if (!pending || pending.node === nodeId) {
      if (pending && pending.column === column) return cancelPending(), focusPort();
      pending = { node: nodeId, column };
      announce(fill(texts.diagram_link_started, { column: columnName(pending) }));
      render();
      return focusPort();
    }
    const from = pending;
    const to = { node: nodeId, column };
    pending = null;
    const same = links.some((l) => (l.from.node === from.node && l.from.column === from.column && l.to.node === to.node && l.to.column === to.column) ||
      (l.from.node === to.node && l.from.column === to.column && l.to.node === from.node && l.to.column === from.column));
    if (same) {
      announce(texts.diagram_link_exists);
    } else {
      links.push({ id: nextId("l", links), from, to, join: "INNER" });
      announce(fill(texts.diagram_link_added, { left: columnName(from), right: columnName(to) }));
    }
    render();
    focusPort();
    if (!same) emit();
  }

  // ---- Tables

  function freePlace() {
    const perRow = Math.max(1, Math.floor((area.clientWidth - 24) / (NODE_WIDTH + 40)));
    for (let i = 0; ; i += 1) {
      const x = 16 + (i % perRow) * (NODE_WIDTH + 40);
      const y = 16 + Math.floor(i / perRow) * 260;
      if (!nodes.some((n) => Math.abs(n.x - x) < NODE_WIDTH && Math.abs(n.y - y) < 120)) return { x, y };
    }
  }

  function addTable(table) {
    if (!table) return;
    const columns = schema && Array.isArray(schema[table]) ? schema[table].map((c) => textOf(c.name)) : [];
    const node = { id: nextId("n", nodes), table, ...freePlace(), columns, selected: [] };
    nodes.push(node);
    render();
    announce(fill(texts.diagram_table_added, { table: aliasOf(node) }));
    area.querySelector(`[data-vx-node="${CSS.escape(node.id)}"] .vx-qb-node-handle`)?.focus();
    emit();
  }

  function removeNode(id) {
    const node = nodeOf(id);
    if (!node) return;
    const alias = aliasOf(node);
    nodes = nodes.filter((n) => n !== node);
    links = links.filter((l) => l.from.node !== id && l.to.node !== id);
    if (pending && pending.node === id) pending = null;
    render();
    announce(fill(texts.diagram_table_removed, { table: alias }));
    (area.querySelector(".vx-qb-node-handle") || box.querySelector("[data-vx-diagram-table]"))?.focus();
    emit();
  }

  area.addEventListener("scroll", drawLinks);
  area.addEventListener("keydown", (event) => { if (event.key === "Escape" && pending) cancelPending(); });
  new ResizeObserver(() => drawLinks()).observe(area);

  return {
    addTable,
    // The chosen source's tables; columns of nodes follow it.
    setSchema(next) {
      schema = plainObject(next) ? next : null;
      for (const node of nodes) {
        if (schema && Array.isArray(schema[node.table])) node.columns = schema[node.table].map((c) => textOf(c.name));
      }
      render();
    },
    // A stored drawing, or nothing for an empty diagram.
    load(data) {
      ({ nodes, links } = readDiagram(data));
      pending = null;
      render();
      return diagramSql({ nodes, links }, quote).sql;
    },
    clear() {
      nodes = [];
      links = [];
      pending = null;
      render();
      unjoinedNote.hidden = true;
    },
    isEmpty: () => nodes.length === 0,
    sql: () => diagramSql({ nodes, links }, quote).sql,
    // What diagram_data keeps of the drawing.
    data: () => ({
      nodes: nodes.map((n) => ({ id: n.id, table: n.table, x: n.x, y: n.y, columns: [...n.columns], selected: [...n.selected] })),
      links: links.map((l) => ({ id: l.id, from: { ...l.from }, to: { ...l.to }, join: l.join })),
    }),
  };
}
