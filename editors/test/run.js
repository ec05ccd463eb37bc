// The Node checks of the editors' files, in one process:
//   node run.js EXTENSION_DIR GRAMMAR WORDS SOURCE...
// EXTENSION_DIR is editors/vscode with its npm packages installed (vscode-textmate and
// vscode-oniguruma are among its devDependencies). Ends with "N passed, N failed".
const path = require('path');
const { createRequire } = require('module');
const grammarCheck = require('./grammar_check');
const clientCheck = require('./client_check');

async function main() {
    const [extensionDir, grammarPath, wordsPath, ...sources] = process.argv.slice(2);
    const req = createRequire(path.resolve(extensionDir, 'package.json'));
    let passed = 0, failed = 0;
    const check = (name, ok, detail) => {
        if (ok) passed++;
        else {
            failed++;
            console.log(`FAIL ${name}${detail ? `\n  ${detail}` : ''}`);
        }
    };
    await grammarCheck.run(req, grammarPath, wordsPath, sources, check);
    await clientCheck.run(extensionDir, grammarPath, check);
    console.log(`${passed} passed, ${failed} failed`);
    process.exitCode = failed ? 1 : 0;
}

main().catch((err) => {
    console.log(err && err.stack ? err.stack : err);
    console.log('0 passed, 1 failed');
    process.exitCode = 1;
});
