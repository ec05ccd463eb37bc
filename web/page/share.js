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

export async function linkTo(source, name) {
    const url = new URL(location.href);
    url.hash = `src=${await encodeSource(source)}&name=${encodeURIComponent(name)}`;
    return url.href;
}

// {source, name} from the address's fragment, or null when it holds none.
export async function sourceFromLink(hash = location.hash) {
    const fields = new URLSearchParams(hash.replace(/^#/, ''));
    const encoded = fields.get('src');
    if (!encoded) return null;
    return { source: await decodeSource(encoded), name: fields.get('name') || 'prog.asm' };
}
