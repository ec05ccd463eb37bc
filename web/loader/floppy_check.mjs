// floppy.js against floppy.py: the same floppies from the same loader, program and tail, and
// readFiles on memory that floppy.py fills with a file table; then the inputs both refuse.
// Usage: node floppy_check.mjs PYTHON dosboot.bin
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildFloppy, readFiles, MAX_PROGRAM, MAX_TAIL } from './floppy.js';

const [python, loaderPath] = process.argv.slice(2);
const here = dirname(fileURLToPath(import.meta.url));
const loader = readFileSync(loaderPath);
const pattern = (n, seed) => Uint8Array.from({ length: n }, (_, i) => (i * 31 + seed) & 0xff);

const floppies = [
  { loader, program: pattern(22, 1), tail: '', dump: false },
  { loader, program: pattern(700, 2), tail: ' Some words', dump: true },
  { loader: pattern(100, 3), program: pattern(MAX_PROGRAM, 4),
    tail: ' ' + 'x\u00e9\u4e2d\u{1f600}'.repeat(31) + 'z', dump: false },   // 126 characters, 62 of them not Latin-1
  { loader: pattern(8192, 5), program: pattern(1, 6), tail: ' caf\u00e9', dump: true },
];
const memories = [
  [],
  [['UPCASE.TXT', Buffer.from('SOME WORDS')]],
  Array.from({ length: 7 }, (_, i) =>
    [['ABCDEFGH.TXT', 'A', 'B.C', 'EMPTY', 'X.Y', 'LONGEST.BIN', 'Z'][i],
     pattern([3, 1, 65535, 0, 512, 4096, 2][i], 7 + i)]),
];

let passed = 0, failed = 0;
function expect(ok, what) {
  if (ok) passed++;
  else { failed++; console.log(`FAIL ${what}`); }
}

const folder = mkdtempSync(join(tmpdir(), 'floppy-'));
try {
  const cases = [];
  floppies.forEach((f, i) => {
    const loaderFile = join(folder, `loader${i}`), programFile = join(folder, `program${i}`);
    writeFileSync(loaderFile, f.loader);
    writeFileSync(programFile, f.program);
    cases.push({ floppy: join(folder, `floppy${i}`), loader: loaderFile, program: programFile,
                 tail: f.tail, dump: f.dump });
  });
  memories.forEach((files, i) => cases.push({
    memory: join(folder, `memory${i}`),
    files: files.map(([name, data]) => [name, Buffer.from(data).toString('hex')]) }));
  writeFileSync(join(folder, 'cases.json'), JSON.stringify(cases));
  execFileSync(python, ['-B', join(here, 'floppy.py'), join(folder, 'cases.json')], { stdio: 'inherit' });

  floppies.forEach((f, i) => {
    const mine = buildFloppy(f.loader, f.program, f.tail, { dump: f.dump });
    const theirs = readFileSync(join(folder, `floppy${i}`));
    expect(mine.length === 1474560 && Buffer.compare(Buffer.from(mine), theirs) === 0,
           `floppy ${i}: floppy.js and floppy.py differ`);
  });
  memories.forEach((files, i) => {
    const memory = new Uint8Array(readFileSync(join(folder, `memory${i}`)));
    const got = readFiles((address, length) => memory.subarray(address, address + length));
    expect(got.length === files.length && got.every((g, j) => g.name === files[j][0]
             && Buffer.compare(Buffer.from(g.data), Buffer.from(files[j][1])) === 0),
           `memory ${i}: readFiles gave ${JSON.stringify(got.map((g) => [g.name, g.data.length]))}`);
  });
} finally {
  rmSync(folder, { recursive: true, force: true });
}

const zeros = new Uint8Array(0x100000);
expect(readFiles((a, n) => zeros.subarray(a, a + n)).length === 0, 'memory without a table gives files');
const eight = new Uint8Array(0x100000);
eight.set([0x51, 0x46, 0x49, 0x4c, 8], 0x600);
const refused = (f) => { try { f(); return false; } catch (e) { return e instanceof RangeError; } };
expect(refused(() => readFiles((a, n) => eight.subarray(a, a + n))), 'a table of 8 files is read');
for (const [what, f] of [
  ['a loader of 8193 bytes', () => buildFloppy(new Uint8Array(8193), pattern(1, 0), '')],
  ['an empty program', () => buildFloppy(loader, new Uint8Array(0), '')],
  ['a program of 65281 bytes', () => buildFloppy(loader, new Uint8Array(MAX_PROGRAM + 1), '')],
  ['a tail of 127 characters', () => buildFloppy(loader, pattern(1, 0), 'x'.repeat(MAX_TAIL + 1))],
])
  expect(refused(f), `${what} is taken`);

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
