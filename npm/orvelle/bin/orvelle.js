#!/usr/bin/env node
'use strict';
// The orvelle command as npm installs it: runs the binary of this platform,
// or where none is installed the WebAssembly module under Node.js
// (lib/wasi.js), with the same arguments, standard input, output and error,
// and ends the way it ended: with its exit code, or by the same signal.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const { command } = require('../index.js');

// Signals that the launcher does not pass on. SIGCHLD tells of the binary's
// own end. A real SIGSEGV, SIGBUS, SIGFPE or SIGILL is raised by a fault in
// the launcher itself, and a listener for it would resume the faulting
// instruction forever instead of letting the launcher die.
const NOT_FORWARDED = new Set(['SIGCHLD', 'SIGCLD', 'SIGSEGV', 'SIGBUS', 'SIGFPE', 'SIGILL']);
// Stop signals stop the binary and then the launcher itself, so that the
// shell sees the job stopped (Ctrl+Z) and both go on at SIGCONT.
const STOPS = new Set(['SIGTSTP', 'SIGTTIN', 'SIGTTOU']);

let started;
try {
  started = command();
} catch (err) {
  // Ends once the line is written (process.exit could cut a pipe's write short).
  process.stderr.write(`orvelle: ${err.message}\n`);
  process.exitCode = 1;
}
if (started !== undefined) {
  const args = process.argv.slice(2);
  const refused = refusedArgument(args);
  if (refused === undefined) {
    launch(started.command, [...started.args, ...args]);
  } else if (started.args.length === 0) {
    process.stderr.write(`orvelle: ${refused}; run the binary directly: ${started.command}\n`);
    process.exitCode = 2;
  } else {
    // Node.js runs the module too, and reads its arguments the same way.
    process.stderr.write(`orvelle: ${refused}; the WebAssembly module, which Node.js runs, cannot be given it either\n`);
    process.exitCode = 2;
  }
}

// Why an argument cannot be passed on, or undefined when every one can.
// Node.js reads the command line as UTF-8 and puts U+FFFD where the bytes are
// not; the binary would then be given (and might find) another file. npx and
// npm run are Node.js programs too, which put U+FFFD in before the launcher
// starts, so an argument holding U+FFFD is refused whatever its bytes here.
// Linux shows the bytes that reached this process in /proc/self/cmdline,
// whose last entries are the arguments: the message shows those.
function refusedArgument(args) {
  const index = args.findIndex((arg) => arg.includes('\uFFFD'));
  if (index < 0) return undefined;
  const bytes = argumentBytes(args.length)?.[index];
  if (bytes !== undefined && !bytes.equals(Buffer.from(args[index], 'utf8'))) {
    return `argument ${index + 1} (${escaped(bytes)}) is not UTF-8, which Node.js cannot pass on unchanged`;
  }
  return `argument ${index + 1} (${escaped(Buffer.from(args[index], 'utf8'))}) holds U+FFFD, which Node.js, ` +
         'npx and npm put where bytes are not UTF-8, so it may stand for another name';
}

// The bytes of the last `count` entries of the command line, where the system
// shows them (Linux), or undefined.
function argumentBytes(count) {
  if (process.platform !== 'linux') return undefined;
  let raw;
  try {
    raw = fs.readFileSync('/proc/self/cmdline');
  } catch {
    return undefined;
  }
  const entries = [];
  for (let start = 0; start < raw.length;) {
    let end = raw.indexOf(0, start);
    if (end < 0) end = raw.length;
    entries.push(raw.subarray(start, end));
    start = end + 1;
  }
  return entries.length >= count ? entries.slice(entries.length - count) : undefined;
}

// Printable ASCII as it is, every other byte (and the backslash) as \xHH.
function escaped(bytes) {
  return Array.from(bytes, (b) => (b >= 0x20 && b < 0x7f && b !== 0x5c
    ? String.fromCharCode(b) : `\\x${b.toString(16).toUpperCase().padStart(2, '0')}`)).join('');
}

// Runs `binary` (the tool, or Node.js running the module) with `args`.
function launch(binary, args) {
  // While the binary runs, the launcher stays alive to report how it ended,
  // and passes on every signal it can catch: the binary then ends as it
  // chooses and the launcher with it, never before it. A terminal's Ctrl+C
  // reaches both. On Windows the console sends Ctrl+C to the binary itself,
  // and killing it would skip its cleanup, so the launcher only waits. The
  // listeners come first, so that no signal finds the binary started and the
  // launcher without them; they run only after this function has returned.
  let child;
  const handlers = new Map();
  const listen = (signal, handler) => {
    try {
      process.on(signal, handler);
      handlers.set(signal, handler);
    } catch {
      // Not a signal this system lets a program catch.
    }
  };
  if (process.platform === 'win32') {
    for (const signal of ['SIGINT', 'SIGBREAK', 'SIGHUP']) listen(signal, () => {});
  } else {
    const seen = new Set();
    for (const [signal, number] of Object.entries(os.constants.signals)) {
      // Aliases (SIGIOT, SIGPOLL) name a number once.
      if (NOT_FORWARDED.has(signal) || signal === 'SIGKILL' || signal === 'SIGSTOP' || seen.has(number)) continue;
      seen.add(number);
      const handler = () => {
        child.kill(signal);
        if (!STOPS.has(signal)) return;
        // The launcher stops as the signal's own action stops it, which
        // stops both or, in a process group that no shell controls (where
        // the system drops a stop signal), neither.
        process.removeListener(signal, handler);
        process.kill(process.pid, signal);
        process.on(signal, handler);
      };
      listen(signal, handler);
    }
  }
  const unlisten = () => {
    for (const [signal, handler] of handlers) process.removeListener(signal, handler);
  };

  child = spawn(binary, args, { stdio: 'inherit' });

  child.on('error', (err) => {
    unlisten();
    process.stderr.write(`orvelle: cannot run ${binary}: ${err.message}\n`);
    process.exitCode = 1;
  });

  child.on('exit', (code, signal) => {
    unlisten();
    if (signal) {
      process.kill(process.pid, signal);
      // A signal that Node ignores (SIGPIPE) or takes for itself (SIGUSR1
      // starts its inspector) leaves the launcher running: end with the
      // shell's code for a death by that signal instead.
      process.exit(128 + (os.constants.signals[signal] || 0));
    }
    process.exit(code);
  });
}
