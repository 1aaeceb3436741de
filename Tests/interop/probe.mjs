// Drives Wendmoor with the official MCP TypeScript SDK client and with hand-made lines, against the demo
// app (a real IPC server that admits only Wendmoor's own code hash).
//
//   node probe.mjs <path of Wendmoor>
//
// One line per check ("ok" or "FAIL"), notes as "note"; exit status 1 when a check failed.

import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const wendmoor = path.resolve(process.argv[2] ?? 'build/bin/Wendmoor');
const bin = path.dirname(wendmoor);
const folders = [];
let failures = 0;

function check(condition, what, detail = '') {
  if (condition) {
    console.log(`ok   ${what}`);
  } else {
    failures++;
    console.log(`FAIL ${what}${detail ? `: ${detail}` : ''}`);
  }
}

function lineReader(stream) {
  let buffer = '';
  const waiting = [];
  const lines = [];
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    buffer += chunk;
    for (let lf; (lf = buffer.indexOf('\n')) >= 0;) {
      const line = buffer.slice(0, lf);
      buffer = buffer.slice(lf + 1);
      if (waiting.length) waiting.shift()(line);
      else lines.push(line);
    }
  });
  stream.on('end', () => { while (waiting.length) waiting.shift()(null); });
  return (seconds = 30) => lines.length ? Promise.resolve(lines.shift()) : new Promise((resolve) => {
    const timer = setTimeout(() => resolve(null), seconds * 1000);
    waiting.push((line) => { clearTimeout(timer); resolve(line); });
  });
}

async function startApp(options = []) {
  const folder = mkdtempSync(path.join(tmpdir(), 'wendmoor-probe-'));
  folders.push(folder);
  const directory = path.join(folder, 'MCP');
  const child = spawn(path.join(bin, 'ipc-demo-server'),
    ['--directory', directory, '--require-hash-of', wendmoor, ...options], { stdio: ['pipe', 'pipe', 'pipe'] });
  let events = '';
  child.stderr.on('data', (d) => { events += d; });
  const ready = await lineReader(child.stdout)();
  if (!ready?.startsWith('ready ')) throw new Error(`demo app did not start: ${ready}`);
  const exited = new Promise((resolve) => child.on('exit', resolve));
  return { directory, events: () => events, stop: async () => { child.stdin.end(); await exited; } };
}

// Wendmoor with plain pipes, for lines the SDK would never write.
function raw(directory) {
  const child = spawn(wendmoor, [], { env: { ...process.env, WENDMOOR_DIRECTORY: directory } });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const next = lineReader(child.stdout);
  return {
    send: (line) => child.stdin.write(line + '\n'),
    next: async () => { const l = await next(); return l === null ? null : JSON.parse(l); },
    end: async () => { child.stdin.end(); const r = await exited; return { ...r, stderr }; },
  };
}

const request = (id, method, params) => JSON.stringify({ jsonrpc: '2.0', id, method, ...(params ? { params } : {}) });

