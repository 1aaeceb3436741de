// Speech helper of the local speech engine: transcribes chunk files with whisper.cpp.
// Standard input: one JSON request per line, {"path": WAV file, "language": "de", "model": ggml file},
// optionally with "threads": the most whisper.cpp may use (the engine shares the cores among its helpers;
// never more than this process may run on).
// Standard output: one JSON line per request, in order:
//   {"segments": [{"text": "...", "start": s, "end": s, "confidence": null}]}   (seconds in the file)
//   {"error": {"code": n, "message": "..."}}
// Codes: 1 unreadable request, 2 whisper.cpp binding missing, 3 model not loadable, 4 transcription failed.
// The binding gives no per-word score, so confidence is null. Diagnostics go to standard error.
// A transcription that fails inside the binding never settles its promise (its worker reports the error
// with one argument where the completion callback expects two); the engine's watchdog ends such a window.
import { createRequire } from 'node:module';
import os from 'node:os';
import readline from 'node:readline';

// The native binding of @fugood/whisper.node for linux-x64, loaded directly: the wrapper package lists a
// binding for every platform as optional, which npm 11 leaves out of the lock file and then refuses in
// `npm ci`. The wrapper itself does no more than this require and `new WhisperContext`.
let binding = null;
let bindingError = null;
try {
  binding = createRequire(import.meta.url)('@fugood/node-whisper-linux-x64');
} catch (error) {
  bindingError = error;
}

let context = null;
let contextModel = null;

const answer = (value) => process.stdout.write(JSON.stringify(value) + '\n');
const failure = (code, message) => answer({ error: { code, message: String(message).slice(0, 2000) } });

async function load(model) {
  if (context && contextModel === model) return context;
  if (context) await context.release();
  context = null;
  contextModel = null;
  context = await new binding.WhisperContext({ filePath: model, useGpu: false });
  contextModel = model;
  return context;
}

// availableParallelism follows the affinity mask (taskset), not the machine's count.
const threadsAlone = Math.max(1, os.availableParallelism?.() ?? os.cpus().length);
const threadsFor = (request) =>
  Number.isInteger(request.threads) && request.threads > 0 ? Math.min(request.threads, threadsAlone) : threadsAlone;

async function handle(line) {
  let request;
  try {
    request = JSON.parse(line);
  } catch {
    return failure(1, 'Anfrage ist kein JSON.');
  }
  if (!request || typeof request.path !== 'string' || typeof request.model !== 'string' ||
      typeof request.language !== 'string' || !/^[a-z]{2,3}$/.test(request.language)) {
    return failure(1, 'Anfrage ohne Datei, Sprache oder Modell.');
  }
  if (!binding) return failure(2, `whisper.cpp-Anbindung fehlt: ${bindingError?.message ?? ''}`);
  let whisper;
  try {
    whisper = await load(request.model);
  } catch (error) {
    return failure(3, `Modell nicht ladbar: ${error?.message ?? error}`);
  }
  try {
    const { promise } = whisper.transcribeFile(request.path, {
      language: request.language,
      maxLen: 1,
      tokenTimestamps: true,
      temperature: 0,
      maxThreads: threadsFor(request),
    });
    const result = await promise;
    const segments = (result.segments ?? []).map((s) => ({
      text: s.text,
      start: s.t0 / 1000,
      end: s.t1 / 1000,
      confidence: null,
    }));
    return answer({ segments });
  } catch (error) {
    return failure(4, `Transkription fehlgeschlagen: ${error?.message ?? error}`);
  }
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
