// 10,000 ping lines through a pipe, answered by Wendmoor and by the SDK's own stdio server, driven by the
// same client in the same run; five rounds each, alternating.
//
//   node Benchmarks/Wendmoor/ping_bench.mjs build/bin/Wendmoor
import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const wendmoor = path.resolve(process.argv[2] ?? 'build/bin/Wendmoor');
const count = 10000;

function round(command, args, env) {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { env: { ...process.env, ...env }, stdio: ['pipe', 'pipe', 'ignore'] });
    let seen = 0;
    let buffer = '';
    let start;
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      buffer += chunk;
      let lf;
      while ((lf = buffer.indexOf('\n')) >= 0) {
        buffer = buffer.slice(lf + 1);
        if (++seen === count) {
          const ms = Number(process.hrtime.bigint() - start) / 1e6;
          child.stdin.end();
          resolve(ms);
        }
      }
    });
    child.on('error', reject);
    // Warm up with one answered ping, then time the 10,000.
    const warm = '{"jsonrpc":"2.0","id":"warm","method":"ping"}\n';
    let warmed = false;
    child.stdout.once('data', () => {
      warmed = true;
      seen = 0;
      buffer = '';
      start = process.hrtime.bigint();
      let lines = '';
      for (let i = 0; i < count; ++i) lines += `{"jsonrpc":"2.0","id":${i},"method":"ping"}\n`;
      child.stdin.write(lines);
    });
    child.stdin.write(warm);
    setTimeout(() => { if (!warmed) reject(new Error(`${command} did not answer`)); }, 10000);
  });
}

const results = { wendmoor: [], sdk: [] };
for (let r = 0; r < 5; ++r) {
  results.wendmoor.push(await round(wendmoor, [], { WENDMOOR_DIRECTORY: '/nonexistent' }));
  results.sdk.push(await round(process.execPath, [path.join(here, 'sdk_ping_server.mjs')], {}));
}
const median = (a) => [...a].sort((x, y) => x - y)[Math.floor(a.length / 2)];
for (const [name, times] of Object.entries(results))
  console.log(`${name.padEnd(9)} 10,000 pings: median ${median(times).toFixed(1)} ms (${times.map((t) => t.toFixed(1)).join(', ')})`);
