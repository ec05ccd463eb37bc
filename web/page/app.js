// The playground page: the editor, the runs of quarl as one types, the outputs, the emulator,
// and window.quarl, the two calls that the page's own buttons use and that scripts may use too.
import { Assembler } from './assembler.js';
import { DebugPanel } from './debug-panel.js';
import { Debugger } from './debugger.js';
import { Editor } from './editor.js';
import { lacksSignature, Machine, MAX_COM } from './emulator.js';
import { ListingView } from './listing-view.js';
import { compileGrammar } from './highlight.js';
import { linkTo, MAX_LINK, sourceFromLink } from './share.js';
import { download, hexDump } from './views.js';

const DEBOUNCE_MS = 150;
// A run's time limit: 30 s, or the seconds of the address's ?limit=N.
const RUN_TIMEOUT_MS = (Number(new URLSearchParams(location.search).get('limit')) || 30) * 1000;
const STORE = 'quarl.playground';
const $ = id => document.getElementById(id);

const assembler = new Assembler();
const machine = new Machine($('screen'));

let name = 'prog.asm';
let last = null;                 // the outputs of the last run
let timer = 0;
let editor, panel, listing;
let session = null;              // the open debugger

// Ends the machine of a run or of a debug session, whichever is open.
async function stopMachines() {
    await machine.stop();
    if (session) {
        const old = session;
        session = null;
        panel?.detach();
        await old.stop();
    }
}

window.quarl = {
    assemble: (source, options = [], name = 'prog.asm') => assembler.assemble(source, options, name),
    run: async (image, options) => { await stopMachines(); return machine.run(image, options); },
    // A machine stopped at the image's first instruction; the page's views follow it. The line
    // records of the page's last assembly mark the lines when `image` is its image.
    debug: async (image, options = {}) => {
        await stopMachines();
        session = follow(await Debugger.open(image, { ...options, screen: $('screen') }));
        keyboardFollowsFocus(session.session.emulator);
        const same = last && last.image.length === image.length && last.image.every((b, i) => b === image[i]);
        panel.attach(session, same ? last : null, options.kind ?? 'boot');
        return session;
    },
};

// A debugger's COM1 output goes to the page's serial view, and each stop refreshes the panel.
function follow(handle) {
    handle.onSerial = text => { $('serial').textContent += text; };
    handle.onStop = state => panel.refresh(state);
    return handle;
}

// The guest gets the keys only while its screen has the focus, so that Tab and the page's keys
// work everywhere else.
function keyboardFollowsFocus(emulator) {
    emulator.keyboard_set_enabled(document.activeElement === $('screen'));
}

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

// What a link keeps besides the source: the options, the run's kind, tail and input, the breakpoints.
function pageState() {
    return { passes: $('passes').value !== '8' ? $('passes').value : '', werror: $('werror').checked,
             format: $('format').value !== 'bin' ? $('format').value : '', form: $('form').value !== 'native' ? $('form').value : '',
             kind: $('kind').value !== 'auto' ? $('kind').value : '', args: $('args').value, stdin: $('stdin').value,
             breakpoints: [...editor.breakpoints].sort((a, b) => a - b) };
}

function applyState(state = {}) {
    $('passes').value = state.passes ?? '8';
    $('werror').checked = !!state.werror;
    $('format').value = state.format ?? 'bin';
    $('form').value = state.form ?? 'native';
    $('kind').value = state.kind ?? 'auto';
    $('args').value = state.args ?? '';
    $('stdin').value = state.stdin ?? '';
    editor.setBreakpoints(state.breakpoints ?? []);
    listing.setBreakpoints(editor.breakpoints);
}

