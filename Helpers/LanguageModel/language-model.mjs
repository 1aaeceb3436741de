// Language model helper of the assistant's free-form reading: llama.cpp reads an order into the template
// reply, its output held to the reply's JSON schema by a grammar, greedy.
// Requests: one JSON line per request on standard input; answers: one JSON line per request, in order, on
// descriptor 3 (the binding writes its own log lines to standard output).
//   {"op": "load", "model": GGUF file, "instructions": text, "schema": JSON schema text,
//    "grammar": GBNF text, "guide": text}                                               -> {"loaded": true}
//       the grammar, where given, holds the reply instead of the schema, and the guide is what the model
//       reads of the reply's form instead of the schema's text
//   {"op": "prepare"}   evaluates the instructions ahead of the next reading           -> {"prepared": true}
//   {"op": "read", "prompt": text, "tokens": n}                                         ->
//       {"text": generated JSON text, "prepared": whether the instructions were waiting, "firstTokenMs": ms}
//   {"error": {"code": n, "message": "..."}}
// Codes: 1 unreadable request, 2 llama.cpp binding missing, 3 model not loadable, 4 generation failed,
// 5 no model loaded.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import readline from 'node:readline';

// The native binding of @fugood/llama.node for linux-x64, loaded directly as the speech helper loads
// whisper.cpp's: the wrapper lists a binding for every platform as optional.
let binding = null;
let bindingError = null;
try {
  binding = createRequire(import.meta.url)('@fugood/node-llama-linux-x64');
} catch (error) {
  bindingError = error;
}

const answers = fs.createWriteStream(null, { fd: 3 });
const answer = (value) => answers.write(JSON.stringify(value) + '\n');
const failure = (code, message) => answer({ error: { code, message: String(message).slice(0, 2000) } });

let context = null;
let schema = null;
let grammar = null;
let guide = null;
let prefix = '';
let prepared = false;

// The instructions and the schema as the system turn, the order as the user's; the system part is the
// same for every reading, so its evaluation is kept in the context's cache.
function format(instructions, prompt) {
  const system = guide !== null ? `${instructions}\n\n${guide}`
    : `${instructions}\n\nAntworte nur mit JSON nach diesem Schema:\n${JSON.stringify(schema)}`;
  try {
    const chat = context.getFormattedChat(
      [{ role: 'system', content: system }, { role: 'user', content: prompt }], '', { jinja: false });
    const text = typeof chat === 'string' ? chat : chat?.prompt;
    if (typeof text === 'string' && text.length > 0) return text;
  } catch {
    // A model without a chat template reads the plain text below.
  }
  return `${system}\n\n${prompt}\nAntwort: `;
}

let instructionsText = '';

async function load(request) {
  if (context) await context.release();
  context = null;
  prepared = false;
  schema = JSON.parse(request.schema);
  grammar = typeof request.grammar === 'string' ? request.grammar : null;
  guide = typeof request.guide === 'string' ? request.guide : null;
  instructionsText = request.instructions;
  context = new binding.LlamaContext({
    model: request.model,
    n_ctx: 4096,
    n_threads: Math.max(1, Math.min(4, os.availableParallelism?.() ?? 4)),
    n_gpu_layers: 0,
    n_parallel: 1,
  });
  // The text before the order is the same for every order: it is what prepare evaluates.
  const marker = '\u0000ORDER\u0000';
  const whole = format(instructionsText, marker);
  prefix = whole.slice(0, whole.indexOf(marker));
}

// The binding can still be finishing the previous completion on its worker when that completion's promise
// has settled; it then refuses the next one. Such a refusal is waited out (on a loaded machine for longer
// than the few milliseconds it usually takes; a preparation that gave up drops the helper).
async function complete(params, onToken) {
  const until = performance.now() + 30000;
  for (;;) {
    try {
      return await context.completion(params, onToken);
    } catch (error) {
      if (!/in progress/i.test(String(error?.message ?? error)) || performance.now() > until) throw error;
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
  }
}

async function prepare() {
  if (prepared) return;
  // One token, not none: after a completion of no tokens the binding could go on refusing every later one
  // as "in progress" (about one preparation in five on a loaded machine). The next reading keeps the
  // evaluated instructions and drops the token after them.
  await complete({ prompt: prefix, n_predict: 1, temperature: 0 }, () => {});
  prepared = true;
}

async function read(request) {
  const wasPrepared = prepared;
  prepared = false;
  const started = performance.now();
  let firstTokenMs = null;
  const result = await complete(
    {
      prompt: format(instructionsText, request.prompt),
      n_predict: request.tokens,
      temperature: 0,
      top_k: 1,
      ...(grammar !== null ? { grammar } : { response_format: { type: 'json_schema', json_schema: { schema } } }),
    },
    () => {
      if (firstTokenMs === null) firstTokenMs = performance.now() - started;
    });
  return { text: result.text, prepared: wasPrepared, firstTokenMs: firstTokenMs ?? performance.now() - started };
}

async function handle(line) {
  let request;
  try {
    request = JSON.parse(line);
  } catch {
    return failure(1, 'Anfrage ist kein JSON.');
  }
  if (!request || typeof request.op !== 'string') return failure(1, 'Anfrage ohne Art.');
  if (!binding) return failure(2, `llama.cpp-Anbindung fehlt: ${bindingError?.message ?? ''}`);
  if (request.op === 'load') {
    if (typeof request.model !== 'string' || typeof request.instructions !== 'string' ||
        typeof request.schema !== 'string') return failure(1, 'Anfrage ohne Modell, Anweisungen oder Schema.');
    try {
      await load(request);
      return answer({ loaded: true });
    } catch (error) {
      context = null;
      return failure(3, `Modell nicht ladbar: ${error?.message ?? error}`);
    }
  }
  if (!context) return failure(5, 'Kein Modell geladen.');
  try {
    if (request.op === 'prepare') {
      await prepare();
      return answer({ prepared: true });
    }
    if (request.op === 'read') {
      if (typeof request.prompt !== 'string' || !Number.isInteger(request.tokens) || request.tokens < 1)
        return failure(1, 'Anfrage ohne Auftrag.');
      return answer(await read(request));
    }
  } catch (error) {
    return failure(4, `Generierung fehlgeschlagen: ${error?.message ?? error}`);
  }
  return failure(1, 'Unbekannte Anfrage.');
}

// One request at a time, in the order they came.
let queue = Promise.resolve();
const lines = readline.createInterface({ input: process.stdin, crlfDelay: Infinity });
lines.on('line', (line) => {
  queue = queue.then(() => handle(line));
});
lines.on('close', () => {
  queue.then(async () => {
    if (context) await context.release();
    process.exit(0);
  });
});
