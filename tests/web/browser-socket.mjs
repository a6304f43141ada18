// What the browser drivers that do without playwright share (bare-chromium.mjs
// over the DevTools protocol, firefox.mjs over WebDriver BiDi): the address a
// browser prints on stderr once it listens, and commands over its WebSocket, each
// with an id, answered within kCommandMs or failed.
export const kStartMs = 60000;  // the browser's start, its listening line on stderr
export const kCommandMs = 60000;  // one command's answer (a page's script included)

// The address the first capture group of `pattern` finds in the child's stderr.
export function listeningAddress(child, executable, pattern) {
  return new Promise((found, failed) => {
    let text = '';
    const timer = setTimeout(() => failed(new Error(`${executable}: not listening after ${kStartMs} ms`)), kStartMs);
    child.stderr.on('data', (chunk) => {
      text += chunk;
      const m = pattern.exec(text);
      if (m) {
        clearTimeout(timer);
        found(m[1]);
      }
    });
    child.once('error', (e) => { clearTimeout(timer); failed(new Error(`${executable}: ${e.message}`)); });
    child.once('exit', (code) => { clearTimeout(timer); failed(new Error(`${executable} ended (${code}): ${text}`)); });
  });
}

// A sender of commands over an open socket: send({ method, params, ... }) resolves
// with the answer's result. `errorOf(answer)` is the protocol's error text, or
// null. Messages without a waiting id are events, which no driver here uses.
export function commandSender(socket, errorOf) {
  let nextId = 1;
  const waiting = new Map();
  socket.on('message', (data) => {
    const m = JSON.parse(data);
    const w = m.id !== undefined ? waiting.get(m.id) : null;
    if (!w) return;
    waiting.delete(m.id);
    const error = errorOf(m);
    if (error) w.failed(new Error(`${w.method}: ${error}`));
    else w.done(m.result);
  });
  socket.on('close', () => {
    for (const w of waiting.values()) w.failed(new Error(`${w.method}: the browser closed the connection`));
    waiting.clear();
  });
  return (command) => new Promise((done, failed) => {
    const id = nextId++;
    const timer = setTimeout(() => {
      waiting.delete(id);
      failed(new Error(`${command.method}: no answer in ${kCommandMs} ms`));
    }, kCommandMs);
    const settle = (f) => (value) => { clearTimeout(timer); f(value); };
    waiting.set(id, { method: command.method, done: settle(done), failed: settle(failed) });
    socket.send(JSON.stringify({ id, ...command }));
  });
}
