#!/usr/bin/env node
// Makes the one-file edition of the web show: the site's page (index.html), its
// scripts, the sound processor, the player's module (quorvelle.js and
// quorvelle.wasm) and the show ("stash.pak", "zu-bopp.mp3") in one HTML file that
// plays when opened from disk (file://), where a page may fetch nothing.
//
// Scripts go inline; the sound processor goes in as text (the page loads it from
// a Blob); binary files go in as base64 in <script type="application/octet-stream"
// data-file="NAME"> elements, gzip compressed (data-encoding="gzip", undone by the
// browser's DecompressionStream) when that makes them at least kWorthIt smaller.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

const kBinaryFiles = ['quorvelle.wasm', 'stash.pak', 'zu-bopp.mp3'];
const kWorthIt = 0.1;  // compress a file when it saves at least a tenth of its size

function usage(out) {
  out.write(`usage: bundle.mjs SITE OUTPUT.html
Packs the web edition's site folder SITE (index.html, page.js, sound.js,
sound-worklet.js, quorvelle.js, quorvelle.wasm, stash.pak, zu-bopp.mp3) into one
self-contained HTML file that plays from disk.
`);
}

// Text that may stand inside a <script> element without ending it.
function scriptSafe(text) {
  return text.replace(/<\/(script)/gi, '<\\/$1').replace(/<!--/g, '<\\!--');
}

function read(site, name, encoding) {
  const path = join(site, name);
  try {
    return readFileSync(path, encoding);
  } catch (error) {
    throw new Error(`${path}: ${error.code === 'ENOENT' ? 'not found' : error.message}`);
  }
}

// Replaces the one occurrence of `tag` in `html` (a missing one is an error: the page changed).
function replaceTag(html, tag, replacement, page) {
  const at = html.indexOf(tag);
  if (at < 0 || html.indexOf(tag, at + 1) >= 0) throw new Error(`${page}: expected ${tag} once`);
  return html.slice(0, at) + replacement + html.slice(at + tag.length);
}

function bundle(site) {
  const page = join(site, 'index.html');
  let html = read(site, 'index.html', 'utf8');
  const inline = (name) => `<script>\n${scriptSafe(read(site, name, 'utf8'))}\n</script>`;

  const files = kBinaryFiles.map((name) => {
    const raw = read(site, name);
    const packed = gzipSync(raw, { level: 9 });
    const gzip = packed.length <= raw.length * (1 - kWorthIt);
    const body = (gzip ? packed : raw).toString('base64');
    const encoding = gzip ? ' data-encoding="gzip"' : '';
    return { name, raw: raw.length, stored: gzip ? packed.length : raw.length, gzip,
             element: `<script type="application/octet-stream" data-file="${name}"${encoding}>${body}</script>` };
  });
  const worklet = `<script type="text/plain" id="quorvelle-sound-worklet">\n` +
                  `${scriptSafe(read(site, 'sound-worklet.js', 'utf8'))}\n</script>`;

  html = replaceTag(html, '<script src="sound.js"></script>',
                    [...files.map((f) => f.element), worklet, inline('sound.js')].join('\n'), page);
  html = replaceTag(html, '<script src="page.js"></script>', inline('page.js'), page);
  html = replaceTag(html, '<script src="quorvelle.js" onload="quorvellePage.moduleLoaded()"></script>',
                    `<script>\n${scriptSafe(read(site, 'quorvelle.js', 'utf8'))}\nquorvellePage.moduleLoaded();\n</script>`,
                    page);
  return { html, files };
}

const args = process.argv.slice(2);
if (args.includes('-h') || args.includes('--help')) {
  usage(process.stdout);
  process.exit(0);
}
if (args.length !== 2) {
  usage(process.stderr);
  process.exit(2);
}
const [site, output] = args;
try {
  const { html, files } = bundle(site);
  writeFileSync(output, html);
  for (const f of files) {
    console.log(`  ${f.name}: ${f.raw} bytes${f.gzip ? `, ${f.stored} gzip` : ''}`);
  }
  console.log(`${output}: ${Buffer.byteLength(html)} bytes`);
} catch (error) {
  console.error(`bundle: ${error.message}`);
  process.exit(1);
}
