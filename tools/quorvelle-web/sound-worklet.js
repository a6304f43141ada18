// The web edition's sound output: an AudioWorklet processor, on the browser's
// audio thread. Each channel's sound, decoded to 16-bit stereo at 44.1 kHz by the
// player on the page's main thread, is handed over in pieces, each once, well
// ahead of where it plays; the processor plays from its own copy, so a busy main
// thread never leaves it without samples. The main thread otherwise only sends
// commands (play, seek, rate, volume, pan, volume slides) and reads the
// processor's reports of what it has played (sound.js turns them into the
// position heard). A channel that reaches frames not handed over yet plays
// silence there, counted as starved.
//
// The mix is the desktop sound layer's: each channel read at its rate with linear
// interpolation between frames (a lower rate lowers the pitch with the speed, as a
// tape does), its gains ramped across each block, the channels summed and the sum
// clamped to 16 bits. A looping channel starts over at its end; a channel that
// does not loop stops there. Every end reached is counted for the end syncs.
//
// Messages from the main thread (`type` and its fields):
//   channel     handle, frames, isModule, loop
//   samples     handle, at (the first frame), pcm (Int16Array, interleaved stereo)
//   play        handle, restart, loop, epoch
//   seek        handle, frame, epoch
//   attributes  handle, rate (Hz of source frames a second), volume 0..100, pan -100..100, amplify 0..100
//   volumes     values [music, sample, stream] (-1 keeps one), ms (0 = at once)
//   free        every channel released
// Reports to the main thread, every kReportBlocks blocks and after each command:
//   { frame, underruns, starved, channels: [{ handle, epoch, epochFrame, epochPhase, phase, step, playing, ends }] }
// where frame is the context frame at which the block began and phase the
// channel's source position (in frames, with its fraction) at that frame;
// underruns counts blocks the context rendered without the processor while it
// played, starved the blocks that reached frames not handed over yet.
//
// A block's frame is counted here rather than read from currentFrame alone: when
// Chromium's audio thread catches up it renders several blocks in one go and
// leaves currentFrame at the first of them for all, then jumps past them. Each
// call to process() is one block of the context's output, so the block after one
// that began at frame F begins at F + kBlock at the earliest; a currentFrame
// beyond that means blocks went out without this processor (an underrun).
'use strict';

const kBlock = 128;         // frames of one render quantum
const kReportBlocks = 4;    // a report every 4 blocks: 512 / 44100 = 12 ms
const kDefaultAmplify = 50;  // module amplification that leaves the sound as it is
const kMusicVolume = 0, kStreamVolume = 2;

// One global volume, possibly sliding from `from` to `to` over frames [start, start + length).
class GlobalVolume {
  constructor(value) {
    this.from = value;
    this.to = value;
    this.start = 0;
    this.length = 0;
  }
  at(frame) {
    if (this.length <= 0 || frame >= this.start + this.length) return this.to;
    if (frame <= this.start) return this.from;
    return this.from + ((this.to - this.from) * (frame - this.start)) / this.length;
  }
}

class QuorvelleSoundProcessor extends AudioWorkletProcessor {
  constructor() {
    super();
    this.channels = new Map();
    this.volumes = [new GlobalVolume(100), new GlobalVolume(100), new GlobalVolume(100)];
    this.underruns = 0;
    this.starved = 0;
    this.blocks = 0;
    this.report = false;
    this.nextFrame = -1;  // where the next block begins, counted from the last one (-1: none yet)
    this.playedLast = false;  // whether a channel played in the last block
    this.mix = new Int32Array(2 * kBlock);
    this.port.onmessage = (event) => this.command(event.data);
  }

  command(m) {
    const c = this.channels.get(m.handle);
    switch (m.type) {
      case 'channel':
        this.channels.set(m.handle, {
          pcm: new Int16Array(2 * m.frames), frames: m.frames, arrived: 0, isModule: m.isModule, loop: m.loop, playing: false,
          phase: 0, rate: 44100, volume: 100, pan: 0, amplify: kDefaultAmplify, ends: 0,
          epoch: 0, epochFrame: -1, epochPhase: 0, gains: null,
        });
        break;
      case 'samples':
        if (!c) return;
        c.pcm.set(m.pcm, 2 * m.at);
        c.arrived = Math.max(c.arrived, m.at + m.pcm.length / 2);
        return;
      case 'play':
        if (!c) return;
        if (m.restart) c.phase = 0;
        c.loop = m.loop;
        if (m.restart || !c.playing) this.startOver(c, m.epoch);
        c.playing = true;
        break;
      case 'seek':
        if (!c) return;
        c.phase = m.frame;
        this.startOver(c, m.epoch);
        break;
      case 'attributes':
        if (!c) return;
        Object.assign(c, { rate: m.rate, volume: m.volume, pan: m.pan, amplify: m.amplify });
        break;
      case 'volumes':
        m.values.forEach((value, k) => {
          if (value < 0) return;
          const v = this.volumes[k], now = this.nextFrame >= 0 ? this.nextFrame : currentFrame;
          v.from = v.at(now);
          v.to = value;
          v.start = now;
          v.length = (m.ms * sampleRate) / 1000;
        });
        break;
      case 'free':
        this.channels.clear();
        break;
    }
    this.report = true;
  }

