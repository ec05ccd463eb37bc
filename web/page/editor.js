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
        this.onChange = () => {};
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

    // The class of a marked line, and (on its number, which takes the pointer) its messages.
    markAttributes(n, withTitle) {
        const mark = this.marks.get(n);
        if (!mark) return '';
        const title = withTitle ? ` title="${escapeHtml(mark.messages.join('\n')).replace(/"/g, '&quot;')}"` : '';
        return ` class="mark-${mark.kind}"${title}`;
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
