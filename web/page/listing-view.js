// The listing pane. With the library's line records it is drawn from them (each source line with
// the address and the bytes it put out), so that a row is known by its line without reading the
// listing's text, and the debugger can mark it; without records it shows the listing as quarl
// writes it.
import { escapeHtml } from './highlight.js';

const hex = (value, digits) => value.toString(16).toUpperCase().padStart(digits, '0');

export class ListingView {
    constructor(element) {
        this.element = element;
        this.rows = new Map();          // line -> its row element
        this.current = 0;
        this.breakpoints = new Set();
        this.onLineClick = () => {};
        element.addEventListener('click', event => {
            const row = event.target.closest('div[data-line]');
            if (row) this.onLineClick(+row.dataset.line);
        });
    }

    show(result, source) {
        this.rows.clear();
        this.current = 0;
        if (!result.lines || !result.lines.length) {
            this.element.textContent = result.listing;
            return;
        }
        const text = source.split('\n');
        const html = result.lines.map(r => {
            const bytes = Array.from(r.bytes, b => hex(b, 2)).join(' ') + (r.size > r.bytes.length ? ' …' : '');
            const address = r.size > 0 || r.kind ? hex(r.address, 8) : '        ';
            return `<div data-line="${r.line}">${String(r.line).padStart(6)}  ${address}  ${bytes.padEnd(24)}  ${escapeHtml(text[r.line - 1] ?? '')}</div>`;
        });
        this.element.innerHTML = html.join('');
        for (const row of this.element.children) this.rows.set(+row.dataset.line, row);
        this.setBreakpoints(this.breakpoints);
    }

    setBreakpoints(lines) {
        this.breakpoints = new Set(lines);
        for (const [line, row] of this.rows) row.classList.toggle('breakpoint', this.breakpoints.has(line));
    }

    setCurrentLine(line) {
        this.rows.get(this.current)?.classList.remove('current');
        this.current = line;
        const row = this.rows.get(line);
        if (row) {
            row.classList.add('current');
            this.reveal(line);
        }
    }

    // Scrolls the row of `line` into view (the listing follows the editor's caret).
    reveal(line) {
        const row = this.rows.get(line);
        if (!row) return;
        const top = row.offsetTop - this.element.offsetTop;
        if (top < this.element.scrollTop || top > this.element.scrollTop + this.element.clientHeight - row.offsetHeight)
            this.element.scrollTop = Math.max(0, top - this.element.clientHeight / 2);
    }
}
