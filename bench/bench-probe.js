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

  // Both elements into one recorder: the last sample heard from the first and the
  // first heard from the second, counted in the audio clock's own samples.
  async function recorder(elements) {
    if (!window.AudioWorkletNode) return null;
    const context = new AudioContext();
    const code = `registerProcessor('join', class extends AudioWorkletProcessor {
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
    });`;
    await context.audioWorklet.addModule(URL.createObjectURL(new Blob([code], { type: 'text/javascript' })));
    const node = new AudioWorkletNode(context, 'join', { numberOfInputs: 2 });
    const heard = { last: -1, first: -1, rate: context.sampleRate };
    node.port.onmessage = (e) => ([heard.last, heard.first] = e.data);
    elements.forEach((element, input) => context.createMediaElementSource(element).connect(node, 0, input));
    node.connect(context.destination);
    await context.resume();
    return heard;
  }

  const tasks = {
    // The join of the two halves of one tone.
    async gap({ record }) {
      await until(() => button('Joined Tone by')).then((b) => b.click());
      const [a, b] = document.querySelectorAll('audio');
      const heard = record ? await recorder([a, b]).catch(() => null) : null;
      await until(() => button('Play album')).then((b) => b.click());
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
      return {
        bookkeepingMs: ends.length && starts.length ? median(starts.slice(0, 15)) - median(ends.slice(-15)) : null,
        recordedMs: heard && heard.first >= 0 ? ((heard.first - heard.last) / heard.rate) * 1000 : null,
      };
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
