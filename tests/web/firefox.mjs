// Debian's firefox-esr, headless, driven over WebDriver BiDi (the protocol the
// browser itself speaks on --remote-debugging-port; playwright-core's Firefox
// needs a patched build, and its BiDi client asks for commands this ESR lacks).
// Not reliable enough for ./test: in about half the runs, once the show plays,
// the browser stops answering script calls (its page processes idle, no crash),
// and each run waits for the browser's own start of 10-30 s.
// A fresh profile in a scratch folder keeps the browser off the network: every
// service that would reach out at start is switched off. Its sound goes to a
// private PulseAudio server with one null sink (no hardware), as the native
// player's tests do: without a sound server the browser's audio contexts never run.
//
//   const firefox = await launchFirefox();
//   const page = await firefox.newPage({ width, height });
//   await page.goto(url); await page.click('#id'); await page.evaluate(fn, arg);
//   await firefox.close();
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import WebSocket from 'ws';

import { commandSender, kCommandMs, listeningAddress } from './browser-socket.mjs';

const kPulseStartMs = 10000;  // the sound server's socket appears

// No update, telemetry, safe-browsing, push, captive-portal, region, add-on or
// settings traffic; the rest the remote agent's recommended preferences settle.
const kPrefs = {
  'app.normandy.enabled': false,
  'app.update.auto': false,
  'browser.aboutwelcome.enabled': false,
  'browser.newtabpage.enabled': false,
  'browser.region.network.url': '',
  'browser.region.update.enabled': false,
  'browser.safebrowsing.blockedURIs.enabled': false,
  'browser.safebrowsing.downloads.enabled': false,
  'browser.safebrowsing.malware.enabled': false,
  'browser.safebrowsing.phishing.enabled': false,
  'browser.search.update': false,
  'browser.shell.checkDefaultBrowser': false,
  'browser.startup.homepage_override.mstone': 'ignore',
  'browser.startup.page': 0,
  'datareporting.healthreport.uploadEnabled': false,
  'datareporting.policy.dataSubmissionEnabled': false,
  'dom.push.connection.enabled': false,
  'dom.push.serverURL': '',
  'extensions.blocklist.enabled': false,
  'extensions.getAddons.cache.enabled': false,
  'extensions.update.enabled': false,
  'geo.provider.network.url': '',
  'media.gmp-manager.url': '',
  'network.captive-portal-service.enabled': false,
  'network.connectivity-service.enabled': false,
  'network.dns.disablePrefetch': true,
  'network.http.speculative-parallel-limit': 0,
  'network.prefetch-next': false,
  'services.settings.server': 'http://127.0.0.1:9/',
  'toolkit.telemetry.enabled': false,
  'toolkit.telemetry.server': '',
};

// A private PulseAudio server in `dir`; returns its environment and its stop.
async function startPulse(dir) {
  for (const sub of ['runtime', 'home']) mkdirSync(join(dir, sub), { recursive: true });
  const socket = join(dir, 'native');
  writeFileSync(join(dir, 'server.pa'), [
    'load-module module-null-sink sink_name=quorvelle rate=44100 channels=2 format=s16le',
    `load-module module-native-protocol-unix socket=${socket} auth-anonymous=1`,
    'set-default-sink quorvelle', ''].join('\n'));
  writeFileSync(join(dir, 'client.conf'), 'autospawn = no\n');
  const server = spawn('pulseaudio', ['-n', '-F', join(dir, 'server.pa'), '--daemonize=no', '--exit-idle-time=-1',
                                      '--use-pid-file=no', '--realtime=no', '--high-priority=no'], {
    stdio: 'ignore',
    env: { ...process.env, HOME: join(dir, 'home'), XDG_RUNTIME_DIR: join(dir, 'runtime'),
           PULSE_RUNTIME_PATH: join(dir, 'runtime') },
  });
  const exited = new Promise((done) => { server.once('exit', done); server.once('error', done); });
  const stop = async () => {
    if (server.exitCode === null && server.signalCode === null) server.kill('SIGTERM');
    await exited;
  };
  const end = Date.now() + kPulseStartMs;
  while (!existsSync(socket)) {
    if (server.exitCode !== null || Date.now() > end) {
      await stop();
      throw new Error(`pulseaudio: no socket ${socket} in ${kPulseStartMs} ms`);
    }
    await new Promise((later) => setTimeout(later, 50));
  }
  return { env: { PULSE_SERVER: `unix:${socket}`, PULSE_CLIENTCONFIG: join(dir, 'client.conf') }, stop };
}

