// Runs every case of a JSON file through the WebAssembly build in this one process and writes
// what each run gave: node run_library.cjs quarl.js cases.json results.json
// A case is {source (base64), name, args}; a result {status, stdout, stderr, image} (base64).
'use strict';
const fs = require('fs');
const path = require('path');

const [modulePath, casesPath, resultsPath] = process.argv.slice(2);
const createQuarl = require(path.resolve(modulePath));
const { quarlCall } = require(path.join(path.dirname(path.resolve(modulePath)), '..', 'site', 'library-call.js'));

const b64 = bytes => Buffer.from(bytes).toString('base64');

createQuarl().then(module => {
    const cases = JSON.parse(fs.readFileSync(casesPath, 'utf8'));
    const results = cases.map(c => {
        const r = quarlCall(module, new Uint8Array(Buffer.from(c.source, 'base64')), c.name, c.args);
        return { status: r.status, stdout: b64(r.stdout), stderr: b64(r.stderr), image: b64(r.image) };
    });
    fs.writeFileSync(resultsPath, JSON.stringify(results));
});
