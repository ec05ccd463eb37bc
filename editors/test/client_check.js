// Checks of the extension's client with stand-ins for the editor's API and the language client:
// which server it starts and how, what a failed start does, a change of quarl.serverPath; and that
// package.json declares what the extension and the generated grammar rely on.
const fs = require('fs');
const Module = require('module');
const path = require('path');

function standIns() {
    const log = { clients: [], warnings: [], listeners: [], setting: undefined, failStart: false };
    class LanguageClient {
        constructor(id, name, server, client) {
            Object.assign(this, { id, name, server, client, started: false, stopped: false });
            log.clients.push(this);
        }
        async start() {
            if (log.failStart) throw new Error('spawn nowhere ENOENT');
            this.started = true;
        }
        async stop() { this.stopped = true; }
    }
    const vscode = {
        workspace: {
            getConfiguration: (section) => ({ get: (key) => (section === 'quarl' && key === 'serverPath' ? log.setting : undefined) }),
            onDidChangeConfiguration: (f) => (log.listeners.push(f), { dispose() {} }),
        },
        window: { showWarningMessage: (text) => log.warnings.push(text) },
    };
    const client = { LanguageClient, TransportKind: { stdio: 0, ipc: 1, pipe: 2, socket: 3 } };
    return { log, modules: { vscode, 'vscode-languageclient/node': client } };
}

function loadExtension(file, modules) {
    const load = Module._load;
    Module._load = function (request, ...rest) {
        return request in modules ? modules[request] : load.call(this, request, ...rest);
    };
    try {
        delete require.cache[require.resolve(file)];
        return require(file);
    } finally {
        Module._load = load;
    }
}

async function run(extensionDir, grammarPath, check) {
    const file = path.resolve(extensionDir, 'extension.js');
    {
        const { log, modules } = standIns();
        const ext = loadExtension(file, modules);
        const context = { subscriptions: [] };
        await ext.activate(context);
        const c = log.clients[0];
        check('the client starts quarl-lsp on stdio by default', log.clients.length === 1 && c.started &&
            c.server.command === 'quarl-lsp' && c.server.transport === 0 && !c.server.args,
            JSON.stringify(c && c.server));
        check('the client serves quarl documents', c && c.client.documentSelector.every((d) => d.language === 'quarl') &&
            c.client.documentSelector.some((d) => d.scheme === 'file'), JSON.stringify(c && c.client));
        log.setting = '/opt/quarl/bin/quarl-lsp';
        await log.listeners[0]({ affectsConfiguration: (s) => s === 'quarl.serverPath' });
        check('a new quarl.serverPath stops the server and starts that one', c.stopped && log.clients.length === 2 &&
            log.clients[1].started && log.clients[1].server.command === '/opt/quarl/bin/quarl-lsp',
            JSON.stringify(log.clients.map((x) => x.server.command)));
        await log.listeners[0]({ affectsConfiguration: () => false });
        check('another setting leaves the server alone', log.clients.length === 2 && !log.clients[1].stopped, '');
        await ext.deactivate();
        check('deactivation stops the server', log.clients[1].stopped && context.subscriptions.length === 1, '');
    }
    {
        const { log, modules } = standIns();
        log.failStart = true;
        log.setting = 'no-such-server';
        const ext = loadExtension(file, modules);
        let threw = false;
        await ext.activate({ subscriptions: [] }).catch(() => (threw = true));
        check('a server that does not start is a warning that names it, not a failure',
            !threw && log.warnings.length === 1 && log.warnings[0].includes('no-such-server') &&
            log.warnings[0].includes('quarl.serverPath'), JSON.stringify(log.warnings));
        await ext.deactivate();
    }

    const pkg = JSON.parse(fs.readFileSync(path.join(extensionDir, 'package.json'), 'utf8'));
    const grammar = JSON.parse(fs.readFileSync(grammarPath, 'utf8'));
    const contributed = pkg.contributes.grammars[0];
    const config = JSON.parse(fs.readFileSync(path.join(extensionDir, pkg.contributes.languages[0].configuration), 'utf8'));
    check('package.json contributes the generated grammar', contributed.scopeName === grammar.scopeName &&
        contributed.language === pkg.contributes.languages[0].id &&
        fs.readFileSync(path.join(extensionDir, contributed.path), 'utf8') === fs.readFileSync(grammarPath, 'utf8'),
    `${contributed.path} is not the grammar of the build`);
    check('quarl.serverPath defaults to quarl-lsp, and the language comments with ;',
        pkg.contributes.configuration.properties['quarl.serverPath'].default === 'quarl-lsp' &&
        config.comments.lineComment === ';', '');
    const pinned = Object.entries({ ...pkg.dependencies, ...pkg.devDependencies }).filter(([, v]) => !/^\d+\.\d+\.\d+$/.test(v));
    check('every npm package is pinned to one version', pinned.length === 0, JSON.stringify(pinned));
}

module.exports = { run };
