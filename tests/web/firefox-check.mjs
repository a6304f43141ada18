// The one-file edition in Debian's firefox-esr, headless, opened from disk: it
// starts on a click, keeps the music's time with its sound whole, counts the
// output latency the browser reports, and presents the native offline renderer's
// frames. Run by hand (scripts/web-test.sh --firefox), not by ./test: see
// firefox.mjs for why.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, before, test } from 'node:test';

import { launchFirefox } from './firefox.mjs';
import { assertSameBelowReadout, kBytesPerSecond, nativeFrame, presented, webBuild } from './site.mjs';

let firefox, scratch;

before(async () => {
  assert.ok(existsSync(join(webBuild, 'quorvelle.html')), `no one-file edition in ${webBuild} (scripts/web.sh)`);
  firefox = await launchFirefox();
  scratch = mkdtempSync(join(tmpdir(), 'quorvelle-web-'));
});

after(async () => {
  await firefox?.close();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

const now = (page) => page.evaluate(() => ({ at: window.quorvelle.position(), ms: performance.now() }));

test('the one-file edition plays from disk in firefox: real time, its latency counted, the renderer\'s frames', async () => {
  const page = await firefox.newPage({ width: 1280, height: 1000 });
  await page.goto(pathToFileURL(join(webBuild, 'quorvelle.html')).href);
  await page.waitForFunction(() => !document.getElementById('windowed').disabled, null, 60000);
  const clicked = await page.evaluate(() => performance.now());
  await page.click('#windowed');
  const ms = await page.evaluate(() => window.quorvelle.ready.then(() => performance.now())) - clicked;
  console.log(`# ${firefox.version}: the first frame ${ms.toFixed(0)} ms after the click`);

  // The clock reads the sample heard: what the context has rendered less the
  // output latency the browser reports (its output timestamp).
  await page.waitForFunction(() => window.quorvelle.sound().state === 'running', null, 30000);
  const a = await now(page);
  await new Promise((later) => setTimeout(later, 3000));
  const b = await now(page);
  const rate = (b.at - a.at) / ((b.ms - a.ms) / 1000) / kBytesPerSecond;
  const sound = await page.evaluate(() => window.quorvelle.sound());
  console.log(`# ${firefox.version}: ${rate.toFixed(4)} x real time, latency ${(sound.latency * 1000).toFixed(1)} ms ` +
              `(the browser reports ${(sound.outputLatency * 1000).toFixed(1)} ms), ${sound.underruns} underruns, ${sound.starved} blocks starved`);
  assert.ok(Math.abs(rate - 1) < 0.05, `music advances at ${rate.toFixed(3)} x real time`);
  assert.deepEqual([sound.underruns, sound.starved], [0, 0]);
  assert.ok(sound.outputLatency === 0 || sound.latency >= 0.5 * sound.outputLatency,
            `the clock counts ${sound.latency} s of the ${sound.outputLatency} s the browser reports`);

  for (const key of [null, 'l']) {
    if (key) {
      const before = (await now(page)).at;
      await page.pressKey(key);
      await page.waitForFunction((p) => Math.abs(window.quorvelle.position() - p) > 20 * 176400, before);
    }
    const { at, rgba } = await presented(page);
    assertSameBelowReadout(rgba, nativeFrame(at, scratch), at);
  }
  await page.close();
});
