// Checks of the generated TextMate grammar: vscode-textmate (on Oniguruma) must give every token
// of the sources the scope that the scanner's own reading of it calls for, and the same patterns
// applied with plain JS RegExp, as the playground applies them, must colour every character as
// vscode-textmate does.
const fs = require('fs');

const BLANK = /[ \t\f]/;
const ID_START = /[A-Za-z_$@]/;
const ID_CHAR = /[A-Za-z0-9_$@]/;
const WORD_SCOPES = {
    mnemonics: 'keyword.other.mnemonic.quarl', registers: 'variable.language.register.quarl',
    sizes: 'storage.type.size.quarl', data: 'keyword.other.data.quarl', operators: 'keyword.operator.quarl',
    directives: 'keyword.control.directive.quarl', prefixes: 'keyword.other.prefix.quarl',
};
// The scanner's number rules in its order; it takes the longest match, the earlier of two alike.
const NUMBER_RULES = [
    ['constant.numeric.decimal.quarl', /[0-9]+/y],
    ['constant.numeric.binary.quarl', /[01]+[Bb]/y],
    ['constant.numeric.octal.quarl', /[0-7]+[Oo]/y],
    ['constant.numeric.hex.quarl', /[0-9][0-9A-Fa-f]*[Hh]/y],
    ['constant.numeric.float.quarl', /[0-9]+\.?[0-9]*(?:[Ee][-+]?[0-9]+)?/y],
];
const DEFINERS = new Set(['DB', 'DW', 'DD', 'DQ', 'DF']);

function wordClasses(words) {
    const classOf = new Map();
    for (const [cls, list] of Object.entries(words)) for (const w of list) classOf.set(w, WORD_SCOPES[cls]);
    return classOf;
}

// The scopes a line's characters should have, from a reading of the line by the scanner's rules
// (longest match, the statement position of each token), which shares nothing with the grammar's
// regexes. The text of an EQU line is read like any other, as the grammar colours it.
function expectedScopes(line, classOf) {
    const out = new Array(line.length).fill('');
    const tokens = [];  // [start, end, kind, text]
    let i = 0;
    while (i < line.length) {
        const c = line[i];
        let end = i + 1, kind = 'other';
        if (c === ';') end = line.length, kind = 'comment.line.semicolon.quarl';
        else if (c === "'") {
            end = line.indexOf("'", i + 1);
            end = end < 0 ? line.length : end + 1;
            kind = 'string.quoted.single.quarl';
        } else if (ID_START.test(c)) {
            while (end < line.length && ID_CHAR.test(line[end])) end++;
            kind = classOf.get(line.slice(i, end).toUpperCase()) || 'ident';
        } else if (/[0-9]/.test(c)) {
            let len = 0;
            for (const [scope, re] of NUMBER_RULES) {
                re.lastIndex = i;
                const m = re.exec(line);
                if (m && m[0].length > len) len = m[0].length, kind = scope;
            }
            end = i + len;
        } else if (c === '?') {
            while (line[end] === '?') end++;
            kind = 'constant.numeric.undefined.quarl';
        } else if (BLANK.test(c)) {
            while (end < line.length && BLANK.test(line[end])) end++;
            kind = 'blank';
        } else if (line.startsWith('<<', i) || line.startsWith('>>', i)) end = i + 2, kind = 'keyword.operator.arithmetic.quarl';
        else if ('+-*/%&|^~'.includes(c)) kind = 'keyword.operator.arithmetic.quarl';
        else if ('#.,()[]:'.includes(c)) kind = c;
        else kind = 'invalid.illegal.quarl';
        tokens.push([i, end, kind]);
        i = end;
    }
    const solid = tokens.filter((t) => t[2] !== 'blank');
    let position = 0;
    solid.forEach(([start, end, kind], n) => {
        position++;
        const next = solid[n + 1];
        const nextText = next ? line.slice(next[0], next[1]).toUpperCase() : '';
        if (kind === ':' && position === 2) position = 0;
        let scope = kind.endsWith('.quarl') ? kind : '';
        if (kind === 'ident' && position === 1 && nextText === ':') scope = 'entity.name.label.quarl';
        else if (kind === 'ident' && position === 1 && DEFINERS.has(nextText)) scope = 'entity.name.variable.data.quarl';
        else if (kind === 'ident' && position === 1 && nextText === 'EQU') scope = 'entity.name.constant.macro.quarl';
        else if (kind === '#' && next && next[2] === 'ident') {
            scope = 'variable.other.file-offset.quarl';
            end = next[1];
        } else if (kind === '.' && next && next[2] === WORD_SCOPES.directives) {
            scope = WORD_SCOPES.directives;
            end = next[1];
        }
        if (scope) out.fill(scope, start, end);
    });
    return out;
}

function regexpPatterns(grammar) {
    return grammar.patterns.map(({ name, match }) => {
        const ignoreCase = match.startsWith('(?i)');
        return { name, re: new RegExp(ignoreCase ? match.slice(4) : match, ignoreCase ? 'gi' : 'g') };
    });
}

