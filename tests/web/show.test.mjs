// The web edition in a real browser: Debian's chromium, headless, against the
// built site served on 127.0.0.1 and the one-file edition opened from disk. The
// page must start, keep the music's time with its sound whole on a busy main
// thread, present exactly the frames the native offline renderer draws at the
// positions it reports, seek, save its screenshot, follow the music at once after
// being hidden, take touch on a phone's screen, keep its status line quiet, and
// report a missing archive as the native player does.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, describe, test } from 'node:test';

import {
  assertSameBelowReadout, kBytesPerSecond, kFrameWidth, kReadoutRows, launchChromium, nativeFrame, presented, readTga,
  serve, site, webBuild,
} from './site.mjs';
import { launchBareChromium } from './bare-chromium.mjs';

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

const oneFile = () => pathToFileURL(join(webBuild, 'quorvelle.html')).href;

// A page with the show started in the window and its first frame presented; `ms`
// is the time from the click to that frame.
async function startShow({ url = `${server.url}/`, viewport = { width: 1280, height: 1000 } } = {}) {
  const page = await browser.newPage({ viewport, acceptDownloads: true });
  const lines = [];
  page.on('console', (m) => lines.push(m.text()));
  await page.goto(url);
  const button = page.getByRole('button', { name: 'Windowed mode' });
  await button.waitFor();
  await page.waitForFunction(() => !document.getElementById('windowed').disabled, null, { timeout: 60000 });
  const clicked = await page.evaluate(() => performance.now());
  await button.click();
  const ms = await page.evaluate(() => window.quorvelle.ready.then(() => performance.now())) - clicked;
  return { page, lines, ms };
}

// The sound had no gap: no block the browser rendered without the worklet, none
// past the samples decoded so far.
const gaps = (page) => page.evaluate(() => {
  const { underruns, starved } = window.quorvelle.sound();
  return { underruns, starved };
});

const position = (page) => page.evaluate(() => window.quorvelle.position());

// The position of the presented frames and the page's clock, read together.
const now = (page) => page.evaluate(() => ({ at: window.quorvelle.position(), ms: performance.now() }));

// Music bytes a second between two readings of `now`, as a share of real time.
const rateBetween = (a, b) => (b.at - a.at) / ((b.ms - a.ms) / 1000) / kBytesPerSecond;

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

// The presented frame is the offline renderer's at its position.
async function assertFrameExact(page) {
  const { at, rgba } = await presented(page);
  assertSameBelowReadout(rgba, nativeFrame(at, scratch), at);
}


// The frame presented two animation frames from now (one pass after the next),
// with the music heard then and the page's clock.
const frameAfterNext = (page) => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(
  () => done({ at: window.quorvelle.position(), hearing: window.quorvelle.hearing(), ms: performance.now() })))));

// A frame stands for the music heard when it is shown: no more than the display's
// present lead ahead of the music heard now (kLeadSeconds), and not behind it.
const kLeadSeconds = 0.15;
function assertFollows({ at, hearing }, when) {
  assert.ok(at >= hearing - 0.02 * kBytesPerSecond && at <= hearing + kLeadSeconds * kBytesPerSecond,
            `${when} the frame shows ${at}, the music heard is at ${hearing}`);
}

