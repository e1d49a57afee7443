#!/usr/bin/env node
'use strict';
// The orvelle command as npm installs it: runs the binary of this platform
// with the same arguments, standard input, output and error, and ends the way
// it ended: with its exit code, or by the same signal.

const { spawn } = require('node:child_process');
const os = require('node:os');
const { binaryPath } = require('../index.js');

let binary;
try {
  binary = binaryPath();
} catch (err) {
  // Ends once the line is written (process.exit could cut a pipe's write short).
  process.stderr.write(`orvelle: ${err.message}\n`);
  process.exitCode = 1;
}
if (binary !== undefined) launch(binary);

function launch(binary) {
  const child = spawn(binary, process.argv.slice(2), { stdio: 'inherit' });

  // While the binary runs, the launcher stays alive to report how it ended. A
  // terminal's Ctrl+C reaches both; a signal sent to the launcher alone (a
  // process manager's SIGTERM) is passed on. On Windows the console sends
  // Ctrl+C to the binary itself, and killing it would skip its cleanup, so the
  // launcher only waits.
  const FORWARDED = ['SIGINT', 'SIGTERM', 'SIGHUP'];
  const handlers = new Map();
  for (const signal of FORWARDED) {
    const handler = () => {
      if (process.platform !== 'win32') child.kill(signal);
    };
    handlers.set(signal, handler);
    process.on(signal, handler);
  }

  child.on('error', (err) => {
    for (const [sig, handler] of handlers) process.removeListener(sig, handler);
    process.stderr.write(`orvelle: cannot run ${binary}: ${err.message}\n`);
    process.exitCode = 1;
  });

  child.on('exit', (code, signal) => {
    for (const [sig, handler] of handlers) process.removeListener(sig, handler);
    if (signal) {
      process.kill(process.pid, signal);
      // A signal that Node ignores (SIGPIPE) leaves the launcher running: end
      // with the shell's code for a death by that signal instead.
      process.exit(128 + (os.constants.signals[signal] || 0));
    }
    process.exit(code);
  });
}
