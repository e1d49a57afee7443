#!/usr/bin/env node
'use strict';
// Runs orvelle's WebAssembly build (orvelle.wasm) with Node's built-in WASI,
// as the binary would run: node wasi.js MODULE.wasm ARGUMENTS...
//
// The module runs on a worker thread, so that this thread stays free for the
// signals that a WebAssembly module cannot take. The module tells it, through
// calls of its own (import module "orvelle") and memory shared with this
// thread, when the end of the run is held back (while a file and its
// temporary name change together, until the map is written) and which
// temporary file is being written. A signal ends the run at once when
// nothing is held, later when something is: the worker is stopped, the
// temporary file removed, and this process ends by the same signal. The
// module cannot read or set permissions either: it asks for the replaced
// file's permissions and owner to be given to the temporary file (take_mode).

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const v8 = require('node:v8');
const { Worker, isMainThread, workerData, parentPort } = require('node:worker_threads');

// State of the end (Int32 at index 0 of the shared memory).
const FREE = 0;     // a signal ends the run now
const HELD = 1;     // the module holds the end back
const ENDING = 2;   // this thread ends the run; the module must not go on
const PENDING = 3;  // a signal came while held: the run ends when released
// Then the length of the temporary file's path (index 1) and its bytes.
const TEMP_ROOM = 8192;

if (isMainThread) {
  main();
} else {
  runModule();
}

function main() {
  const [modulePath, ...args] = process.argv.slice(2);
  if (modulePath === undefined) {
    process.stderr.write('usage: wasi.js MODULE.wasm [ARGUMENTS...]\n');
    process.exitCode = 2;
    return;
  }
  // Node 20 ends without a message on large inputs when V8 turns WASI's calls
  // into fast calls; the flag is the process's, so set before any module.
  v8.setFlagsFromString('--no-turbo-fast-api-calls');
  const shared = new SharedArrayBuffer(8 + TEMP_ROOM);
  const state = new Int32Array(shared, 0, 2);
  let ending = false;
  const worker = new Worker(__filename, {
    workerData: { modulePath, args, shared, cwd: process.cwd() },
    stdout: false,
    stderr: false,
  });
  const handlers = new Map();
  const unlisten = () => {
    for (const [signal, handler] of handlers) process.removeListener(signal, handler);
  };
  const endBy = async (signal) => {
    if (ending) return;
    ending = true;
    await worker.terminate();
    const size = state[1];
    if (size > 0) {
      const temp = Buffer.from(new Uint8Array(shared, 8, size));
      try {
        fs.unlinkSync(temp);
      } catch {
        // Renamed into place already, or never made.
      }
    }
    unlisten();
    process.kill(process.pid, signal);
    // A signal that Node ignores or takes for itself leaves this process
    // running: end with the shell's code for a death by that signal.
    process.exit(128 + (os.constants.signals[signal] || 0));
  };
  const onSignal = (signal) => {
    for (;;) {
      const seen = Atomics.compareExchange(state, 0, FREE, ENDING);
      if (seen === FREE) return endBy(signal);
      if (seen !== HELD) return undefined;  // ending already, or pending
      if (Atomics.compareExchange(state, 0, HELD, PENDING) === HELD) {
        // The worker sets ENDING and wakes us when it lets the end go.
        const waited = Atomics.waitAsync(state, 0, PENDING);
        Promise.resolve(waited.value).then(() => endBy(signal));
        return undefined;
      }
    }
  };
  // Not requests to end the run: a child's end, faults of this process, what
  // no program can catch, stops (which stop this process and the module with
  // it), and signals whose default is to do nothing. SIGPIPE and SIGXFSZ
  // come with a write that the system refuses (a closed pipe, the file size
  // limit): the native tool ignores both and reports the failed write, and
  // so does the module, whose writes this process makes. Node ignores
  // SIGPIPE already; SIGXFSZ gets a listener that does nothing.
  const notCaught = new Set(['SIGCHLD', 'SIGCLD', 'SIGSEGV', 'SIGBUS', 'SIGFPE', 'SIGILL',
    'SIGKILL', 'SIGSTOP', 'SIGTSTP', 'SIGTTIN', 'SIGTTOU', 'SIGCONT', 'SIGWINCH', 'SIGURG',
    'SIGPIPE', 'SIGXFSZ']);
  if (os.constants.signals.SIGXFSZ !== undefined) process.on('SIGXFSZ', () => {});
  const seen = new Set();
  for (const [signal, number] of Object.entries(os.constants.signals)) {
    if (notCaught.has(signal) || seen.has(number)) continue;
    seen.add(number);
    const handler = () => onSignal(signal);
    try {
      process.on(signal, handler);
      handlers.set(signal, handler);
    } catch {
      // Not a signal this system lets a program catch.
    }
  }
  worker.on('message', (code) => {
    if (ending) return;
    unlisten();
    process.exitCode = code;
  });
  worker.on('error', (err) => {
    if (ending) return;
    unlisten();
    process.stderr.write(`orvelle: the WebAssembly module failed: ${err.message}\n`);
    process.exitCode = 70;
  });
}

function runModule() {
  const { modulePath, args, shared, cwd } = workerData;
  const state = new Int32Array(shared, 0, 2);
  const tempBytes = new Uint8Array(shared, 8, TEMP_ROOM);
  // WASI is marked experimental in Node 20; the run's own output is all the
  // user sees.
  process.removeAllListeners('warning');
  const { WASI } = require('node:wasi');
  const wasi = new WASI({
    version: 'preview1',
    args: [path.basename(modulePath, '.wasm'), ...args],
    env: { ...process.env, PWD: cwd },
    preopens: { '/': '/' },
    returnOnExit: true,
  });
  let memory;
  const bytes = (pointer, size) => Buffer.from(memory.buffer, pointer, size);
  const stopForGood = () => {
    for (;;) Atomics.wait(state, 0, ENDING);
  };
  const orvelle = {
    hold_end() {
      if (Atomics.compareExchange(state, 0, FREE, HELD) !== FREE) stopForGood();
    },
    release_end() {
      if (Atomics.compareExchange(state, 0, HELD, FREE) === HELD) return;
      Atomics.store(state, 0, ENDING);  // a signal came meanwhile: it ends the run now
      Atomics.notify(state, 0);
      stopForGood();
    },
    note_temp(pointer, size) {
      const name = bytes(pointer, size);
      const full = name[0] === 0x2f ? name : Buffer.concat([Buffer.from(cwd + '/'), name]);
      if (full.length > TEMP_ROOM) return;
      tempBytes.set(full);
      Atomics.store(state, 1, full.length);
    },
    forget_temp() {
      Atomics.store(state, 1, 0);
    },
    take_mode(targetPointer, targetSize, tempPointer, tempSize) {
      const target = Buffer.from(bytes(targetPointer, targetSize));
      const temp = Buffer.from(bytes(tempPointer, tempSize));
      try {
        const st = fs.statSync(target);
        fs.chmodSync(temp, st.mode & 0o7777);
        if (process.getuid?.() === 0 && (st.uid !== 0 || st.gid !== 0)) fs.chownSync(temp, st.uid, st.gid);
      } catch {
        // As natively: permissions that cannot be carried are left behind.
      }
      return 0;
    },
  };
  const module = new WebAssembly.Module(fs.readFileSync(modulePath));
  const instance = new WebAssembly.Instance(module, { ...wasi.getImportObject(), orvelle });
  memory = instance.exports.memory;
  parentPort.postMessage(wasi.start(instance));
}
