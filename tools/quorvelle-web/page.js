// The page around the web edition of the player. It takes the show's two files
// into the module's file system (fetched from the site with a progress bar, or,
// in the one-file edition quorvelle.html, read from the page itself), offers the
// mode chooser's two choices as its start control (a browser starts sound only
// after a gesture), starts the sound output (sound.js: opened while the page
// loads, so the click waits for nothing) inside that gesture, then runs the player, whose main loop draws one pass per animation frame into the
// canvas. Every line the player prints goes to the console; the status line
// shows only what the viewer asked for (Enter's position print). When the player
// ends on an error, its message is shown and nothing else runs.
//
// Touch: a tap on a choice starts the show; a swipe left or right seeks 5
// seconds back or on (a swipe across more than kLongSwipe of the frame's width,
// 30 seconds); a double tap toggles full screen; a single tap shows a bar with
// the position print (Enter), restart (r) and the screenshot (s), which hides
// itself after kBarMs.
//
// For tests and for pages that embed the show, window.quorvelle offers:
//   ready       a promise, settled once the show presents its first frame (rejected
//               with the player's message if it ends before that)
//   position()  the music position in bytes that the last presented frame shows
//   frame()     that frame, 640x480 pixels as RGBA bytes (a Uint8Array)
//   sound()     the sound output's figures: { underruns (blocks the browser rendered
//               without the worklet), starved (blocks past the samples decoded so
//               far), latency (seconds the clock
//               counts), outputLatency (the context's own figure), reports, state,
//               handed (frames decoded and handed to the worklet), frames (of all) }
//   hearing()   the music position in bytes being heard now (-1 before the music starts)
//
// Switches of the native player may follow the page's address: index.html?-w&-v50.
'use strict';

