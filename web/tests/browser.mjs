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
    await page.click('#editor .cm-content');
    await page.evaluate(() => { document.querySelector('#editor').quarlEditor.value = 'MOV AX,5\nADD [BX],5\nNOP\n'; });
    await page.waitForSelector('#diagnostics li.error', { timeout: 5000 });
    // The line's element in CodeMirror's text, and its number in the gutter.
    const marked = await page.evaluate(() => ({
        line: document.querySelector('#editor .cm-content > .cm-line:nth-child(2)').classList.contains('mark-error'),
        gutter: [...document.querySelectorAll('#editor .cm-lineNumbers .cm-gutterElement')]
            .find(e => e.textContent === '2')?.classList.contains('mark-error'),
        others: document.querySelectorAll('#editor .cm-line.mark-error').length,
        mnemonic: !!document.querySelector('#editor .cm-line .t-keyword'),
    }));
    check('an error is marked on its line', marked.line && marked.gutter && marked.others === 1, JSON.stringify(marked));
    check('the reserved words are highlighted from the grammar', marked.mnemonic);
    await page.select('#form', 'gnu');
    await page.waitForFunction(() => document.querySelector('#report')?.textContent.includes('prog.asm:2:10: error: bad syntax'),
                               { timeout: 5000 }).catch(() => {});
    const gnu = await page.evaluate(() => ({ text: document.querySelector('#diagnostics li.error').textContent,
                                             printed: document.querySelector('#report').textContent,
                                             mark: document.querySelector('#editor .cm-content > .cm-line:nth-child(2)').classList.contains('mark-error') }));
    check('the diagnostics are listed from the data, the printed text stands under the report',
          gnu.text === 'line 2:10: error: bad syntax' && gnu.printed.includes('prog.asm:2:10: error: bad syntax') && gnu.mark,
          JSON.stringify(gnu));
    await page.evaluate(() => { document.querySelector('#editor').quarlEditor.caret = 0; });
    await page.click('#diagnostics li.error');
    const caret = await page.evaluate(() => document.querySelector('#editor').quarlEditor.caret);
    check('clicking the message puts the caret on its line', caret === 'MOV AX,5\n'.length, `caret at ${caret}`);
    // The lint mark covers the columns the library gives (the diagnostics as data).
    const lint = await page.evaluate(async () => {
        const r = await window.quarl.assemble('MOV AX,5\nADD [BX],5\nNOP\n', []);
        const d = r.diagnostics.find(d => d.first_line === 2) ?? {};
        const text = [...document.querySelectorAll('#editor .cm-content > .cm-line:nth-child(2) .cm-lintRange-error')].map(e => e.textContent).join('');
        return { text, want: 'ADD [BX],5'.slice(d.column_start, d.column_end), d };
    });
    check('the lint mark covers the diagnostic\'s columns', lint.text !== '' && lint.text === lint.want, JSON.stringify(lint));
    // The hint after a syntax error, and a warning the text forms leave out, are listed too.
    await page.evaluate(() => { document.querySelector('#editor').quarlEditor.value = 'org 100h\n'; });
    await page.waitForFunction(() => document.querySelector('#diagnostics li.note')?.textContent.includes('.OFFSET'),
                               { timeout: 5000 }).catch(() => {});
    const hint = await page.evaluate(() => document.querySelector('#diagnostics li.note')?.textContent ?? '');
    check('a syntax error\'s hint is listed under it', hint.startsWith('line 1:5: note: ') && hint.includes('.OFFSET 100h'), hint);
    await page.evaluate(() => { document.querySelector('#editor').quarlEditor.value = 'DB 300,foo\n'; });
    await page.waitForSelector('#diagnostics li.suppressed', { timeout: 5000 }).catch(() => {});
    const quiet = await page.evaluate(() => [...document.querySelectorAll('#diagnostics li')].map(li => [li.className, li.textContent]));
    check('a warning the one-a-line rule leaves out is listed, marked', quiet.length === 2 && quiet[1][0] === 'warning suppressed' &&
          quiet[1][1].startsWith("line 1:8: warning: unresolved symbol 'foo'"), JSON.stringify(quiet));
    // The listing and the source follow each other: a click on a listing row selects its line.
    await page.evaluate(() => { document.querySelector('#editor').quarlEditor.value = 'MOV AX,5\nADD AX,5\nNOP\n'; });
    await page.waitForSelector('#listing div[data-line="3"]', { timeout: 5000 }).catch(() => {});
    await page.evaluate(() => document.querySelector('#listing div[data-line="3"]')?.click());
    const selected = await page.evaluate(() => document.querySelector('#editor').quarlEditor.caretLine());
    check('a click on a listing row selects its line in the editor', selected === 3, `line ${selected}`);

    // The link keeps the source and the page's state, in another tab with nothing stored.
    const source = '; a link\nstart:  MOV AX,4C00h\n        INT 21h\nmsg     DB \'héllo\', 0\n';
    await page.evaluate((s) => { document.querySelector('#editor').quarlEditor.value = s; }, source);
    const state = { passes: '20', werror: true, format: 'ihex', form: 'gnu', kind: 'com', args: ' a tail', stdin: 'x\\ny' };
    await page.evaluate(state => {
        for (const [id, value] of Object.entries(state)) {
            const e = document.getElementById(id);
            if (e.type === 'checkbox') e.checked = value; else e.value = value;
        }
    }, state);
    await page.evaluate(() => [...document.querySelectorAll('#editor .cm-lineNumbers .cm-gutterElement')]
        .find(e => e.textContent === '3').dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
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
    const linked = await other.evaluate(() => document.querySelector('#editor').quarlEditor.value);
    check('the link round-trip keeps the source', linked === source, JSON.stringify(linked));
    const kept = await other.evaluate(ids => Object.fromEntries(ids.map(id => {
        const e = document.getElementById(id);
        return [id, e.type === 'checkbox' ? e.checked : e.value];
    })), Object.keys(state));
    const breakpoints = await other.evaluate(() => [...document.querySelector('#editor').quarlEditor.breakpoints]);
    check('the link keeps the options, the run\'s kind, tail and input, and the breakpoints',
          JSON.stringify(kept) === JSON.stringify(state) && breakpoints.join() === '3', JSON.stringify({ kept, breakpoints }));
    await other.close();
    await page.evaluate(() => {
        for (const [id, value] of [['passes', '8'], ['format', 'bin'], ['form', 'native'], ['kind', 'auto'], ['args', ''], ['stdin', '']])
            document.getElementById(id).value = value;
        document.getElementById('werror').checked = false;
        document.getElementById('form').dispatchEvent(new Event('change'));
    });
    // A source too long for a link: said so, and offered as a download.
    await page.evaluate(() => {
        // Random letters: deflate cannot shrink them much below five bits each.
        const random = crypto.getRandomValues(new Uint8Array(60000));
        const text = Array.from(random, b => String.fromCharCode(97 + b % 26)).join('');
        document.querySelector('#editor').quarlEditor.value = `; ${text}\n`;
    });
    await page.click('#share');
    await page.waitForSelector('#download-source', { timeout: 5000 }).catch(() => {});
    const said = await page.evaluate(() => ({ status: document.querySelector('#warning').textContent, download: !!document.querySelector('#download-source') }));
    check('a source too long for a link is said so, with its download offered', /too long for a link/.test(said.status) && said.download,
          JSON.stringify(said));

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

    // Ctrl+Enter in the editor runs.
    await page.focus('#editor .cm-content');
    await page.evaluate(() => { document.querySelector('#exit').textContent = ''; });
    await page.keyboard.down('Control');
    await page.keyboard.press('Enter');
    await page.keyboard.up('Control');
    await page.waitForFunction(() => document.querySelector('#exit').textContent.startsWith('exit status'), { timeout: 30000 }).catch(() => {});
    const ran = await page.evaluate(() => ({ exit: document.querySelector('#exit').textContent, lines: document.querySelector('#editor').quarlEditor.value.split('\n').length }));
    check('Ctrl+Enter in the editor runs the program (and adds no line)', ran.exit === 'exit status 0' && ran.lines === 34, JSON.stringify(ran));

    // Keyboard alone: Tab in the editor puts a tab in; Escape then Tab leaves it, to the listing.
    await page.evaluate(() => { document.querySelector('#editor').quarlEditor.value = 'NOP\n'; });
    await page.focus('#editor .cm-content');
    await page.evaluate(() => { document.querySelector('#editor').quarlEditor.caret = 0; });
    await page.keyboard.press('Tab');
    const stays = await page.evaluate(() => ({ inside: !!document.activeElement.closest('#editor'),
                                               text: document.querySelector('#editor').quarlEditor.value }));
    await page.keyboard.press('Escape');
    await page.keyboard.press('Tab');
    const left = await page.evaluate(() => document.activeElement.id);
    check('Tab in the editor inserts a tab, Escape then Tab moves on to the listing',
          stays.inside && stays.text.includes('\t') && left === 'listing', JSON.stringify({ stays, left }));
    // The Tab order reaches the run's controls from the listing.
    const order = [];
    for (let i = 0; i < 40 && !order.includes('debug'); i++) {
        await page.keyboard.press('Tab');
        order.push(await page.evaluate(() => document.activeElement.id || document.activeElement.className || document.activeElement.tagName));
    }
    check('Tab goes on from the listing to Run and Debug', order.includes('run') && order.includes('debug'), order.join(' '));

    // The layouts: a laptop's 1280x720 with the machine's controls in view, and a phone's
    // 390x844 with the panes stacked and nothing wider than the screen.
    const outside = (width, height, ids) => page.evaluate((width, height, ids) => {
        const out = [];
        for (const e of document.querySelectorAll('button, select, input, .cm-editor, #listing, #screen')) {
            if (e.closest('[hidden]')) continue;
            const r = e.getBoundingClientRect();
            if (r.right > width + 0.5 || r.left < -0.5) out.push(`${e.id || e.className} beyond the width`);
            if (ids.includes(e.id) && (r.bottom > height || r.top < 0)) out.push(`${e.id} below the fold`);
        }
        if (document.documentElement.scrollWidth > width) out.push(`the page is ${document.documentElement.scrollWidth} px wide`);
        return out;
    }, width, height, ids);
    const shots = screenshot.replace(/\.png$/, '');
    await page.setViewport({ width: 1280, height: 720 });
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: `${shots}-1280x720.png` });
    const laptop = await outside(1280, 720, ['run', 'debug', 'kind', 'args', 'stdin', 'stop', 'example', 'share']);
    check('at 1280x720 the machine\'s controls are in view and nothing overflows', laptop.length === 0, laptop.join('; '));
    await page.setViewport({ width: 390, height: 844 });
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: `${shots}-390x844.png`, fullPage: true });
    const phone = await outside(390, 844, ['example']);
    const stacked = await page.evaluate(() => {
        const a = document.querySelector('.source').getBoundingClientRect(), b = document.querySelector('.listing').getBoundingClientRect();
        return b.top >= a.bottom;
    });
    check('at 390x844 the panes are stacked and nothing is wider than the screen', phone.length === 0 && stacked,
          phone.join('; ') + (stacked ? '' : '; the listing is beside the source'));
    await page.setViewport({ width: 1400, height: 1300 });

    // The editor's own time per key at 15,000 lines (the assembly runs in the worker): 40 keys
    // typed at the end of a line in the middle. A key's time is its events' handling, from
    // keydown to keyup, and CodeMirror's measuring in the next frame (bracketed by two frame
    // callbacks, one registered before the key's handling and one after).
    await page.evaluate(source => { document.querySelector('#editor').quarlEditor.value = source; }, longSource(15000));
    await page.evaluate(() => document.querySelector('#editor').quarlEditor.goToLine(7500));
    await page.keyboard.press('End');
    await page.evaluate(() => {
        window.keyTimes = [];
        let t0 = 0, frameStart = 0;
        document.addEventListener('keydown', () => {
            t0 = performance.now();
            requestAnimationFrame(() => { frameStart = performance.now(); });
        }, true);
        window.addEventListener('keyup', () => {
            const handled = performance.now() - t0;
            requestAnimationFrame(() => { window.keyTimes.push(handled + Math.max(0, performance.now() - frameStart)); });
        });
    });
    for (const key of ' ; forty keys typed at line 7500 ...'.padEnd(40, '.')) {
        await page.keyboard.type(key);
        await page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => setTimeout(resolve, 0))));
    }
    const keys = await page.evaluate(() => ({ times: window.keyTimes, lines: document.querySelector('#editor').quarlEditor.value.split('\n').length }));
    const perKey = median(keys.times);
    timings['editor, 40 keys at 15,000 lines'] = `${perKey.toFixed(2)} ms a key (median), ${Math.max(...keys.times).toFixed(2)} ms the slowest`;
    check(`the editor takes under 16 ms a key at 15,000 lines (${perKey.toFixed(2)} ms)`,
          keys.times.length === 40 && perKey < 16 && keys.lines >= 15000,
          JSON.stringify({ lines: keys.lines, times: keys.times.map(t => +t.toFixed(2)) }));
} catch (error) {
    check('the browser run', false, error.stack);
} finally {
    await browser.close();
    fs.writeFileSync(expectedPath + '.results', JSON.stringify({ checks, timings }));
}
