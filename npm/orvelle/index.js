'use strict';
// The orvelle package: finds the prebuilt binary that npm installed for this
// platform (one of the optional dependencies below) and runs it. The binary
// does all the work; this file only locates and starts it.

const { spawn } = require('node:child_process');
const fs = require('node:fs');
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

/// The path of the orvelle binary for the running platform. Throws an Error
/// whose message is one line when the platform has no package, or when its
/// package is not installed: npm leaves an optional dependency out when told
/// to (--omit=optional) and when it cannot fetch it (offline, or orvelle
/// installed from its tarball alone), and says nothing either way.
function binaryPath() {
  const platform = `${process.platform}-${process.arch}`;
  const pkg = PACKAGES[platform];
  if (!pkg) {
    // "@orvelle/win32-x64 (win32-x64, win32-arm64)": each package once, with its platforms.
    const platforms = new Map();
    for (const [p, { name }] of Object.entries(PACKAGES)) platforms.set(name, [...(platforms.get(name) || []), p]);
    const known = Array.from(platforms, ([name, list]) => `${name} (${list.join(', ')})`).join(', ');
    throw new Error(`no orvelle binary for ${platform}; packages exist for ${known}`);
  }
  try {
    return require.resolve(`${pkg.name}/${pkg.file}`);
  } catch (err) {
    if (err && err.code === 'MODULE_NOT_FOUND') {
      const tarball = `${pkg.name.replace('@', '').replace('/', '-')}-${version}.tgz`;
      throw new Error(`the package ${pkg.name}, which holds the orvelle binary for ${platform}, ` +
                      `is not installed beside orvelle ${version} (npm leaves out an optional dependency ` +
                      'that it is told to omit or cannot fetch); install it: ' +
                      `npm install ${pkg.name}@${version}, or its tarball ${tarball}`, { cause: err });
    }
    throw err;
  }
}

// A UTF-16 code unit of a surrogate pair without its other half.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/;

/// Runs orvelle with `args` (no shell: each element is one argument) and
/// resolves to { code, stdout, stderr }, the outputs as Buffers. Standard input
/// is empty. Rejects with a TypeError when `args` is not an array of strings
/// or one of them holds a lone surrogate (which would reach the binary as
/// U+FFFD, another name); with an Error when `cwd` is no directory, when the
/// binary cannot be found or started, or when it is ended by a signal (the
/// error's `signal` names it).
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
    const child = spawn(binaryPath(), args, {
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

module.exports = { run, binaryPath, PACKAGES };
