// Markdown written by a language model, shown as page elements built from plain text: headings,
// paragraphs, bullet and numbered lists, fenced code blocks, inline code and bold. No HTML in the
// text is ever parsed and no link is made, so nothing in an answer can run or navigate.
const INLINE = /(`[^`\n]+`|\*\*[^*\n]+\*\*)/;

function appendInline(parent, line) {
  for (const piece of line.split(INLINE)) {
    if (!piece) continue;
    if (piece.length > 2 && piece.startsWith("`") && piece.endsWith("`")) {
      const code = document.createElement("code");
      code.textContent = piece.slice(1, -1);
      parent.append(code);
    } else if (piece.length > 4 && piece.startsWith("**") && piece.endsWith("**")) {
      const strong = document.createElement("strong");
      strong.textContent = piece.slice(2, -2);
      parent.append(strong);
    } else {
      parent.append(document.createTextNode(piece));
    }
  }
}

// A fragment for the Markdown `source`.
export function renderMarkdown(source) {
  const out = document.createDocumentFragment();
  const lines = String(source ?? "").replace(/\r\n?/g, "\n").split("\n");
  let paragraph = null;
  let list = null;
  const close = () => {
    paragraph = null;
    list = null;
  };
  for (let i = 0; i < lines.length; i += 1) {
    const line = lines[i];
    const fence = line.match(/^\s*(```+|~~~+)\s*([\w-]*)\s*$/);
    if (fence) {
      close();
      const pre = document.createElement("pre");
      pre.className = "vx-chat-code";
      const code = document.createElement("code");
      if (fence[2]) code.dataset.lang = fence[2];
      const body = [];
      for (i += 1; i < lines.length && !lines[i].trim().startsWith(fence[1]); i += 1) body.push(lines[i]);
      code.textContent = body.join("\n");
      pre.append(code);
      out.append(pre);
      continue;
    }
    if (!line.trim()) {
      close();
      continue;
    }
    const heading = line.match(/^(#{1,6})\s+(.*)$/);
    if (heading) {
      close();
      const node = document.createElement(`h${Math.min(6, heading[1].length + 2)}`);
      node.className = "vx-chat-heading";
      appendInline(node, heading[2]);
      out.append(node);
      continue;
    }
    const item = line.match(/^\s*(?:[-*+]|(\d+)[.)])\s+(.*)$/);
    if (item) {
      const tag = item[1] ? "ol" : "ul";
      if (!list || list.tagName.toLowerCase() !== tag) {
        paragraph = null;
        list = document.createElement(tag);
        out.append(list);
      }
      const li = document.createElement("li");
      appendInline(li, item[2]);
      list.append(li);
      continue;
    }
    list = null;
    if (!paragraph) {
      paragraph = document.createElement("p");
      out.append(paragraph);
    } else {
      paragraph.append(document.createElement("br"));
    }
    appendInline(paragraph, line);
  }
  return out;
}
