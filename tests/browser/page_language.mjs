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

// The texts of the other language that `page` shows; `extra` texts (a PDF's, a mail's) are
// scanned with it.
export async function foreignTexts(page, lang, extra = '') {
  const visible = page ? await page.evaluate(() => [document.body.innerText,
    ...[...document.querySelectorAll('[placeholder], [title], [data-title], [aria-label]')]
      .flatMap((e) => [e.getAttribute('placeholder'), e.getAttribute('title'), e.getAttribute('data-title'), e.getAttribute('aria-label')]),
  ].filter(Boolean).join('\n')) : '';
  const text = `${visible}\n${extra}`;
  return FOREIGN[lang].filter((f) => text.includes(f));
}
