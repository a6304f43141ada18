// The sound processor (tools/quorvelle-web/sound-worklet.js) driven block by block
// as the browser's audio thread drives it, in a Node context standing in for the
// AudioWorklet scope: the blocks' frames it reports, and the gaps it counts.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

const kBlock = 128;
const source = readFileSync(
  join(fileURLToPath(import.meta.url), '../../../tools/quorvelle-web/sound-worklet.js'), 'utf8');

// A processor in a scope of its own; `at(frame)` sets the scope's currentFrame.
function processor() {
  const scope = { currentFrame: 0, sampleRate: 44100, Processor: null };
  scope.AudioWorkletProcessor = class {
    constructor() {
      this.port = { onmessage: null, sent: [], postMessage(m) { this.sent.push(m); } };
    }
  };
  scope.registerProcessor = (name, type) => { scope.Processor = type; };
  vm.runInNewContext(source, scope);
  const p = new scope.Processor();
  const out = [[new Float32Array(kBlock), new Float32Array(kBlock)]];
  return {
    p,
    send: (m) => p.port.onmessage({ data: m }),
    block: (frame) => { scope.currentFrame = frame; p.process([], out); },
    reports: () => p.port.sent,
  };
}

// One looping channel of a 1000-frame ramp, playing from the first block; the
// first `handed` frames are handed over (all of them unless told).
function playing(handed = 1000) {
  const w = processor();
  const pcm = new Int16Array(2000);
  for (let i = 0; i < pcm.length; ++i) pcm[i] = i;
  w.send({ type: 'channel', handle: 1, frames: 1000, isModule: false, loop: true });
  w.send({ type: 'samples', handle: 1, at: 0, pcm: pcm.subarray(0, 2 * handed) });
  w.send({ type: 'play', handle: 1, restart: true, loop: true, epoch: 1 });
  return { ...w, pcm };
}

describe('the sound processor', () => {
  // currentFrame as the audio thread gives it to each call of process().
  const cases = [
    { name: 'steady', frames: [0, 128, 256, 384, 512, 640], underruns: 0 },
    // Chromium catching up: three blocks rendered in one go all see the first one's frame.
    { name: 'blocks rendered in one go', frames: [0, 128, 256, 256, 256, 640, 768], underruns: 0 },
    { name: 'blocks the context rendered without it', frames: [0, 128, 256, 1024, 1152], underruns: 1 },
    { name: 'two gaps', frames: [0, 128, 512, 640, 2048], underruns: 2 },
  ];
  for (const { name, frames, underruns } of cases) {
    test(`${name}: ${underruns} underruns, every report where its block began`, () => {
      const w = playing();
      let expected = -kBlock;
      const began = [];
      for (const f of frames) {
        expected = Math.max(f, expected + kBlock);
        began.push(expected);
        w.block(f);
      }
      const last = w.reports().at(-1);
      assert.equal(last.underruns, underruns);
      for (const r of w.reports()) {
        assert.ok(began.includes(r.frame), `a report for frame ${r.frame}, blocks began at ${began}`);
        // The channel's position at the report's frame, counted from its start.
        const c = r.channels[0];
        assert.equal(c.phase - c.epochPhase, blocksBefore(began, r.frame) * kBlock * c.step);
      }
    });
  }

  test('blocks reaching frames not handed over yet count as starved, not as underruns', () => {
    const w = playing(300);
    // Blocks from 0 and 128 lie within the 300 frames; the three from 256 on reach past
    // them (the fifth block brings the next report).
    for (const f of [0, 128, 256, 384, 512]) w.block(f);
    assert.deepEqual([w.reports().at(-1).underruns, w.reports().at(-1).starved], [0, 3]);
    // The rest arrives: playing on is no longer starved (the loop wraps at 1000).
    w.send({ type: 'samples', handle: 1, at: 300, pcm: w.pcm.subarray(600) });
    for (let f = 640; f < 3200; f += kBlock) w.block(f);
    assert.deepEqual([w.reports().at(-1).underruns, w.reports().at(-1).starved], [0, 3]);
  });

  test('no underrun counted before anything plays (the context may start late)', () => {
    const w = processor();
    for (const f of [0, 2432, 2560]) w.block(f);
    w.send({ type: 'free' });
    w.block(2688);
    assert.equal(w.reports().at(-1).underruns, 0);
  });
});

// Blocks played before the one that began at `frame`.
const blocksBefore = (began, frame) => began.indexOf(frame);
