'use strict';
// The orvelle package: finds the prebuilt binary that npm installed for this
// platform (one of the optional dependencies below) and runs it. The binary
// does all the work; this file only locates and starts it.

const { spawn } = require('node:child_process');

// Platform ("<process.platform>-<process.arch>") -> the package holding its
// binary and the binary's path inside that package.
const PACKAGES = {
  'linux-x64': { name: '@orvelle/linux-x64', file: 'bin/orvelle' },
  'linux-arm64': { name: '@orvelle/linux-arm64', file: 'bin/orvelle' },
  'win32-x64': { name: '@orvelle/win32-x64', file: 'bin/orvelle.exe' },
};

/// The path of the orvelle binary for the running platform. Throws an Error
/// whose message is one line when the platform has no package, or when its
/// package is not installed (an install that left optional dependencies out).
function binaryPath() {
  const platform = `${process.platform}-${process.arch}`;
  const pkg = PACKAGES[platform];
  if (!pkg) {
    const known = Object.entries(PACKAGES).map(([p, { name }]) => `${name} (${p})`).join(', ');
    throw new Error(`no orvelle binary for ${platform}; packages exist for ${known}`);
  }
  try {
    return require.resolve(`${pkg.name}/${pkg.file}`);
  } catch (err) {
    if (err && err.code === 'MODULE_NOT_FOUND') {
      throw new Error(`the package ${pkg.name}, which holds the orvelle binary for ${platform}, ` +
                      'is not installed; reinstall orvelle without --no-optional or --omit=optional',
                      { cause: err });
    }
    throw err;
  }
}

/// Runs orvelle with `args` (no shell: each element is one argument) and
/// resolves to { code, stdout, stderr }, the outputs as Buffers. Standard input
/// is empty. Rejects when the binary cannot be found or started, or when it is
/// ended by a signal (the error's `signal` names it).
function run(args, options = {}) {
  return new Promise((resolve, reject) => {
    if (!Array.isArray(args) || !args.every((a) => typeof a === 'string')) {
      throw new TypeError('orvelle.run: args must be an array of strings');
    }
    const child = spawn(binaryPath(), args, {
      cwd: options.cwd,
      stdio: ['ignore', 'pipe', 'pipe'],
      windowsHide: true,
    });
    const stdout = [];
    const stderr = [];
    child.stdout.on('data', (chunk) => stdout.push(chunk));
    child.stderr.on('data', (chunk) => stderr.push(chunk));
    child.on('error', reject);
    child.on('close', (code, signal) => {
      if (signal) {
        const err = new Error(`orvelle was ended by ${signal}`);
        err.signal = signal;
        err.stdout = Buffer.concat(stdout);
        err.stderr = Buffer.concat(stderr);
        reject(err);
        return;
      }
      resolve({ code, stdout: Buffer.concat(stdout), stderr: Buffer.concat(stderr) });
    });
  });
}

module.exports = { run, binaryPath, PACKAGES };
