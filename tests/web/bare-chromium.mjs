// Debian's chromium, headless, driven over the DevTools protocol directly, for
// what playwright cannot show: a page really hidden and shown again. Playwright
// turns on focus emulation for every page it drives, and while any DevTools
// session has it on Chromium keeps the page visible (minimised or behind another
// tab alike). Here nothing turns it on, so minimising the window hides the page
// (document.visibilityState "hidden", no animation frames) as it hides a
// viewer's page.
//
//   const chromium = await launchBareChromium();
//   const page = await chromium.newPage({ width, height });
//   await page.goto(url); await page.click('#id'); await page.evaluate(fn, arg);
//   await page.setHidden(true); await chromium.close();
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';

import { commandSender, listeningAddress } from './browser-socket.mjs';
import { kChromiumArgs } from './site.mjs';

const kCloseMs = 10000;  // the browser's own end after Browser.close

export async function launchBareChromium({ executable = process.env.QUORVELLE_CHROMIUM || '/usr/bin/chromium' } = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'quorvelle-chromium-'));
  const child = spawn(executable, ['--headless', ...kChromiumArgs, '--mute-audio', `--user-data-dir=${profile}`,
                                   '--remote-debugging-port=0', 'about:blank'],
                      { stdio: ['ignore', 'ignore', 'pipe'] });
  const exited = new Promise((done) => { child.once('exit', done); child.once('error', done); });
  // The browser's helper processes may still be writing the profile as the main
  // one ends: the profile's removal retries for a while.
  const cleanUp = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await exited;
    rmSync(profile, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  };

  let address;
  try {
    address = await listeningAddress(child, executable, /DevTools listening on (ws:\/\/\S+)/);
  } catch (error) {
    await cleanUp();
    throw error;
  }
  child.stderr.resume();

  const socket = new WebSocket(address, { perMessageDeflate: false });
  await new Promise((open, failed) => { socket.once('open', open); socket.once('error', failed); });
  const command = commandSender(socket, (m) => (m.error ? m.error.message : null));
  // A command to the browser, or with `sessionId` to one page.
  const send = (method, params = {}, sessionId = undefined) => command({ method, params, sessionId });

  async function newPage({ width = 1280, height = 1000 } = {}) {
    const { targetId } = await send('Target.createTarget', { url: 'about:blank', newWindow: true, width, height });
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    const { windowId } = await send('Browser.getWindowForTarget', { targetId });
    await send('Page.enable', {}, sessionId);

    // fn runs in the page with arg (JSON) and may return a promise; its value
    // comes back through JSON. userGesture: a click the script makes may start sound.
    async function evaluate(fn, arg) {
      const r = await send('Runtime.evaluate', {
        expression: `(${fn})(${JSON.stringify(arg ?? null)})`, awaitPromise: true, returnByValue: true,
        userGesture: true,
      }, sessionId);
      if (r.exceptionDetails) {
        throw new Error(`in the page: ${r.exceptionDetails.exception?.description || r.exceptionDetails.text}`);
      }
      return r.result.value;
    }

    return {
      async goto(url) {
        await send('Page.navigate', { url }, sessionId);
        await this.waitForFunction(() => document.readyState === 'complete');
      },
      evaluate,
      // Polls fn(arg) in the page until it is true.
      async waitForFunction(fn, arg, timeoutMs = 60000) {
        const end = Date.now() + timeoutMs;
        for (;;) {
          if (await evaluate(fn, arg).catch(() => false)) return;
          if (Date.now() > end) throw new Error(`waited ${timeoutMs} ms for ${fn}`);
          await new Promise((later) => setTimeout(later, 50));
        }
      },
      click: (selector) => evaluate((s) => { document.querySelector(s).click(); }, selector),
      // Minimises the page's window (hidden) or restores it (shown).
      setHidden: (hidden) => send('Browser.setWindowBounds',
                                  { windowId, bounds: { windowState: hidden ? 'minimized' : 'normal' } }),
      close: () => send('Target.closeTarget', { targetId }),
    };
  }

  return {
    newPage,
    async close() {
      await send('Browser.close').catch(() => {});
      // It ends by itself after Browser.close; cleanUp ends it if it does not.
      await Promise.race([exited, new Promise((later) => setTimeout(later, kCloseMs))]);
      socket.close();
      await cleanUp();
    },
  };
}
