#!/usr/bin/env node
// Fails when the pages' modules (the .ts and .svelte files under the folder
// given) import each other in a circle, type-only imports included. Every
// file is walked from in name order and each circle found is reported once.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';

const root = resolve(process.argv[2] ?? 'web/src');

function sources(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|svelte)$/.test(name) ? [path] : [];
  });
}

// "./x" names x, x.ts or x/index.ts; "./app.svelte" names app.svelte.ts too.
function target(from, specifier) {
  const base = resolve(dirname(from), specifier);
  return [base, `${base}.ts`, join(base, 'index.ts')].find((path) => existsSync(path) && statSync(path).isFile());
}

const importPattern = /(?:\bimport|\bexport)\s+(?:type\s+)?(?:[^'"`;]*?\sfrom\s+)?['"](\.{1,2}\/[^'"]+)['"]|\bimport\(\s*['"](\.{1,2}\/[^'"]+)['"]\s*\)/g;

const files = sources(root).sort();
const edges = new Map();
for (const file of files) {
  const text = readFileSync(file, 'utf8');
  const used = new Set();
  for (const match of text.matchAll(importPattern)) {
    const found = target(file, match[1] ?? match[2]);
    if (found) used.add(found);
  }
  edges.set(file, [...used].sort());
}

// Depth-first from each file in order; a file on the current path seen again closes a circle.
const reported = new Set();
const done = new Set();
let status = 0;
function walk(file, path) {
  const at = path.indexOf(file);
  if (at >= 0) {
    const circle = path.slice(at);
    const key = [...circle].sort().join('\n');
    if (!reported.has(key)) {
      reported.add(key);
      const names = [...circle, file].map((f) => relative(root, f));
      console.error(`check-layers: the pages import in a circle: ${names.join(' -> ')}`);
      status = 1;
    }
    return;
  }
  if (done.has(file)) return;
  path.push(file);
  for (const next of edges.get(file) ?? []) walk(next, path);
  path.pop();
  done.add(file);
}
for (const file of files) walk(file, []);
process.exit(status);
