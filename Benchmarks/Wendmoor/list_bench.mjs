// tools/list as an MCP client sees it: the answer's size on the wire, JSON.parse and python3's json.loads of
// it, and the official SDK client's listTools() (which compiles every outputSchema), median of 20 each.
//
//   node Benchmarks/Wendmoor/list_bench.mjs build/bin/Wendmoor
import { execFileSync, spawn } from 'node:child_process';
import path from 'node:path';

const sdk = new URL('../../Tests/interop/node_modules/@modelcontextprotocol/sdk/dist/esm/', import.meta.url);
const { Client } = await import(new URL('client/index.js', sdk));
const { StdioClientTransport } = await import(new URL('client/stdio.js', sdk));

const wendmoor = path.resolve(process.argv[2] ?? 'build/bin/Wendmoor');
const env = { WENDMOOR_DIRECTORY: '/nonexistent' };
const rounds = 20;
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
const ms = (start) => Number(process.hrtime.bigint() - start) / 1e6;

const lines = [
  { jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'bench', version: '1' } } },
  { jsonrpc: '2.0', id: 2, method: 'tools/list' },
].map((l) => JSON.stringify(l)).join('\n') + '\n';
const answer = execFileSync(wendmoor, [], { input: lines, env: { ...process.env, ...env }, encoding: 'utf8' })
  .split('\n').find((l) => l.includes('"id":2'));
const parse = [];
for (let r = 0; r < rounds; ++r) {
  const start = process.hrtime.bigint();
  JSON.parse(answer);
  parse.push(ms(start));
}
const python = execFileSync('python3', ['-c', `
import json, sys, time
text = sys.stdin.read()
times = []
for _ in range(${rounds}):
    t = time.perf_counter(); json.loads(text); times.append((time.perf_counter() - t) * 1000)
print(sorted(times)[len(times) // 2])`], { input: answer, encoding: 'utf8' }).trim();

const transport = new StdioClientTransport({ command: wendmoor, env, stderr: 'ignore' });
const client = new Client({ name: 'list-bench', version: '1.0.0' });
await client.connect(transport);
const list = [];
for (let r = 0; r < rounds; ++r) {
  const start = process.hrtime.bigint();
  await client.listTools();
  list.push(ms(start));
}
await client.close();
const tools = JSON.parse(answer).result.tools;
const outputs = tools.reduce((n, t) => n + JSON.stringify(t.outputSchema ?? {}).length, 0);
console.log(`tools/list: ${Buffer.byteLength(answer)} bytes for ${tools.length} tools (output schemas ${outputs})`);
console.log(`JSON.parse median ${median(parse).toFixed(2)} ms; python3 json.loads median ${Number(python).toFixed(2)} ms`);
console.log(`SDK listTools() median ${median(list).toFixed(1)} ms (min ${Math.min(...list).toFixed(1)}, first ${list[0].toFixed(1)})`);
