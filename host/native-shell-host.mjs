// The reference host of the native shell: serves the page on a loopback port
// and asks the shell for folders through its standard streams, one JSON line
// each way. Usage: node native-shell-host.mjs <state directory> --installed-assets
//
// Standard output carries protocol lines only. When QUENVAR_NATIVE_HOST_EVENT_LOG
// names a file, one line per event is appended to it for tests to observe:
//   ready <origin> | page | request <id> | reply <id> <status> | close | shutdown | input-end

import { createHash, randomUUID } from 'node:crypto';
import { appendFileSync, realpathSync } from 'node:fs';
import { createServer as createHttpServer } from 'node:http';
import { createServer as createNetServer } from 'node:net';

const STATE_UNAVAILABLE = 'QUENVAR_NATIVE_DIAGNOSTIC:STATE_UNAVAILABLE';
const CONTENT_SECURITY_POLICY =
  "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'";

const PAGE_HTML = `<!doctype html>
<html lang="pt">
<head>
<meta charset="utf-8">
<title>Quenvar</title>
<link rel="stylesheet" href="/app.css">
<script src="/app.js" defer></script>
</head>
<body>
<main>
<h1>Mesa</h1>
<p id="estado" role="status">Nenhuma pasta escolhida.</p>
<button id="escolher" type="button">Escolher pasta…</button>
</main>
</body>
</html>
`;

const PAGE_STYLE = `:root { color-scheme: light dark; font-family: system-ui, sans-serif; }
main { max-width: 40rem; margin: 4rem auto; padding: 0 1rem; }
#estado { overflow-wrap: anywhere; }
button { font: inherit; padding: 0.4rem 1rem; }
`;

const PAGE_SCRIPT = `'use strict';
const estado = document.getElementById('estado');
const escolher = document.getElementById('escolher');
const OUTCOMES = {
  cancelled: 'Escolha cancelada.',
  denied: 'Esta pasta não pode ser adotada.',
  error: 'Não foi possível escolher uma pasta.',
};

escolher.addEventListener('click', async () => {
  escolher.disabled = true;
  estado.textContent = 'A aguardar a escolha da pasta…';
  try {
    const response = await fetch('/pick', { method: 'POST' });
    if (!response.ok) throw new Error('HTTP ' + response.status);
    const reply = await response.json();
    estado.textContent = reply.status === 'selected'
      ? 'Pasta escolhida: ' + reply.path
      : OUTCOMES[reply.status] ?? OUTCOMES.error;
  } catch {
    estado.textContent = OUTCOMES.error;
  } finally {
    escolher.disabled = closing;
  }
});

let closing = false;
async function requestClose() {
  if (closing) return;
  closing = true;
  escolher.disabled = true;
  estado.textContent = 'A fechar…';
  try {
    const response = await fetch('/close', { method: 'POST' });
    if (!response.ok) throw new Error('HTTP ' + response.status);
  } catch {
    closing = false;
    escolher.disabled = false;
    estado.textContent = 'Não foi possível fechar. Tente de novo.';
  }
}
window.addEventListener('quenvar-request-close', requestClose);
// A close requested before this script ran leaves only the flag behind.
if (window.__quenvarCloseRequested) requestClose();
`;

const ASSETS = new Map([
  ['/', { type: 'text/html; charset=utf-8', body: PAGE_HTML }],
  ['/app.css', { type: 'text/css; charset=utf-8', body: PAGE_STYLE }],
  ['/app.js', { type: 'text/javascript; charset=utf-8', body: PAGE_SCRIPT }],
]);

const eventLog = process.env.QUENVAR_NATIVE_HOST_EVENT_LOG;
const pendingPicks = new Map(); // request id -> the page's waiting response
let outputBroken = false;
let exiting = false;

function record(event) {
  if (!eventLog) return;
  try {
    appendFileSync(eventLog, `${event}\n`);
  } catch (error) {
    process.stderr.write(`native-shell-host: cannot append to event log: ${error.message}\n`);
  }
}

// The shell closes our streams by design; a write to a closed one must not
// end the process.
function guardStreams() {
  process.stdout.on('error', () => {
    outputBroken = true;
    for (const response of pendingPicks.values()) send(response, 503, 'text/plain; charset=utf-8', 'shell gone\n');
    pendingPicks.clear();
  });
  process.stderr.on('error', () => {});
}

// Standard output that has failed stays open in name only: ending it then
// never calls back, so such an exit does not wait for it.
function exitAfterOutput(code) {
  if (exiting) return;
  exiting = true;
  if (outputBroken) process.exit(code);
  process.stdout.once('error', () => process.exit(code));
  process.stdout.end(() => process.exit(code));
}

function fail(message, code) {
  process.stdout.end();
  process.stderr.write(`native-shell-host: ${message}\n`, () => process.exit(code));
}

function stateUnavailable(reason) {
  process.stdout.end();
  process.stderr.write(`native-shell-host: ${reason}\n${STATE_UNAVAILABLE}\n`, () => process.exit(1));
}

