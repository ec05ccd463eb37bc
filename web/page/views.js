// What the page shows of a run: the diagnostics read from standard error, the hex dump.

// Both forms of a diagnostic with a line: `-X gnu`'s "prog.asm:2:5: warning: text" (the column,
// where the statement names an operand, is read from the library's data instead) and the native
// "Warning: text, prog.asm line 2" / "error: bad syntax, line 2".
const GNU = /^(.*?):(\d+)(?::(\d+))?: (warning|error|note|fatal error): (.*)$/;
const GNU_NO_LINE = /^(.*?): (warning|error|note|fatal error): (.*)$/;
const NATIVE_LINE = /^(.*?),? (?:\S+ )?line (\d+)(?::.*)?$/;

function kindOf(text) {
    if (/^warning\b/i.test(text)) return 'warning';
    if (/^(fatal|error)/i.test(text)) return 'error';
    if (/note/i.test(text)) return 'note';
    return 'error';
}

// [{line (0: none), kind, text}] for each line of standard error.
export function parseDiagnostics(stderr) {
    return stderr.split('\n').filter(l => l.trim()).map(text => {
        let m = GNU.exec(text);
        if (m) return { line: +m[2], kind: m[4] === 'fatal error' ? 'error' : m[4], text };
        m = GNU_NO_LINE.exec(text);
        if (m) return { line: 0, kind: m[2] === 'fatal error' ? 'error' : m[2], text };
        m = NATIVE_LINE.exec(text);
        return { line: m ? +m[2] : 0, kind: kindOf(text), text };
    });
}

const hex2 = b => b.toString(16).toUpperCase().padStart(2, '0');

// 16 bytes a row: the position, the bytes, the printable characters.
export function hexDump(bytes, limit = 64 * 1024) {
    const rows = [];
    const end = Math.min(bytes.length, limit);
    for (let at = 0; at < end; at += 16) {
        const row = bytes.subarray(at, Math.min(at + 16, end));
        const hex = Array.from(row, hex2).join(' ').padEnd(47);
        const text = Array.from(row, b => (b >= 0x20 && b < 0x7F ? String.fromCharCode(b) : '.')).join('');
        rows.push(`${at.toString(16).toUpperCase().padStart(8, '0')}  ${hex}  ${text}`);
    }
    if (bytes.length > end) rows.push(`... ${bytes.length - end} more bytes`);
    return rows.join('\n');
}

export function download(name, data, type = 'application/octet-stream') {
    const url = URL.createObjectURL(new Blob([data], { type }));
    const a = Object.assign(document.createElement('a'), { href: url, download: name });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
}