// The playground's way: the earliest match of any pattern, the first listed of two at one place.
function regexpScopes(line, patterns) {
    const out = new Array(line.length).fill('');
    let pos = 0;
    while (pos < line.length) {
        let best = null;
        for (const { name, re } of patterns) {
            re.lastIndex = pos;
            const m = re.exec(line);
            if (m && (!best || m.index < best.start)) best = { start: m.index, end: m.index + m[0].length, name };
        }
        if (!best) break;
        out.fill(best.name, best.start, best.end);
        pos = Math.max(best.end, best.start + 1);
    }
    return out;
}

function textmateScopes(grammar, lines, vsctm) {
    let stack = vsctm.INITIAL;
    return lines.map((line) => {
        const r = grammar.tokenizeLine(line, stack);
        stack = r.ruleStack;
        const out = new Array(line.length).fill('');
        for (const t of r.tokens) {
            const scope = t.scopes[t.scopes.length - 1];
            if (scope !== 'source.quarl') out.fill(scope, t.startIndex, Math.min(t.endIndex, line.length));
        }
        return out;
    });
}

// The first difference between two colourings of some lines, as a message, or '' if none.
function firstDifference(lines, a, b, aName, bName, skipBlanks) {
    for (let l = 0; l < lines.length; l++)
        for (let c = 0; c < lines[l].length; c++) {
            if (skipBlanks && BLANK.test(lines[l][c])) continue;  // a name's token may take in the blanks before it
            if (a[l][c] !== b[l][c])
                return `line ${l + 1} column ${c + 1} (${JSON.stringify(lines[l].slice(c, c + 12))}): ` +
                    `${aName} ${a[l][c] || '(none)'}, ${bName} ${b[l][c] || '(none)'}\n    ${lines[l]}`;
        }
    return '';
}

async function loadGrammar(req, grammarPath) {
    const vsctm = req('vscode-textmate');
    const oniguruma = req('vscode-oniguruma');
    const wasm = fs.readFileSync(req.resolve('vscode-oniguruma/release/onig.wasm'));
    await oniguruma.loadWASM(wasm.buffer.slice(wasm.byteOffset, wasm.byteOffset + wasm.byteLength));
    const registry = new vsctm.Registry({
        onigLib: Promise.resolve({
            createOnigScanner: (sources) => new oniguruma.OnigScanner(sources),
            createOnigString: (text) => new oniguruma.OnigString(text),
        }),
        loadGrammar: async (scope) =>
            scope === 'source.quarl' ? vsctm.parseRawGrammar(fs.readFileSync(grammarPath, 'utf8'), grammarPath) : null,
    });
    return { vsctm, grammar: await registry.loadGrammar('source.quarl') };
}

async function run(req, grammarPath, wordsPath, sources, check) {
    const raw = JSON.parse(fs.readFileSync(grammarPath, 'utf8'));
    const words = JSON.parse(fs.readFileSync(wordsPath, 'utf8'));
    const classOf = wordClasses(words);
    const { vsctm, grammar } = await loadGrammar(req, grammarPath);
    const patterns = regexpPatterns(raw);

    check('the grammar is a flat list of name and match', raw.scopeName === 'source.quarl' &&
        raw.patterns.every((p) => Object.keys(p).sort().join() === 'match,name') &&
        raw.patterns.every((p) => !p.match.slice(4).includes('(?i)')), 'a pattern with more than name and match');

    const seen = new Set();
    for (const source of sources) {
        const lines = fs.readFileSync(source, 'latin1').split('\n');
        if (lines[lines.length - 1] === '') lines.pop();
        const tm = textmateScopes(grammar, lines, vsctm);
        const expected = lines.map((line) => expectedScopes(line, classOf));
        const js = lines.map((line) => regexpScopes(line, patterns));
        tm.forEach((l) => l.forEach((s) => seen.add(s)));
        check(`${source}: vscode-textmate gives each token its scope`,
            !firstDifference(lines, tm, expected, 'vscode-textmate', 'expected', true),
            firstDifference(lines, tm, expected, 'vscode-textmate', 'expected', true));
        check(`${source}: JS RegExp colours as vscode-textmate`, !firstDifference(lines, js, tm, 'RegExp', 'vscode-textmate', false),
            firstDifference(lines, js, tm, 'RegExp', 'vscode-textmate', false));
    }

    // Every reserved word alone on a line, in upper and in lower case, gets its class's scope.
    for (const [cls, list] of Object.entries(words)) {
        const lines = list.flatMap((w) => [`        ${w}`, `        ${w.toLowerCase()}`]);
        const tm = textmateScopes(grammar, lines, vsctm);
        const js = lines.map((line) => regexpScopes(line, patterns));
        const bad = lines.filter((line, l) => tm[l][8] !== WORD_SCOPES[cls] || js[l][8] !== WORD_SCOPES[cls] ||
            tm[l][line.length - 1] !== WORD_SCOPES[cls] || js[l][line.length - 1] !== WORD_SCOPES[cls]);
        check(`the ${list.length} ${cls} get ${WORD_SCOPES[cls]}`, bad.length === 0, `not so: ${bad.slice(0, 5).join(', ')}`);
    }

    const unseen = [...new Set(raw.patterns.map((p) => p.name))].filter((s) => !seen.has(s));
    check('the sources show every scope of the grammar', unseen.length === 0, `never seen: ${unseen.join(', ')}`);
}

module.exports = { run };
