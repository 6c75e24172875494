// One language per page, as a reader sees it in a real Chromium: fragments of the other
// language's file (pieces between placeholders and tags of two words and eight characters or
// more, which no value of the page's own file holds) looked for in the page's visible text, its
// placeholders and titles, and the tool tips plotly.js gives its mode bar (data-title).
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { SOURCE_DIR } from './support.mjs';

function flatValues(node, out = []) {
  if (typeof node === 'string') out.push(node);
  else if (node && typeof node === 'object') for (const v of Object.values(node)) flatValues(v, out);
  return out;
}

const LANGUAGES = Object.fromEntries(['tr', 'en'].map((l) => [l, flatValues(JSON.parse(readFileSync(
  path.join(SOURCE_DIR, 'resources', 'languages', `${l}.json`), 'utf8')))]));

function onlyIn(other, own) {
  const ownText = LANGUAGES[own].join('\n').toLocaleLowerCase();
  const fragments = new Set();
  for (const value of LANGUAGES[other]) {
    for (const piece of value.split(/\{\{[^}]*\}\}|\{[^}]*\}|%\([^)]*\)[sd]|%[sd]|<[^>]*>|\n|:\s|[()"“”«»]/)) {
      const text = piece.trim().replace(/[.,;:!?…]+$/, '');
      if (text.length < 8 || !/\p{L}+\s+\p{L}+/u.test(text)) continue;
      if (ownText.includes(text.toLocaleLowerCase())) continue;
      fragments.add(text);
    }
  }
  return [...fragments];
}

// On English pages also Turkish words that texts written in code rather than taken from the
// language files would show.
export const FOREIGN = { tr: onlyIn('en', 'tr'), en: [...onlyIn('tr', 'en'), 'başarıyla', 'hatası', ' için ', ' değil', 'Lütfen'] };

// The texts of the other language that a plain `text` holds (a PDF's read back with pdftotext,
// a mail's from mailText).
export function foreignWordsIn(text, lang) {
  return FOREIGN[lang].filter((f) => text.includes(f));
}

// What a reader of the raw mail `raw` (as the SMTP sink keeps it) reads: its subject and its
// text and HTML parts decoded, the HTML without its tags; attachments left out.
export function mailText(raw) {
  const bytes = (s) => Buffer.from(s, 'latin1');
  const decodeWords = (s) => s.replace(/=\?([^?]+)\?([BbQq])\?([^?]*)\?=/g, (_, charset, kind, body) =>
    (kind.toUpperCase() === 'B' ? Buffer.from(body, 'base64')
      : bytes(body.replace(/_/g, ' ').replace(/=([0-9A-Fa-f]{2})/g, (m, h) => String.fromCharCode(parseInt(h, 16))))).toString('utf8'));
  const split = (part) => {
    const at = part.search(/\r?\n\r?\n/);
    const head = (at < 0 ? part : part.slice(0, at)).replace(/\r?\n[ \t]+/g, ' ');
    const body = at < 0 ? '' : part.slice(at).replace(/^\r?\n\r?\n/, '');
    const header = (name) => (new RegExp(`^${name}:[ \\t]*(.*)$`, 'im').exec(head) || [])[1] || '';
    return { header, body };
  };
  const texts = [];
  const walk = (part) => {
    const { header, body } = split(part);
    const type = header('Content-Type').toLowerCase();
    const boundary = /boundary="?([^";]+)"?/i.exec(header('Content-Type'));
    if (type.startsWith('multipart/') && boundary) {
      for (const piece of body.split(`--${boundary[1]}`).slice(1)) if (!piece.startsWith('--')) walk(piece.replace(/^\r?\n/, ''));
      return;
    }
    if (type && !type.startsWith('text/')) return;
    if (/attachment/i.test(header('Content-Disposition'))) return;
    const encoding = header('Content-Transfer-Encoding').toLowerCase();
    let text = encoding === 'base64' ? Buffer.from(body.replace(/\s+/g, ''), 'base64').toString('utf8')
      : encoding === 'quoted-printable' ? bytes(body.replace(/=\r?\n/g, '').replace(/=([0-9A-Fa-f]{2})/g, (m, h) => String.fromCharCode(parseInt(h, 16)))).toString('utf8')
        : bytes(body).toString('utf8');
    if (type.startsWith('text/html')) {
      text = text.replace(/<(style|script)[^>]*>[\s\S]*?<\/\1>/gi, ' ').replace(/<[^>]*>/g, ' ')
        .replace(/&nbsp;/g, ' ').replace(/&amp;/g, '&').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&quot;/g, '"').replace(/&copy;/g, '©')
        .replace(/&#(\d+);/g, (m, n) => String.fromCodePoint(Number(n)));
    }
    texts.push(text.replace(/[ \t\r\n]+/g, ' '));
  };
  walk(raw);
  // Encoded words next to each other are one text: the space between them is not read.
  return [decodeWords(split(raw).header('Subject').replace(/\?=\s+=\?/g, '?==?')), ...texts].join('\n');
}

// The texts of the other language that `page` shows; `extra` texts (a PDF's, a mail's) are
// scanned with it.
export async function foreignTexts(page, lang, extra = '') {
  const visible = page ? await page.evaluate(() => [document.body.innerText,
    ...[...document.querySelectorAll('[placeholder], [title], [data-title], [aria-label]')]
      .flatMap((e) => [e.getAttribute('placeholder'), e.getAttribute('title'), e.getAttribute('data-title'), e.getAttribute('aria-label')]),
  ].filter(Boolean).join('\n')) : '';
  return foreignWordsIn(`${visible}\n${extra}`, lang);
}

// English words that a Turkish page or mail shows where the Turkish file has its own word for
// the thing ("pano", "grafik", "bileşen", "rapor", "e-posta", ...): each at the start of a word,
// whatever Turkish suffix follows it.
const ENGLISH_WORDS = ['dashboard', 'chart', 'widget', 'report', 'email', 'e-mail', 'upload', 'download', 'export',
  'preview', 'settings', 'session', 'task', 'insight', 'breakout'];

export function englishWordsIn(text) {
  return ENGLISH_WORDS.filter((word) => new RegExp(`(^|[^\\p{L}])${word}`, 'iu').test(text));
}

// The English words the Turkish `page` shows (its visible text, placeholders and titles), and
// those of `extra` texts scanned with it.
export async function englishWords(page, extra = '') {
  const visible = page ? await page.evaluate(() => [document.body.innerText,
    ...[...document.querySelectorAll('[placeholder], [title], [aria-label]')]
      .flatMap((e) => [e.getAttribute('placeholder'), e.getAttribute('title'), e.getAttribute('aria-label')]),
  ].filter(Boolean).join('\n')) : '';
  return englishWordsIn(`${visible}\n${extra}`);
}
