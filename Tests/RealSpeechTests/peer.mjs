// The peer of the engine's road: the same whisper.cpp binding the helper loads, given the whole file at once
// with only the settings that change what it hears (language, temperature 0). Arguments: model, WAV file,
// language. Prints the text of every segment, one a line.
import { createRequire } from 'node:module';

const [model, file, language] = process.argv.slice(2);
const require = createRequire(new URL('../../Helpers/Transcriber/package.json', import.meta.url));
const binding = require('@fugood/node-whisper-linux-x64');
const context = await new binding.WhisperContext({ filePath: model, useGpu: false });
const { promise } = context.transcribeFile(file, { language, temperature: 0, maxThreads: 4 });
const result = await promise;
for (const s of result.segments ?? []) process.stdout.write(s.text.trim() + '\n');
await context.release();
