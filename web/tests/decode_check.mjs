// The debugger's instruction decoder (page/decode.js) against the assembler: every instruction
// that the sources in SOURCES.json assemble to (the library's line records give each one's bytes
// and size) must decode to that size. node decode_check.mjs QUARL_NODE_JS SOURCES.json
// SOURCES: [{name, source (base64)}]; sources with 32-bit code (USE32) are left out, as the
// decoder reads 16-bit real mode. An FPU instruction that waits (FSTSW, FINIT, ...) is WAIT (9Bh)
// and the instruction after it, two steps for the CPU: those decode to their size in two. Where
// prefixes stand before the WAIT, the CPU applies them to the WAIT, not to what follows, so the
// two parts are not what the source meant: those are left out.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { decode } from '../page/decode.js';

const require = createRequire(import.meta.url);
const [modulePath, sourcesPath] = process.argv.slice(2);
const createQuarl = require(path.resolve(modulePath));
const { quarlCall } = require(path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'page', 'library-call.js'));

const INSTRUCTION = 1;
const module = await createQuarl();
const sources = JSON.parse(fs.readFileSync(sourcesPath, 'utf8'));
let checked = 0, failed = 0;
const hex = bytes => Array.from(bytes, b => b.toString(16).padStart(2, '0')).join(' ');
for (const { name, source } of sources) {
    const bytes = Buffer.from(source, 'base64');
    if (/\bUSE32\b/i.test(bytes.toString('latin1'))) continue;
    const r = quarlCall(module, new Uint8Array(bytes), 't.asm', []);
    for (const line of r.lines) {
        if (line.kind !== INSTRUCTION || line.size === 0 || line.size > 15) continue;
        const padded = Uint8Array.from([...line.bytes, ...new Array(16).fill(0)]);
        const first = decode(padded);
        if (first.opcode === 0x9B && first.length > 1) continue;
        checked++;
        let got = first.length;
        if (first.opcode === 0x9B && got < line.size) got += decode(padded.subarray(got)).length;
        if (got !== line.size) {
            failed++;
            if (failed <= 20) console.log(`FAIL ${name} line ${line.line}: ${hex(line.bytes)} decodes to ${got} bytes, not ${line.size}`);
        }
    }
}
console.log(`${checked - failed} passed, ${failed} failed`);
process.exit(failed || checked < 100 ? 1 : 0);
