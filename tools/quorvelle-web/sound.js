// The web edition's sound on the page's main thread: the audio context, the
// AudioWorklet node that plays (sound-worklet.js), and the clock read from what
// the node reports. The player's sound layer (src/music/sound_web.cpp) calls it
// through Module.quorvelleSound.
//
// The clock is the sample being heard: the node reports, for the block it has
// just played, the context frame at which the block began and each channel's
// source position there; the context says which of its frames the listener hears
// now (getOutputTimestamp carried forward on the page's clock, or currentTime
// less outputLatency, whichever is earlier: see heardFrame). The position heard is
// the report's position moved on by the frames between the two at the channel's
// step. After a seek it holds the target until the new sound is
// heard, and between seeks a reading never goes back.
'use strict';

class QuorvelleSound {
  // The audio context, made ahead of the viewer's gesture so that the processor
  // loads meanwhile (it starts suspended; resume() inside the gesture starts it).
  static createContext() {
    const AudioContextType = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextType) throw new Error('this browser has no Web Audio');
    return new AudioContextType({ sampleRate: QuorvelleSound.kSampleRate });
  }

  // Loads the processor from `workletUrl` into `context` and connects its node.
  static async open(context, workletUrl) {
    if (!context.audioWorklet) {
      context.close();
      throw new Error('this browser has no AudioWorklet');
    }
    await context.audioWorklet.addModule(workletUrl);
    const node = new AudioWorkletNode(context, 'quorvelle-sound', {
      numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
    });
    node.connect(context.destination);
    return new QuorvelleSound(context, node);
  }

  constructor(context, node) {
    this.context = context;
    this.node = node;
    this.channels = new Map();
    this.underruns = 0;
    this.starved = 0;
    this.reports = 0;
    node.port.onmessage = (event) => this.received(event.data);
    node.onprocessorerror = (event) => console.error(`sound: the processor failed: ${event.message || event}`);
  }

  received(report) {
    ++this.reports;
    this.underruns = report.underruns;
    this.starved = report.starved;
    for (const r of report.channels) {
      const c = this.channels.get(r.handle);
      if (!c) continue;
      c.ends = r.ends;
      if (r.epoch === c.epoch) c.report = { ...r, frame: report.frame };
    }
  }

  post(message, transfer) { this.node.port.postMessage(message, transfer || []); }

  // The context frame the listener hears now, with its fraction: the output
  // timestamp carried forward on the page's clock, and never later than
  // currentTime less the output latency the context reports. Chromium's timestamp
  // counts the output's latency (a little more than outputLatency); Firefox's
  // places the stamp's frame at the time it was rendered, so carried forward it
  // lands on currentTime, and only outputLatency says what is still to be heard.
  heardFrame() {
    const context = this.context, rate = context.sampleRate;
    const running = context.state === 'running';
    let time = context.currentTime - (context.outputLatency || 0);
    if (context.getOutputTimestamp) {
      const stamp = context.getOutputTimestamp();
      if (stamp.performanceTime > 0 && stamp.contextTime > 0) {
        time = Math.min(time, stamp.contextTime + (running ? (performance.now() - stamp.performanceTime) / 1000 : 0));
      }
    }
    return Math.max(0, Math.min(time, context.currentTime)) * rate;
  }

  // Seconds between a frame's rendering and its being heard, as the clock counts them.
  latency() { return Math.max(0, this.context.currentTime - this.heardFrame() / this.context.sampleRate); }

  start() {
    this.context.resume().catch(() => {});
    return this.context.state !== 'closed';
  }

  // A channel of `frames` 16-bit stereo frames, their samples to follow.
  addChannel(handle, frames, isModule, loop) {
    this.channels.set(handle, {
      frames, handed: 0, loop, epoch: 0, held: 0, report: null, last: null, lastAhead: null, ends: 0,
      playing: false,
    });
    this.post({ type: 'channel', handle, frames, isModule, loop });
  }

  // A channel's interleaved stereo frames from frame `at` on (the Int16Array is handed over).
  samples(handle, at, pcm) {
    const c = this.channels.get(handle);
    if (c) c.handed = Math.max(c.handed, at + pcm.length / 2);
    this.post({ type: 'samples', handle, at, pcm }, [pcm.buffer]);
  }

  // Frames handed to the processor so far, over every channel, and the channels' frames.
  handed() {
    let handed = 0, frames = 0;
    for (const c of this.channels.values()) {
      handed += c.handed;
      frames += c.frames;
    }
    return { handed, frames };
  }

  startOver(c, frame) {
    ++c.epoch;
    c.held = frame;
    c.report = null;
    c.last = null;
    c.lastAhead = null;
  }

  play(handle, restart, loop) {
    const c = this.channels.get(handle);
    if (!c) return;
    if (restart || !c.playing) this.startOver(c, restart ? 0 : this.position(handle));
    c.playing = true;
    c.loop = loop;
    this.post({ type: 'play', handle, restart, loop, epoch: c.epoch });
  }

  seek(handle, frame) {
    const c = this.channels.get(handle);
    if (!c) return;
    this.startOver(c, frame);
    this.post({ type: 'seek', handle, frame, epoch: c.epoch });
  }

  attributes(handle, rate, volume, pan, amplify) {
    this.post({ type: 'attributes', handle, rate, volume, pan, amplify });
  }

  volumes(music, sample, stream, ms) { this.post({ type: 'volumes', values: [music, sample, stream], ms }); }

  free() {
    this.channels.clear();
    this.post({ type: 'free' });
  }

  ends(handle) {
    const c = this.channels.get(handle);
    return c ? c.ends : 0;
  }

  // The source frame of a channel being heard now, or aheadMs from now (-1: no
  // such channel). The readings for now and those ahead each keep their own last.
  position(handle, aheadMs = 0) {
    const c = this.channels.get(handle);
    if (!c) return -1;
    const lastKey = aheadMs > 0 ? 'lastAhead' : 'last';
    const r = c.report;
    if (!r) return c.held;
    let phase = r.phase;
    if (r.playing) {
      const heard = this.heardFrame() + aheadMs * this.context.sampleRate / 1000;
      if (heard < r.epochFrame) return Math.floor(r.epochPhase);  // the new sound is not heard yet
      phase = r.phase + (heard - r.frame) * r.step;
    }
    if (c.loop) phase = ((phase % c.frames) + c.frames) % c.frames;
    else phase = Math.min(Math.max(phase, 0), c.frames);
    // A newer report or latency figure may place the listener a little behind the
    // last reading: keep the last one (across a loop's end, forward is not behind).
    const last = c[lastKey];
    if (last !== null) {
      const behind = c.loop ? (last - phase + c.frames) % c.frames : Math.max(0, last - phase);
      if (behind > 0 && (!c.loop || behind < c.frames / 2)) phase = last;
    }
    c[lastKey] = phase;
    return Math.floor(phase);
  }
}
QuorvelleSound.kSampleRate = 44100;
