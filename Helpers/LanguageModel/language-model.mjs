// Language model helper of the assistant's free-form reading: llama.cpp reads an order into the template
// reply, its output held to the reply's grammar (or, without one, to its JSON schema), greedy.
// Requests: one JSON line per request on standard input; answers: one JSON line per request, in order, on
// descriptor 3 (the binding writes its own log lines to standard output).
//   {"op": "load", "model": GGUF file, "instructions": text, "schema": JSON schema text,
//    "grammar": GBNF text, "guide": text}                                               -> {"loaded": true}
//       the grammar, where given, holds the reply instead of the schema, and the guide is what the model
//       reads of the reply's form instead of the schema's text
//   {"op": "prepare"}   evaluates the instructions ahead of the next reading           -> {"prepared": true}
//   {"op": "read", "prompt": text, "tokens": n, "grammar": GBNF text (optional)}        ->
//       {"text": generated JSON text, "prepared": whether the instructions were waiting, "firstTokenMs": ms}
//   {"error": {"code": n, "message": "..."}}
// Codes: 1 unreadable request, 2 llama.cpp binding missing, 3 model not loadable, 4 generation failed,
// 5 no model loaded.
import fs from 'node:fs';
import readline from 'node:readline';

// node-llama-cpp with its prebuilt linux-x64 binaries only (never a build from source): its CPU backends
// come for each instruction set and the best one this processor runs is loaded, so the reading uses the
// vector units and several cores.
let llama = null;
let getLlama = null;
let LlamaChatSession = null;
let bindingError = null;
try {
  ({ getLlama, LlamaChatSession } = await import('node-llama-cpp'));
} catch (error) {
  bindingError = error;
}

const answers = fs.createWriteStream(null, { fd: 3 });
const answer = (value) => answers.write(JSON.stringify(value) + '\n');
const failure = (code, message) => answer({ error: { code, message: String(message).slice(0, 2000) } });

let model = null;
let context = null;
let session = null;
let grammar = null;
let prepared = false;
// A reading's own grammar (its candidate templates), kept by text: the same order needs no second compilation.
const readingGrammars = new Map();

// One thread, with the vector units of the backend loaded: llama.cpp's threads wait for each other at every step,
// so one that loses its core holds up the rest; on a busy machine a reply of 0.6 s took 34 s with four threads and
// a tiny model's reading 9–18 s with three, while one thread answers in about a second even at load 30.
const threads = () => 1;

async function release() {
  session?.dispose({ disposeSequence: true });
  session = null;
  await context?.dispose();
  context = null;
  await model?.dispose();
  model = null;
  grammar = null;
  readingGrammars.clear();
  prepared = false;
}

async function grammarOf(text) {
  if (typeof text !== 'string') return grammar;
  let held = readingGrammars.get(text);
  if (!held) {
    held = await llama.createGrammar({ grammar: text });
    if (readingGrammars.size >= 64) readingGrammars.delete(readingGrammars.keys().next().value);
    readingGrammars.set(text, held);
  }
  return held;
}

// The instructions and the reply's form are the system turn, the order the user's; the system turn is the
// same for every reading, so its evaluation stays in the context and only the order is read anew.
async function load(request) {
  await release();
  const schema = JSON.parse(request.schema);
  const guide = typeof request.guide === 'string' ? request.guide : null;
  const system = guide !== null ? `${request.instructions}\n\n${guide}`
    : `${request.instructions}\n\nAntworte nur mit JSON nach diesem Schema:\n${JSON.stringify(schema)}`;
  llama ??= await getLlama({ gpu: false, build: 'never', progressLogs: false, logLevel: 'error' });
  model = await llama.loadModel({ modelPath: request.model, gpuLayers: 0 });
  context = await model.createContext({ contextSize: 4096, threads: threads(), sequences: 1 });
  session = new LlamaChatSession({ contextSequence: context.getSequence(), systemPrompt: system });
  grammar = typeof request.grammar === 'string' ? await llama.createGrammar({ grammar: request.grammar })
    : await llama.createGrammarForJsonSchema(schema);
}

async function prepare() {
  if (prepared) return;
  session.resetChatHistory();
  await session.preloadPrompt('');
  prepared = true;
}

async function read(request) {
  const wasPrepared = prepared;
  prepared = false;
  const started = performance.now();
  const held = await grammarOf(request.grammar);
  let firstTokenMs = null;
  session.resetChatHistory();
  const text = await session.prompt(request.prompt, {
    grammar: held,
    maxTokens: request.tokens,
    temperature: 0,
    onTextChunk: () => {
      firstTokenMs ??= performance.now() - started;
    },
  });
  return { text, prepared: wasPrepared, firstTokenMs: firstTokenMs ?? performance.now() - started };
}

async function handle(line) {
  let request;
  try {
    request = JSON.parse(line);
  } catch {
    return failure(1, 'Anfrage ist kein JSON.');
  }
  if (!request || typeof request.op !== 'string') return failure(1, 'Anfrage ohne Art.');
  if (!getLlama) return failure(2, `llama.cpp-Anbindung fehlt: ${bindingError?.message ?? ''}`);
  if (request.op === 'load') {
    if (typeof request.model !== 'string' || typeof request.instructions !== 'string' ||
        typeof request.schema !== 'string') return failure(1, 'Anfrage ohne Modell, Anweisungen oder Schema.');
    try {
      await load(request);
      return answer({ loaded: true });
    } catch (error) {
      await release().catch(() => {});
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
    await release();
    // The answers written last may still be on their way to descriptor 3.
    answers.end(() => process.exit(0));
  });
});
