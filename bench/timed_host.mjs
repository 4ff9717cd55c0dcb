// The reference host as the benchmark runs it: unchanged, beside it in the
// payload as reference-host.mjs, plus one line in its event log for every
// response it has finished ("served <path>"), so that the page's last
// sub-resource shows when the page has loaded.
import { subscribe } from 'node:diagnostics_channel';
import { appendFileSync } from 'node:fs';

const eventLog = process.env.QUENVAR_NATIVE_HOST_EVENT_LOG;
if (eventLog) {
  subscribe('http.server.response.finish', ({ request }) => {
    appendFileSync(eventLog, `served ${request.url}\n`);
  });
}

await import(new URL('./reference-host.mjs', import.meta.url));
