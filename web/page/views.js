// What the page shows of a run: the hex dump, and downloads.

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
