// Put into a copy of the built pages by bench/window_weight.py (and
// bench/library_bench.py): asks the benchmark what to do next, again and again (each
// ask is held until there is a task), drives the player as a listener would and
// reports back. Tasks: "ready" (the track table holds the whole library), "play" (one
// track, found by its title), "pause", "scroll" (a view, the track table unless
// named, one step a frame, timing every frame), "painted" (from the list's arrival
// until the first view was painted), "search" (a text typed into the search field,
// until the narrowed list is painted).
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

  const mark = (name) => performance.getEntriesByName(name)[0]?.startTime;
  const tasks = {
    async painted() {
      await until(() => mark('quorvel:library-painted') !== undefined);
      const arrived = mark('quorvel:tracks-arrived');
      return {
        renderedMs: mark('quorvel:library-rendered') - arrived,
        paintedMs: mark('quorvel:library-painted') - arrived,
        worker: mark('quorvel:catalogue-worker-ready') !== undefined,
      };
    },
    async search({ text }) {
      const input = await until(() => document.querySelector('input[type="search"]'));
      await sleep(30);
      const start = performance.now();
      input.value = text;
      input.dispatchEvent(new Event('input', { bubbles: true }));
      await frame();
      await sleep(0);
      return { ms: performance.now() - start };
    },
    // As long as the benchmark allows: a first scan of the whole library on a busy
    // machine takes longer than any other wait here.
    async ready({ count, seconds }) {
      await until(() => nav('Tracks')).then((b) => b.click());
      await until(() => {
        const table = document.querySelector('[role="table"][aria-rowcount]');
        return table && Number(table.getAttribute('aria-rowcount')) >= count;
      }, seconds * 1000);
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
    async scroll({ frames, step, view: name = 'Tracks' }) {
      await until(() => nav(name)).then((b) => b.click());
      // The view chosen is shown by the next frame; the scroller before it is not its own.
      await frame();
      await frame();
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
