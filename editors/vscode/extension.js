// The quarl extension: the grammar and the language configuration are declared in package.json;
// this starts the language server, quarl-lsp, on standard input and output for quarl files.
const vscode = require('vscode');
const { LanguageClient, TransportKind } = require('vscode-languageclient/node');

let client;

function serverPath() {
    return vscode.workspace.getConfiguration('quarl').get('serverPath') || 'quarl-lsp';
}

async function start() {
    const command = serverPath();
    client = new LanguageClient('quarl', 'quarl language server',
        { command, transport: TransportKind.stdio },
        { documentSelector: [{ scheme: 'file', language: 'quarl' }, { scheme: 'untitled', language: 'quarl' }] });
    try {
        await client.start();
    } catch (err) {
        // Highlighting needs no server: say what failed and go on without one.
        client = undefined;
        vscode.window.showWarningMessage(`quarl: could not start the language server "${command}" ` +
            `(set quarl.serverPath): ${err && err.message ? err.message : err}`);
    }
}

async function stop() {
    if (client) await client.stop();
    client = undefined;
}

function activate(context) {
    context.subscriptions.push(vscode.workspace.onDidChangeConfiguration(async (event) => {
        if (event.affectsConfiguration('quarl.serverPath')) {
            await stop();
            await start();
        }
    }));
    return start();
}

function deactivate() {
    return stop();
}

module.exports = { activate, deactivate };
