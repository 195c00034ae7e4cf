import { defineConfig } from 'vitest/config';
import { svelte } from '@sveltejs/vite-plugin-svelte';
import { resolve } from 'node:path';

// The native host opens /base.html, so that page is the build's only entry.
export default defineConfig({
  plugins: [svelte()],
  base: './',
  // The audio worklet is a module file of its own (splicer.worklet.ts), loaded by the graph.
  worker: { format: 'es' },
  build: {
    target: 'es2022',
    assetsInlineLimit: 0,
    rollupOptions: { input: { base: resolve(import.meta.dirname, 'base.html') } },
  },
  server: {
    host: '127.0.0.1',
    proxy: { '/api': process.env.QUORVEL_API ?? 'http://127.0.0.1:4198' },
  },
  test: { include: ['src/**/*.test.ts'], environment: 'node' },
});
