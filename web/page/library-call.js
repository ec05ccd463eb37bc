// One call of quarl_assemble through the WebAssembly build, shared by the page's worker and the
// Node tests (a plain script: the worker loads it with importScripts, Node with require).
// The source is bytes, as quarl reads a file; the outputs come back as bytes too, so that each
// caller decodes the texts as it reads them (the page as UTF-8, the tests as Latin-1).
'use strict';

function quarlCall(module, source, name, args) {
    const encoder = new TextEncoder();
    const bytes = typeof source === 'string' ? encoder.encode(source) : source;
    // The options as one block of zero-terminated words, ended by an empty one.
    const words = encoder.encode(args.map(w => w + '\0').join('') + '\0');
    const nameBytes = encoder.encode(name + '\0');
    const block = module._malloc(bytes.length + words.length + nameBytes.length + 8);
    const at = { source: block, words: block + bytes.length, name: block + bytes.length + words.length };
    const sizeAt = (at.name + nameBytes.length + 3) & ~3;
    module.HEAPU8.set(bytes, at.source);
    module.HEAPU8.set(words, at.words);
    module.HEAPU8.set(nameBytes, at.name);
    const result = module._quarl_web_assemble(at.source, bytes.length, at.name, at.words);
    if (!result) {
        module._free(block);
        throw new Error('quarl ran out of memory');
    }
    // The heap may have grown during the run: every view is taken after it.
    // `handed`: what wasm/entry.cpp packs comes in a block of its own, freed once copied.
    const output = (getter, handed = false) => {
        const data = module[getter](result, sizeAt);
        const size = new Uint32Array(module.HEAPU8.buffer, sizeAt, 1)[0];
        const bytes = module.HEAPU8.slice(data, data + size);
        if (handed) module._free(data);
        return bytes;
    };
    // Records packed as 32-bit words (wasm/entry.cpp), `width` words a record.
    const records = (getter, width) => {
        if (!module[getter]) return [];
        const data = module[getter](result, sizeAt);
        const count = new Uint32Array(module.HEAPU8.buffer, sizeAt, 1)[0];
        const words = new Int32Array(module.HEAPU8.buffer, data, count * width);
        const out = [];
        for (let i = 0; i < count; i++) out.push(Array.from(words.subarray(i * width, i * width + width)));
        module._free(data);
        return out;
    };
    // The records with their messages (wasm/entry.cpp: the messages in order, each ended by 0).
    const diagnostics = () => {
        const messages = module._quarl_web_diagnostic_messages
            ? new TextDecoder().decode(output('_quarl_web_diagnostic_messages', true)).split('\0') : [];
        return records('_quarl_web_diagnostics', 7).map(([severity, first_line, last_line, column_start, column_end, printed_line, suppressed], i) =>
            ({ severity, first_line, last_line, column_start, column_end, printed_line, suppressed: !!suppressed, message: messages[i] ?? '' }));
    };
    const out = {
        lines: records('_quarl_web_lines', 9).map(([line, kind, address, position, size, ...words]) => {
            const bytes = new Uint8Array(new Int32Array(words).buffer).slice(0, Math.min(16, size >>> 0));
            return { line, kind, address: address >>> 0, position: position >>> 0, size: size >>> 0, bytes };
        }),
        diagnostics: diagnostics(),
        // The labels: "kind value name" a line (wasm/entry.cpp).
        symbols: module._quarl_web_symbols ? new TextDecoder().decode(output('_quarl_web_symbols', true)).split('\n').filter(Boolean)
            .map(line => { const [kind, value, ...name] = line.split(' '); return { kind: +kind, value: +value >>> 0, name: name.join(' ') }; }) : [],
        status: module._quarl_status(result),
        image: output('_quarl_image'),
        listing: output('_quarl_listing'),
        map: output('_quarl_map'),
        stdout: output('_quarl_stdout'),
        stderr: output('_quarl_stderr'),
    };
    module._quarl_free(result);
    module._free(block);
    return out;
}

if (typeof module !== 'undefined') module.exports = { quarlCall };
