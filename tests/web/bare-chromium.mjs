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

import { kChromiumArgs } from './site.mjs';

const kStartMs = 60000;  // the browser's start, its listening line on stderr
const kCommandMs = 60000;  // one command's answer (a page's script included)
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
    address = await new Promise((found, failed) => {
      let text = '';
      const timer = setTimeout(() => failed(new Error(`${executable}: no DevTools address in ${kStartMs} ms`)), kStartMs);
      child.stderr.on('data', (chunk) => {
        text += chunk;
        const m = /DevTools listening on (ws:\/\/\S+)/.exec(text);
        if (m) {
          clearTimeout(timer);
          found(m[1]);
        }
      });
      child.once('error', (e) => { clearTimeout(timer); failed(new Error(`${executable}: ${e.message}`)); });
      child.once('exit', (code) => { clearTimeout(timer); failed(new Error(`${executable} ended (${code})`)); });
    });
  } catch (error) {
    await cleanUp();
    throw error;
  }
  child.stderr.resume();

  const socket = new WebSocket(address, { perMessageDeflate: false });
  await new Promise((open, failed) => { socket.once('open', open); socket.once('error', failed); });
  let nextId = 1;
  const waiting = new Map();
  socket.on('message', (data) => {
    const m = JSON.parse(data);
    const w = m.id !== undefined ? waiting.get(m.id) : null;
    if (!w) return;  // an event: none is used
    waiting.delete(m.id);
    if (m.error) w.failed(new Error(`${w.method}: ${m.error.message}`));
    else w.done(m.result);
  });
  socket.on('close', () => {
    for (const w of waiting.values()) w.failed(new Error(`${w.method}: the browser closed the connection`));
    waiting.clear();
  });
  // A command to the browser, or with `sessionId` to one page.
  const send = (method, params = {}, sessionId = undefined) => new Promise((done, failed) => {
    const id = nextId++;
    const timer = setTimeout(() => {
      waiting.delete(id);
      failed(new Error(`${method}: no answer in ${kCommandMs} ms`));
    }, kCommandMs);
    const settle = (f) => (value) => { clearTimeout(timer); f(value); };
    waiting.set(id, { method, done: settle(done), failed: settle(failed) });
    socket.send(JSON.stringify({ id, method, params, sessionId }));
  });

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
