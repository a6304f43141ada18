// What the web tests share: the folders they work in, a static server for the
// built site on 127.0.0.1, Debian's chromium driven by playwright-core, and
// 24-bit TGA pictures read back, and frames compared with the native offline
// renderer's.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const repo = resolve(fileURLToPath(import.meta.url), '../../..');
export const webBuild = process.env.QUORVELLE_WEB_BUILD || join(repo, 'build-web');
export const nativeBuild = process.env.QUORVELLE_BUILD || join(repo, 'build');
export const site = join(webBuild, 'site');
export const show = join(nativeBuild, 'show');

export const kFrameWidth = 640;
export const kFrameHeight = 480;
export const kSampleRate = 44100;  // the show's sound: 16-bit stereo at this rate
export const kBytesPerSecond = kSampleRate * 2 * 2;  // music positions count these
export const kReadoutRows = 16;  // the fps/time read-out: one line of 16-pixel glyphs at the top

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
  '.mp3': 'audio/mpeg',
};

// Serves `root` on 127.0.0.1 (a free port). Under /without-NAME/ the same site is
// served as if the file NAME were not there.
export function serve(root) {
  const server = createServer((request, response) => {
    let path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    let missing = null;
    const without = /^\/without-([^/]+)(\/.*)$/.exec(path);
    if (without) [, missing, path] = without;
    if (path.endsWith('/')) path += 'index.html';
    const file = normalize(join(root, path));
    let body = null;
    if (file.startsWith(root + sep) && file.slice(root.length + 1) !== missing) {
      try {
        body = readFileSync(file);
      } catch {
        body = null;
      }
    }
    if (!body) {
      response.writeHead(404, { 'Content-Type': 'text/plain' });
      response.end('not found');
      return;
    }
    response.writeHead(200, {
      'Content-Type': kTypes[extname(file)] || 'application/octet-stream',
      'Content-Length': body.length,
    });
    response.end(body);
  });
  return new Promise((done) => {
    server.listen(0, '127.0.0.1', () => done({
      url: `http://127.0.0.1:${server.address().port}`,
      close: () => new Promise((closed) => server.close(closed)),
    }));
  });
}

// Chromium allowed to start sound without a gesture. The background services
// are off: this machine's network is closed to them.
export const kChromiumArgs = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--autoplay-policy=no-user-gesture-required',
];

// Debian's chromium, headless, driven by playwright.
export function launchChromium() {
  return chromium.launch({
    executablePath: process.env.QUORVELLE_CHROMIUM || '/usr/bin/chromium',
    headless: true,
    args: kChromiumArgs,
  });
}

// Pixels of a 24-bit uncompressed TGA as 0xRRGGBB words, rows from the top.
export function readTga(path) {
  const b = readFileSync(path);
  const idLength = b[0], width = b.readUInt16LE(12), height = b.readUInt16LE(14);
  if (b[2] !== 2 || b[16] !== 24) throw new Error(`${path}: not a 24-bit uncompressed TGA`);
  const topDown = (b[17] & 0x20) !== 0;
  const pixels = new Uint32Array(width * height);
  for (let y = 0; y < height; ++y) {
    const row = 18 + idLength + (topDown ? y : height - 1 - y) * width * 3;
    for (let x = 0; x < width; ++x) {
      const at = row + x * 3;
      pixels[y * width + x] = (b[at + 2] << 16) | (b[at + 1] << 8) | b[at];
    }
  }
  return { width, height, pixels };
}

// The native offline renderer's frame at byte position `at`, made in the folder `scratch`.
export function nativeFrame(at, scratch) {
  const seconds = (at / 4 + 0.5) / kSampleRate;  // --at takes floor(seconds * kSampleRate) * 4
  const out = join(scratch, `native-${at}.tga`);
  execFileSync(join(nativeBuild, 'bin', 'quorvelle-render'), ['--at', seconds.toPrecision(17), out],
               { cwd: show, stdio: 'pipe' });
  return readTga(out);
}

export function assertSameBelowReadout(rgba, native, at) {
  assert.equal(native.width, kFrameWidth);
  assert.equal(native.height, kFrameHeight);
  let differing = 0, first = -1;
  for (let i = kReadoutRows * kFrameWidth; i < kFrameWidth * kFrameHeight; ++i) {
    const web = (rgba[4 * i] << 16) | (rgba[4 * i + 1] << 8) | rgba[4 * i + 2];
    if (web !== native.pixels[i] || rgba[4 * i + 3] !== 255) {
      if (first < 0) first = i;
      ++differing;
    }
  }
  assert.equal(differing, 0, `position ${at}: ${differing} pixels differ from quorvelle-render, the first at ` +
                             `(${first % kFrameWidth}, ${Math.floor(first / kFrameWidth)})`);
}

// The last presented frame and its position, read in one go (no pass runs between);
// `page` is playwright's or firefox.mjs's.
export async function presented(page) {
  const { at, base64 } = await page.evaluate(() => {
    const rgba = window.quorvelle.frame();
    let text = '';
    for (let i = 0; i < rgba.length; i += 0x8000) text += String.fromCharCode(...rgba.subarray(i, i + 0x8000));
    return { at: window.quorvelle.position(), base64: btoa(text) };
  });
  return { at, rgba: Buffer.from(base64, 'base64') };
}
