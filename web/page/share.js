// A source as a link: the text deflated (raw deflate) and in base64url after "#src=", so the
// whole program travels in the address and no server keeps it.

async function pipe(bytes, transform) {
    const stream = new Blob([bytes]).stream().pipeThrough(transform);
    return new Uint8Array(await new Response(stream).arrayBuffer());
}

function toBase64url(bytes) {
    let binary = '';
    for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

function fromBase64url(text) {
    const binary = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    return Uint8Array.from(binary, c => c.charCodeAt(0));
}

export async function encodeSource(source) {
    return toBase64url(await pipe(new TextEncoder().encode(source), new CompressionStream('deflate-raw')));
}

export async function decodeSource(fragment) {
    return new TextDecoder().decode(await pipe(fromBase64url(fragment), new DecompressionStream('deflate-raw')));
}

// The longest link the page makes: longer ones are cut by mail and chat programs and refused
// by some servers' logs; the page offers the source as a download instead.
export const MAX_LINK = 32000;

// The page's state in a link: the source and its name, and `state` ({passes, werror, format,
// form, kind, args, stdin, breakpoints: [line, ...]}), each field only where it is set.
// Resolves to {link} or {tooLong: length} when the link would pass MAX_LINK characters.
export async function linkTo(source, name, state = {}) {
    const url = new URL(location.href);
    const fields = new URLSearchParams();
    fields.set('src', await encodeSource(source));
    fields.set('name', name);
    for (const [key, value] of Object.entries(state)) {
        const text = Array.isArray(value) ? value.join(',') : String(value ?? '');
        if (text !== '' && text !== 'false') fields.set(key, text);
    }
    url.hash = fields.toString();
    return url.href.length > MAX_LINK ? { tooLong: url.href.length } : { link: url.href };
}

// {source, name, state} from the address's fragment, or null when it holds none.
export async function sourceFromLink(hash = location.hash) {
    const fields = new URLSearchParams(hash.replace(/^#/, ''));
    const encoded = fields.get('src');
    if (!encoded) return null;
    const state = {};
    for (const key of ['passes', 'format', 'form', 'kind', 'args', 'stdin']) if (fields.has(key)) state[key] = fields.get(key);
    if (fields.has('werror')) state.werror = fields.get('werror') === 'true';
    if (fields.has('breakpoints')) state.breakpoints = fields.get('breakpoints').split(',').map(Number).filter(n => n > 0);
    return { source: await decodeSource(encoded), name: fields.get('name') || 'prog.asm', state };
}
