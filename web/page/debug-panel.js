// The page's debugger: its buttons and keys, the views of the stopped machine, and the current
// line marked in the editor and the listing. Addresses map to source lines through the
// library's line records (result.lines): a line's record holds the location counter where it
// starts, so a label's line maps to the instruction it names. Without records (a library that
// gives none) the views still work and nothing is marked.
import { memoryHtml, registersHtml, stackHtml } from './machine-views.js';

const MEMORY_ROWS = 8;
const STACK_ABOVE = 4, STACK_WORDS = 12;
const LINE_INSTRUCTION = 1;

// Where the image lies in memory: a boot sector's addresses are linear (CS = 0), a .com
// program's are offsets in the PSP's segment 1000h.
export const baseOf = kind => (kind === 'com' ? 0x10000 : 0);

export class LineMap {
    constructor(lines = [], kind = 'boot') {
        this.base = baseOf(kind);
        this.records = lines;
        this.byAddress = new Map();
        this.byLine = new Map();
        for (const r of lines) {
            this.byLine.set(r.line, r);
            if (r.kind === LINE_INSTRUCTION && r.size > 0 && !this.byAddress.has(r.address)) this.byAddress.set(r.address, r.line);
        }
    }
    get empty() { return this.records.length === 0; }
    lineAt(linear) { return this.byAddress.get(linear - this.base) ?? 0; }
    addressOf(line) {
        const r = this.byLine.get(line);
        return r ? this.base + r.address : null;
    }
}

// "7C00", "0x7c00", "1000:0100", "SS:SP", a label -> a linear address; null for anything else.
export function parseAddress(text, registers, labels = new Map(), base = 0) {
    const label = labels.get(text.trim().toUpperCase());
    if (label !== undefined) return base + label;
    const t = text.trim().toUpperCase().replace(/^0X/, '').replace(/H$/, '');
    const named = { CS: registers.cs, DS: registers.ds, ES: registers.es, SS: registers.ss, FS: registers.fs, GS: registers.gs };
    const part = p => (p in named ? named[p] : /^[0-9A-F]{1,8}$/.test(p) ? parseInt(p, 16) : NaN);
    const pair = t.split(':');
    if (pair.length === 2) {
        const offsets = { SP: registers.esp & 0xFFFF, IP: registers.eip & 0xFFFF, SI: registers.esi & 0xFFFF,
                          DI: registers.edi & 0xFFFF, BX: registers.ebx & 0xFFFF, BP: registers.ebp & 0xFFFF, DX: registers.edx & 0xFFFF };
        const seg = part(pair[0]), off = pair[1] in offsets ? offsets[pair[1]] : part(pair[1]);
        return Number.isNaN(seg) || Number.isNaN(off) ? null : (seg << 4) + (off & 0xFFFF);
    }
    const v = part(t);
    return Number.isNaN(v) ? null : v >>> 0;
}

export class DebugPanel {
    constructor($, editor, listing) {
        this.$ = $;
        this.editor = editor;
        this.listing = listing;          // the Listing view (app.js): marks rows by source line
        this.handle = null;
        this.map = new LineMap();
        this.before = null;              // the registers at the last stop, for the changes
        this.labels = new Map();         // a label's name in upper case -> its value
        this.memoryBefore = null;
        this.memoryAt = null;
        this.bind();
    }

    bind() {
        const $ = this.$;
        const act = (id, f) => $(id).addEventListener('click', () => this.run(f));
        act('d-step', d => d.step());
        act('d-over', d => d.stepOver());
        act('d-back', d => d.stepBack());
        act('d-continue', d => d.continue());
        act('d-cursor', d => {
            const address = this.map.addressOf(this.editor.caretLine());
            if (address === null) throw new Error('the line has no address (no line records)');
            return d.runTo(address);
        });
        $('d-pause').addEventListener('click', () => this.handle?.pause());
        $('d-address').addEventListener('change', () => { this.memoryBefore = null; this.refresh(); });
        document.addEventListener('keydown', event => {
            if (!this.handle) return;
            const key = (event.shiftKey ? 'Shift+' : '') + event.key;
            const action = { F7: 'd-step', F6: 'd-over', 'Shift+F7': 'd-back', F8: 'd-continue' }[key];
            if (!action) return;
            event.preventDefault();
            $(action).click();
        });
    }

