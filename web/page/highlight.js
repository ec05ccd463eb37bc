// Highlighting by the TextMate grammar that the build generates from quarl's reserved words
// (quarl.tmLanguage.json), so that the page and the editors' syntax files share one definition.
// The grammar's top-level patterns are a flat list of {name, match}; the editor (editor.js)
// applies them as TextMate does: the leftmost match wins at each point, and of matches starting
// at the same place the first pattern.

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

const escapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;' };
export const escapeHtml = text => text.replace(/[&<>]/g, c => escapes[c]);
