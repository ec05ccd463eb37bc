// The floppy that dosboot.asm boots, and the reader of the file table it leaves in memory. The
// layout is described atop dosboot.asm and in README.md beside it; floppy.py builds the same
// bytes for the emulator tests. An ES module without imports: it runs in the browser and in Node.

export const SECTOR = 512;
export const SECTORS = 2880;            // 1.44 MB: 80 cylinders, 2 heads, 18 sectors a track
export const LOADER_SECTORS = 16;
export const PARAMS_LBA = 16;
export const PROGRAM_LBA = 17;
export const MAX_PROGRAM = 65280;
export const MAX_TAIL = 126;
export const DUMP_FLAG = 135;
export const STDIN_LEN = 136;
export const STDIN_DATA = 138;
export const MAX_STDIN = 512 - STDIN_DATA;
export const TABLE = 0x600;
export const FILE_DATA = 0x20000;
export const FILE_SPACING = 0x10000;
export const MAX_FILES = 7;
export const NAME_LEN = 12;
export const ENTRY_SIZE = 20;

// The tail as the bytes DOS would hold: Latin-1, any other character as '?'.
export function tailBytes(tail) {
  const bytes = [];
  for (const ch of tail) {
    const code = ch.codePointAt(0);
    bytes.push(code < 256 ? code : 0x3f);
  }
  return Uint8Array.from(bytes);
}

// Standard input as the keyboard would give it: Latin-1, each line ended by 0Dh (CR LF and LF
// become CR).
export function stdinBytes(stdin) {
  return tailBytes(stdin.replace(/\r?\n/g, '\r'));
}

// The 1474560 bytes of the floppy: the loader, the parameter sector, the program. `dump` asks
// the loader to print the file table on COM1 at the end (for the tests; the page leaves it off);
// `stdin` is read by the DOS input functions before the keyboard.
export function buildFloppy(loaderBytes, comBytes, tailString, { dump = false, stdin = '' } = {}) {
  const text = tailBytes(tailString);
  const input = stdinBytes(stdin);
  if (input.length > MAX_STDIN)
    throw new RangeError(`the standard input has ${input.length} bytes, more than ${MAX_STDIN}`);
  if (loaderBytes.length > LOADER_SECTORS * SECTOR)
    throw new RangeError(`the loader has ${loaderBytes.length} bytes, more than ${LOADER_SECTORS * SECTOR}`);
  if (comBytes.length < 1 || comBytes.length > MAX_PROGRAM)
    throw new RangeError(`the program has ${comBytes.length} bytes, not 1 to ${MAX_PROGRAM}`);
  if (text.length > MAX_TAIL)
    throw new RangeError(`the command tail has ${text.length} characters, more than ${MAX_TAIL}`);
  const image = new Uint8Array(SECTORS * SECTOR);
  image.set(loaderBytes, 0);
  const params = PARAMS_LBA * SECTOR;
  image.set([0x51, 0x43, 0x4f, 0x4d], params);                  // 'QCOM'
  new DataView(image.buffer).setUint32(params + 4, comBytes.length, true);
  image[params + 8] = text.length;
  image.set(text, params + 9);
  image[params + DUMP_FLAG] = dump ? 1 : 0;
  new DataView(image.buffer).setUint16(params + STDIN_LEN, input.length, true);
  image.set(input, params + STDIN_DATA);
  image.set(comBytes, PROGRAM_LBA * SECTOR);
  return image;
}

// [{name, data}] of the file table at 00600h, given readMemory(address, length) -> Uint8Array;
// [] when there is no table (the program never started).
export function readFiles(readMemory) {
  const head = readMemory(TABLE, 8);
  if (String.fromCharCode(...head.subarray(0, 4)) !== 'QFIL')
    return [];
  const view = (bytes) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const count = view(head).getUint32(4, true);
  if (count > MAX_FILES)
    throw new RangeError(`the file table counts ${count} files, more than ${MAX_FILES}`);
  const entries = readMemory(TABLE + 8, count * ENTRY_SIZE);
  const files = [];
  for (let i = 0; i < count; i++) {
    const entry = entries.subarray(i * ENTRY_SIZE, (i + 1) * ENTRY_SIZE);
    const name = entry.subarray(0, NAME_LEN);
    const end = name.indexOf(0);
    const address = view(entry).getUint32(NAME_LEN, true);
    const size = view(entry).getUint32(NAME_LEN + 4, true);
    if (size >= FILE_SPACING)
      throw new RangeError(`file ${i} has ${size} bytes, more than ${FILE_SPACING - 1}`);
    files.push({
      name: String.fromCharCode(...(end < 0 ? name : name.subarray(0, end))),
      data: Uint8Array.from(readMemory(address, size)),
    });
  }
  return files;
}
