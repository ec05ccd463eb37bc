// Highlighting by the TextMate grammar that the build generates from quarl's reserved words
// (quarl.tmLanguage.json), so that the page and the editors' syntax files share one definition.
// The grammar's top-level patterns are a flat list of {name, match}; as in TextMate, the
// leftmost match wins at each point, and of matches starting at the same place the first pattern.

// "(?i)" leads a case-insensitive expression in the grammar (Oniguruma); JavaScript wants a flag.
export function compileGrammar(grammar) {
    return grammar.patterns.map(({ name, match }) => {
        const insensitive = match.startsWith('(?i)');
        const source = insensitive ? match.slice(4) : match;
        return { name, classes: scopeClasses(name), regex: new RegExp(source, insensitive ? 'gi' : 'g') };
    });
}

// keyword.mnemonic.quarl -> "t-keyword t-keyword-mnemonic": the style sheet colours by either.
function scopeClasses(scope) {
    const parts = scope.split('.');
    return `t-${parts[0]} t-${parts.slice(0, 2).join('-')}`;
}

// The line as [{text, rule}], rule null for text no pattern matched.
export function tokenize(line, rules) {
    const tokens = [];
    // The next match of each rule at or after the point; kept until the point passes it.
    const next = rules.map(() => undefined);
    let at = 0;
    while (at < line.length) {
        let best = -1, bestMatch = null;
        for (let i = 0; i < rules.length; i++) {
            let m = next[i];
            if (m === undefined || (m && m.index < at)) {
                const regex = rules[i].regex;
                regex.lastIndex = at;
                m = regex.exec(line);
                // An empty match highlights nothing: look past it.
                while (m && m[0] === '') {
                    regex.lastIndex = m.index + 1;
                    m = regex.lastIndex <= line.length ? regex.exec(line) : null;
                }
                next[i] = m;
            }
            if (m && (!bestMatch || m.index < bestMatch.index)) best = i, bestMatch = m;
        }
        if (!bestMatch) break;
        if (bestMatch.index > at) tokens.push({ text: line.slice(at, bestMatch.index), rule: null });
        tokens.push({ text: bestMatch[0], rule: rules[best] });
        at = bestMatch.index + bestMatch[0].length;
    }
    if (at < line.length) tokens.push({ text: line.slice(at), rule: null });
    return tokens;
}

const escapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;' };
export const escapeHtml = text => text.replace(/[&<>]/g, c => escapes[c]);

export function highlightLine(line, rules) {
    return tokenize(line, rules)
        .map(t => t.rule ? `<span class="${t.rule.classes}">${escapeHtml(t.text)}</span>` : escapeHtml(t.text))
        .join('');
}