    // A new session on `handle` for the assembly `result` of a `kind` program.
    attach(handle, result, kind) {
        this.handle = handle;
        this.map = new LineMap(result?.lines ?? [], kind);
        this.labels = new Map((result?.symbols ?? []).map(s => [s.name.toUpperCase(), s.value]));
        this.before = null;
        this.memoryBefore = null;
        for (const line of this.editor.breakpoints) {
            const address = this.map.addressOf(line);
            if (address !== null) handle.setBreakpoint(address);
        }
        this.$('debugbar').hidden = false;
        this.$('debugger').hidden = false;
        if (kind === 'com' && this.$('d-address').value === '7C00') this.$('d-address').value = '1000:0100';
        this.refresh({ reason: 'start' });
    }

    detach() {
        this.handle = null;
        this.$('debugbar').hidden = true;
        this.$('debugger').hidden = true;
        this.editor.setCurrentLine(0);
        this.listing.setCurrentLine(0);
    }

    // A breakpoint toggled on a line's number.
    toggleBreakpoint(line) {
        const on = this.editor.toggleBreakpoint(line);
        this.listing.setBreakpoints(this.editor.breakpoints);
        if (!this.handle) return;
        const address = this.map.addressOf(line);
        if (address === null) return;
        if (on) this.handle.setBreakpoint(address);
        else this.handle.clearBreakpoint(address);
    }

    async run(action) {
        if (!this.handle) return;
        this.$('d-where').textContent = 'running…';
        this.setBusy(true);
        try {
            await action(this.handle);      // the handle's onStop refreshes the views, once a stop
        } catch (error) {
            this.$('d-where').textContent = error.message;
        } finally {
            this.setBusy(false);
        }
    }

    setBusy(busy) {
        for (const id of ['d-step', 'd-over', 'd-back', 'd-continue', 'd-cursor']) this.$(id).disabled = busy;
        this.$('d-pause').disabled = !busy;
    }

    refresh(state = {}) {
        const d = this.handle;
        if (!d) return;
        const r = d.registers();
        const $ = this.$;
        $('d-registers').innerHTML = registersHtml(r, this.before ?? r);
        this.before = r;
        const address = parseAddress($('d-address').value, r, this.labels, this.map.base);
        if (address !== null) {
            const bytes = d.memory(address, MEMORY_ROWS * 16);
            $('d-memory').innerHTML = memoryHtml(address, bytes, this.memoryAt === address ? this.memoryBefore : null);
            this.memoryBefore = bytes;
            this.memoryAt = address;
        } else $('d-memory').textContent = 'an address: 7C00, 1000:0100, SS:SP or a label';
        const sp = r.esp & 0xFFFF;
        const words = [];
        for (let i = 0; i < STACK_WORDS; i++) {
            const offset = (sp + (i - STACK_ABOVE) * 2) & 0xFFFF;
            const b = d.memory((r.ss << 4) + offset, 2);
            words.push(b[0] | b[1] << 8);
        }
        $('d-stack').innerHTML = stackHtml(r, words, STACK_ABOVE);
        const linear = (r.cs << 4) + (r.eip & 0xFFFF);
        const line = this.map.lineAt(linear);
        this.editor.setCurrentLine(line);
        this.listing.setCurrentLine(line);
        const where = `${r.cs.toString(16).toUpperCase().padStart(4, '0')}:${(r.eip & 0xFFFF).toString(16).toUpperCase().padStart(4, '0')}`;
        const reason = { start: 'stopped at the first instruction', step: 'stopped', breakpoint: 'at a breakpoint', back: 'stepped back',
                         halt: 'halted (HLT with interrupts off)', paused: 'paused', timeout: 'still running: paused at the time limit',
                         int3: "stopped after the program's own INT 3" }[state.reason] ?? state.reason ?? '';
        const exit = d.stepper.exitStatus !== null ? ` · exit status ${d.stepper.exitStatus}` : '';
        const place = line ? `line ${line}` : this.map.empty ? '' : 'outside the program (BIOS or loader)';
        $('d-where').textContent = [reason, where, place, `${d.depth} steps to go back`].filter(Boolean).join(' · ') + exit;
    }
}