// The source as a file, offered in the warning line.
function offerDownload() {
    const link = Object.assign(document.createElement('a'), { href: '#', textContent: ` download ${name} instead`, id: 'download-source' });
    link.addEventListener('click', event => { event.preventDefault(); download(name, editor.value, 'text/plain'); });
    $('warning').append(link);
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

// The diagnostics as the library gives them as data: the statement's line, the columns of the
// operand concerned, the message; one the text forms leave out (one warning a line) is shown
// too, marked so. What quarl prints on standard error stands under the report as it is.
const SEVERITY = { 1: 'error', 2: 'warning', 3: 'note' };
function diagnosticsOf(result) {
    return result.diagnostics.map(d => {
        const line = d.first_line || d.printed_line;
        const at = line ? `line ${line}${d.column_start >= 0 ? `:${d.column_start + 1}` : ''}: ` : '';
        const kind = SEVERITY[d.severity] ?? 'error';
        const text = `${at}${kind}: ${d.message}${d.suppressed ? ' (not printed: quarl prints one warning a line)' : ''}`;
        return { line, kind, column_start: d.column_start, column_end: d.column_end, text, suppressed: d.suppressed };
    });
}

function show(result) {
    const diagnostics = diagnosticsOf(result);
    editor.setDiagnostics(diagnostics);
    $('diagnostics').replaceChildren(...diagnostics.map(d => {
        const item = Object.assign(document.createElement('li'), { textContent: d.text, className: d.kind });
        if (d.suppressed) item.classList.add('suppressed');
        if (d.line) item.addEventListener('click', () => editor.goToLine(d.line));
        item.dataset.line = d.line;
        return item;
    }));
    $('report').textContent = result.stdout + result.stderr;
    listing.show(result, editor.value);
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

// What a real machine would say before it runs the image: a warning (shown, the run goes on)
// or an error (the run does not start).
function preflight(image, how) {
    if (how === 'com' && image.length > MAX_COM)
        return { error: `the program has ${image.length} bytes: a .com program holds at most ${MAX_COM} (64 KiB less its 256-byte PSP)` };
    if (how === 'boot' && lacksSignature(image))
        return { warning: 'no boot signature (55h AAh at bytes 510 and 511): a PC\'s BIOS would not boot this image; it runs here all the same' };
    return {};
}

async function imageToRun() {
    if (!last || last.status !== 0 || !last.image.length) {
        $('exit').textContent = 'nothing to run: the source does not assemble';
        return null;
    }
    // The emulator boots the flat image whatever format the page shows.
    const image = $('format').value === 'bin' ? last.image : (await window.quarl.assemble(editor.value, [], name)).image;
    const check = preflight(image, kind());
    $('warning').textContent = check.warning ?? '';
    if (check.error) {
        $('exit').textContent = check.error;
        return null;
    }
    $('serial').textContent = '';
    $('files').replaceChildren();
    return image;
}

function machineOptions() {
    return { kind: kind(), args: $('args').value, stdin: $('stdin').value.replace(/\\n/g, '\n') };
}

async function debugMachine() {
    const image = await imageToRun();
    if (!image) return;
    $('exit').textContent = 'starting the debugger…';
    try {
        await window.quarl.debug(image, machineOptions());
        $('exit').textContent = '';
    } catch (error) {
        $('exit').textContent = error.message;
    }
}

// A run past its time limit can be taken over by the debugger where it is.
function offerPause(how) {
    const button = Object.assign(document.createElement('button'), { textContent: 'Pause here', id: 'pause-run' });
    button.addEventListener('click', async () => {
        const taken = machine.takeOver();
        if (!taken) return;
        session = follow(await Debugger.attach(taken.emulator, taken.floppy, how, taken.readFiles));
        panel.attach(session, last, how);
        panel.refresh({ reason: 'paused' });
        $('exit').textContent = 'paused where it ran';
    });
    $('exit').append(' ', button);
}

async function runMachine() {
    const image = await imageToRun();
    if (!image) return;
    $('exit').textContent = 'starting…';
    try {
        const how = kind();
        const result = await window.quarl.run(image, { ...machineOptions(), timeout_ms: RUN_TIMEOUT_MS });
        $('exit').textContent = result.exit_status !== null ? `exit status ${result.exit_status}`
            : { halt: 'halted', stopped: 'stopped', timeout: `still running after ${RUN_TIMEOUT_MS / 1000} s: it neither exited nor halted` }[result.ended];
        if (result.ended === 'timeout') offerPause(how);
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
    listing = new ListingView($('listing'));
    panel = new DebugPanel($, editor, listing);
    editor.onGutterClick = line => panel.toggleBreakpoint(line);
    listing.onLineClick = line => editor.goToLine(line);
    editor.onCaretLine = line => listing.reveal(line);
    editor.onRun = runMachine;
    const keys = on => (session?.session.emulator ?? machine.emulator)?.keyboard_set_enabled(on);
    $('screen').addEventListener('focus', () => keys(true));
    $('screen').addEventListener('blur', () => keys(false));
    // Ctrl+Enter runs, from anywhere on the page.
    document.addEventListener('keydown', event => {
        if (event.key === 'Enter' && (event.ctrlKey || event.metaKey) && !event.defaultPrevented) {
            event.preventDefault();
            runMachine();
        }
    });
    machine.onSerial = text => { $('serial').textContent += text; };

    const examples = await (await fetch('examples/index.json')).json();
    for (const example of examples) $('example').append(new Option(example, example));
    $('example').addEventListener('change', async () => {
        const example = $('example').value;
        // "(your source)" keeps the text and names it as a source of one's own.
        editor.setBreakpoints([]);           // the lines of another source
        listing.setBreakpoints([]);
        if (example) setSource(await (await fetch(`examples/${example}`)).text(), example);
        else setSource(editor.value, 'prog.asm');
    });
    for (const id of ['passes', 'werror', 'format', 'form']) $(id).addEventListener('change', assembleNow);

    $('share').addEventListener('click', async () => {
        const made = await linkTo(editor.value, name, pageState());
        if (made.tooLong) {
            $('warning').textContent = `the source is too long for a link (${made.tooLong} characters, at most ${MAX_LINK}):`;
            offerDownload();
            return;
        }
        history.replaceState(null, '', made.link);
        try { await navigator.clipboard.writeText(made.link); setStatus('link copied'); } catch { setStatus('link in the address bar'); }
    });
    $('get-image').addEventListener('click', () => last && download(imageName(), last.image));
    $('get-listing').addEventListener('click', () => last && download(stem() + '.lst', last.listing, 'text/plain'));
    $('get-map').addEventListener('click', () => last && download(stem() + '.map', last.map, 'text/plain'));
    $('run').addEventListener('click', runMachine);
    $('debug').addEventListener('click', debugMachine);
    $('reset').addEventListener('click', () => machine.reset());
    $('stop').addEventListener('click', async () => { await stopMachines(); $('exit').textContent = 'stopped'; });

    // A link pasted into the address bar of an open page changes only the fragment.
    window.addEventListener('hashchange', async () => {
        const linked = await sourceFromLink().catch(() => null);
        if (linked && linked.source !== editor.value) {
            applyState(linked.state);
            setSource(linked.source, linked.name);
        }
    });
    const linked = await sourceFromLink().catch(() => null);
    const stored = JSON.parse(localStorage.getItem(STORE) || 'null');
    if (linked) {
        applyState(linked.state);
        setSource(linked.source, linked.name);
    }
    else if (stored) setSource(stored.source, stored.name);
    else setSource(await (await fetch('examples/boot.asm')).text(), 'boot.asm');
    if (examples.includes(name)) $('example').value = name;
    document.body.dataset.ready = '1';
}

start();
