// Drives the playground in headless Chromium (see browser_check.py, which starts the server and
// reads the results): node browser.mjs URL CHROMIUM PROFILE EXPECTED.json SCREENSHOT MARK
// Writes EXPECTED.json.results: {checks: [{name, ok, detail}], timings: {name: text}}.
import fs from 'node:fs';
import puppeteer from 'puppeteer-core';

const [url, chromium, profile, expectedPath, screenshot, mark] = process.argv.slice(2);
const expected = JSON.parse(fs.readFileSync(expectedPath, 'utf8'));
const checks = [];
const timings = {};

function check(name, ok, detail = '') {
    checks.push({ name, ok: !!ok, detail: ok ? '' : String(detail).slice(0, 2000) });
    console.log(`${ok ? 'ok  ' : 'FAIL'} ${name}${ok ? '' : ': ' + String(detail).slice(0, 2000)}`);
}

const median = values => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// A source of 10,000 lines: labels, jumps forward, memory operands and data.
function longSource(lines) {
    const out = [];
    const blocks = lines / 4;
    for (let i = 0; i < blocks; i++) {
        out.push(`l${i}:    MOV AX,[BX+SI+${i % 200}]`, `        ADD AX,${i * 7 % 30000}`,
                 `        JNZ SHORT l${i + 1}`, `        DW l${Math.max(0, i - 3)}, ${i}`);
    }
    out.push(`l${blocks}: RET`);
    return out.join('\n') + '\n';
}

const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync',
              '--no-first-run'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: chromium, headless: true, userDataDir: profile, args });

