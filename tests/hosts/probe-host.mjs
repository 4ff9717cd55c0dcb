// A packaged host for the shell's tests: keeps the readiness contract, and
// records what happens to it, one line an event, in QUENVAR_TEST_HOST_LOG:
//   ready <origin> | pid <pid> | get <target> | close-event <count> <flag> | read <hex of its whole input>
// Its page reports every close request instead of ending the run; with
// QUENVAR_TEST_OTHER_ORIGIN set it also tries to leave for that origin and to
// open a window there. POST /exit/<code> from the test ends the host with
// that code. At the end of its input it records the input and exits with 0.
// Usage: node probe-host.mjs <state directory> --installed-assets
import { appendFileSync } from 'node:fs';
import { createServer } from 'node:http';

const log = process.env.QUENVAR_TEST_HOST_LOG;
const other = process.env.QUENVAR_TEST_OTHER_ORIGIN ?? '';

function record(event) {
  appendFileSync(log, `${event}\n`);
}

function page(origin) {
  return `<!doctype html><html><head><meta charset="utf-8"><title>probe</title></head><body><p>probe</p><script>
const origin = ${JSON.stringify(origin)};
const other = ${JSON.stringify(other)};
let closes = 0;
window.addEventListener('quenvar-request-close', () => {
  closes += 1;
  fetch('/close-event?' + closes + '&' + window.__quenvarCloseRequested);
});
if (location.search === '') {
  // The origin with no path at all.
  location.href = origin + '?bare';
} else if (other) {
  window.open(other + '/popup');
  location.href = other + '/away';
  setTimeout(() => fetch('/stayed'), 500);
}
</script></body></html>`;
}

process.stdout.on('error', () => {});
process.stderr.on('error', () => {});

const server = createServer((request, response) => {
  request.resume();
  const exit = /^\/exit\/(\d+)$/.exec(request.url);
  if (request.method === 'POST' && exit) {
    response.writeHead(204, { Connection: 'close' });
    response.end(() => process.exit(Number(exit[1])));
    return;
  }
  record(`get ${request.url}`);
  const closeEvent = /^\/close-event\?(\d+)&(\w+)$/.exec(request.url);
  if (closeEvent) record(`close-event ${closeEvent[1]} ${closeEvent[2]}`);
  const path = request.url.replace(/[?#].*$/s, '');
  const body = path === '/' ? page(origin) : '';
  response.writeHead(path === '/' ? 200 : 204, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' });
  response.end(body);
});

let origin;
server.listen(0, '127.0.0.1', () => {
  origin = `http://127.0.0.1:${server.address().port}`;
  record(`pid ${process.pid}`);
  process.stdout.write(`${JSON.stringify({ version: 1, instance: process.env.QUENVAR_NATIVE_INSTANCE, origin })}\n`);
  record(`ready ${origin}`);
});

const input = [];
process.stdin.on('data', (chunk) => input.push(chunk));
const inputEnded = () => {
  record(`read ${Buffer.concat(input).toString('hex')}`);
  process.exit(0);
};
process.stdin.on('end', inputEnded);
process.stdin.on('error', inputEnded);