const quorvellePage = (() => {
  const kFiles = ['stash.pak', 'zu-bopp.mp3'];
  const kFrameWidth = 640, kFrameHeight = 480;
  const kSwipePx = 40;       // a touch that moves this far sideways is a swipe
  const kLongSwipe = 0.4;    // a swipe across this share of the frame's width seeks 30 seconds
  const kTapPx = 12;         // a touch that moves less than this is a tap
  const kDoubleTapMs = 300;  // a second tap within this time is a double tap
  const kBarMs = 4000;       // the touch bar hides itself after this time without use
  // Enter's print, "<tenths since start>,<tenths of music> :::", as a pass hands it over.
  const kPositionPrint = /^-?\d+,-?\d+ :::$/;
  const $ = (id) => document.getElementById(id);
  const stage = $('stage'), canvas = $('frame'), panel = $('panel'), progress = $('progress');
  const message = $('message'), status = $('status'), choices = $('choices');
  const buttons = [$('fullscreen'), $('windowed')];
  const touchBar = $('touchbar');

  let module = null;
  let sound = null;  // the sound output, once opened
  let started = false, ended = false;
  const printed = [];  // the player's recent lines, for an error report

  let settleReady;
  const ready = new Promise((resolve, reject) => { settleReady = { resolve, reject }; });
  ready.catch(() => {});  // a page that never asks is not an unhandled rejection

  window.quorvelle = {
    ready,
    position: () => (module ? module._quorvelle_position() : -1),
    frame: () => {
      if (!module) return null;
      const at = module._quorvelle_frame();
      return at ? module.HEAPU8.slice(at, at + kFrameWidth * kFrameHeight * 4) : null;
    },
    sound: () => (sound ? {
      underruns: sound.underruns, starved: sound.starved, latency: sound.latency(), outputLatency: sound.context.outputLatency || 0,
      reports: sound.reports, state: sound.context.state, ...sound.handed(),
    } : null),
    hearing: () => {
      if (!sound || sound.channels.size === 0) return -1;
      return 4 * sound.position(sound.channels.keys().next().value);
    },
  };

  // The frame keeps its aspect in whatever room the stage has, scaled in device
  // pixels with nearest-neighbour sampling: whole multiples stay sharp, so a scale
  // just above one is taken down to it.
  function fit() {
    const room = stage.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const fits = Math.min((room.width * ratio) / kFrameWidth, (room.height * ratio) / kFrameHeight);
    const whole = Math.floor(fits);
    const scale = whole >= 1 && fits - whole < 0.1 ? whole : fits;
    canvas.style.width = `${(kFrameWidth * scale) / ratio}px`;
    canvas.style.height = `${(kFrameHeight * scale) / ratio}px`;
  }
  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  fit();

  function showStatus(line, isError) {
    status.textContent = line;
    status.classList.toggle('error', !!isError);
  }

  // Every line goes to the console; the status line shows what the viewer asked for.
  function print(line) {
    console.log(line);
    printed.push(line);
    if (printed.length > 20) printed.shift();
    if (kPositionPrint.test(line)) showStatus(line, false);
  }

  function printErr(line) {
    console.error(line);
    printed.push(line);
    if (printed.length > 20) printed.shift();
  }

  // The player ended by itself: on an error (a missing or damaged asset, no sound)
  // its last lines stay on the page and nothing else runs.
  function quit(code, toThrow) {
    if (module && module.pauseMainLoop) module.pauseMainLoop();
    if (!ended) {
      ended = true;
      showBar(false);
      canvas.hidden = true;
      progress.hidden = true;
      choices.hidden = true;
      panel.hidden = false;
      const lines = printed.filter((l) => !l.startsWith('Loading ['));
      message.textContent = lines.slice(-3).join('\n') || `The show ended (code ${code}).`;
      message.classList.add('error');
      showStatus(lines[lines.length - 1] || message.textContent, true);
      settleReady.reject(new Error(message.textContent));
    }
    throw toThrow;
  }

  // Fetches one file with its progress; null when the site does not have it.
  async function fetchFile(name, onBytes) {
    let response;
    try {
      response = await fetch(name);
    } catch (error) {
      console.warn(`${name}: ${error}`);
      return null;
    }
    if (!response.ok) {
      console.warn(`${name}: ${response.status} ${response.statusText}`);
      return null;
    }
    const total = Number(response.headers.get('Content-Length')) || 0;
    onBytes(0, total);
    const reader = response.body.getReader();
    const chunks = [];
    let received = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      chunks.push(value);
      received += value.length;
      onBytes(received, total);
    }
    const bytes = new Uint8Array(received);
    let at = 0;
    for (const chunk of chunks) {
      bytes.set(chunk, at);
      at += chunk.length;
    }
    return bytes;
  }

  // A file the one-file edition carries in the page itself: base64 text in a
  // <script type="application/octet-stream" data-file="NAME"> element, gzip
  // compressed when data-encoding says so. Null when the page has no such file.
  function embedded(name) {
    const element = document.querySelector(`script[data-file="${name}"]`);
    if (!element) return null;
    const text = atob(element.textContent.trim());
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    if (element.dataset.encoding !== 'gzip') return Promise.resolve(bytes);
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'));
    return new Response(stream).arrayBuffer().then((buffer) => new Uint8Array(buffer));
  }
  const oneFile = document.querySelector('script[data-file]') !== null;

  function fetchAll() {
    if (oneFile) return Promise.all(kFiles.map((name) => embedded(name)));
    const seen = kFiles.map(() => ({ received: 0, total: 0 }));
    const update = () => {
      const total = seen.reduce((sum, s) => sum + s.total, 0);
      const received = seen.reduce((sum, s) => sum + s.received, 0);
      if (total > 0) progress.value = Math.min(1, received / total);
      else progress.removeAttribute('value');
    };
    return Promise.all(kFiles.map((name, i) => fetchFile(name, (received, total) => {
      seen[i] = { received, total: Math.max(total, received) };
      update();
    })));
  }

  const switches = location.search.length > 1
    ? location.search.slice(1).split('&').filter(Boolean).map(decodeURIComponent)
    : [];
  // The chooser's preselection: full screen unless the last mode switch asks for a window.
  const preselected = switches.reduce((mode, s) => (/^.[wW]/.test(s) ? 1 : /^.[dD]/.test(s) ? 0 : mode), 0);
  buttons[preselected].style.borderColor = '#a0a0d0';

  let moduleReady = null;
  const filesReady = fetchAll();

  // The processor's code: beside the page, or carried in the one-file edition (as
  // a data: address: a page opened from disk has no origin, and Chromium refuses
  // its blob: addresses as worklet modules).
  function workletUrl() {
    const element = document.getElementById('quorvelle-sound-worklet');
    if (!element) return 'sound-worklet.js';
    return `data:text/javascript;charset=utf-8,${encodeURIComponent(element.textContent)}`;
  }

  // The sound output opens now, suspended until the viewer's choice starts it.
  let soundContext = null;
  let soundOpening;
  try {
    soundContext = QuorvelleSound.createContext();
    soundOpening = QuorvelleSound.open(soundContext, workletUrl());
  } catch (error) {
    soundOpening = Promise.reject(error);
  }
  soundOpening.catch(() => {});  // reported once the viewer starts the show

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
    else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch((error) => console.warn(`Fullscreen mode: ${error}`));
    }
  }

  // A hidden page gets no animation frames, so the player's passes stop while its
  // sound plays on; the soundtrack's decoding goes on from a timer meanwhile.
  const kHiddenDecodeMs = 250;
  let hiddenTimer = null;
  document.addEventListener('visibilitychange', () => {
    clearInterval(hiddenTimer);
    hiddenTimer = null;
    if (document.hidden && started && !ended) {
      hiddenTimer = setInterval(() => {
        if (ended) clearInterval(hiddenTimer);  // the show ended while hidden: nothing plays on
        else module._quorvelle_sound_decode_hidden();
      }, kHiddenDecodeMs);
    }
  });

  function start(choice) {
    if (started || !module) return;
    started = true;
    if (choice === 0 && stage.requestFullscreen) {
      // Must be asked for inside the click; a refusal leaves the show in the page.
      stage.requestFullscreen().catch((error) => console.warn(`Fullscreen mode: ${error}`));
    }
    panel.hidden = true;
    canvas.focus();
    // The sound output starts inside the gesture too; without it the player ends
    // as it does on a machine without a sound device.
    if (soundContext) soundContext.resume().catch(() => {});
    soundOpening.then((opened) => { sound = opened; }, (error) => {
      console.error(`sound: ${error}`);
    }).then(() => {
      module.quorvelleSound = sound;
      module._quorvelle_choose(choice);
      module.callMain(switches);
    });
  }
  buttons.forEach((button, choice) => button.addEventListener('click', () => start(choice)));

  // ---- touch -------------------------------------------------------------------------
  const type = (key) => { if (module && started && !ended) module._quorvelle_type(key.charCodeAt(0)); };
  let barTimer = 0;
  function showBar(show) {
    clearTimeout(barTimer);
    touchBar.hidden = !show;
    if (show) barTimer = setTimeout(() => { touchBar.hidden = true; }, kBarMs);
  }
  touchBar.querySelectorAll('button').forEach((button) => {
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      if (button.dataset.key) type(button.dataset.key === 'Enter' ? '\r' : button.dataset.key);
      else toggleFullscreen();
      showBar(true);
    });
  });

  let touch = null, lastTap = 0, tapTimer = 0;
  stage.addEventListener('touchstart', (event) => {
    if (!started || event.touches.length !== 1 || touchBar.contains(event.target)) { touch = null; return; }
    const t = event.touches[0];
    touch = { x: t.clientX, y: t.clientY };
  }, { passive: true });
  stage.addEventListener('touchend', (event) => {
    if (!touch || event.changedTouches.length !== 1) return;
    const t = event.changedTouches[0];
    const dx = t.clientX - touch.x, dy = t.clientY - touch.y;
    touch = null;
    if (Math.abs(dx) >= kSwipePx && Math.abs(dx) > 1.5 * Math.abs(dy)) {
      // Left: back; right: on. The keys of the keyboard's seeks.
      const long = Math.abs(dx) >= kLongSwipe * canvas.getBoundingClientRect().width;
      type(dx < 0 ? (long ? 'k' : ',') : (long ? 'l' : '.'));
      event.preventDefault();
      return;
    }
    if (Math.abs(dx) >= kTapPx || Math.abs(dy) >= kTapPx) return;
    event.preventDefault();  // no mouse events after the tap
    const now = performance.now();
    if (now - lastTap < kDoubleTapMs) {
      clearTimeout(tapTimer);
      lastTap = 0;
      toggleFullscreen();
      return;
    }
    lastTap = now;
    tapTimer = setTimeout(() => showBar(touchBar.hidden), kDoubleTapMs);
  });

  // Called by quorvelle.js once it has loaded.
  async function moduleLoaded() {
    const wasm = embedded('quorvelle.wasm');
    const wasmBinary = wasm ? (await wasm).buffer : undefined;
    moduleReady = Quorvelle({
      canvas,
      wasmBinary,
      print,
      printErr,
      quit,
      // The player's own signals.
      quorvelleRunning: () => settleReady.resolve(),
      quorvelleEnded: () => {
        ended = true;
        showBar(false);
        canvas.hidden = true;
        progress.hidden = true;
        choices.hidden = true;
        panel.hidden = false;
        message.textContent = 'The show has ended. Reload the page to watch it again.';
        if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
      },
      quorvelleOffer: (name) => {
        const bytes = module.FS.readFile(name);
        const link = document.createElement('a');
        link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
        link.download = name;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 10000);
      },
    });
    Promise.all([moduleReady, filesReady]).then(([instance, files]) => {
      module = instance;
      kFiles.forEach((name, i) => {
        if (files[i]) module.FS.writeFile(name, files[i]);
      });
      progress.value = 1;
      message.textContent = 'Choose how to watch:';
      buttons.forEach((b) => { b.disabled = false; });
      buttons[preselected].focus();
    }, (error) => {
      message.textContent = `The player could not be started: ${error}`;
      message.classList.add('error');
      settleReady.reject(error);
    });
  }

  return { moduleLoaded };
})();