export async function launchFirefox({ executable = process.env.QUORVELLE_FIREFOX || '/usr/bin/firefox-esr' } = {}) {
  const scratch = mkdtempSync(join(tmpdir(), 'quorvelle-firefox-'));
  const profile = join(scratch, 'profile');
  mkdirSync(profile);
  writeFileSync(join(profile, 'user.js'),
                Object.entries(kPrefs).map(([k, v]) => `user_pref(${JSON.stringify(k)}, ${JSON.stringify(v)});\n`).join(''));
  let pulse;
  try {
    pulse = await startPulse(join(scratch, 'pulse'));
  } catch (error) {
    rmSync(scratch, { recursive: true, force: true });
    throw error;
  }
  const child = spawn(executable, ['--headless', '--no-remote', '--profile', profile, '--remote-debugging-port=0',
                                   'about:blank'], {
    stdio: ['ignore', 'ignore', 'pipe'],
    // No crash reporter either: it would try to send what it found.
    env: { ...process.env, ...pulse.env, MOZ_CRASHREPORTER_DISABLE: '1' },
  });
  const exited = new Promise((done) => { child.once('exit', done); child.once('error', done); });
  const cleanUp = async () => {
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
    await exited;
    await pulse.stop();
    rmSync(scratch, { recursive: true, force: true });
  };

  let address;
  try {
    address = await listeningAddress(child, executable, /WebDriver BiDi listening on (ws:\/\/\S+)/);
  } catch (error) {
    await cleanUp();
    throw error;
  }
  child.stderr.resume();

  const socket = new WebSocket(`${address}/session`);
  await new Promise((open, failed) => { socket.once('open', open); socket.once('error', failed); });
  const command = commandSender(socket, (m) => (m.type === 'error' ? `${m.error}: ${m.message}` : null));
  const send = (method, params = {}) => command({ method, params });

  const { capabilities } = await send('session.new', { capabilities: {} });
  const version = `${capabilities.browserName} ${capabilities.browserVersion}`;

  async function newPage({ width = 1280, height = 1000 } = {}) {
    const { context } = await send('browsingContext.create', { type: 'tab' });
    await send('browsingContext.setViewport', { context, viewport: { width, height } });

    // fn runs in the page with arg (JSON) and may return a promise; its value
    // comes back through JSON. Nothing waits inside the browser: this ESR at
    // times never answers a call that awaits a promise (or names no realm) once
    // the page has an audio worklet, so a promise's value is left in the page
    // and fetched by polling.
    async function call(declaration, args) {
      const { realms } = await send('script.getRealms', { context, type: 'window' });
      if (realms.length === 0) throw new Error('the page has no window realm');
      const r = await send('script.callFunction', {
        functionDeclaration: declaration,
        arguments: args.map((value) => ({ type: 'string', value })),
        awaitPromise: false,
        target: { realm: realms[realms.length - 1].realm },
      });
      if (r.type === 'exception') throw new Error(`in the page: ${r.exceptionDetails.text}`);
      return JSON.parse(r.result.value);
    }
    let nextPromise = 0;
    async function evaluate(fn, arg) {
      const key = `p${nextPromise++}`;
      const first = await call(`(json, key) => {
        const value = (${fn})(JSON.parse(json));
        if (!value || typeof value.then !== 'function') return JSON.stringify({ value: value ?? null });
        const kept = (window.__quorvelleTestPromises ||= {});
        value.then((v) => { kept[key] = { value: v ?? null }; }, (e) => { kept[key] = { error: String(e) }; });
        return JSON.stringify({ pending: true });
      }`, [JSON.stringify(arg ?? null), key]);
      let settled = first;
      const end = Date.now() + kCommandMs;
      while (settled.pending) {
        if (Date.now() > end) throw new Error(`a promise in the page did not settle in ${kCommandMs} ms`);
        await new Promise((later) => setTimeout(later, 20));
        settled = await call(`(key) => {
          const kept = window.__quorvelleTestPromises, value = kept[key];
          if (!value) return JSON.stringify({ pending: true });
          delete kept[key];
          return JSON.stringify(value);
        }`, [key]);
      }
      if (settled.error !== undefined) throw new Error(`in the page: ${settled.error}`);
      return settled.value;
    }

    return {
      goto: (url) => send('browsingContext.navigate', { context, url, wait: 'complete' }),
      evaluate,
      // Polls fn(arg) in the page until it is true.
      async waitForFunction(fn, arg, timeoutMs = 30000) {
        const end = Date.now() + timeoutMs;
        for (;;) {
          if (await evaluate(fn, arg)) return;
          if (Date.now() > end) throw new Error(`waited ${timeoutMs} ms for ${fn}`);
          await new Promise((later) => setTimeout(later, 50));
        }
      },
      // A real mouse click in the middle of the element: a gesture the page may
      // start sound in.
      async click(selector) {
        const box = await evaluate((s) => {
          const r = document.querySelector(s).getBoundingClientRect();
          return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
        }, selector);
        await send('input.performActions', {
          context,
          actions: [{
            type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
            actions: [
              { type: 'pointerMove', x: Math.round(box.x), y: Math.round(box.y) },
              { type: 'pointerDown', button: 0 },
              { type: 'pointerUp', button: 0 },
            ],
          }],
        });
      },
      async pressKey(key) {
        await send('input.performActions', {
          context,
          actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }] }],
        });
      },
      close: () => send('browsingContext.close', { context }),
    };
  }

  return {
    version,
    newPage,
    async close() {
      await send('browser.close').catch(() => {});
      socket.close();
      await cleanUp();
    },
  };
}
