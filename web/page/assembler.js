// window.quarl.assemble: runs quarl in a worker and gives the outputs back as the page and the
// scripting surface use them. A run that lasts longer than the limit ends its worker (a
// WebAssembly loop cannot be interrupted otherwise) and a fresh one takes the next run.

export const TIME_LIMIT_MS = 2000;

const decoder = new TextDecoder();

export class Assembler {
    constructor(limitMs = TIME_LIMIT_MS) {
        this.limitMs = limitMs;
        this.next = 1;
        this.pending = new Map();
        this.start();
    }

    start() {
        this.worker = new Worker('worker.js');
        this.worker.onmessage = event => this.settle(event.data);
    }

    settle({ id, result, error }) {
        const run = this.pending.get(id);
        if (!run) return;
        this.pending.delete(id);
        clearTimeout(run.timer);
        if (!error) {
            run.resolve(result);
            return;
        }
        run.reject(new Error(error));
        // A WebAssembly trap (memory exhausted) leaves the module unusable: start afresh.
        this.restart('the assembler was restarted after an error');
    }

    // Ends the worker and every run it had; the next run starts a new worker.
    restart(reason) {
        this.worker.terminate();
        for (const run of this.pending.values()) {
            clearTimeout(run.timer);
            run.reject(Object.assign(new Error(reason), { timedOut: true }));
        }
        this.pending.clear();
        this.start();
    }

    // Raw outputs as bytes: {status, image, listing, map, stdout, stderr, ms}.
    run(source, name, args) {
        const id = this.next++;
        return new Promise((resolve, reject) => {
            const timer = setTimeout(() => this.restart(`the run took longer than ${this.limitMs / 1000} s and was stopped`),
                                     this.limitMs);
            this.pending.set(id, { resolve, reject, timer });
            this.worker.postMessage({ id, source, name, args });
        });
    }

    // The scripting surface's form: texts decoded, the image as bytes, the records as objects.
    async assemble(source, options = [], name = 'prog.asm') {
        const raw = await this.run(source, name, options);
        return {
            status: raw.status,
            image: raw.image,
            listing: decoder.decode(raw.listing),
            map: decoder.decode(raw.map),
            stdout: decoder.decode(raw.stdout),
            stderr: decoder.decode(raw.stderr),
            lines: raw.lines ?? [],              // the library's line records: {line, kind, address, position, size}
            diagnostics: raw.diagnostics ?? [],  // {severity, first_line, last_line, column_start, column_end, printed_line, suppressed, message}
            symbols: raw.symbols ?? [],          // the labels: {kind, value, name}
            ms: raw.ms,
        };
    }
}
