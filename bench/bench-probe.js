// Put into a copy of the built pages by bench/player_audio.mjs: asks the benchmark
// what to do, drives the player as a listener would, and reports what it measured.
// The same script runs in Chromium and in the player's window.
(() => {
  const listener = new URL(document.currentScript.src).searchParams.get('listener');
  const report = (what, data) =>
    fetch(`${listener}/${what}`, { method: 'POST', body: JSON.stringify(data), mode: 'no-cors' }).catch(() => {});
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  let step = '';
  async function until(test, ms = 30000) {
    step = test.toString().slice(0, 80);
    const end = performance.now() + ms;
    for (;;) {
      const value = test();
      if (value) return value;
      if (performance.now() > end) throw new Error('timed out');
      await sleep(10);
    }
  }
  const button = (label) => [...document.querySelectorAll('button')].find((b) => (b.getAttribute('aria-label') ?? '').startsWith(label));
  const current = () => document.querySelector('audio[data-current]');
  const press = (key) => document.body.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));

  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

  const addWorklet = (context, code) => context.audioWorklet.addModule(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));

  // A copy of what each element plays (captureStream), for pages that play through
  // the elements themselves: the last sample of the first and the first of the
  // second, counted in the audio clock's own samples.
  async function copies(elements) {
    if (!window.AudioWorkletNode || !elements[0].captureStream) return null;
    const context = new AudioContext();
    await addWorklet(context, `registerProcessor('join', class extends AudioWorkletProcessor {
      constructor() { super(); this.n = 0; this.last = -1; this.first = -1; }
      process(inputs) {
        const [a, b] = [inputs[0][0], inputs[1][0]];
        for (let i = 0; i < 128; i++) {
          if (a && Math.abs(a[i]) > 0.001) this.last = this.n + i;
          if (b && this.first < 0 && Math.abs(b[i]) > 0.001) this.first = this.n + i;
        }
        this.n += 128;
        this.port.postMessage([this.last, this.first]);
        return true;
      }
    });`);
    const node = new AudioWorkletNode(context, 'join', { numberOfInputs: 2 });
    const heard = { last: -1, first: -1, rate: context.sampleRate };
    node.port.onmessage = (e) => ([heard.last, heard.first] = e.data);
    for (const [input, element] of elements.entries()) {
      const stream = element.captureStream();
      await until(() => stream.getAudioTracks().length > 0, 20000);
      context.createMediaStreamSource(stream).connect(node, 0, input);
    }
    // Nothing of the copy is heard: the elements play themselves.
    const mute = context.createGain();
    mute.gain.value = 0;
    node.connect(mute).connect(context.destination);
    await context.resume();
    return () => (heard.first >= 0 && heard.last >= 0 ? ((heard.first - heard.last) / heard.rate) * 1000 : null);
  }

  // What the listener hears, where the pages send both elements through their own
  // audio graph (they announce its last node): the longest silence once the tone has
  // begun, and the largest step between two samples against the tone's own (a step
  // well above 1 is a click: the two halves do not meet in phase).
  let heardOut = null;
  window.addEventListener('quorvel:audio-out', (event) => (heardOut = event.detail));
  async function hearing() {
    const { context, output } = await until(() => heardOut, 20000);
    await addWorklet(context, `registerProcessor('gap-meter', class extends AudioWorkletProcessor {
      constructor() { super(); this.quiet = 0; this.longest = 0; this.begun = false; this.previous = 0; this.step = 0; this.peak = 0; }
      process(inputs) {
        const x = inputs[0][0];
        if (x) for (let i = 0; i < x.length; i++) {
          const v = x[i];
          if (Math.abs(v) > 0.001) {
            if (this.begun) { this.longest = Math.max(this.longest, this.quiet); this.step = Math.max(this.step, Math.abs(v - this.previous)); }
            this.begun = true;
            this.quiet = 0;
            this.peak = Math.max(this.peak, Math.abs(v));
          } else if (this.begun) this.quiet++;
          this.previous = v;
        }
        this.port.postMessage([this.longest, this.step, this.peak]);
        return true;
      }
    });`);
    const meter = new AudioWorkletNode(context, 'gap-meter');
    const heard = { longest: 0, step: 0, peak: 0 };
    meter.port.onmessage = (e) => ([heard.longest, heard.step, heard.peak] = e.data);
    const mute = context.createGain();
    mute.gain.value = 0;
    output.connect(meter).connect(mute).connect(context.destination);
    return () => ({
      silenceMs: (heard.longest / context.sampleRate) * 1000,
      // The tone's own largest step: peak × 2π f / rate.
      stepRatio: heard.peak > 0 ? heard.step / ((heard.peak * 2 * Math.PI * 440) / context.sampleRate) : null,
    });
  }

  const tasks = {
    // The join of the two halves of one tone.
    async gap({ record }) {
      await until(() => button('Joined Tone by')).then((b) => b.click());
      const [a, b] = document.querySelectorAll('audio');
      await until(() => button('Play album')).then((b) => b.click());
      const listening = hearing().catch(() => null);
      // A copy can be taken only once an element holds its track.
      const copied = record === 'capture' ? until(() => b.readyState >= 2, 20000).then(() => copies([a, b])).catch(() => null) : null;
      const samples = [];
      const sampler = setInterval(() => samples.push([performance.now(), a.currentTime, b.currentTime]), 1);
      await until(() => b.currentTime > 1, 20000);
      clearInterval(sampler);
      // The wall time at which each element's clock says it ended or began, from the
      // samples where the clock had just moved on.
      const duration = a.duration;
      const ends = [];
      const starts = [];
      for (let i = 1; i < samples.length; i++) {
        const [t, at, bt] = samples[i];
        if (at !== samples[i - 1][1] && at > duration - 0.5 && at < duration) ends.push(t + (duration - at) * 1000);
        if (bt !== samples[i - 1][2] && bt > 0 && bt < 0.5) starts.push(t - bt * 1000);
      }
      const heard = await Promise.race([listening, sleep(100).then(() => null)]);
      return {
        bookkeepingMs: ends.length && starts.length ? median(starts.slice(0, 15)) - median(ends.slice(-15)) : null,
        capturedMs: (await copied)?.() ?? null,
        heard: heard ? heard() : null,
      };
    },
    // The volume and muting as heard at the end of the pages' audio graph.
    async volume() {
      await until(() => button('Joined Tone by')).then((b) => b.click());
      await until(() => button('Play album')).then((b) => b.click());
      const { context, output } = await until(() => heardOut, 20000);
      await addWorklet(context, `registerProcessor('peak', class extends AudioWorkletProcessor {
        constructor() { super(); this.peak = 0; this.port.onmessage = () => (this.peak = 0); }
        process(inputs) { const x = inputs[0][0]; if (x) for (const v of x) this.peak = Math.max(this.peak, Math.abs(v)); this.port.postMessage(this.peak); return true; }
      });`);
      const meter = new AudioWorkletNode(context, 'peak');
      let peak = 0;
      meter.port.onmessage = (e) => (peak = e.data);
      output.connect(meter);
      await sleep(500);
      const full = peak;
      // As the listener does: the volume down key, from 0.8 to 0.25, then Mute.
      for (let i = 0; i < 11; i++) press('-');
      await sleep(200);
      meter.port.postMessage('reset');
      await sleep(400);
      const quarter = peak;
      button('Mute').click();
      await sleep(200);
      meter.port.postMessage('reset');
      await sleep(400);
      return { full, quarter, muted: peak, volume: current().volume };
    },
    // Before a relaunch: a long track played from its middle, then paused.
    async remember() {
      await until(() => [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Tracks')).then((b) => b.click());
      await until(() => button('Play Long Middle')).then((b) => b.click());
      await until(() => current()?.currentTime > 0.2);
      current().currentTime = 150;
      await until(() => current().currentTime > 151);
      press(' ');
      await until(() => current().paused);
      await sleep(2500);
      return { at: current().currentTime };
    },
    // After the relaunch: from Space to the remembered track playing on.
    async resume() {
      await until(() => current()?.getAttribute('src'));
      await sleep(1500);
      const element = current();
      const from = element.currentTime;
      const start = performance.now();
      let playing = null;
      element.addEventListener('playing', () => (playing = performance.now() - start), { once: true });
      press(' ');
      await until(() => !element.paused && element.currentTime > from + 0.02, 20000);
      return { soundMs: performance.now() - start, playingMs: playing, from };
    },
    // A long track playing, with its list on screen or with the album grid.
    async play({ view }) {
      await until(() => [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Tracks')).then((b) => b.click());
      await until(() => button('Play Long Middle')).then((b) => b.click());
      await until(() => current()?.currentTime > 0.5);
      if (view === 'albums') [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === 'Albums').click();
      await sleep(500);
      return { playing: !current().paused };
    },
  };

  (async () => {
    const task = await (await fetch(`${listener}/task`)).json();
    try {
      report('done', await tasks[task.name](task));
    } catch (e) {
      const state = [...document.querySelectorAll('audio')].map((a) =>
        [decodeURIComponent(a.src).split('/').pop(), a.readyState, a.paused, a.currentTime.toFixed(2), a.error?.code ?? '-', a.hasAttribute('data-current')].join(' '));
      report('done', { error: `${e} while waiting for ${step}; elements: ${state.join(' | ')}` });
    }
  })();
})();