async function main() {
  const app = await startApp();
  const baseTools = JSON.parse(execFileSync(path.join(bin, 'commandapi-probe'), ['tools'], { encoding: 'utf8' }));
  const names = baseTools.map((t) => t.name);
  const readTool = names.includes('session_get_info') ? 'session_get_info' : names[0];
  const writeTool = names.includes('tracks_rename') ? 'tracks_rename'
    : ['edit_commit', 'edit_undo', 'session_save'].find((n) => names.includes(n));

  // initialize for the four versions and one unlisted, by hand.
  const versions = {
    '2024-11-05': { title: false, annotations: false, outputSchema: false },
    '2025-03-26': { title: false, annotations: true, outputSchema: false },
    '2025-06-18': { title: true, annotations: true, outputSchema: true },
    '2025-11-25': { title: true, annotations: true, outputSchema: true },
    '1999-01-01': { title: true, annotations: true, outputSchema: true, answer: '2025-11-25' },
  };
  for (const [version, want] of Object.entries(versions)) {
    const session = raw(app.directory);
    session.send(request(1, 'initialize', { protocolVersion: version, capabilities: {}, clientInfo: { name: 'probe', version: '1' } }));
    const init = await session.next();
    check(init?.result?.protocolVersion === (want.answer ?? version), `initialize ${version} answers ${want.answer ?? version}`);
    check(('title' in (init?.result?.serverInfo ?? {})) === want.title, `initialize ${version}: serverInfo.title ${want.title}`);
    session.send(request(2, 'tools/list'));
    const tools = (await session.next())?.result?.tools ?? [];
    check(JSON.stringify(tools.map((t) => t.name)) === JSON.stringify(names), `tools/list ${version}: the catalogue's ${names.length} tools in order`);
    check(tools.every((t) => ('annotations' in t) === want.annotations && ('outputSchema' in t) === want.outputSchema
      && ('title' in t) === want.outputSchema), `tools/list ${version}: members per version`);
    if (version === '2024-11-05') {
      check(JSON.stringify(tools) === JSON.stringify(baseTools), 'tools/list 2024-11-05 equals the catalogue projection');
    }
    await session.end();
  }

  // The plain SDK client: its own initialize, tools/list, and a call whose structuredContent it validates.
  const transport = new StdioClientTransport({ command: wendmoor, env: { WENDMOOR_DIRECTORY: app.directory }, stderr: 'pipe' });
  const client = new Client({ name: 'interop-probe', version: '1.0.0' });
  await client.connect(transport);
  check(client.getServerVersion()?.name === 'brisolette-pro', 'Client.connect(): server brisolette-pro');
  const listed = await client.listTools();
  check(listed.tools.length === names.length, `Client.listTools(): ${listed.tools.length} tools`);
  check(listed.tools.every((t) => t.outputSchema && t.annotations && t.title), 'SDK sees outputSchema, annotations and title');
  try {
    const info = await client.callTool({ name: readTool, arguments: {} });
    check(info.isError === false && info.structuredContent?.ok === true, `callTool ${readTool}: ok, structuredContent accepted by the SDK`,
      JSON.stringify(info).slice(0, 300));
  } catch (e) {
    check(false, `callTool ${readTool}`, String(e));
  }
  if (writeTool) {
    const bad = await client.callTool({ name: writeTool, arguments: { expectedRevision: -1 } });
    check(bad.isError === true && bad.content?.[0]?.text?.endsWith('Ganze Zahl ab 0 erwartet.')
      && bad.structuredContent?.error?.code === 'invalid_parameter', `callTool ${writeTool} with expectedRevision -1: invalid_parameter`);
  }
  await client.close();

  // Malformed lines written raw, then a ping still answered.
  {
    const session = raw(app.directory);
    const cases = [
      ['not json', -32700], ['[]', -32600], ['"text"', -32600], ['{"jsonrpc":"2.0","id":null,"method":"ping"}', -32600],
      ['{"jsonrpc":"2.0","id":1,"method":"ping","params":[]}', -32602], ['{"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"SESSION_GET_INFO"}}', -32602],
    ];
    for (const [line, code] of cases) {
      session.send(line);
      const reply = await session.next();
      check(reply?.error?.code === code, `raw ${line.slice(0, 40)} → ${code}`);
    }
    session.send('{"jsonrpc":"2.0","id":9007199254740993,"method":"ping"}');
    session.send(request(3, 'ping'));
    const big = await session.next();
    check(big !== null && 'result' in big, 'an id above 2^53 is answered');
    check(JSON.stringify(await session.next()) === '{"id":3,"jsonrpc":"2.0","result":{}}', 'ping after malformed lines');
    await session.end();
  }
  await app.stop();
  check(app.events().includes('connected Wendmoor'), 'the demo app admitted Wendmoor by its code hash');

  // A client that closes stdin while the slow app still works on its call.
  {
    const slow = await startApp(['--slow', '2']);
    const session = raw(slow.directory);
    session.send(request(1, 'tools/call', { name: readTool, arguments: {} }));
    const replied = session.next();
    const end = await session.end();
    const reply = await replied;
    check(reply?.result?.isError === false, 'input closed mid-call: the reply is still written');
    check(end.stderr.endsWith('[Wendmoor] stdin geschlossen · beendet\n'), 'stderr ends "stdin geschlossen · beendet"');
    check(end.code === 0 && end.signal === null, 'exit 0 after input closed mid-call');
    await slow.stop();
  }

  // A reply above the SDK's 10 MiB read buffer: recorded, not required.
  {
    const huge = await startApp(['--huge']);
    const hugeClient = new Client({ name: 'interop-probe', version: '1.0.0' });
    const hugeTransport = new StdioClientTransport({ command: wendmoor, env: { WENDMOOR_DIRECTORY: huge.directory }, stderr: 'pipe' });
    let seen = '';
    hugeTransport.onerror = (e) => { seen += ` onerror: ${e.message};`; };
    await hugeClient.connect(hugeTransport);
    const outcome = await Promise.race([
      hugeClient.callTool({ name: readTool, arguments: {} }, undefined, { timeout: 20000 })
        .then((r) => `result isError=${r.isError}`, (e) => `rejected: ${e.message}`),
      new Promise((resolve) => setTimeout(() => resolve('no answer within 25 s'), 25000)),
    ]);
    console.log(`note 16 MiB answer through the SDK client: ${outcome};${seen}`);
    await hugeClient.close().catch(() => {});
    await huge.stop();
  }
}

try {
  await main();
} catch (e) {
  failures++;
  console.log(`FAIL probe stopped: ${e.stack ?? e}`);
} finally {
  for (const f of folders) rmSync(f, { recursive: true, force: true });
}
console.log(failures ? `${failures} checks failed` : 'all checks passed');
process.exit(failures ? 1 : 0);