// The hold is an abstract socket, so the kernel drops it with the process,
// however the process ends.
function holdState(stateDir, onHeld) {
  let canonical;
  try {
    canonical = realpathSync(stateDir);
  } catch (error) {
    stateUnavailable(`cannot resolve state directory: ${error.message}`);
    return;
  }
  const digest = createHash('sha256').update(canonical).digest('hex');
  const hold = createNetServer((socket) => socket.destroy());
  hold.once('error', (error) =>
    stateUnavailable(error.code === 'EADDRINUSE'
      ? `state directory ${canonical} is held by another host`
      : `cannot hold state directory ${canonical}: ${error.message}`));
  hold.listen(`\0quenvar-native-state-${process.getuid()}-${digest}`, onHeld);
}

function send(response, status, type, body, onSent) {
  response.writeHead(status, {
    'Content-Type': type,
    'Content-Length': Buffer.byteLength(body),
    'Cache-Control': 'no-store',
    'X-Content-Type-Options': 'nosniff',
    'Content-Security-Policy': CONTENT_SECURITY_POLICY,
  });
  response.end(body, onSent);
}

function singleHeader(request, name) {
  const values = request.headersDistinct[name];
  return values?.length === 1 ? values[0] : undefined;
}

function startServer(instance) {
  const server = createHttpServer();
  server.once('error', (error) => fail(`cannot listen on 127.0.0.1: ${error.message}`, 1));
  server.listen(0, '127.0.0.1', () => {
    const origin = `http://127.0.0.1:${server.address().port}`;
    const host = origin.slice('http://'.length);
    // A request may change state only when it comes from our own page.
    const fromOwnPage = (request) =>
      request.method === 'POST' && singleHeader(request, 'host') === host && singleHeader(request, 'origin') === origin;

    server.on('request', (request, response) => {
      request.resume();
      const path = request.url.replace(/[?#].*$/s, '');
      if (path === '/pick' || path === '/close') {
        if (!fromOwnPage(request)) return send(response, 403, 'text/plain; charset=utf-8', 'forbidden\n');
        return path === '/pick' ? requestFolder(response) : requestClose(response);
      }
      const asset = ASSETS.get(path);
      if (!asset) return send(response, 404, 'text/plain; charset=utf-8', 'not found\n');
      if (request.method !== 'GET' && request.method !== 'HEAD') {
        response.setHeader('Allow', 'GET, HEAD');
        return send(response, 405, 'text/plain; charset=utf-8', 'method not allowed\n');
      }
      if (path === '/') record('page');
      send(response, 200, asset.type, asset.body);
    });

    process.stdout.write(`${JSON.stringify({ version: 1, instance, origin })}\n`);
    record(`ready ${origin}`);
    listenToShell();
  });
}

function requestFolder(response) {
  if (outputBroken) return send(response, 503, 'text/plain; charset=utf-8', 'shell gone\n');
  const id = randomUUID();
  pendingPicks.set(id, response);
  response.on('close', () => pendingPicks.delete(id));
  record(`request ${id}`);
  process.stdout.write(`${JSON.stringify({ type: 'pick-directory', id })}\n`);
}

function requestClose(response) {
  record('close');
  response.writeHead(204, { 'Cache-Control': 'no-store' });
  response.end(() => exitAfterOutput(0));
}

function onShellLine(line) {
  if (line === 'shutdown') {
    record('shutdown');
    return exitAfterOutput(0);
  }
  let reply;
  try {
    reply = JSON.parse(line);
  } catch {
    return;
  }
  if (reply?.type !== 'directory-picked' || typeof reply.id !== 'string') return;
  record(`reply ${reply.id} ${reply.status}`);
  const response = pendingPicks.get(reply.id);
  if (!response) return;
  pendingPicks.delete(reply.id);
  send(response, 200, 'application/json; charset=utf-8', line);
}

// Lines end at a line feed only: the shell never writes a carriage return.
function listenToShell() {
  let buffered = '';
  process.stdin.setEncoding('utf8');
  process.stdin.on('data', (chunk) => {
    buffered += chunk;
    let feed;
    while ((feed = buffered.indexOf('\n')) !== -1) {
      const line = buffered.slice(0, feed);
      buffered = buffered.slice(feed + 1);
      onShellLine(line);
    }
  });
  const inputEnded = () => {
    record('input-end');
    exitAfterOutput(0);
  };
  process.stdin.on('end', inputEnded);
  process.stdin.on('error', inputEnded);
}

function main() {
  guardStreams();
  const [stateDir, assets, ...rest] = process.argv.slice(2);
  if (!stateDir || assets !== '--installed-assets' || rest.length > 0) {
    return fail('usage: native-shell-host.mjs <state directory> --installed-assets', 2);
  }
  const instance = process.env.QUENVAR_NATIVE_INSTANCE;
  if (!instance) return fail('QUENVAR_NATIVE_INSTANCE is not set', 2);
  holdState(stateDir, () => startServer(instance));
}

main();
