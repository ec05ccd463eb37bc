// The source editor: CodeMirror 6 (bundled into the page at build time by esbuild), highlighted
// by the TextMate grammar that the build generates from quarl's reserved words, with the
// diagnostics as lint marks (their columns where the library gives them, else the line), the
// line numbers as the breakpoints' gutter and the debugger's current line marked.
// Tab puts a tab in; Escape then Tab leaves the editor (CodeMirror's own rule); Ctrl+Enter runs.
import { defaultKeymap, history, historyKeymap, indentLess, insertTab } from '@codemirror/commands';
import { HighlightStyle, indentUnit, StreamLanguage, syntaxHighlighting } from '@codemirror/language';
import { setDiagnostics as lintDiagnostics, lintGutter } from '@codemirror/lint';
import { EditorState, RangeSet, StateEffect, StateField } from '@codemirror/state';
import { Tag } from '@lezer/highlight';
import { Decoration, EditorView, GutterMarker, gutterLineClass, highlightActiveLine, keymap, lineNumbers } from '@codemirror/view';

// The grammar's rules ({classes, regex}) as a stream language: at each point the first rule that
// matches there wins, as TextMate's leftmost-first rule gives.
function grammarLanguage(rules) {
    // A token's name is one word (CodeMirror splits names at blanks): q0, q1, ... a set of classes.
    const names = new Map(), tags = {}, styles = [];
    for (const rule of rules) {
        if (names.has(rule.classes)) continue;
        const name = `q${names.size}`, tag = Tag.define();
        names.set(rule.classes, name);
        tags[name] = tag;
        styles.push({ tag, class: rule.classes });
    }
    const sticky = rules.map(rule => ({ name: names.get(rule.classes), regex: new RegExp(rule.regex.source, rule.regex.flags.replace('g', '') + 'y') }));
    const language = StreamLanguage.define({
        token(stream) {
            for (const rule of sticky) {
                rule.regex.lastIndex = stream.pos;
                const m = rule.regex.exec(stream.string);
                if (m && m[0].length) {
                    stream.pos += m[0].length;
                    return rule.name;
                }
            }
            stream.next();
            return null;
        },
        tokenTable: tags,
    });
    const style = HighlightStyle.define(styles);
    return [language, syntaxHighlighting(style)];
}

// Line classes: diagnostics' lines, the debugger's line; the gutter's classes: breakpoints and
// diagnostics.
const setMarks = StateEffect.define();
const marks = StateField.define({
    create: () => ({ lines: new Map(), breakpoints: new Set(), current: 0 }),
    update(value, tr) {
        for (const e of tr.effects) if (e.is(setMarks)) value = { ...value, ...e.value };
        return value;
    },
});

const lineDecorations = EditorView.decorations.compute([marks, 'doc'], state => {
    const { lines, current } = state.field(marks);
    const ranges = [];
    const add = (n, cls) => {
        if (n < 1 || n > state.doc.lines) return;
        ranges.push(Decoration.line({ class: cls }).range(state.doc.line(n).from));
    };
    for (const [n, kind] of lines) add(n, `mark-${kind}`);
    add(current, 'current');
    ranges.sort((a, b) => a.from - b.from);
    return Decoration.set(ranges, true);
});

class ClassMarker extends GutterMarker {
    constructor(cls) { super(); this.elementClass = cls; }
    eq(other) { return other.elementClass === this.elementClass; }
}
const gutterClasses = gutterLineClass.compute([marks, 'doc'], state => {
    const { lines, breakpoints } = state.field(marks);
    const ranges = [];
    for (let n = 1; n <= state.doc.lines && (lines.size || breakpoints.size); n++) {
        const cls = [lines.has(n) ? `mark-${lines.get(n)}` : '', breakpoints.has(n) ? 'breakpoint' : ''].filter(Boolean).join(' ');
        if (cls) ranges.push(new ClassMarker(cls).range(state.doc.line(n).from));
        if (ranges.length === lines.size + breakpoints.size) break;
    }
    return RangeSet.of(ranges, true);
});