  // A seek or restart: the sound from the next block on starts at the channel's phase.
  startOver(c, epoch) {
    c.epoch = epoch;
    c.epochFrame = -1;
  }

  // A channel's left and right gains at a context frame.
  gains(c, frame) {
    const global = this.volumes[c.isModule ? kMusicVolume : kStreamVolume].at(frame) / 100;
    let gain = (global * c.volume) / 100;
    if (c.isModule) gain *= c.amplify / kDefaultAmplify;
    const left = c.pan > 0 ? (100 - c.pan) / 100 : 1;
    const right = c.pan < 0 ? (100 + c.pan) / 100 : 1;
    return [gain * left, gain * right];
  }

  // Mixes one block of channel c into the mix, starting at context frame `frame`.
  mixChannel(c, frame) {
    const pcm = c.pcm, frames = c.frames, mix = this.mix;
    const step = c.rate / sampleRate;
    const [l0, r0] = this.gains(c, frame);
    const [l1, r1] = this.gains(c, frame + kBlock);
    let phase = c.phase;
    for (let i = 0; i < kBlock; ++i) {
      const index = Math.floor(phase);
      const frac = phase - index;
      const next = index + 1 < frames ? index + 1 : 0;  // past the end: the first frame closes the loop
      const left = pcm[2 * index] + (pcm[2 * next] - pcm[2 * index]) * frac;
      const right = pcm[2 * index + 1] + (pcm[2 * next + 1] - pcm[2 * index + 1]) * frac;
      const t = i / kBlock;
      mix[2 * i] += Math.trunc(left * (l0 + (l1 - l0) * t));
      mix[2 * i + 1] += Math.trunc(right * (r0 + (r1 - r0) * t));
      phase += step;
      if (phase >= frames) {
        ++c.ends;
        this.report = true;
        if (!c.loop) {
          phase = frames;
          c.playing = false;
          break;
        }
        while (phase >= frames) phase -= frames;
      }
    }
    c.phase = phase;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const frame = this.nextFrame >= 0 ? Math.max(currentFrame, this.nextFrame) : currentFrame;
    // The context rendered blocks without this processor while it was playing: a
    // gap in the sound. (Before anything plays, the context may start late.)
    if (this.playedLast && frame > this.nextFrame) this.underruns += 1;
    this.nextFrame = frame + kBlock;
    this.playedLast = false;

    const snapshot = [];
    this.mix.fill(0);
    for (const [handle, c] of this.channels) {
      if (c.epochFrame < 0) {
        c.epochFrame = frame;
        c.epochPhase = c.phase;
      }
      snapshot.push({
        handle, epoch: c.epoch, epochFrame: c.epochFrame, epochPhase: c.epochPhase, phase: c.phase,
        step: c.rate / sampleRate, playing: c.playing, ends: c.ends,
      });
      if (!c.playing) continue;
      if (c.frames === 0) continue;
      // Frames this block reads that have not arrived (they stay silent).
      if (c.arrived < c.frames && c.phase + (c.rate / sampleRate) * kBlock + 1 >= c.arrived) this.starved += 1;
      this.mixChannel(c, frame);
      this.playedLast = true;
    }
    const left = out[0], right = out[1] || out[0];
    for (let i = 0; i < kBlock; ++i) {
      const l = this.mix[2 * i], r = this.mix[2 * i + 1];
      left[i] = (l > 32767 ? 32767 : l < -32768 ? -32768 : l) / 32768;
      right[i] = (r > 32767 ? 32767 : r < -32768 ? -32768 : r) / 32768;
    }

    if (++this.blocks >= kReportBlocks || this.report) {
      this.blocks = 0;
      this.report = false;
      this.port.postMessage({ frame, underruns: this.underruns, starved: this.starved, channels: snapshot });
    }
    return true;
  }
}

registerProcessor('quorvelle-sound', QuorvelleSoundProcessor);
