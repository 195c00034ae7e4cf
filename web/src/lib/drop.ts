/** One file taken from a drop, with its path inside a dropped folder. */
export interface DroppedFile {
  file: File;
  /** The relative path ("Folder/Sub/name.flac") for files from folders; null for loose files. */
  path: string | null;
}

/** System litter found in folders (.DS_Store, ._name); never worth uploading. */
export function isHidden(name: string): boolean {
  return name.startsWith('.');
}

function readAll(reader: FileSystemDirectoryReader): Promise<FileSystemEntry[]> {
  // readEntries hands out a folder in batches; it is done when a batch comes back empty.
  return new Promise((resolve) => {
    const all: FileSystemEntry[] = [];
    const next = () =>
      reader.readEntries(
        (batch) => {
          if (batch.length === 0) return resolve(all);
          all.push(...batch);
          next();
        },
        () => resolve(all),
      );
    next();
  });
}

function fileOf(entry: FileSystemFileEntry): Promise<File | null> {
  return new Promise((resolve) => entry.file(resolve, () => resolve(null)));
}

async function walk(entry: FileSystemEntry, out: DroppedFile[], inFolder: boolean): Promise<void> {
  if (isHidden(entry.name)) return;
  if (entry.isDirectory) {
    const children = await readAll((entry as FileSystemDirectoryEntry).createReader());
    children.sort((a, b) => a.name.localeCompare(b.name, undefined, { numeric: true }));
    for (const child of children) await walk(child, out, true);
  } else if (entry.isFile) {
    const file = await fileOf(entry as FileSystemFileEntry);
    if (file) out.push({ file, path: inFolder ? entry.fullPath.replace(/^\/+/, '') : null });
  }
}

/**
 * The files of a drop, folders walked recursively. The entries must be taken from
 * the DataTransfer before the drop handler returns, so call this synchronously there.
 */
export function collectDrop(data: DataTransfer): Promise<DroppedFile[]> {
  const entries: FileSystemEntry[] = [];
  const loose: File[] = [];
  for (const item of Array.from(data.items ?? [])) {
    if (item.kind !== 'file') continue;
    const entry = item.webkitGetAsEntry?.();
    if (entry) entries.push(entry);
    else {
      const file = item.getAsFile();
      if (file) loose.push(file);
    }
  }
  if (entries.length === 0 && loose.length === 0) {
    for (const file of Array.from(data.files ?? [])) loose.push(file);
  }
  return (async () => {
    const out: DroppedFile[] = loose.map((file) => ({ file, path: null }));
    for (const entry of entries) await walk(entry, out, false);
    return out;
  })();
}

export function hasFiles(data: DataTransfer | null): boolean {
  return !!data && Array.from(data.types).includes('Files');
}