export class Editor {
    constructor(root, rules) {
        this.root = root;
        this.onChange = () => {};
        this.onGutterClick = () => {};
        this.onCaretLine = () => {};
        this.onRun = () => {};
        this.breakpoints = new Set();
        this.current = 0;
        this.lineMarks = new Map();
        root.replaceChildren();
        root.quarlEditor = this;       // for the tests, which read and set the text through it
        this.view = new EditorView({
            parent: root,
            state: EditorState.create({
                doc: '',
                extensions: [
                    keymap.of([{ key: 'Mod-Enter', run: () => { this.onRun(); return true; } }]),
                    // Escape also when it simplifies a selection: the next Tab leaves the editor.
                    EditorView.domEventHandlers({ keydown: (event, view) => {
                        if (event.key === 'Escape') view.setTabFocusMode(2000);
                        return false;
                    } }),
                    lineNumbers({ domEventHandlers: { mousedown: (view, block) => {
                        this.onGutterClick(view.state.doc.lineAt(block.from).number);
                        return true;
                    } } }),
                    lintGutter(),
                    history(),
                    highlightActiveLine(),
                    EditorState.tabSize.of(8),
                    indentUnit.of('\t'),
                    keymap.of([{ key: 'Tab', run: insertTab, shift: indentLess }, ...defaultKeymap, ...historyKeymap]),
                    grammarLanguage(rules),
                    marks, lineDecorations, gutterClasses,
                    EditorView.contentAttributes.of({ 'aria-label': 'source', spellcheck: 'false', autocapitalize: 'off' }),
                    EditorView.updateListener.of(update => {
                        if (update.docChanged) this.onChange(this.value);
                        if (update.selectionSet || update.docChanged) this.onCaretLine(this.caretLine());
                    }),
                ],
            }),
        });
    }

    get value() { return this.view.state.doc.toString(); }

    set value(source) {
        this.view.dispatch({ changes: { from: 0, to: this.view.state.doc.length, insert: source } });
    }

    update() {
        this.view.dispatch({ effects: setMarks.of({ lines: this.lineMarks, breakpoints: new Set(this.breakpoints), current: this.current }) });
    }

    // [{line, kind, text, column_start, column_end}], kind "error", "warning" or "note"; the
    // columns (bytes of the line's UTF-8 text, -1 for none) mark a range, else the whole line.
    setDiagnostics(diagnostics) {
        const doc = this.view.state.doc;
        const lines = new Map(), lint = [];
        const encoder = new TextEncoder();
        // A byte offset of a line's UTF-8 text as a character offset.
        const characters = (text, bytes) => {
            let at = 0, count = 0;
            for (const ch of text) {
                if (count >= bytes) break;
                count += encoder.encode(ch).length;
                at += ch.length;
            }
            return at;
        };
        for (const d of diagnostics) {
            if (!d.line || d.line > doc.lines) continue;
            if (lines.get(d.line) !== 'error') lines.set(d.line, d.kind);
            const line = doc.line(d.line);
            let from = line.from, to = line.to;
            if (d.column_start >= 0 && d.column_end > d.column_start) {
                from = line.from + characters(line.text, d.column_start);
                to = line.from + characters(line.text, d.column_end);
            }
            lint.push({ from, to, severity: d.kind === 'note' ? 'info' : d.kind, message: d.text });
        }
        this.lineMarks = lines;
        this.view.dispatch(lintDiagnostics(this.view.state, lint));
        this.update();
    }

    caretLine() { return this.view.state.doc.lineAt(this.view.state.selection.main.head).number; }

    toggleBreakpoint(n) {
        const on = !this.breakpoints.has(n);
        if (on) this.breakpoints.add(n);
        else this.breakpoints.delete(n);
        this.update();
        return on;
    }

    setBreakpoints(lines) {
        this.breakpoints = new Set(lines);
        this.update();
    }

    // Marks the debugger's line and scrolls it into view.
    setCurrentLine(n) {
        if (this.current === n) return;
        this.current = n;
        this.update();
        if (n && n <= this.view.state.doc.lines)
            this.view.dispatch({ effects: EditorView.scrollIntoView(this.view.state.doc.line(n).from, { y: 'nearest' }) });
    }

    // Selects line n and scrolls it into the middle of the view.
    goToLine(n) {
        const doc = this.view.state.doc;
        const line = doc.line(Math.max(1, Math.min(n, doc.lines)));
        this.view.focus();
        this.view.dispatch({ selection: { anchor: line.from, head: line.to },
                             effects: EditorView.scrollIntoView(line.from, { y: 'center' }) });
    }

    focus() { this.view.focus(); }

    // Where the selection starts in the text, and a caret put at `offset`.
    get caret() { return this.view.state.selection.main.from; }
    set caret(offset) { this.view.dispatch({ selection: { anchor: offset } }); }
}