try {
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 1300 });
    page.on('pageerror', error => console.log('page error:', error.message));
    await page.goto(url, { waitUntil: 'load' });
    await page.waitForSelector('body[data-ready="1"]', { timeout: 30000 });
    // The first load is what was fetched until now (the server's log tells it).
    await page.evaluate(m => fetch(m), mark);

    // Each example as the native build assembles it, and the time the page takes for it.
    for (const [name, want] of Object.entries(expected.examples)) {
        const got = await page.evaluate(async (name) => {
            const source = await (await fetch(`examples/${name}`)).text();
            const times = [], inside = [];
            let r;
            for (let i = 0; i < 7; i++) {
                const start = performance.now();
                r = await window.quarl.assemble(source, ['-l', 'x.lst', '-m', 'x.map'], name);
                times.push(performance.now() - start);
                inside.push(r.ms);
            }
            let binary = '';
            for (const b of r.image) binary += String.fromCharCode(b);
            return { status: r.status, image: btoa(binary), listing: r.listing, map: r.map, stdout: r.stdout,
                     stderr: r.stderr, times, inside };
        }, name);
        for (const field of ['status', 'image', 'listing', 'map', 'stdout', 'stderr'])
            check(`${name}: ${field} as the native build`, got[field] === want[field],
                  `got ${JSON.stringify(got[field]).slice(0, 300)}, want ${JSON.stringify(want[field]).slice(0, 300)}`);
        timings[`assemble ${name}`] = `${median(got.times).toFixed(2)} ms a call, ${median(got.inside).toFixed(2)} ms in the worker (median of 7)`;
    }

    // A 10,000-line source.
    const long = await page.evaluate(async (source) => {
        const times = [], inside = [];
        let r;
        for (let i = 0; i < 5; i++) {
            const start = performance.now();
            r = await window.quarl.assemble(source, []);
            times.push(performance.now() - start);
            inside.push(r.ms);
        }
        return { status: r.status, size: r.image.length, stderr: r.stderr, times, inside };
    }, longSource(10000));
    check('a 10,000-line source assembles', long.status === 0 && long.size > 0, long.stderr);
    timings['assemble 10,000 lines'] = `${median(long.times).toFixed(2)} ms a call, ${median(long.inside).toFixed(2)} ms in the worker (median of 5)`;

    // A run past the time limit ends its worker; the next run works.
    const limited = await page.evaluate(async () => {
        const lines = ['M0 EQU 1'];
        for (let i = 1; i <= 23; i++) lines.push(`M${i} EQU M${i - 1}+M${i - 1}`);
        lines.push('DD M23');
        let outcome;
        const start = performance.now();
        try { await window.quarl.assemble(lines.join('\n') + '\n', []); outcome = 'finished'; }
        catch (error) { outcome = error.timedOut ? 'stopped' : error.message; }
        const after = await window.quarl.assemble('DB 1\n', []);
        return { outcome, ms: performance.now() - start, after: after.status, bytes: Array.from(after.image) };
    });
    check('a run over the time limit is stopped and the next one runs', limited.outcome === 'stopped' &&
          limited.after === 0 && limited.bytes.join() === '1', JSON.stringify(limited));

    // The editor marks an error's line, and its message jumps there.
    await page.select('#example', '');
    await page.click('#editor textarea');
    await page.evaluate(() => {
        const text = document.querySelector('#editor textarea');
        text.value = 'MOV AX,5\nADD [BX],5\nNOP\n';
        text.dispatchEvent(new Event('input'));
    });
    await page.waitForSelector('#diagnostics li.error', { timeout: 5000 });
    const marked = await page.evaluate(() => ({
        paint: document.querySelector('#editor .paint > div:nth-child(2)').className,
        gutter: document.querySelector('#editor .gutter > div:nth-child(2)').className,
        others: document.querySelectorAll('#editor .paint > .mark-error').length,
        mnemonic: !!document.querySelector('#editor .paint .t-keyword'),
    }));
    check('an error is marked on its line', marked.paint === 'mark-error' && marked.gutter === 'mark-error' && marked.others === 1,
          JSON.stringify(marked));
    check('the reserved words are highlighted from the grammar', marked.mnemonic);
    await page.select('#form', 'gnu');
    await page.waitForFunction(() => document.querySelector('#diagnostics li.error')?.textContent === 'prog.asm:2:10: error: bad syntax',
                               { timeout: 5000 }).catch(() => {});
    const gnu = await page.evaluate(() => ({ text: document.querySelector('#diagnostics li.error').textContent,
                                             mark: document.querySelector('#editor .paint > div:nth-child(2)').className }));
    check('-X gnu diagnostics are marked on their line too, with the column', gnu.text === 'prog.asm:2:10: error: bad syntax' && gnu.mark === 'mark-error',
          JSON.stringify(gnu));
    await page.evaluate(() => document.querySelector('#editor textarea').setSelectionRange(0, 0));
    await page.click('#diagnostics li.error');
    const caret = await page.evaluate(() => document.querySelector('#editor textarea').selectionStart);
    check('clicking the message puts the caret on its line', caret === 'MOV AX,5\n'.length, `caret at ${caret}`);

    // The link keeps the source, in another tab with nothing stored.
    const source = '; a link\nstart:  MOV AX,4C00h\n        INT 21h\nmsg     DB \'héllo\', 0\n';
    await page.evaluate((s) => {
        const text = document.querySelector('#editor textarea');
        text.value = s;
        text.dispatchEvent(new Event('input'));
    }, source);
    await page.click('#share');
    await page.waitForFunction(() => location.hash.startsWith('#src='));
    const link = await page.evaluate(() => location.href);
    const other = await browser.newPage();
    await other.goto(url);
    await other.waitForSelector('body[data-ready="1"]');
    await other.evaluate(() => localStorage.clear());
    await other.goto('about:blank');
    await other.goto(link);
    await other.waitForSelector('body[data-ready="1"]');
    const linked = await other.evaluate(() => document.querySelector('#editor textarea').value);
    check('the link round-trip keeps the source', linked === source, JSON.stringify(linked));
    await other.close();

    // The runs in the emulator.
    const runs = [
        { name: 'boot.asm', kind: 'boot', want: r => r.serial.includes('quarl boot sector: hello') && r.exit_status === 0 &&
                                                     r.screen.includes('Booting from Floppy') },
        { name: 'pmode.asm', kind: 'boot', want: r => r.serial.split(/\r?\n/).filter(Boolean).join('\n') === expected.pmode_serial.join('\n') && r.exit_status === 0 },
    ];
    runs.push({ name: 'hello.asm', kind: 'com', want: r => (r.screen + r.serial).includes('Hello from quarl!') && r.exit_status === 0 });
    runs.push({ name: 'upcase.asm', kind: 'com', args: ' Some words', want: r => r.exit_status === 10 &&
                r.files.some(f => f.name.toUpperCase() === 'UPCASE.TXT' && f.text === 'SOME WORDS') });
    for (const run of runs) {
        const start = Date.now();
        const r = await page.evaluate(async ({ name, kind, args }) => {
            const source = await (await fetch(`examples/${name}`)).text();
            const { image } = await window.quarl.assemble(source, [], name);
            const result = await window.quarl.run(image, { kind, args: args ?? '', timeout_ms: 30000 });
            return { ...result, files: result.files.map(f => ({ name: f.name, text: new TextDecoder().decode(f.data) })) };
        }, run);
        check(`${run.name} runs in the emulator`, run.want(r), JSON.stringify(r));
        timings[`run ${run.name}`] = `${Date.now() - start} ms to the exit port`;
    }

    // The page with the boot sector assembled and run, for the README.
    await page.select('#example', 'boot.asm');
    await page.waitForFunction(() => document.querySelector('#name').textContent === 'boot.asm' &&
                               document.querySelector('#listing').textContent.includes('start:'));
    await page.click('#run');
    await page.waitForFunction(() => document.querySelector('#exit').textContent.startsWith('exit status'), { timeout: 30000 });
    const shown = await page.evaluate(() => ({ exit: document.querySelector('#exit').textContent,
                                              serial: document.querySelector('#serial').textContent }));
    check('the Run button boots the example and shows COM1 and the exit status',
          shown.exit === 'exit status 0' && shown.serial.includes('quarl boot sector: hello'), JSON.stringify(shown));
    await page.screenshot({ path: screenshot, fullPage: true });
} catch (error) {
    check('the browser run', false, error.stack);
} finally {
    await browser.close();
    fs.writeFileSync(expectedPath + '.results', JSON.stringify({ checks, timings }));
}
