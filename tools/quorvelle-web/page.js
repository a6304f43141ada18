// The page around the web edition of the player. It fetches the show's two files
// into the module's file system with a progress bar, offers the mode chooser's
// two choices as its start control (a browser starts sound only after a gesture),
// then runs the player, whose main loop draws one pass per animation frame into
// the canvas. Lines the player prints go to the console and the status line; when
// it ends on an error, its message is shown and nothing else runs.
//
// For tests and for pages that embed the show, window.quorvelle offers:
//   ready       a promise, settled once the show presents its first frame (rejected
//               with the player's message if it ends before that)
//   position()  the music position in bytes that the last presented frame shows
//   frame()     that frame, 640x480 pixels as RGBA bytes (a Uint8Array)
//
// Switches of the native player may follow the page's address: index.html?-w&-v50.
'use strict';

const quorvellePage = (() => {
  const kFiles = ['stash.pak', 'zu-bopp.mp3'];
  const kFrameWidth = 640, kFrameHeight = 480;
  const $ = (id) => document.getElementById(id);
  const stage = $('stage'), canvas = $('frame'), panel = $('panel'), progress = $('progress');
  const message = $('message'), status = $('status'), choices = $('choices');
  const buttons = [$('fullscreen'), $('windowed')];

  let module = null;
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

  function print(line) {
    console.log(line);
    printed.push(line);
    if (printed.length > 20) printed.shift();
    showStatus(line, false);
  }

  function printErr(line) {
    console.error(line);
    printed.push(line);
    showStatus(line, true);
  }

  // The player ended by itself: on an error (a missing or damaged asset, no sound)
  // its last lines stay on the page and nothing else runs.
  function quit(code, toThrow) {
    if (module && module.pauseMainLoop) module.pauseMainLoop();
    if (!ended) {
      ended = true;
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

  function fetchAll() {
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

  function start(choice) {
    if (started || !module) return;
    started = true;
    if (choice === 0 && stage.requestFullscreen) {
      // Must be asked for inside the click; a refusal leaves the show in the page.
      stage.requestFullscreen().catch((error) => console.warn(`Fullscreen mode: ${error}`));
    }
    panel.hidden = true;
    canvas.focus();
    module._quorvelle_choose(choice);
    module.callMain(switches);
  }
  buttons.forEach((button, choice) => button.addEventListener('click', () => start(choice)));

  // Called by quorvelle.js once it has loaded.
  function moduleLoaded() {
    moduleReady = Quorvelle({
      canvas,
      print,
      printErr,
      quit,
      // The player's own signals.
      quorvelleRunning: () => settleReady.resolve(),
      quorvelleEnded: () => {
        ended = true;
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
