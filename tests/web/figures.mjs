// The web edition's figures, measured in headless chromium against the built site
// (not a test: it prints numbers). Run after scripts/web.sh and scripts/web-test.sh
// (which installs playwright-core): node tests/web/figures.mjs [--help]
//
//   size          quorvelle.wasm and quorvelle.js, as served and gzip-compressed
//   first frame   time from the click on "Windowed mode" to the first presented pass
//   pass          time of one animation frame's work (a pass of the show and its
//                 present to the canvas) at a few places in the show, and the passes
//                 a second that would make; the browser itself runs one per frame
//   frame copy    one 640x480 frame (1228800 bytes) copied in the page
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { launchChromium, serve, site } from './site.mjs';

if (process.argv.includes('--help') || process.argv.includes('-h')) {
  console.log('usage: node tests/web/figures.mjs\nPrints the web edition\'s size, start and pass figures.');
  process.exit(0);
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

for (const file of ['quorvelle.wasm', 'quorvelle.js']) {
  const bytes = readFileSync(join(site, file));
  console.log(`size         ${file.padEnd(15)} ${bytes.length} bytes, ${gzipSync(bytes, { level: 9 }).length} gzip`);
}

const server = await serve(site);
const browser = await launchChromium();
const page = await browser.newPage({ viewport: { width: 1280, height: 1000 } });
// Every animation-frame callback timed: the player's main loop runs in them.
await page.addInitScript(() => {
  window.frameTimes = [];
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => request((stamp) => {
    const start = performance.now();
    callback(stamp);
    window.frameTimes.push(performance.now() - start);
  });
  document.addEventListener('click', () => { window.clickedAt = performance.now(); }, true);
});
await page.goto(`${server.url}/`);
await page.getByRole('button', { name: 'Windowed mode' }).click();
const firstFrame = await page.evaluate(async () => {
  await window.quorvelle.ready;
  return performance.now() - window.clickedAt;
});
console.log(`first frame  ${firstFrame.toFixed(0)} ms from the click (fetching done before it)`);

// Each place from a restart: 'l' 30 s on, '.' 5 s on.
for (const [place, seconds] of [['title', 1], ['rays over the title', 15], ['a clip', 50],
                                ['rays over a clip', 80], ['masked clips', 100], ['a clip over rays', 105]]) {
  const keys = ['r', ...Array(Math.floor(seconds / 30)).fill('l'), ...Array(Math.floor((seconds % 30) / 5)).fill('.')];
  for (const key of keys) {
    await page.keyboard.press(key);
    await page.waitForTimeout(50);
  }
  await page.evaluate(() => { window.frameTimes = []; });
  await page.waitForTimeout(2000);
  const { times, at } = await page.evaluate(() => ({ times: window.frameTimes, at: window.quorvelle.position() }));
  const ms = median(times);
  console.log(`pass         ${place.padEnd(20)} (${(at / 176400).toFixed(1)} s) ${ms.toFixed(2)} ms median over ` +
              `${times.length} frames: ${(1000 / ms).toFixed(0)} passes a second`);
}

// (performance.now() is coarse in a page: the copies are timed together.)
const copyMs = await page.evaluate(() => {
  const from = new Uint8Array(640 * 480 * 4).fill(7), to = new Uint8Array(640 * 480 * 4);
  const count = 500;
  const start = performance.now();
  for (let i = 0; i < count; ++i) {
    from[i] = i;
    to.set(from);
  }
  return (performance.now() - start) / count;
});
console.log(`frame copy   ${copyMs.toFixed(3)} ms (1228800 bytes, Uint8Array.set, mean of 500)`);
await browser.close();
await server.close();
