// The assembler's worker: the page hands it one run at a time and, when a run takes too long,
// ends the worker and starts another, so a runaway source never freezes the editor.
'use strict';
importScripts('quarl.js', 'library-call.js');

const ready = createQuarl();

onmessage = async event => {
    const { id, source, name, args } = event.data;
    try {
        const module = await ready;
        const start = performance.now();
        const result = quarlCall(module, source, name, args);
        result.ms = performance.now() - start;
        postMessage({ id, result }, [result.image.buffer, result.listing.buffer, result.map.buffer,
                                     result.stdout.buffer, result.stderr.buffer]);
    } catch (error) {
        postMessage({ id, error: String(error && error.message || error) });
    }
};