describe('the show in chromium', () => {
  test('starts, keeps the music time and presents the offline renderer\'s frames', async () => {
    const { page, ms } = await startShow();
    assert.equal(await page.locator('#panel').isHidden(), true);
    console.log(`# site: the first frame ${ms.toFixed(0)} ms after the click`);

    // Real time: the position of the presented frames advances at 176400 bytes a second.
    const a = await now(page);
    await page.waitForTimeout(3000);
    const rate = rateBetween(a, await now(page));
    assert.ok(Math.abs(rate - 1) < 0.1, `music advances at ${rate.toFixed(3)} x real time`);

    // Scenes of every kind: the title picture, rays over it, clips, rays over a clip
    // (drawn row by row as the clip is enlarged), masked clips, a clip over rays.
    for (const keys of [[], ['.', '.', '.'], ['l', 'l'], ['.'], ['l'], ['k', ',', ',']]) {
      for (const key of keys) await pressKey(page, key);
      await assertFrameExact(page);
    }
    assert.deepEqual(await gaps(page), { underruns: 0, starved: 0 });
    await page.screenshot({ path: join(webBuild, 'web-page.png') });
    await page.close();
  });

  test('the one-file edition plays from disk: real time, the offline renderer\'s frames', async () => {
    const { page, ms } = await startShow({ url: oneFile() });
    console.log(`# one file: the first frame ${ms.toFixed(0)} ms after the click`);
    const a = await now(page);
    await page.waitForTimeout(3000);
    const rate = rateBetween(a, await now(page));
    console.log(`# one file: ${rate.toFixed(4)} x real time`);
    assert.ok(Math.abs(rate - 1) < 0.05, `music advances at ${rate.toFixed(3)} x real time`);
    for (const keys of [[], ['l', '.']]) {
      for (const key of keys) await pressKey(page, key);
      await assertFrameExact(page);
    }
    assert.deepEqual(await gaps(page), { underruns: 0, starved: 0 });
    await page.close();
  });

  test('a busy main thread leaves the sound whole and the clock on time', async () => {
    const { page } = await startShow();
    await page.waitForTimeout(500);
    const before = await gaps(page);
    const a = await now(page);
    // 300 ms in which the page's thread does nothing else.
    await page.evaluate(() => { const end = performance.now() + 300; while (performance.now() < end); });
    // The first frame after it shows where the music is, not where it was.
    const next = await frameAfterNext(page);
    assertFollows(next, 'after the busy loop');
    await page.waitForTimeout(1500);
    const rate = rateBetween(a, await now(page));
    const sound = await page.evaluate(() => window.quorvelle.sound());
    console.log(`# busy main thread: ${rate.toFixed(4)} x real time, ${sound.underruns - before.underruns} ` +
                `underruns and ${sound.starved - before.starved} blocks starved (${sound.underruns} and ` +
                `${sound.starved} since the start), latency ${(sound.latency * 1000).toFixed(1)} ms`);
    assert.deepEqual({ underruns: sound.underruns - before.underruns, starved: sound.starved - before.starved },
                     { underruns: 0, starved: 0 });
    assert.ok(Math.abs(rate - 1) < 0.05, `music advances at ${rate.toFixed(3)} x real time`);
    await assertFrameExact(page);
    await page.close();
  });

  // Hidden (its window minimised) the page gets no animation frames while its
  // sound plays on, as Chromium plays a hidden page's sound; shown again, its first
  // frame is where the music is heard. Playwright keeps every page visible, so this
  // page is driven over the DevTools protocol directly.
  test('hidden and shown again, the picture follows the music at once', async () => {
    const bare = await launchBareChromium();
    try {
      const page = await bare.newPage();
      await page.goto(`${server.url}/`);
      await page.waitForFunction(() => !document.getElementById('windowed').disabled);
      await page.click('#windowed');
      await page.evaluate(() => window.quorvelle.ready);
      await page.evaluate(() => {
        window.animationFrames = 0;
        const count = () => { ++window.animationFrames; requestAnimationFrame(count); };
        count();
      });
      await new Promise((later) => setTimeout(later, 500));

      await page.setHidden(true);
      await page.waitForFunction(() => document.visibilityState === 'hidden', null, 10000);
      const hidden = await page.evaluate(() => ({
        frames: window.animationFrames, at: window.quorvelle.position(), sound: window.quorvelle.sound(),
      }));
      await new Promise((later) => setTimeout(later, 2000));
      const still = await page.evaluate(() => ({
        frames: window.animationFrames, at: window.quorvelle.position(), hearing: window.quorvelle.hearing(),
        sound: window.quorvelle.sound(),
      }));
      // The soundtrack's decoding goes on without animation frames: a page hidden
      // longer than what is decoded ahead would fall silent.
      assert.ok(still.sound.handed > hidden.sound.handed || still.sound.handed === still.sound.frames,
                `${still.sound.handed} of ${still.sound.frames} frames decoded after 2 s hidden, as before`);
      assert.ok(still.frames - hidden.frames <= 1, `${still.frames - hidden.frames} animation frames while hidden`);
      assert.equal(still.at, hidden.at, 'the picture moved while hidden');
      assert.ok(still.hearing - hidden.at > 1.5 * kBytesPerSecond,
                `the music moved ${(still.hearing - hidden.at) / kBytesPerSecond} s in 2 s hidden`);

      await page.setHidden(false);
      await page.waitForFunction(() => document.visibilityState === 'visible', null, 10000);
      const next = await frameAfterNext(page);
      assertFollows(next, 'shown again');
      // And it keeps following: no run of passes catching up, no drift.
      await new Promise((later) => setTimeout(later, 3000));
      const later = await frameAfterNext(page);
      const ms = (f) => ((f.at - f.hearing) / kBytesPerSecond * 1000).toFixed(1);
      console.log(`# hidden 2 s: the frame shown again ${ms(next)} ms from the music heard, 3 s later ${ms(later)} ms ` +
                  `(${rateBetween(next, later).toFixed(4)} x real time)`);
      assertFollows(later, '3 s after being shown again');
      assert.deepEqual(await gaps(page), { underruns: 0, starved: 0 });
    } finally {
      await bare.close();
    }
  });

  test('the status line stays quiet until the viewer asks', async () => {
    const { page, lines } = await startShow();
    await page.waitForTimeout(300);
    // The player's start-up lines reach the console only.
    assert.ok(lines.some((l) => l.startsWith('Loading [')), 'the console has the player\'s lines');
    assert.equal(await page.locator('#status').textContent(), '');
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
    const match = candidates.slice(0, 40).find((at) => sameRows(nativeFrame(at, scratch).pixels, picture.pixels));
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

describe('the show on a phone\'s screen (chromium\'s mobile emulation)', () => {
  // A phone: touch, no mouse, three device pixels to the CSS pixel.
  async function phone(width, height) {
    const context = await browser.newContext({
      viewport: { width, height }, hasTouch: true, isMobile: true, deviceScaleFactor: 3,
    });
    const page = await context.newPage();
    await page.goto(`${server.url}/`);
    await page.waitForFunction(() => !document.getElementById('windowed').disabled, null, { timeout: 60000 });
    await page.getByRole('button', { name: 'Windowed mode' }).tap();
    await page.evaluate(() => window.quorvelle.ready);
    return { context, page, cdp: await context.newCDPSession(page) };
  }

  // A one-finger stroke from (x0, y) to (x1, y) in steps, as a touch screen reports it.
  async function swipe(cdp, x0, x1, y) {
    const steps = 6;
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x: x0, y }] });
    for (let i = 1; i <= steps; ++i) {
      const x = x0 + ((x1 - x0) * i) / steps;
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x, y }] });
    }
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  }

  const frameBox = (page) => page.locator('#frame').boundingBox();

  for (const [width, height] of [[390, 844], [844, 390]]) {
    test(`${width}x${height}: a tap starts, the frame fits with its aspect, swipes seek`, async () => {
      const { context, page, cdp } = await phone(width, height);
      const box = await frameBox(page);
      const stage = await page.locator('#stage').boundingBox();
      assert.ok(Math.abs(box.width / box.height - 4 / 3) < 0.01, `frame ${box.width}x${box.height}`);
      assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= width + 0.5 && box.y + box.height <= height + 0.5);
      // It fills the stage across its narrower side.
      const filled = Math.max(box.width / stage.width, box.height / stage.height);
      assert.ok(filled > 0.99, `the frame fills ${(filled * 100).toFixed(1)}% of the stage`);

      // Right seeks on, left back; a stroke across most of the frame, 30 seconds.
      const y = box.y + box.height / 2, mid = box.x + box.width / 2;
      for (const [x0, x1, seconds] of [[mid - 30, mid + 30, 5], [mid + 30, mid - 30, -5],
                                       [box.x + 5, box.x + box.width - 5, 30], [box.x + box.width - 5, box.x + 5, -30]]) {
        const before = await now(page);
        await swipe(cdp, x0, x1, y);
        await page.waitForFunction((p) => window.quorvelle.position() !== p, before.at);
        await page.waitForTimeout(100);
        const after = await now(page);
        const moved = (after.at - before.at) / kBytesPerSecond - seconds;
        assert.ok(moved >= 0 && moved < (after.ms - before.ms) / 1000 + 0.1,
                  `a ${x1 > x0 ? 'right' : 'left'} swipe of ${Math.abs(x1 - x0).toFixed(0)} px moved ` +
                  `${((after.at - before.at) / kBytesPerSecond).toFixed(2)} s`);
      }
      await page.screenshot({ path: join(webBuild, `web-phone-${width}x${height}.png`) });
      await context.close();
    });
  }

  test('a tap shows the bar: Position prints, Restart starts over; a double tap is full screen', async () => {
    const { context, page } = await phone(390, 844);
    const box = await frameBox(page);
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    const bar = page.locator('#touchbar');
    await bar.waitFor({ state: 'visible' });
    await page.getByRole('button', { name: 'Position' }).tap();
    await page.waitForFunction(() => /^-?\d+,-?\d+ :::$/.test(document.getElementById('status').textContent));

    await page.waitForFunction(() => window.quorvelle.position() > 3 * 176400);
    await page.getByRole('button', { name: 'Restart' }).tap();
    await page.waitForFunction(() => window.quorvelle.position() < 176400);

    await page.waitForTimeout(400);  // not a double tap with the bar's taps
    await page.touchscreen.tap(box.x + 20, box.y + box.height / 2);
    await page.waitForTimeout(60);
    await page.touchscreen.tap(box.x + 20, box.y + box.height / 2);
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await context.close();
  });
});

