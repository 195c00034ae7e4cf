// Put into a copy of the built pages by bench/window_weight.py: asks the benchmark
// what to do next, again and again (each ask is held until there is a task), drives
// the player as a listener would and reports back. Tasks: "ready" (the track table holds the whole library),
// "play" (one track, found by its title), "pause", "scroll" (the track table, one
// step a frame, timing every frame).
(() => {
  const listener = new URL(document.currentScript.src).searchParams.get('listener');
  const post = (what, data) =>
    fetch(`${listener}/${what}`, { method: 'POST', body: JSON.stringify(data), mode: 'no-cors' }).catch(() => {});
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  async function until(test, ms = 60000) {
    const end = performance.now() + ms;
    for (;;) {
      const value = test();
      if (value) return value;
      if (performance.now() > end) throw new Error(`timed out waiting for ${test.toString().slice(0, 80)}`);
      await sleep(50);
    }
  }
  const nav = (name) => [...document.querySelectorAll('nav button')].find((b) => b.textContent.trim() === name);
  const button = (label) => [...document.querySelectorAll('button')].find((b) => (b.getAttribute('aria-label') ?? '') === label);
  const scroller = () => document.querySelector('[data-view-scroller]');
  const current = () => document.querySelector('audio[data-current]');

  const tasks = {
    async ready({ count }) {
      await until(() => nav('Tracks')).then((b) => b.click());
      await until(() => {
        const table = document.querySelector('[role="table"][aria-rowcount]');
        return table && Number(table.getAttribute('aria-rowcount')) >= count;
      });
      return { rows: Number(document.querySelector('[role="table"]').getAttribute('aria-rowcount')) };
    },
    async play({ title }) {
      await until(() => nav('Tracks')).then((b) => b.click());
      const view = await until(scroller);
      view.scrollTop = 0;
      await frame();
      await until(() => button(`Play ${title}`)).then((b) => b.click());
      await until(() => current() && !current().paused && current().currentTime > 0.3);
      return { playing: true };
    },
    async pause() {
      const element = current();
      if (element && !element.paused) button('Pause')?.click();
      await until(() => !current() || current().paused, 10000);
      return { paused: true };
    },
    // Wheel-like scrolling: a step each frame, down the table and back up; the
    // longest and the 95th-percentile frame, as requestAnimationFrame sees them.
    async scroll({ frames, step }) {
      await until(() => nav('Tracks')).then((b) => b.click());
      const view = await until(scroller);
      view.scrollTop = 0;
      await frame();
      await frame();
      const gaps = [];
      let last = await frame();
      for (let i = 0; i < frames; i++) {
        view.scrollTop += i < frames / 2 ? step : -step;
        const now = await frame();
        gaps.push(now - last);
        last = now;
      }
      const sorted = [...gaps].sort((a, b) => a - b);
      return {
        longestMs: sorted.at(-1),
        p95Ms: sorted[Math.floor(sorted.length * 0.95)],
        medianMs: sorted[Math.floor(sorted.length / 2)],
        frames: gaps.length,
      };
    },
  };

  (async () => {
    for (let turn = 0; turn < 10000; turn++) {
      let task;
      try {
        task = await (await fetch(`${listener}/task`)).json();
      } catch {
        await sleep(500);
        continue;
      }
      // The benchmark holds each ask until it has a task: nothing to wait for here.
      if (!task.name || !tasks[task.name]) continue;
      try {
        await post('done', { id: task.id, ...(await tasks[task.name](task)) });
      } catch (e) {
        await post('done', { id: task.id, error: String(e) });
      }
    }
  })();
})();
