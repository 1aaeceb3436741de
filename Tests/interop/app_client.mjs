// The official MCP TypeScript SDK client against the running app through the real bridge: used by the
// window check of the bridge.
//
//   node app_client.mjs <Wendmoor> rename <new name>   -> "<ok> <code> <jobID>"
//   node app_client.mjs <Wendmoor> job <jobID>         -> the job's state
//   node app_client.mjs <Wendmoor> call <tool> <JSON>  -> the structured result as JSON; a write tool
//                                                         gets the current projectID and expectedRevision
//   node app_client.mjs <Wendmoor> table <JSON>        -> a JSON array of [tool, arguments] called as given
//                                                         over one connection: the structured results

import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';

const [wendmoor, command, argument, input] = process.argv.slice(2);
const writeTools = new Set(['tracks_rename', 'edit_undo', 'edit_commit', 'session_save', 'session_open', 'media_import', 'export_start']);
const transport = new StdioClientTransport({ command: wendmoor, args: [], env: process.env, stderr: 'inherit' });
const client = new Client({ name: 'brisolette-e2e', version: '1' });
await client.connect(transport);

async function call(name, args) {
  const result = await client.callTool({ name, arguments: args });
  if (!result.structuredContent) throw new Error(`${name}: no structured result`);
  return result.structuredContent;
}

if (command === 'rename') {
  const info = await call('session_get_info', {});
  const tracks = (await call('tracks_list', {})).output.tracks;
  const reply = await call('tracks_rename', {
    trackID: tracks[0].id, name: argument,
    projectID: info.context.projectID, expectedRevision: info.context.revision,
  });
  console.log(`${reply.ok} ${reply.error?.code ?? '-'} ${reply.output?.jobID ?? '-'}`);
} else if (command === 'job') {
  const reply = await call('jobs_status', { jobID: argument });
  console.log(reply.output.jobs[0].state);
} else if (command === 'call') {
  const args = JSON.parse(input ?? '{}');
  if (writeTools.has(argument)) {
    const info = await call('session_get_info', {});
    args.projectID = info.context.projectID;
    args.expectedRevision = info.context.revision;
  }
  console.log(JSON.stringify(await call(argument, args)));
} else if (command === 'table') {
  const results = [];
  for (const [name, args] of JSON.parse(argument)) results.push(await call(name, args));
  console.log(JSON.stringify(results));
} else {
  throw new Error(`unknown command ${command}`);
}
await client.close();
