// The web edition in a real browser: Debian's chromium, headless, against the
// built site served on 127.0.0.1. The page must start, keep the music's time,
// present exactly the frames the native offline renderer draws at the positions
// it reports, seek, save its screenshot, and report a missing archive as the
// native player does.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import {
  kBytesPerSecond, kFrameHeight, kFrameWidth, kSampleRate, launchChromium, nativeBuild, readTga, serve, show, site,
  webBuild,
} from './site.mjs';

const kReadoutRows = 16;  // the fps/time read-out: one line of 16-pixel glyphs at the top

let server, browser, scratch;

before(async () => {
  assert.ok(existsSync(join(site, 'quorvelle.wasm')), `no web build in ${site} (scripts/web.sh)`);
  server = await serve(site);
  browser = await launchChromium();
  scratch = mkdtempSync(join(tmpdir(), 'quorvelle-web-'));
});

after(async () => {
  await browser?.close();
  await server?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

// A page with the show started in the window and its first frame presented.
async function startShow(viewport = { width: 1280, height: 1000 }) {
  const page = await browser.newPage({ viewport, acceptDownloads: true });
  const lines = [];
  page.on('console', (m) => lines.push(m.text()));
  await page.goto(`${server.url}/`);
  await page.getByRole('button', { name: 'Windowed mode' }).click();
  await page.evaluate(() => window.quorvelle.ready);
  return { page, lines };
}

const position = (page) => page.evaluate(() => window.quorvelle.position());

// Waits until the presented position has moved past `from`.
async function nextFrame(page, from) {
  await page.waitForFunction((p) => window.quorvelle.position() !== p, from);
}

async function pressKey(page, key) {
  const before = await position(page);
  await page.keyboard.press(key);
  await nextFrame(page, before);
  await page.waitForTimeout(100);  // a few passes: the key is handled in the next one
}

// The last presented frame and its position, read in one go (no pass runs between).
async function presented(page) {
  const { at, base64 } = await page.evaluate(() => {
    const rgba = window.quorvelle.frame();
    let text = '';
    for (let i = 0; i < rgba.length; i += 0x8000) text += String.fromCharCode(...rgba.subarray(i, i + 0x8000));
    return { at: window.quorvelle.position(), base64: btoa(text) };
  });
  return { at, rgba: Buffer.from(base64, 'base64') };
}

// The native offline renderer's frame at byte position `at`.
function nativeFrame(at) {
  const seconds = (at / 4 + 0.5) / kSampleRate;  // --at takes floor(seconds * kSampleRate) * 4
  const out = join(scratch, `native-${at}.tga`);
  execFileSync(join(nativeBuild, 'bin', 'quorvelle-render'), ['--at', seconds.toPrecision(17), out],
               { cwd: show, stdio: 'pipe' });
  return readTga(out);
}

function assertSameBelowReadout(rgba, native, at) {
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

describe('the show in chromium', () => {
  test('starts, keeps the music time and presents the offline renderer\'s frames', async () => {
    const { page } = await startShow();
    assert.equal(await page.locator('#panel').isHidden(), true);

    // Real time: the position of the presented frames advances at 176400 bytes a second.
    const a = await page.evaluate(() => ({ at: window.quorvelle.position(), ms: performance.now() }));
    await page.waitForTimeout(3000);
    const b = await page.evaluate(() => ({ at: window.quorvelle.position(), ms: performance.now() }));
    const rate = (b.at - a.at) / ((b.ms - a.ms) / 1000);
    assert.ok(Math.abs(rate / kBytesPerSecond - 1) < 0.1, `music advances ${rate.toFixed(0)} bytes a second`);

    // Scenes of every kind: the title picture, rays over it, clips, rays over a clip
    // (drawn row by row as the clip is enlarged), masked clips, a clip over rays.
    for (const keys of [[], ['.', '.', '.'], ['l', 'l'], ['.'], ['l'], ['k', ',', ',']]) {
      for (const key of keys) await pressKey(page, key);
      const { at, rgba } = await presented(page);
      assertSameBelowReadout(rgba, nativeFrame(at), at);
    }
    await page.screenshot({ path: join(webBuild, 'web-page.png') });
    await page.close();
  });

  test('"." seeks 5 seconds on, Enter prints the position, "s" offers dream.tga', async () => {
    const { page, lines } = await startShow();
    const before = await page.evaluate(() => ({ at: window.quorvelle.position(), ms: performance.now() }));
    await pressKey(page, '.');
    const afterSeek = await page.evaluate(() => ({ at: window.quorvelle.position(), ms: performance.now() }));
    const moved = afterSeek.at - before.at - 5 * kBytesPerSecond;
    const elapsed = ((afterSeek.ms - before.ms) / 1000 + 0.1) * kBytesPerSecond;
    assert.ok(moved >= 0 && moved <= elapsed, `"." moved ${afterSeek.at - before.at} bytes`);

    // Enter: tenths of a second since the start and the position in tenths of a
    // second of music, on the console and the status line.
    const beforeEnter = await position(page);
    await pressKey(page, 'Enter');
    const printed = lines.map((l) => /^(-?\d+),(-?\d+) :::$/.exec(l)).find(Boolean);
    assert.ok(printed, `Enter printed no position: ${JSON.stringify(lines.slice(-3))}`);
    const tenths = Number(printed[2]);
    assert.ok(tenths >= Math.floor(beforeEnter / 17640) && tenths <= Math.floor((await position(page)) / 17640));
    assert.equal(await page.locator('#status').textContent(), printed[0]);

    // Every position presented from the key on, noted frame by frame: the picture
    // saved is the top 320 rows of one of those frames.
    await page.evaluate(() => {
      window.presentedPositions = [];
      const note = () => {
        window.presentedPositions.push(window.quorvelle.position());
        if (window.presentedPositions.length < 600) requestAnimationFrame(note);
      };
      note();
    });
    const download = page.waitForEvent('download');
    await page.keyboard.press('s');
    const file = await download;
    const candidates = [...new Set(await page.evaluate(() => window.presentedPositions))];
    assert.equal(file.suggestedFilename(), 'dream.tga');
    const saved = join(scratch, 'dream.tga');
    await file.saveAs(saved);
    assert.equal(statSync(saved).size, 614418);
    const picture = readTga(saved);
    assert.deepEqual([picture.width, picture.height], [640, 320]);
    // Below the read-out, the saved rows are the native renderer's frame at one of
    // the positions presented meanwhile, pixel for pixel (rows from the top, red
    // and blue in their places).
    const sameRows = (a, b) => {
      for (let i = kReadoutRows * kFrameWidth; i < 320 * kFrameWidth; ++i) if (a[i] !== b[i]) return false;
      return true;
    };
    const match = candidates.slice(0, 40).find((at) => sameRows(nativeFrame(at).pixels, picture.pixels));
    assert.ok(match !== undefined, `dream.tga is none of the frames presented at ${candidates.slice(0, 40).join(' ')}`);
    await page.close();
  });

  test('switches in the address reach the player, and "Fullscreen mode" shows the page full screen', async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
    const lines = [];
    page.on('console', (m) => lines.push(m.text()));
    // One switch per "&", only the second character counting: the last mode switch
    // (xw) preselects "Windowed mode"; -v40 sets the volume; -zz is named as wrong.
    await page.goto(`${server.url}/?-d&-zz&xw&-v40`);
    const border = (id) => page.evaluate((i) => document.getElementById(i).style.borderColor, id);
    assert.equal(await border('windowed'), 'rgb(160, 160, 208)');
    assert.equal(await border('fullscreen'), '');
    await page.getByRole('button', { name: 'Fullscreen mode' }).click();
    await page.evaluate(() => window.quorvelle.ready);
    assert.ok(lines.includes("Errornous parameter '-zz'"), `no wrong-switch line in ${JSON.stringify(lines)}`);
    assert.ok(lines.includes('setting volume to 40'), `no volume line in ${JSON.stringify(lines)}`);
    assert.equal(await page.evaluate(() => document.fullscreenElement?.id), 'stage');
    // The frame fills the full-screen stage at a whole or fitted scale, aspect kept.
    const { w, h, roomW, roomH } = await page.evaluate(() => {
      const c = document.getElementById('frame').getBoundingClientRect();
      const r = document.getElementById('stage').getBoundingClientRect();
      return { w: c.width, h: c.height, roomW: r.width, roomH: r.height };
    });
    assert.ok(Math.abs(w / h - 4 / 3) < 0.01 && w <= roomW + 0.5 && h <= roomH + 0.5, `frame ${w}x${h} in ${roomW}x${roomH}`);
    assert.ok(w >= roomW - 1 || h >= roomH - 1 || (w % 640 === 0 && w >= 640), `frame ${w}x${h} does not fill ${roomW}x${roomH}`);
    await page.close();
  });

  test('a site without stash.pak shows the missing-asset message and runs nothing', async () => {
    const page = await browser.newPage();
    await page.goto(`${server.url}/without-stash.pak/`);
    const ready = page.evaluate(() => window.quorvelle.ready.then(() => 'ran', (e) => e.message));
    await page.getByRole('button', { name: 'Windowed mode' }).click();
    assert.match(await ready, /'DISC\.JPG'file not included exit/);
    assert.match(await page.locator('#message').textContent(), /'DISC\.JPG'file not included exit/);
    assert.equal(await page.locator('#frame').isHidden(), true);
    assert.equal(await position(page), -1);
    await page.close();
  });
});
