// The playground's debugger in headless Chromium (debugger_check.py starts the server, compares
// the traces with QEMU's and reads the results): node debugger.mjs URL CHROMIUM PROFILE IN.json OUT.json
// IN: {steps, examples: {name: {kind, labels: {label: address}, source}}}. OUT: {checks, traces:
// {name: [{registers, instructions}]}}: each trace starts with the state at the first
// instruction, then one entry a step.
import fs from 'node:fs';
import puppeteer from 'puppeteer-core';

const [url, chromium, profile, inPath, outPath] = process.argv.slice(2);
const input = JSON.parse(fs.readFileSync(inPath, 'utf8'));
const checks = [];
const traces = {};

function check(name, ok, detail = '') {
    checks.push({ name, ok: !!ok, detail: ok ? '' : String(detail).slice(0, 2000) });
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok ? '' : ': ' + String(detail).slice(0, 2000)}`);
}

const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, userDataDir: profile, args });

// In the page: the example assembled, as window.quarl.assemble gives it.
const assembleIn = (page, name) => page.evaluate(async name => {
    const source = await (await fetch(`examples/${name}`)).text();
    const r = await window.quarl.assemble(source, [], name);
    return { status: r.status, size: r.image.length };
}, name);

try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1280, height: 720 });
    page.on('pageerror', error => console.log('page error:', error.message));
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForSelector('body[data-ready="1"]', { timeout: 30000 });

    // The traces: `steps` steps of each example from its first instruction (fewer when it halts).
    for (const [name, { kind, source }] of Object.entries(input.examples)) {
        const got = await page.evaluate(async (name, kind, steps, source) => {
            const { image } = await window.quarl.assemble(source, [], name);
            const d = await window.quarl.debug(image, { kind });
            const trace = [{ registers: d.registers(), instructions: 0 }];
            // A digest of the memory real mode reaches, to compare states after going back; the
            // VGA window at A0000h-BFFFFh is the screen's, a device's, which is not undone.
            const digest = () => {
                let h = 2166136261;
                for (const [from, to] of [[0, 0xA0000], [0xC0000, 0x110000]]) {
                    const m = d.memory(from, to - from);
                    for (let i = 0; i < m.length; i++) h = Math.imul(h ^ m[i], 16777619);
                }
                return h >>> 0;
            };
            const digests = [digest()];
            for (let i = 0; i < steps; i++) {
                const state = await d.step();
                trace.push({ registers: state.registers, instructions: state.instructions });
                digests.push(digest());
                if (state.reason !== 'step') break;
            }
            // 50 steps back (all of a shorter trace) and forward again.
            const n = trace.length - 1, k = Math.min(50, n);
            for (let i = 0; i < k; i++) await d.stepBack();
            const back = { registers: d.registers(), digest: digest() };
            for (let i = 0; i < k; i++) await d.step();
            const forward = { registers: d.registers(), digest: digest() };
            return { trace, k, back, forward, wantBack: { registers: trace[n - k].registers, digest: digests[n - k] },
                     wantForward: { registers: trace[n].registers, digest: digests[n] } };
        }, name, kind, input.steps, source);
        traces[name] = got.trace;
        check(`${name}: stepped ${got.trace.length - 1} steps`, got.trace.length > 30, got.trace.length);
        check(`${name}: ${got.k} steps back: the registers and memory of ${got.k} steps before`,
              JSON.stringify(got.back) === JSON.stringify(got.wantBack), JSON.stringify([got.back, got.wantBack]));
        check(`${name}: and ${got.k} forward again: the same state as before going back`,
              JSON.stringify(got.forward) === JSON.stringify(got.wantForward), JSON.stringify([got.forward, got.wantForward]));
    }

    // A breakpoint on each label: Continue stops there, on the label's instruction.
    for (const [name, { kind, labels, source }] of Object.entries(input.examples)) {
        if (!Object.keys(labels).length) continue;
        const got = await page.evaluate(async (name, kind, labels, source) => {
            const { image } = await window.quarl.assemble(source, [], name);
            const base = kind === 'com' ? 0x10000 : 0;
            const out = {};
            for (const [label, address] of Object.entries(labels)) {
                const d = await window.quarl.debug(image, { kind });
                d.setBreakpoint(base + address);
                const state = await d.continue({ timeout_ms: 20000 });
                out[label] = { reason: state.reason, at: (state.registers.cs << 4) + state.registers.eip - base };
            }
            return out;
        }, name, kind, labels, source);
        for (const [label, address] of Object.entries(labels))
            check(`${name}: a breakpoint on ${label} stops there`, got[label].reason === 'breakpoint' && got[label].at === address,
                  JSON.stringify(got[label]));
    }

    // Clicking a line's number sets a breakpoint through the line records; Continue stops on
    // that line, which the editor and the listing mark.
    await page.select('#example', 'boot.asm');
    await page.waitForFunction(() => document.querySelector('#name').textContent === 'boot.asm');
    await new Promise(resolve => setTimeout(resolve, 500));
    const hasLines = await page.evaluate(() => document.querySelectorAll('#listing div[data-line]').length > 0);
    if (hasLines) {
        const doneLine = await page.evaluate(() => document.querySelector('#editor').quarlEditor.value.split('\n').findIndex(l => l.startsWith('done:')) + 1);
        await page.evaluate(n => document.querySelector('#editor').quarlEditor.goToLine(n), doneLine);
        await page.evaluate(n => [...document.querySelectorAll('#editor .cm-lineNumbers .cm-gutterElement')]
            .find(e => e.textContent === String(n)).dispatchEvent(new MouseEvent('mousedown', { bubbles: true })), doneLine);
        await page.click('#debug');
        await page.waitForFunction(() => document.querySelector('#d-where').textContent.includes('first instruction'), { timeout: 30000 });
        await page.click('#d-continue');
        await page.waitForFunction(() => document.querySelector('#d-where').textContent.includes('breakpoint'), { timeout: 30000 });
        const marked = await page.evaluate(() => ({
            editor: [...document.querySelectorAll('#editor .cm-content > .cm-line')].findIndex(e => e.classList.contains('current')) + 1,
            listing: +(document.querySelector('#listing .current')?.dataset.line ?? 0),
            where: document.querySelector('#d-where').textContent,
        }));
        check('a breakpoint set on a line number stops on that line, marked in the editor and the listing',
              marked.editor === doneLine && marked.listing === doneLine, JSON.stringify({ doneLine, ...marked }));
    } else {
        console.log('note: the assembly gave no line records; the line marks were not checked');
    }

    // A line read through INT 21h 0Ah: typed on the keyboard while the program waits, and given
    // beforehand as standard input.
    const typed = await page.evaluate(async () => {
        const source = await (await fetch('examples/readline.asm')).text();
        const { image } = await window.quarl.assemble(source, [], 'readline.asm');
        const d = await window.quarl.debug(image, { kind: 'com' });
        const running = d.continue({ timeout_ms: 20000 });
        await new Promise(resolve => setTimeout(resolve, 500));
        await d.type('Ada\n');
        const state = await running;
        const given = await window.quarl.run(image, { kind: 'com', stdin: 'Grace Hopper\n', timeout_ms: 20000 });
        return { reason: state.reason, exit: state.exit_status, serial: d.serial, given };
    });
    check('readline.asm under the debugger gets the line typed on the keyboard',
          typed.exit === 3 && typed.serial.includes('Hello, Ada!'), JSON.stringify(typed));
    check('readline.asm run with a standard input gets its line',
          typed.given.exit_status === 12 && typed.given.serial.includes('Hello, Grace Hopper!'), JSON.stringify(typed.given));

    // Typed into the screen after a click, with the Run button.
    await page.select('#example', 'readline.asm');
    await page.waitForFunction(() => document.querySelector('#name').textContent === 'readline.asm');
    await new Promise(resolve => setTimeout(resolve, 500));
    await page.click('#run');
    await page.waitForFunction(() => document.querySelector('#serial').textContent.includes('Your name?'), { timeout: 30000 });
    await page.click('#screen');
    await page.keyboard.type('lin');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#exit').textContent.startsWith('exit status'), { timeout: 30000 }).catch(() => {});
    const screenRun = await page.evaluate(() => ({ exit: document.querySelector('#exit').textContent, serial: document.querySelector('#serial').textContent }));
    check('keys typed into the screen reach INT 21h 0Ah', screenRun.exit === 'exit status 3' && screenRun.serial.includes('Hello, lin!'),
          JSON.stringify(screenRun));

    // What a real machine would say: no boot signature, a .com too large, a run that goes on.
    await page.select('#example', '');
    await page.evaluate(() => { document.querySelector('#editor').quarlEditor.value = 'start: MOV AL,41h\n        OUT 0E9h,AL\n        HLT\n'; });
    await page.waitForFunction(() => document.querySelector('#size').textContent === '5 bytes', { timeout: 5000 });
    await page.click('#run');
    await page.waitForFunction(() => document.querySelector('#warning').textContent !== '', { timeout: 5000 }).catch(() => {});
    const warning = await page.evaluate(() => document.querySelector('#warning').textContent);
    check('a boot image without 55AA gets a warning before it runs', /no boot signature/.test(warning), warning);
    const limits = await page.evaluate(async () => {
        let big;
        try { await window.quarl.run(new Uint8Array(65281).fill(0x90), { kind: 'com' }); big = 'ran'; }
        catch (error) { big = error.message; }
        const { image } = await window.quarl.assemble('.OFFSET 7C00h\nstay: JMP stay\npad DB 510 - #pad DUP (0)\nDW 0AA55h\n', []);
        const spin = await window.quarl.run(image, { kind: 'boot', timeout_ms: 1500 });
        return { big, spin: spin.ended };
    });
    check('a .com of 65,281 bytes is refused', /65280/.test(limits.big), limits.big);
    check('a program that neither exits nor halts is reported at the time limit', limits.spin === 'timeout', limits.spin);

    // The page's Run past its time limit (2 s here) says so and offers to pause where it is.
    await page.goto(url.replace(/\/?$/, '/?limit=2'), { waitUntil: 'load' });
    await page.waitForSelector('body[data-ready="1"]', { timeout: 30000 });
    await page.select('#example', '');
    await page.evaluate(() => { document.querySelector('#editor').quarlEditor.value =
        '.OFFSET 7C00h\nstart:  INC AX\n        JMP start\npad     DB 510 - #pad DUP (0)\n        DW 0AA55h\n'; });
    await page.waitForFunction(() => document.querySelector('#size').textContent === '512 bytes', { timeout: 5000 });
    await page.click('#run');
    await page.waitForSelector('#pause-run', { timeout: 30000 }).catch(() => {});
    const said = await page.evaluate(() => document.querySelector('#exit').textContent);
    await page.click('#pause-run').catch(() => {});
    await page.waitForFunction(() => document.querySelector('#d-where').textContent.startsWith('paused'), { timeout: 10000 }).catch(() => {});
    const paused = await page.evaluate(() => document.querySelector('#d-where').textContent);
    check('a run past the time limit says so and pauses where it is, on its line',
          /neither exited nor halted/.test(said) && /^paused · 0000:7C0[02] · line [23]/.test(paused), JSON.stringify({ said, paused }));
} catch (error) {
    check('the browser run', false, error.stack);
} finally {
    await browser.close();
    fs.writeFileSync(outPath, JSON.stringify({ checks, traces }));
}
