// The SDK's own stdio MCP server, which answers ping itself: the peer of Wendmoor in ping_bench.mjs.
const sdk = new URL('../../Tests/interop/node_modules/@modelcontextprotocol/sdk/dist/esm/', import.meta.url);
const { McpServer } = await import(new URL('server/mcp.js', sdk));
const { StdioServerTransport } = await import(new URL('server/stdio.js', sdk));
const server = new McpServer({ name: 'ping-peer', version: '1.0.0' });
await server.connect(new StdioServerTransport());
