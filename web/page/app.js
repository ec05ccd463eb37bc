// The playground page: the editor, the runs of quarl as one types, the outputs, the emulator,
// and window.quarl, the two calls that the page's own buttons use and that scripts may use too.
import { Assembler } from './assembler.js';
import { Editor } from './editor.js';
import { Machine } from './emulator.js';
import { compileGrammar } from './highlight.js';
import { linkTo, sourceFromLink } from './share.js';
import { download, hexDump, parseDiagnostics } from './views.js';

const DEBOUNCE_MS = 150;
const RUN_TIMEOUT_MS = 30000;
const STORE = 'quarl.playground';
const $ = id => document.getElementById(id);

const assembler = new Assembler();
const machine = new Machine($('screen'));

window.quarl = {
    assemble: (source, options = [], name = 'prog.asm') => assembler.assemble(source, options, name),
    run: (image, options) => machine.run(image, options),
};

let name = 'prog.asm';
let last = null;                 // the outputs of the last run
let timer = 0;
let editor;

// The options that change the result, as command-line words. The listing and the map are asked
// for always: the page shows them.
function options() {
    const words = ['-l', 'prog.lst', '-m', 'prog.map'];
    if ($('passes').value && $('passes').value !== '8') words.push('-p', $('passes').value);
    if ($('werror').checked) words.push('-Werror');
    if ($('format').value !== 'bin') words.push('-f', $('format').value);
    if ($('form').value === 'gnu') words.push('-X', 'gnu');
    return words;
}

function setStatus(text, kind = '') {
    $('status').textContent = text;
    $('status').className = kind;
}

async function assembleNow() {
    const source = editor.value;
    localStorage.setItem(STORE, JSON.stringify({ source, name }));
    let result;
    try {
        result = await window.quarl.assemble(source, options(), name);
    } catch (error) {
        setStatus(error.message, error.timedOut ? 'timeout' : 'failed');
        return;
    }
    if (editor.value !== source) return;     // a newer run is on its way
    last = result;
    show(result);
}

function show(result) {
    const diagnostics = parseDiagnostics(result.stderr);
    editor.setDiagnostics(diagnostics);
    $('diagnostics').replaceChildren(...diagnostics.map(d => {
        const item = Object.assign(document.createElement('li'), { textContent: d.text, className: d.kind });
        if (d.line) item.addEventListener('click', () => editor.goToLine(d.line));
        item.dataset.line = d.line;
        return item;
    }));
    $('report').textContent = result.stdout;
    $('listing').textContent = result.listing;
    $('map').textContent = result.map;
    $('hex').textContent = hexDump(result.image);
    $('size').textContent = `${result.image.length} bytes`;
    setStatus(`exit status ${result.status} · ${result.ms.toFixed(1)} ms`, result.status ? 'failed' : '');
}

function schedule() {
    clearTimeout(timer);
    timer = setTimeout(assembleNow, DEBOUNCE_MS);
}

function setSource(source, newName) {
    name = newName;
    $('name').textContent = name;
    editor.value = source;
    assembleNow();
}

const stem = () => name.replace(/\.asm$/i, '');
const imageName = () => stem() + { bin: '.com', ihex: '.hex', srec: '.srec' }[$('format').value];

// A DOS program is one that starts at 100h; anything else boots from the floppy.
function kind() {
    if ($('kind').value !== 'auto') return $('kind').value;
    return /^\s*\.OFFSET\s+(100h|256)\b/im.test(editor.value) ? 'com' : 'boot';
}

async function runMachine() {
    if (!last || last.status !== 0 || !last.image.length) {
        $('exit').textContent = 'nothing to run: the source does not assemble';
        return;
    }
    $('serial').textContent = '';
    $('files').replaceChildren();
    $('exit').textContent = 'starting…';
    // The emulator boots the flat image whatever format the page shows.
    const image = $('format').value === 'bin' ? last.image : (await window.quarl.assemble(editor.value, [], name)).image;
    try {
        const result = await window.quarl.run(image, { kind: kind(), args: $('args').value, timeout_ms: RUN_TIMEOUT_MS });
        $('exit').textContent = result.exit_status !== null ? `exit status ${result.exit_status}`
            : { halt: 'halted', stopped: 'stopped', timeout: 'still running (no exit after 30 s)' }[result.ended];
        $('files').replaceChildren(...result.files.map(file => {
            const link = Object.assign(document.createElement('a'), { href: '#', textContent: `${file.name} (${file.data.length} bytes)` });
            link.addEventListener('click', event => { event.preventDefault(); download(file.name, file.data); });
            return link;
        }));
    } catch (error) {
        $('exit').textContent = error.message;
    }
}

async function start() {
    const grammar = await (await fetch('quarl.tmLanguage.json')).json();
    editor = new Editor($('editor'), compileGrammar(grammar));
    editor.onChange = schedule;
    machine.onSerial = text => { $('serial').textContent += text; };

    const examples = await (await fetch('examples/index.json')).json();
    for (const example of examples) $('example').append(new Option(example, example));
    $('example').addEventListener('change', async () => {
        const example = $('example').value;
        // "(your source)" keeps the text and names it as a source of one's own.
        if (example) setSource(await (await fetch(`examples/${example}`)).text(), example);
        else setSource(editor.value, 'prog.asm');
    });
    for (const id of ['passes', 'werror', 'format', 'form']) $(id).addEventListener('change', assembleNow);

    $('share').addEventListener('click', async () => {
        const link = await linkTo(editor.value, name);
        history.replaceState(null, '', link);
        try { await navigator.clipboard.writeText(link); setStatus('link copied'); } catch { setStatus('link in the address bar'); }
    });
    $('get-image').addEventListener('click', () => last && download(imageName(), last.image));
    $('get-listing').addEventListener('click', () => last && download(stem() + '.lst', last.listing, 'text/plain'));
    $('get-map').addEventListener('click', () => last && download(stem() + '.map', last.map, 'text/plain'));
    $('run').addEventListener('click', runMachine);
    $('reset').addEventListener('click', () => machine.reset());
    $('stop').addEventListener('click', async () => { await machine.stop(); $('exit').textContent = 'stopped'; });

    // A link pasted into the address bar of an open page changes only the fragment.
    window.addEventListener('hashchange', async () => {
        const linked = await sourceFromLink().catch(() => null);
        if (linked && linked.source !== editor.value) setSource(linked.source, linked.name);
    });
    const linked = await sourceFromLink().catch(() => null);
    const stored = JSON.parse(localStorage.getItem(STORE) || 'null');
    if (linked) setSource(linked.source, linked.name);
    else if (stored) setSource(stored.source, stored.name);
    else setSource(await (await fetch('examples/boot.asm')).text(), 'boot.asm');
    if (examples.includes(name)) $('example').value = name;
    document.body.dataset.ready = '1';
}

start();
