// The peer of the engine's road: the same whisper.cpp binding the helper loads, given the whole file at once
// with only the settings that change what it hears (language, temperature 0). Arguments: model, WAV file,
// language, and "words" to be asked as the helper asks (a word a segment, with token times). Prints the text
// of every segment, one a line; with "words", the segments as JSON [text, start s, end s].
import { createRequire } from 'node:module';

const [model, file, language, mode] = process.argv.slice(2);
const words = mode === 'words';
const require = createRequire(new URL('../../Helpers/Transcriber/package.json', import.meta.url));
const binding = require('@fugood/node-whisper-linux-x64');
const context = await new binding.WhisperContext({ filePath: model, useGpu: false });
const options = { language, temperature: 0, maxThreads: 4 };
if (words) Object.assign(options, { maxLen: 1, tokenTimestamps: true });
const { promise } = context.transcribeFile(file, options);
const result = await promise;
const segments = result.segments ?? [];
if (words) process.stdout.write(JSON.stringify(segments.map((s) => [s.text, s.t0 / 1000, s.t1 / 1000])));
else for (const s of segments) process.stdout.write(s.text.trim() + '\n');
await context.release();
