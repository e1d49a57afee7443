'use strict';
// The orvelle package: finds the prebuilt binary that npm installed for this
// platform (one of the optional dependencies below) and runs it, or, where no
// binary fits the platform or its package is not installed, the WebAssembly
// build of the tool (@orvelle/wasm32-wasi), which Node.js runs through
// lib/wasi.js. The binary or the module does all the work; this file only
// locates and starts it.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { version } = require('./package.json');

// Platform ("<process.platform>-<process.arch>") -> the package holding its
// binary and the binary's path inside that package. Windows on ARM runs x64
// programs, so the x64 binary serves it (its package names both CPUs).
const PACKAGES = {
  'linux-x64': { name: '@orvelle/linux-x64', file: 'bin/orvelle' },
  'linux-arm64': { name: '@orvelle/linux-arm64', file: 'bin/orvelle' },
  'win32-x64': { name: '@orvelle/win32-x64', file: 'bin/orvelle.exe' },
  'win32-arm64': { name: '@orvelle/win32-x64', file: 'bin/orvelle.exe' },
};

// The WebAssembly build, which npm installs everywhere (its package names no
// os or cpu) and which serves every other platform, and any platform when
// ORVELLE_WASM=1. It needs Node.js 20: older versions have no WASI without a
// flag.
const WASM_PACKAGE = { name: '@orvelle/wasm32-wasi', file: 'orvelle.wasm' };
const WASM_NODE = 20;
const WASI_RUNNER = path.join(__dirname, 'lib', 'wasi.js');

// The path of a file of an installed package, or undefined when npm left the
// package out.
function installed(pkg) {
  try {
    return require.resolve(`${pkg.name}/${pkg.file}`);
  } catch (err) {
    if (err && err.code === 'MODULE_NOT_FOUND') return undefined;
    throw err;
  }
}

// What runs orvelle here: { file, wasm }, the native binary or the module.
// Throws an Error whose message is one line when neither is installed: npm
// leaves an optional dependency out when told to (--omit=optional) and when
// it cannot fetch it (offline, or orvelle installed from its tarball alone),
// and says nothing either way.
function program() {
  const platform = `${process.platform}-${process.arch}`;
  const forced = process.env.ORVELLE_WASM === '1';
  const pkg = forced ? undefined : PACKAGES[platform];
  const binary = pkg && installed(pkg);
  if (binary) return { file: binary, wasm: false };
  const module = installed(WASM_PACKAGE);
  if (module) {
    const major = Number(process.versions.node.split('.')[0]);
    if (major < WASM_NODE) {
      throw new Error(`the orvelle WebAssembly module, which runs where no binary is installed (here ${platform}), ` +
                      `needs Node.js ${WASM_NODE} or later; this is Node.js ${process.versions.node}`);
    }
    return { file: module, wasm: true };
  }
  const missing = pkg || WASM_PACKAGE;
  let holds = `the orvelle binary for ${platform}`;
  if (forced) holds = 'the orvelle WebAssembly module that ORVELLE_WASM=1 asks for';
  else if (!pkg) holds = `the orvelle WebAssembly module, which runs where no binary fits the platform (here ${platform})`;
  const tarball = `${missing.name.replace('@', '').replace('/', '-')}-${version}.tgz`;
  throw new Error(`the package ${missing.name}, which holds ${holds}, ` +
                  `is not installed beside orvelle ${version} (npm leaves out an optional dependency ` +
                  'that it is told to omit or cannot fetch); install it: ' +
                  `npm install ${missing.name}@${version}, or its tarball ${tarball}`);
}

/// The path of the file that runs orvelle on this platform: the binary, or
/// orvelle.wasm where the WebAssembly package serves (which Node.js runs:
/// command() tells how). Throws an Error whose message is one line when
/// neither is installed, or when the module needs a newer Node.js.
function binaryPath() {
  return program().file;
}

/// The command that runs orvelle: { command, args }, to be started as
/// command with args followed by orvelle's own arguments. For the binary,
/// the binary with no arguments; for the WebAssembly module, this Node.js
/// running lib/wasi.js on the module. Throws as binaryPath() does.
function command() {
  const { file, wasm } = program();
  if (!wasm) return { command: file, args: [] };
  // --no-warnings: the run's own output is all that reaches standard error.
  return { command: process.execPath, args: ['--no-warnings', WASI_RUNNER, file] };
}

// A UTF-16 code unit of a surrogate pair without its other half.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

/// Runs orvelle with `args` (no shell: each element is one argument) and
/// resolves to { code, stdout, stderr }, the outputs as Buffers. Standard input
/// is empty. Rejects with a TypeError when `args` is not an array of strings
/// or one of them holds a lone surrogate (which would reach the binary as
/// U+FFFD, another name); with an Error when `cwd` is no directory, when the
/// binary or the module cannot be found or started, or when the run is ended
/// by a signal (the error's `signal` names it).
function run(args, options = {}) {
  return new Promise((resolve, reject) => {
    if (!Array.isArray(args) || !args.every((a) => typeof a === 'string')) {
      throw new TypeError('orvelle.run: args must be an array of strings');
    }
    const lone = args.findIndex((a) => LONE_SURROGATE.test(a));
    if (lone >= 0) {
      throw new TypeError(`orvelle.run: args[${lone}] holds a lone surrogate, which cannot be passed on unchanged`);
    }
    const { cwd } = options;
    if (cwd !== undefined) {
      let stat;
      try {
        stat = fs.statSync(cwd);
      } catch (err) {
        const why = err.code === 'ENOENT' ? 'does not exist' : `cannot be read (${err.message})`;
        throw new Error(`orvelle.run: the directory to run in, cwd ${cwd}, ${why}`, { cause: err });
      }
      if (!stat.isDirectory()) throw new Error(`orvelle.run: the directory to run in, cwd ${cwd}, is not a directory`);
    }
    const started = command();
    const child = spawn(started.command, [...started.args, ...args], {
      cwd,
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

module.exports = { run, command, binaryPath, PACKAGES };
