// What the debugger shows of a stopped machine: the registers in their 8-, 16- and 32-bit views,
// the flags by name, the segment registers, memory in hex and characters with the bytes that
// changed since the last stop marked, and the stack around SS:SP.
import { escapeHtml } from './highlight.js';

const hex = (value, digits) => (value >>> 0).toString(16).toUpperCase().padStart(digits, '0');
const GENERAL = ['eax', 'ebx', 'ecx', 'edx'];
const POINTERS = ['esi', 'edi', 'ebp', 'esp'];
export const FLAGS = [['CF', 0], ['PF', 2], ['AF', 4], ['ZF', 6], ['SF', 7], ['TF', 8], ['IF', 9], ['DF', 10], ['OF', 11]];

// Cells whose value changed since `before` get the class "changed".
const cell = (text, changed) => `<td${changed ? ' class="changed"' : ''}>${text}</td>`;

export function registersHtml(r, before = r) {
    const rows = [];
    for (const name of GENERAL) {
        const x = name[1];
        const v = r[name], b = before[name];
        rows.push(`<tr><th>${name.toUpperCase()}</th>${cell(hex(v, 8), v !== b)}<th>${x.toUpperCase()}X</th>${cell(hex(v & 0xFFFF, 4), (v & 0xFFFF) !== (b & 0xFFFF))}`
                  + `<th>${x.toUpperCase()}H</th>${cell(hex((v >> 8) & 0xFF, 2), ((v ^ b) & 0xFF00) !== 0)}`
                  + `<th>${x.toUpperCase()}L</th>${cell(hex(v & 0xFF, 2), ((v ^ b) & 0xFF) !== 0)}</tr>`);
    }
    for (const name of POINTERS) {
        const v = r[name], b = before[name];
        rows.push(`<tr><th>${name.toUpperCase()}</th>${cell(hex(v, 8), v !== b)}<th>${name.slice(1).toUpperCase()}</th>`
                  + `${cell(hex(v & 0xFFFF, 4), (v & 0xFFFF) !== (b & 0xFFFF))}<td colspan="4"></td></tr>`);
    }
    rows.push(`<tr><th>EIP</th>${cell(hex(r.eip, 8), r.eip !== before.eip)}<th>IP</th>${cell(hex(r.eip & 0xFFFF, 4), r.eip !== before.eip)}`
              + `<th>CS:IP</th><td colspan="3">${hex(r.cs, 4)}:${hex(r.eip & 0xFFFF, 4)}</td></tr>`);
    const segments = ['cs', 'ds', 'es', 'ss', 'fs', 'gs'].map(s => `<th>${s.toUpperCase()}</th>${cell(hex(r[s], 4), r[s] !== before[s])}`);
    rows.push(`<tr>${segments.slice(0, 3).join('')}<td colspan="2"></td></tr><tr>${segments.slice(3).join('')}<td colspan="2"></td></tr>`);
    const flags = FLAGS.map(([name, bit]) => {
        const on = (r.eflags >> bit) & 1, was = (before.eflags >> bit) & 1;
        return `<span class="flag${on ? ' on' : ''}${on !== was ? ' changed' : ''}" title="${name} = ${on}">${name}</span>`;
    }).join('');
    return `<table class="regs">${rows.join('')}</table><div class="flags">EFLAGS ${hex(r.eflags, 8)} ${flags}</div>`;
}

// 16 bytes a row from `address`; `previous` (the same range at the last stop) marks changes.
export function memoryHtml(address, bytes, previous = null) {
    const rows = [];
    for (let at = 0; at < bytes.length; at += 16) {
        const row = bytes.subarray(at, at + 16);
        const cells = Array.from(row, (b, i) => {
            const changed = previous && previous[at + i] !== b;
            return `<span${changed ? ' class="changed"' : ''}>${hex(b, 2)}</span>`;
        }).join(' ');
        const text = Array.from(row, b => (b >= 0x20 && b < 0x7F ? String.fromCharCode(b) : '.')).join('');
        rows.push(`${hex(address + at, 5)}  ${cells}  ${escapeHtml(text)}`);
    }
    return rows.join('\n');
}

// The words around SS:SP, the top marked: `words` read from SS:(SP - 2 * above).
export function stackHtml(r, words, above) {
    const sp = r.esp & 0xFFFF;
    return words.map((w, i) => {
        const offset = (sp + (i - above) * 2) & 0xFFFF;
        const mark = i === above ? ' class="top"' : '';
        return `<div${mark}>${hex(r.ss, 4)}:${hex(offset, 4)}  ${hex(w, 4)}${i === above ? '  ← SP' : ''}</div>`;
    }).join('');
}
