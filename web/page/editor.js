// The source editor: a textarea over a highlighted copy of its text, with line numbers and the
// diagnostics marked on their lines. The textarea keeps everything an editor needs (undo, the
// selection, input methods); the layer under it only paints.
import { highlightLine, escapeHtml } from './highlight.js';

export class Editor {
    constructor(root, rules) {
        this.rules = rules;
        this.root = root;
        this.gutter = root.querySelector('.gutter');
        this.paint = root.querySelector('.paint');
        this.text = root.querySelector('textarea');
        this.marks = new Map();        // line number -> {kind, messages}
        this.cache = new Map();        // line text -> its highlighted HTML
        this.breakpoints = new Set();  // line numbers
        this.current = 0;              // the debugger's line, 0: none
        this.onChange = () => {};
        this.onGutterClick = () => {};
        this.gutter.addEventListener('click', event => {
            const index = Array.prototype.indexOf.call(this.gutter.children, event.target);
            if (index >= 0) this.onGutterClick(index + 1);
        });
        this.text.addEventListener('input', () => { this.render(); this.onChange(this.value); });
        this.text.addEventListener('scroll', () => this.follow());
        this.text.addEventListener('keydown', event => {
            // Tab indents as the examples do instead of leaving the editor.
            if (event.key === 'Tab' && !event.shiftKey && !event.ctrlKey && !event.altKey) {
                event.preventDefault();
                document.execCommand('insertText', false, '\t');
            }
        });
    }

    get value() { return this.text.value; }

    set value(source) {
        this.text.value = source;
        this.render();
    }

    // [{line, kind, text}], kind "error", "warning" or "note".
    setDiagnostics(diagnostics) {
        this.marks.clear();
        for (const d of diagnostics) {
            if (!d.line) continue;
            const mark = this.marks.get(d.line) ?? { kind: d.kind, messages: [] };
            if (d.kind === 'error') mark.kind = 'error';
            mark.messages.push(d.text);
            this.marks.set(d.line, mark);
        }
        this.render();
    }

    // The classes of a marked line (a diagnostic, a breakpoint, the debugger's line), and (on
    // its number, which takes the pointer) its messages.
    markAttributes(n, withTitle) {
        const mark = this.marks.get(n);
        const classes = [];
        if (mark) classes.push(`mark-${mark.kind}`);
        if (this.breakpoints.has(n)) classes.push('breakpoint');
        if (this.current === n) classes.push('current');
        if (!classes.length) return '';
        const title = withTitle && mark ? ` title="${escapeHtml(mark.messages.join('\n')).replace(/"/g, '&quot;')}"` : '';
        return ` class="${classes.join(' ')}"${title}`;
    }

    // The line the caret is on, from 1.
    caretLine() {
        return this.text.value.slice(0, this.text.selectionStart).split('\n').length;
    }

    toggleBreakpoint(n) {
        const on = !this.breakpoints.has(n);
        if (on) this.breakpoints.add(n);
        else this.breakpoints.delete(n);
        this.render();
        return on;
    }

    // Marks the debugger's line and scrolls it into view.
    setCurrentLine(n) {
        if (this.current === n) return;
        this.current = n;
        this.render();
        if (n) this.reveal(n);
    }

    reveal(n) {
        const height = parseFloat(getComputedStyle(this.text).lineHeight) || 18;
        const top = (n - 1) * height;
        if (top < this.text.scrollTop || top > this.text.scrollTop + this.text.clientHeight - height)
            this.text.scrollTop = Math.max(0, top - this.text.clientHeight / 2);
        this.follow();
    }

    render() {
        const lines = this.text.value.split('\n');
        const cache = new Map();
        const painted = lines.map((text, i) => {
            let html = this.cache.get(text) ?? cache.get(text);
            if (html === undefined) html = highlightLine(text, this.rules);
            cache.set(text, html);
            return `<div${this.markAttributes(i + 1, false)}>${html || ' '}</div>`;
        });
        this.cache = cache;
        this.paint.innerHTML = painted.join('');
        this.gutter.innerHTML = lines.map((_, i) => `<div${this.markAttributes(i + 1, true)}>${i + 1}</div>`).join('');
        this.follow();
    }

    follow() {
        const { scrollTop, scrollLeft } = this.text;
        this.paint.style.transform = `translate(${-scrollLeft}px, ${-scrollTop}px)`;
        this.gutter.style.transform = `translateY(${-scrollTop}px)`;
    }

    // Puts the caret at the start of line n and scrolls it into the middle of the view.
    goToLine(n) {
        const lines = this.text.value.split('\n');
        const line = Math.max(1, Math.min(n, lines.length));
        let offset = 0;
        for (let i = 0; i < line - 1; i++) offset += lines[i].length + 1;
        this.text.focus();
        this.text.setSelectionRange(offset, offset + lines[line - 1].length);
        const height = parseFloat(getComputedStyle(this.text).lineHeight) || 18;
        this.text.scrollTop = Math.max(0, (line - 1) * height - this.text.clientHeight / 2);
        this.follow();
    }
}
