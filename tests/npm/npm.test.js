'use strict';
// The npm packages as a user meets them. ORVELLE_NPM_TARBALLS names the
// directory that scripts/npm-pack.sh wrote (npm_test.sh sets it).
//
// A scratch project installs the main tarball and the one of this platform
// with npm --offline, an empty cache and an unreachable registry, so that
// nothing comes from anywhere else; then npx, an npm script and the API run
// the tool. The launcher's own behaviour (arguments, standard input, exit
// codes, signals, a platform without a package) is checked against stand-in
// binaries, and the arm64 binary (under qemu-aarch64) and the Windows one
// (under Wine) must write exactly what the x64 one writes. So must the
// WebAssembly module, installed as on macOS and forced by ORVELLE_WASM=1,
// and a signal must end its run cleanly.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawn, spawnSync } = require('node:child_process');

const repo = path.resolve(__dirname, '..', '..');
const consumers = path.join(repo, 'tests', 'conformance', 'node_modules');
const sourceMap = require(path.join(consumers, 'source-map'));
const traceMapping = require(path.join(consumers, '@jridgewell', 'trace-mapping'));

const TARBALLS = process.env.ORVELLE_NPM_TARBALLS;
const VERSION = /project\(orvelle VERSION (\S+)/.exec(
  fs.readFileSync(path.join(repo, 'CMakeLists.txt'), 'utf8'))[1];
const PLATFORM = `${process.platform}-${process.arch}`;
const PACKAGES = ['linux-x64', 'linux-arm64', 'win32-x64'];
// Every package beside orvelle: the native ones and the WebAssembly one.
const ALL = [...PACKAGES, 'wasm32-wasi'];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvelle-npm-'));
test.after(() => fs.rmSync(work, { recursive: true, force: true }));

// npm and npx never reach a registry: offline, an empty cache of their own,
// and a registry address nobody answers on.
const NPM_ENV = {
  ...process.env,
  npm_config_offline: 'true',
  npm_config_cache: path.join(work, 'npm-cache'),
  npm_config_registry: 'http://127.0.0.1:9/',
  npm_config_audit: 'false',
  npm_config_fund: 'false',
  npm_config_update_notifier: 'false',
};

function tarball(pkg) {
  return path.join(TARBALLS, `${pkg === 'orvelle' ? 'orvelle' : `orvelle-${pkg}`}-${VERSION}.tgz`);
}

function run(cmd, args, opts = {}) {
  const r = spawnSync(cmd, args, { env: NPM_ENV, timeout: 120000, ...opts });
  if (r.error) throw r.error;
  return r;
}

function describe(r) {
  return `exit ${r.status} signal ${r.signal}\nstdout: ${r.stdout}\nstderr: ${r.stderr}`;
}

const APP = 'var a;\r\nmappit_1("main.src:3"); a = 1;\r\nmappit_1("util.src:8"); f();\r\n';

// --- the tarballs -----------------------------------------------------------

function tarList(file) {
  // "-rwxr-xr-x 0/0 1234 1985-10-26 08:15 package/bin/orvelle" -> { 'bin/orvelle': '-rwxr-xr-x' }
  const out = run('tar', ['-tvzf', file], { encoding: 'utf8' }).stdout.trim().split('\n');
  return Object.fromEntries(out.map((l) => l.split(/\s+/)).map((f) => [f[f.length - 1].replace(/^package\//, ''), f[0]]));
}

function tarText(file, name) {
  return run('tar', ['-xzOf', file, `package/${name}`], { encoding: 'utf8' }).stdout;
}

function tarJson(file) {
  return JSON.parse(tarText(file, 'package.json'));
}

test('the tarballs carry the project version, their platform, the license and only their files', () => {
  const rw = '-rw-r--r--';
  const rwx = '-rwxr-xr-x';
  const cases = [
    { pkg: 'orvelle', name: 'orvelle',
      files: { 'package.json': rw, 'README.md': rw, LICENSE: rw, 'index.js': rw, 'index.d.ts': rw,
               'bin/orvelle.js': rwx, 'lib/wasi.js': rw } },
    { pkg: 'linux-x64', name: '@orvelle/linux-x64', os: ['linux'], cpu: ['x64'], copyright: 'doc/debian/copyright',
      files: { 'package.json': rw, LICENSE: rw, copyright: rw, 'bin/orvelle': rwx } },
    { pkg: 'linux-arm64', name: '@orvelle/linux-arm64', os: ['linux'], cpu: ['arm64'], copyright: 'doc/debian/copyright',
      files: { 'package.json': rw, LICENSE: rw, copyright: rw, 'bin/orvelle': rwx } },
    { pkg: 'win32-x64', name: '@orvelle/win32-x64', os: ['win32'], cpu: ['x64', 'arm64'], copyright: 'doc/windows/copyright',
      files: { 'package.json': rw, LICENSE: rw, copyright: rw, 'bin/orvelle.exe': rwx } },
    // Installed everywhere; the launcher runs it where no binary is installed.
    { pkg: 'wasm32-wasi', name: '@orvelle/wasm32-wasi', copyright: 'doc/wasm/copyright',
      files: { 'package.json': rw, LICENSE: rw, copyright: rw, 'orvelle.wasm': rw } },
  ];
  const license = fs.readFileSync(path.join(repo, 'LICENSE'), 'utf8');
  for (const c of cases) {
    const file = tarball(c.pkg);
    assert.ok(fs.existsSync(file), `${file} is missing`);
    const json = tarJson(file);
    assert.equal(json.name, c.name, file);
    assert.equal(json.version, VERSION, file);
    assert.equal(json.scripts, undefined, `${file}: a package has no scripts (no install script)`);
    assert.deepEqual(json.os, c.os, file);
    assert.deepEqual(json.cpu, c.cpu, file);
    assert.deepEqual(tarList(file), c.files, file);
    assert.equal(json.license, 'MIT', file);
    assert.equal(tarText(file, 'LICENSE'), license, file);
    if (c.copyright) {
      assert.equal(tarText(file, 'copyright'), fs.readFileSync(path.join(repo, c.copyright), 'utf8'), file);
    }
  }
  const main = tarJson(tarball('orvelle'));
  assert.deepEqual(main.bin, { orvelle: 'bin/orvelle.js' });
  assert.deepEqual(main.optionalDependencies,
                   Object.fromEntries(ALL.map((p) => [`@orvelle/${p}`, VERSION])));
  // The module in the package is whole: it compiles.
  const wasm = run('tar', ['-xzOf', tarball('wasm32-wasi'), 'package/orvelle.wasm']).stdout;
  assert.ok(WebAssembly.validate(wasm), 'orvelle.wasm is not a valid WebAssembly module');
});

// --- a project that has orvelle as a dev dependency -------------------------

const project = path.join(work, 'project');

// Projects with every tarball installed: as npm installs them on macOS (no
// binary fits, the WebAssembly package alone), and on this machine (the
// binary and the WebAssembly package). Each has api.js, which runs the tool
// through the API with its own arguments and passes on what it wrote.
const asMac = path.join(work, 'as-mac');
const here = path.join(work, 'all-here');
const API_SCRIPT = "require('orvelle').run(process.argv.slice(2)).then((r) => { process.stdout.write(r.stdout); " +
  'process.stderr.write(r.stderr); process.exitCode = r.code; });\n';

function installAll(dir, platformArgs) {
  if (fs.existsSync(path.join(dir, 'node_modules'))) return;
  fs.mkdirSync(dir, { recursive: true });
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name: 'scratch', version: '1.0.0', private: true }));
  fs.writeFileSync(path.join(dir, 'api.js'), API_SCRIPT);
  const install = run('npm', ['install', ...platformArgs, '--save-optional', '--loglevel=error',
                              tarball('orvelle'), ...ALL.map(tarball)], { cwd: dir, encoding: 'utf8' });
  assert.equal(install.status, 0, describe(install));
}

const launcherIn = (dir) => path.join(dir, 'node_modules', 'orvelle', 'bin', 'orvelle.js');

test('npm installs the main tarball and this platform\'s offline, and npx runs the tool', () => {
  assert.ok(PACKAGES.includes(PLATFORM), `no package for the machine running the test (${PLATFORM})`);
  fs.mkdirSync(project);
  fs.writeFileSync(path.join(project, 'package.json'), JSON.stringify({
    name: 'scratch', version: '1.0.0', private: true,
    scripts: { map: 'orvelle -q --standard script.js' },
  }));
  const install = run('npm', ['install', '--save-dev', '--loglevel=error', tarball('orvelle'), tarball(PLATFORM)],
                      { cwd: project, encoding: 'utf8' });
  assert.equal(install.status, 0, describe(install));
  const installed = fs.readdirSync(path.join(project, 'node_modules', '@orvelle'));
  assert.deepEqual(installed, [PLATFORM], 'only this platform\'s binary package is installed');

  const version = run('npx', ['orvelle', '--version'], { cwd: project, encoding: 'utf8' });
  assert.deepEqual([version.status, version.stdout, version.stderr], [0, `orvelle ${VERSION}\n`, '']);
});

// Resolves the generated lines of a --standard map of APP with two consumers.
function checkResolves(mapFile) {
  const map = JSON.parse(fs.readFileSync(mapFile, 'utf8'));
  const expected = [null, null, ['source/main.src', 3], ['source/util.src', 8]];
  const consumer = new sourceMap.SourceMapConsumer(map);
  const traced = new traceMapping.TraceMap(map);
  for (let line = 0; line < expected.length; line++) {
    for (const column of [0, 5]) {
      const a = consumer.originalPositionFor({ line: line + 1, column });
      const b = traceMapping.originalPositionFor(traced, { line: line + 1, column });
      for (const [who, pos] of [['source-map', a], ['trace-mapping', b]]) {
        const got = pos.source === null ? null : [pos.source, pos.line];
        assert.deepEqual(got, expected[line], `${who} at line ${line + 1} column ${column}`);
      }
    }
  }
}

test('npx orvelle -q --standard and the package.json script write maps the consumers resolve', () => {
  for (const [name, args] of [['app.js', ['orvelle', '-q', '--standard', 'app.js']],
                              ['script.js', null]]) {
    fs.writeFileSync(path.join(project, name), APP);
    const r = args ? run('npx', args, { cwd: project, encoding: 'utf8' })
                   : run('npm', ['run', '--silent', 'map'], { cwd: project, encoding: 'utf8' });
    assert.deepEqual([r.status, r.stdout, r.stderr], [0, '', ''], describe(r));
    assert.ok(fs.readFileSync(path.join(project, name), 'latin1')
      .startsWith(`//# sourceMappingURL=${name.replace('.js', '.map')}\r\n`));
    checkResolves(path.join(project, name.replace('.js', '.map')));
  }
  const missing = run('npx', ['orvelle', '-q', 'missing.js'], { cwd: project, encoding: 'utf8' });
  assert.deepEqual([missing.status, missing.stdout, missing.stderr],
                   [2, '', 'orvelle: Could not find missing.js\n']);
});

// Runs `code` (the body of an async function with `orvelle` in scope) in a
// node process in the project, and returns what it printed as JSON.
function inProject(code, preload, env = {}, cwd = project) {
  const script = `const orvelle = require('orvelle');
    (async () => { ${code} })().then((v) => process.stdout.write(JSON.stringify(v)),
      (e) => process.stdout.write(JSON.stringify({ rejected: e.message })));`;
  const r = run(process.execPath, [...(preload ? ['-r', preload] : []), '-e', script],
                { cwd, encoding: 'utf8', env: { ...NPM_ENV, ...env } });
  assert.equal(r.status, 0, describe(r));
  return JSON.parse(r.stdout);
}

test('require("orvelle").run resolves to the code and both outputs as Buffers', () => {
  fs.mkdirSync(path.join(project, 'api'));
  fs.writeFileSync(path.join(project, 'api', 'app.js'), APP);
  const got = inProject(`
    const ok = await orvelle.run(['-q', '--standard', 'app.js'], { cwd: 'api' });
    const log = await orvelle.run(['--standard', 'app.js'], { cwd: 'api' });
    const bad = await orvelle.run(['-q', 'missing.js'], { cwd: 'api' });
    const buffers = [ok, bad].every((r) => Buffer.isBuffer(r.stdout) && Buffer.isBuffer(r.stderr));
    let typeError = null;
    try { await orvelle.run('app.js'); } catch (e) { typeError = e.name; }
    const refused = [];
    for (const [args, cwd] of [[['app.js'], 'nowhere'], [['app.js'], 'api/app.js'], [['\\uD800.js'], 'api'],
                               [['a.js', 'b\\uDC00'], 'api']]) {
      try { await orvelle.run(args, { cwd }); refused.push(null); } catch (e) { refused.push(e.name + ': ' + e.message); }
    }
    return { buffers, typeError, refused,
             ok: [ok.code, ok.stdout.toString('latin1'), ok.stderr.toString('latin1')],
             log: [log.code, log.stdout.toString('latin1').split('\\r\\n')[0]],
             bad: [bad.code, bad.stdout.toString('latin1'), bad.stderr.toString('latin1')] };`);
  assert.deepEqual(got, {
    buffers: true, typeError: 'TypeError',
    refused: [
      'Error: orvelle.run: the directory to run in, cwd nowhere, does not exist',
      'Error: orvelle.run: the directory to run in, cwd api/app.js, is not a directory',
      'TypeError: orvelle.run: args[0] holds a lone surrogate, which cannot be passed on unchanged',
      'TypeError: orvelle.run: args[1] holds a lone surrogate, which cannot be passed on unchanged',
    ],
    ok: [0, '', ''],
    log: [0, 'creating MAP file : app.map'],
    bad: [2, '', 'orvelle: Could not find missing.js\n'],
  });
  checkResolves(path.join(project, 'api', 'app.map'));
});

test('the TypeScript declarations describe the API, with Node\'s types and without them', () => {
  const tsc = path.join(__dirname, 'node_modules', 'typescript', 'bin', 'tsc');
  const noTypes = path.join(work, 'no-types');
  fs.mkdirSync(noTypes, { recursive: true });
  // Node's types make the outputs Buffers; without them they are the
  // Uint8Array that a Buffer is.
  for (const [name, bytes, typeRoots] of [['node', 'Buffer', path.join(__dirname, 'node_modules', '@types')],
                                          ['none', 'Uint8Array', noTypes]]) {
    fs.writeFileSync(path.join(project, `use-${name}.ts`), `
      import { run, binaryPath, command, Command, RunResult, RunOptions } from 'orvelle';
      export async function map(dir: string): Promise<number> {
        const options: RunOptions = { cwd: dir };
        const r: RunResult = await run(['-q', '--standard', 'app.js'] as const, options);
        const out: ${bytes} = r.stdout;
        const err: ${bytes} = r.stderr;
        const code: number = r.code;
        const started: Command = command();
        const line: string[] = [started.command, ...started.args];
        return code + out.length + err.length + binaryPath().length + line.length;
      }
      // @ts-expect-error the command is a string
      const n: number = command().command;
      // @ts-expect-error the arguments are strings
      run([1]);
      // @ts-expect-error the arguments are an array
      run('app.js');
      // @ts-expect-error cwd is a path
      run([], { cwd: 1 });
      // @ts-expect-error there is no shell
      run([], { shell: true });
      // @ts-expect-error the result has no signal: a signal rejects
      run([]).then((r) => r.signal);
    `);
    const r = run(process.execPath, [tsc, '--noEmit', '--strict', '--target', 'es2020', '--module', 'commonjs',
                                     '--moduleResolution', 'node', '--typeRoots', typeRoots, `use-${name}.ts`],
                  { cwd: project, encoding: 'utf8' });
    assert.deepEqual([r.status, r.stdout, r.stderr], [0, '', ''], name);
  }
});

// --- the launcher on platforms that have no binary here ----------------------

// A file for node -r that makes Node.js look like `platform`-`arch`.
function asPlatform(platform, arch) {
  const preload = path.join(work, `as-${platform}-${arch}.js`);
  fs.writeFileSync(preload,
    `Object.defineProperty(process, 'platform', { value: ${JSON.stringify(platform)} });\n` +
    `Object.defineProperty(process, 'arch', { value: ${JSON.stringify(arch)} });\n`);
  return preload;
}

const notInstalled = (pkg, holds) => `the package @orvelle/${pkg}, which holds ${holds}, ` +
  `is not installed beside orvelle ${VERSION} (npm leaves out an optional dependency that it is told to omit ` +
  `or cannot fetch); install it: npm install @orvelle/${pkg}@${VERSION}, or its tarball ` +
  `orvelle-${pkg}-${VERSION}.tgz`;

test('on a platform without its package installed, or without the WebAssembly one, one clear line and exit 1', () => {
  const noWasm = (name) => notInstalled('wasm32-wasi',
    `the orvelle WebAssembly module, which runs where no binary fits the platform (here ${name})`);
  const other = PLATFORM === 'linux-arm64' ? 'linux-x64' : 'linux-arm64';
  const cases = [
    // The project holds orvelle and this platform's package alone, so
    // that platforms without a binary miss the WebAssembly package.
    ['freebsd', 'x64', {}, noWasm('freebsd-x64')],
    ['darwin', 'arm64', {}, noWasm('darwin-arm64')],
    ['linux', 'riscv64', {}, noWasm('linux-riscv64')],
    // The package exists, but the install left it out (--omit=optional, or
    // the main tarball installed alone, offline).
    ['linux', other.slice(6), {}, notInstalled(other, `the orvelle binary for ${other}`)],
    // Windows on ARM runs the x64 binary.
    ['win32', 'arm64', {}, notInstalled('win32-x64', 'the orvelle binary for win32-arm64')],
    // Asked for, the module is missing even where the binary is there.
    [process.platform, process.arch, { ORVELLE_WASM: '1' },
     notInstalled('wasm32-wasi', 'the orvelle WebAssembly module that ORVELLE_WASM=1 asks for')],
  ];
  for (const [platform, arch, env, expected] of cases) {
    const name = `${platform}-${arch} ${JSON.stringify(env)}`;
    const preload = asPlatform(platform, arch);
    const r = run(process.execPath, ['-r', preload, path.join(project, 'node_modules', 'orvelle', 'bin', 'orvelle.js'),
                                     '--version'], { cwd: project, encoding: 'utf8', env: { ...NPM_ENV, ...env } });
    assert.deepEqual([r.status, r.stdout, r.stderr], [1, '', `orvelle: ${expected}\n`], name);
    assert.deepEqual(inProject("return await orvelle.run(['--version']);", preload, env), { rejected: expected }, name);
  }
});

test('npm installs the x64 Windows package on Windows on ARM, and the API finds its binary', () => {
  const dir = path.join(work, 'win-arm64');
  fs.mkdirSync(dir);
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name: 'scratch', version: '1.0.0', private: true }));
  // Every tarball, as optional dependencies: npm picks the ones whose os and
  // cpu fit (here those given by --os and --cpu) and leaves the others out.
  const install = run('npm', ['install', '--os=win32', '--cpu=arm64', '--save-optional', '--loglevel=error',
                              tarball('orvelle'), ...ALL.map(tarball)], { cwd: dir, encoding: 'utf8' });
  assert.equal(install.status, 0, describe(install));
  assert.deepEqual(fs.readdirSync(path.join(dir, 'node_modules', '@orvelle')), ['wasm32-wasi', 'win32-x64']);
  const preload = asPlatform('win32', 'arm64');
  const script = "process.stdout.write(require('orvelle').binaryPath())";
  const r = run(process.execPath, ['-r', preload, '-e', script], { cwd: dir, encoding: 'utf8' });
  assert.deepEqual([r.status, r.stdout, r.stderr],
                   [0, fs.realpathSync(path.join(dir, 'node_modules', '@orvelle', 'win32-x64', 'bin', 'orvelle.exe')), '']);
});

// --- the launcher with a stand-in binary -----------------------------------

// A project whose platform package holds a shell script instead of the tool.
const standIn = path.join(work, 'stand-in');
function useStandIn(script) {
  const pkg = path.join(standIn, 'node_modules', '@orvelle', PLATFORM);
  if (!fs.existsSync(standIn)) {
    fs.cpSync(path.join(project, 'node_modules', 'orvelle'), path.join(standIn, 'node_modules', 'orvelle'),
              { recursive: true });
    fs.mkdirSync(path.join(pkg, 'bin'), { recursive: true });
    fs.writeFileSync(path.join(pkg, 'package.json'), JSON.stringify({ name: `@orvelle/${PLATFORM}`, version: VERSION }));
  }
  fs.writeFileSync(path.join(pkg, 'bin', 'orvelle'), `#!/bin/sh\n${script}\n`);
  fs.chmodSync(path.join(pkg, 'bin', 'orvelle'), 0o755);
  return path.join(standIn, 'node_modules', 'orvelle', 'bin', 'orvelle.js');
}

test('the launcher passes on the arguments, standard input and output and the exit code', { skip: process.platform === 'win32' }, () => {
  const launcher = useStandIn('printf "[%s]" "$@"; cat; echo to-stderr >&2; exit 3');
  const r = run(process.execPath, [launcher, 'a b', '', '--x=*', '"q"'],
                { cwd: standIn, input: 'from stdin\n', encoding: 'utf8' });
  assert.deepEqual([r.status, r.signal, r.stdout, r.stderr],
                   [3, null, '[a b][][--x=*]["q"]from stdin\n', 'to-stderr\n']);
});

test('a binary that cannot be started: one line and exit 1', { skip: process.platform === 'win32' }, () => {
  const launcher = useStandIn('exit 0');
  const binary = path.join(standIn, 'node_modules', '@orvelle', PLATFORM, 'bin', 'orvelle');
  fs.chmodSync(binary, 0o644);
  const r = run(process.execPath, [launcher, '--version'], { cwd: standIn, encoding: 'utf8' });
  assert.deepEqual([r.status, r.stdout, r.stderr], [1, '', `orvelle: cannot run ${binary}: spawn ${binary} EACCES\n`]);
});

test('a binary ended by a signal ends the launcher by the same signal', { skip: process.platform === 'win32' }, () => {
  for (const signal of ['SIGTERM', 'SIGINT', 'SIGSEGV']) {
    const launcher = useStandIn(`kill -${signal.slice(3)} $$`);
    const r = run(process.execPath, [launcher], { cwd: standIn });
    assert.deepEqual([r.status, r.signal], [null, signal]);
  }
});

// Starts the launcher on a stand-in that runs `body` after writing its pid
// into a file, and resolves once that file is there, to { child, pid, ended,
// stderr() }: ended resolves to [code, signal] when the launcher is gone. A
// launcher or stand-in that a failed test leaves behind is killed after the
// tests.
const standInPids = [];
test.after(() => {
  for (const pid of standInPids) if (alive(pid)) process.kill(pid, 'SIGKILL');
});
async function startStandIn(name, body) {
  const ready = path.join(work, `ready-${name}`);
  fs.rmSync(ready, { force: true });
  const launcher = useStandIn(`${body}\necho $$ > "${ready}.tmp"; mv "${ready}.tmp" "${ready}"\n` +
                              'while :; do sleep 0.05; done');
  const child = spawn(process.execPath, [launcher], { cwd: standIn, stdio: ['ignore', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const ended = new Promise((resolve) => child.on('close', (code, sig) => resolve([code, sig])));
  while (!fs.existsSync(ready)) await new Promise((r) => setTimeout(r, 20));
  const pid = Number(fs.readFileSync(ready, 'utf8'));
  standInPids.push(child.pid, pid);
  return { child, pid, ended, stderr: () => stderr };
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The signals a process manager, a shell or a timer sends: each reaches the binary.
const SENT = ['SIGTERM', 'SIGHUP', 'SIGINT', 'SIGQUIT', 'SIGUSR1', 'SIGUSR2', 'SIGALRM', 'SIGPIPE', 'SIGXCPU',
              'SIGVTALRM', 'SIGPROF', 'SIGWINCH'];

test('every signal sent to the launcher reaches the binary, which ends as it chooses', { timeout: 60000, skip: process.platform === 'win32' }, async () => {
  for (const signal of SENT) {
    const run = await startStandIn(signal, `trap 'echo got ${signal} >&2; exit 7' ${signal.slice(3)}`);
    run.child.kill(signal);
    assert.deepEqual(await run.ended, [7, null], signal);
    assert.equal(run.stderr(), `got ${signal}\n`, signal);
  }
});

test('a signal that ends the binary ends the launcher after it, by the same signal', { timeout: 60000, skip: process.platform === 'win32' }, async () => {
  for (const signal of ['SIGTERM', 'SIGQUIT', 'SIGUSR2', 'SIGALRM', 'SIGXCPU', 'SIGPROF']) {
    const run = await startStandIn(`${signal}-dies`, '');
    run.child.kill(signal);
    assert.deepEqual(await run.ended, [null, signal], signal);
    assert.equal(alive(run.pid), false, `${signal}: the binary outlived the launcher`);
  }
});

// The state letter of a process in /proc/PID/stat ("T" when stopped).
function state(pid) {
  return /\) (\S)/.exec(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'))[1];
}

async function until(check) {
  for (let i = 0; i < 250 && !check(); i++) await new Promise((r) => setTimeout(r, 20));
  return check();
}

test('SIGTSTP stops the binary and the launcher, SIGCONT lets both go on', { timeout: 60000, skip: process.platform !== 'linux' }, async () => {
  // In a process group that no shell controls (as under a CI job) the system
  // drops a stop signal whose action is the default: then neither stops.
  const run = await startStandIn('SIGTSTP', "trap 'echo got SIGTERM >&2; exit 7' TERM");
  const states = () => `binary ${state(run.pid)}, launcher ${state(run.child.pid)}`;
  run.child.kill('SIGTSTP');
  await until(() => state(run.pid) === 'T' && state(run.child.pid) === 'T');
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(state(run.pid) === 'T', state(run.child.pid) === 'T', states());
  run.child.kill('SIGCONT');
  assert.ok(await until(() => state(run.pid) !== 'T' && state(run.child.pid) !== 'T'), states());
  run.child.kill('SIGTERM');
  assert.deepEqual(await run.ended, [7, null]);
});

test('an argument that is not UTF-8, or holds U+FFFD, is refused with exit 2 and the binary to run instead', { skip: process.platform !== 'linux' }, () => {
  const launcher = useStandIn('printf "[%s]" "$@"');
  const standInBinary = path.join(standIn, 'node_modules', '@orvelle', PLATFORM, 'bin', 'orvelle');
  const binary = fs.realpathSync(path.join(project, 'node_modules', '@orvelle', PLATFORM, 'bin', 'orvelle'));
  // Node.js reads caf\xE9.js as caf\uFFFD.js, the name of this other file,
  // which must stay as it is.
  fs.writeFileSync(path.join(project, 'caf\uFFFD.js'), APP);
  const notUtf8 = 'is not UTF-8, which Node.js cannot pass on unchanged';
  const holds = 'holds U+FFFD, which Node.js, npx and npm put where bytes are not UTF-8, so it may stand for another name';
  installAll(here, []);
  const direct = (named) => `run the binary directly: ${named}`;
  const cases = [
    // [command line for bash, the message, what to do instead]
    [`"${process.execPath}" "${launcher}" -q "$(printf 'caf\\351.js')"`,
     `argument 2 (caf\\xE9.js) ${notUtf8}`, direct(standInBinary)],
    [`"${process.execPath}" "${launcher}" -q "$(printf 'caf\\357\\277\\275.js')"`,
     `argument 2 (caf\\xEF\\xBF\\xBD.js) ${holds}`, direct(standInBinary)],
    // npx has put U+FFFD in before the launcher starts.
    [`npx orvelle -q "$(printf 'caf\\351.js')"`, `argument 2 (caf\\xEF\\xBF\\xBD.js) ${holds}`, direct(binary)],
    // Node.js runs the WebAssembly module, which it cannot pass the bytes to either.
    [`ORVELLE_WASM=1 "${process.execPath}" "${launcherIn(here)}" -q "$(printf 'caf\\351.js')"`,
     `argument 2 (caf\\xE9.js) ${notUtf8}`, 'the WebAssembly module, which Node.js runs, cannot be given it either'],
  ];
  for (const [command, message, instead] of cases) {
    const r = run('bash', ['-c', command], { cwd: project, encoding: 'utf8' });
    assert.deepEqual([r.status, r.stdout, r.stderr], [2, '', `orvelle: ${message}; ${instead}\n`], command);
    assert.equal(fs.readFileSync(path.join(project, 'caf\uFFFD.js'), 'utf8'), APP, command);
  }
});

// --- every binary writes the same files ------------------------------------

function extractBinary(pkg, file) {
  const dir = path.join(work, 'bin', pkg);
  fs.mkdirSync(dir, { recursive: true });
  const r = run('tar', ['-xzf', tarball(pkg), '-C', dir, `package/${file}`]);
  assert.equal(r.status, 0);
  return path.join(dir, 'package', file);
}

// Runs `command` on a fresh copy of every input under each set of arguments,
// and returns every outcome: exit code, both outputs and every file.
function outcomes(command, env) {
  const inputs = {
    'example.js': fs.readFileSync(path.join(repo, 'examples', 'app.js')),
    'utf8.js': Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from('// é ü\n' + APP.replace(/\r/g, ''), 'utf8')]),
  };
  const argSets = [[], ['-q', '--standard', '-W'], ['--standard', '--source-root=', '--sources-content']];
  const result = [];
  for (const [name, bytes] of Object.entries(inputs)) {
    for (const args of argSets) {
      const dir = fs.mkdtempSync(path.join(work, 'same-'));
      fs.writeFileSync(path.join(dir, name), bytes);
      fs.writeFileSync(path.join(dir, 'main.src'), 'main source\n');
      const r = spawnSync(command[0], [...command.slice(1), ...args, name], { cwd: dir, env, timeout: 120000 });
      if (r.error) throw r.error;
      const files = Object.fromEntries(fs.readdirSync(dir).sort()
        .map((f) => [f, fs.readFileSync(path.join(dir, f)).toString('latin1')]));
      result.push({ name, args, code: r.status, stdout: r.stdout.toString('latin1'),
                    stderr: r.stderr.toString('latin1'), files });
    }
  }
  return result;
}

// One comparison per run, so that a difference names its run.
function sameOutcomes(actual, expected, label) {
  assert.equal(actual.length, expected.length);
  for (let i = 0; i < expected.length; i++) {
    assert.deepEqual(actual[i], expected[i], `${label}: ${expected[i].name} ${expected[i].args.join(' ')}`);
  }
}

test('the arm64 binary under qemu and the Windows one under Wine write what the x64 one writes', () => {
  const x64 = outcomes([extractBinary('linux-x64', 'bin/orvelle')], process.env);
  assert.ok(x64.every((o) => o.code === 0), JSON.stringify(x64.map((o) => o.code)));
  const arm64 = outcomes(['qemu-aarch64', extractBinary('linux-arm64', 'bin/orvelle')], process.env);
  sameOutcomes(arm64, x64, 'arm64 under qemu-aarch64');

  const wineEnv = { ...process.env, WINEPREFIX: path.join(work, 'wine'), WINEDEBUG: '-all',
                    LC_ALL: 'C.UTF-8', WINEDLLOVERRIDES: 'mscoree,mshtml=' };
  for (const name of Object.keys(wineEnv)) {
    if ((name.startsWith('LC_') && name !== 'LC_ALL') || name === 'LANG' || name === 'LANGUAGE') delete wineEnv[name];
  }
  try {
    // A prefix made before the runs, so that Wine's own messages of making it
    // stay out of the outputs compared.
    spawnSync('wine', ['wineboot', '-i'], { env: wineEnv, stdio: 'ignore', timeout: 120000 });
    const win = outcomes(['wine', extractBinary('win32-x64', 'bin/orvelle.exe')], wineEnv);
    // Windows ends the lines of its own texts on standard error with CR LF.
    const asLinux = win.map((o) => ({ ...o, stderr: o.stderr.replace(/\r\n/g, '\n') }));
    // With options, Linux keeps apart sources whose names differ only in
    // case, and Windows compares them without case, as each system's file
    // systems do. The example names Cart.SRC beside cart.src, so its runs with
    // options differ by design: there Windows lists one source.
    const byCase = (o) => o.name === 'example.js' && o.args.length > 0;
    sameOutcomes(asLinux.filter((o) => !byCase(o)), x64.filter((o) => !byCase(o)), 'win32-x64 under Wine');
    for (const o of asLinux.filter(byCase)) {
      assert.equal(o.code, 0, o.args.join(' '));
      assert.ok(!o.files['example.map'].includes('"Cart.SRC"'), o.args.join(' '));
    }
  } finally {
    spawnSync('wineserver', ['-k'], { env: wineEnv });
  }
});

// --- the WebAssembly module ------------------------------------------------


// The inputs of the runs compared: the bundled example (mode 0640, which
// the run keeps), a UTF-8 file, and for the run of several files one that
// is missing, one that is not .js and one whose map cannot be made (a
// folder has its name).
const INPUTS = {
  'app.js': fs.readFileSync(path.join(repo, 'examples', 'app.js')),
  'utf8.js': Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from('// é ü\n' + APP.replace(/\r/g, ''), 'utf8')]),
  'b.js': Buffer.from(APP),
  'c.txt': Buffer.from(APP),
};
const RUNS = [
  ['app.js'],
  ['-q', '--standard', '-W', 'app.js'],
  ['--standard', '--source-root=', '--sources-content', 'app.js'],
  ['-q', 'app.js', 'missing.js', 'c.txt', 'b.js', 'utf8.js'],
];

// Runs `command` under each of RUNS in a fresh folder below `parent`, and
// returns every outcome: exit code, both outputs, every file with its mode.
// The folder's own path reads <dir> in the outputs.
function wasmOutcomes(command, parent, env) {
  const result = [];
  for (const args of RUNS) {
    const dir = fs.mkdtempSync(path.join(parent, 'same-'));
    for (const [name, bytes] of Object.entries(INPUTS)) fs.writeFileSync(path.join(dir, name), bytes);
    fs.chmodSync(path.join(dir, 'app.js'), 0o640);
    fs.mkdirSync(path.join(dir, 'b.map'));
    const r = spawnSync(command[0], [...command.slice(1), ...args], { cwd: dir, env, timeout: 120000 });
    if (r.error) throw r.error;
    const text = (bytes) => bytes.toString('latin1').split(dir).join('<dir>');
    const files = Object.fromEntries(fs.readdirSync(dir).sort().map((f) => {
      const st = fs.statSync(path.join(dir, f));
      return [f, `${(st.mode & 0o7777).toString(8)} ${st.isDirectory() ? '(folder)' : text(fs.readFileSync(path.join(dir, f)))}`];
    }));
    result.push({ args, code: r.status, signal: r.signal, stdout: text(r.stdout), stderr: text(r.stderr), files });
  }
  return result;
}

test('installed as on macOS or forced by ORVELLE_WASM=1, the WebAssembly module writes what the binary writes', { timeout: 300000 }, () => {
  installAll(asMac, ['--os=darwin', '--cpu=arm64']);
  installAll(here, []);
  assert.deepEqual(fs.readdirSync(path.join(asMac, 'node_modules', '@orvelle')), ['wasm32-wasi']);
  assert.deepEqual(fs.readdirSync(path.join(here, 'node_modules', '@orvelle')), [PLATFORM, 'wasm32-wasi'].sort());
  // The binary is used where it is there; the module where it is not or
  // where ORVELLE_WASM=1 asks for it.
  const wasm = (dir) => ['--no-warnings', path.join(fs.realpathSync(dir), 'node_modules', 'orvelle', 'lib', 'wasi.js'),
    path.join(fs.realpathSync(dir), 'node_modules', '@orvelle', 'wasm32-wasi', 'orvelle.wasm')];
  for (const [dir, env, args] of [[here, {}, []], [here, { ORVELLE_WASM: '1' }, wasm(here)], [asMac, {}, wasm(asMac)],
                                  [asMac, { ORVELLE_WASM: '1' }, wasm(asMac)]]) {
    assert.deepEqual(inProject('return orvelle.command();', null, env, dir),
                     { command: args.length ? process.execPath : fs.realpathSync(path.join(dir, 'node_modules', '@orvelle', PLATFORM, 'bin', 'orvelle')), args },
                     `${dir} ${JSON.stringify(env)}`);
  }
  const native = wasmOutcomes([extractBinary('linux-x64', 'bin/orvelle')], work, process.env);
  assert.deepEqual(native.map((o) => o.code), [0, 0, 0, 2]);
  assert.ok(native[3].stderr.includes('EFCreateError'), native[3].stderr);
  const ways = [
    ['npx in the macOS project', ['npx', 'orvelle'], asMac, {}],
    ['the API in the macOS project', [process.execPath, path.join(asMac, 'api.js')], asMac, {}],
    ['the launcher with ORVELLE_WASM=1', [process.execPath, launcherIn(here)], here, { ORVELLE_WASM: '1' }],
    ['the API with ORVELLE_WASM=1', [process.execPath, path.join(here, 'api.js')], here, { ORVELLE_WASM: '1' }],
  ];
  for (const [label, command, dir, env] of ways) {
    const got = wasmOutcomes(command, dir, { ...NPM_ENV, ...env });
    for (let i = 0; i < native.length; i++) assert.deepEqual(got[i], native[i], `${label}: ${RUNS[i].join(' ')}`);
  }
});

test('the WebAssembly module refuses to run on a Node.js older than 20, in one line', () => {
  installAll(asMac, ['--os=darwin', '--cpu=arm64']);
  const preload = path.join(work, 'as-node-18.js');
  fs.writeFileSync(preload, "Object.defineProperty(process, 'versions', { value: { ...process.versions, node: '18.19.0' } });\n");
  const expected = `the orvelle WebAssembly module, which runs where no binary is installed (here ${PLATFORM}), ` +
    'needs Node.js 20 or later; this is Node.js 18.19.0';
  const r = run(process.execPath, ['-r', preload, launcherIn(asMac), '--version'], { cwd: asMac, encoding: 'utf8' });
  assert.deepEqual([r.status, r.stdout, r.stderr], [1, '', `orvelle: ${expected}\n`]);
  assert.deepEqual(inProject("return await orvelle.run(['--version']);", preload, {}, asMac), { rejected: expected });
});

test('a 60 MB file through the WebAssembly module is mapped as natively, and SIGTERM or SIGINT during its run leaves it whole', { timeout: 300000, skip: process.platform !== 'linux' }, async () => {
  installAll(asMac, ['--os=darwin', '--cpu=arm64']);
  // 1M lines of the benchmark's code workload: Node 20 ended without a word
  // on inputs of 32 MB and more when V8 made WASI's calls fast calls.
  const big = path.join(work, 'big.js');
  const gen = run('python3', [path.join(repo, 'bench', 'gen_workload.py'), '--out', big], { encoding: 'utf8' });
  assert.equal(gen.status, 0, describe(gen));
  const old = fs.readFileSync(big);
  assert.ok(old.length > 60e6, `${old.length} bytes`);
  const fresh = (parent) => {
    const dir = fs.mkdtempSync(path.join(parent, 'big-'));
    fs.copyFileSync(big, path.join(dir, 'app.js'));
    return dir;
  };
  const nativeDir = fresh(work);
  const native = run(extractBinary('linux-x64', 'bin/orvelle'), ['-q', 'app.js'], { cwd: nativeDir, encoding: 'latin1' });
  assert.deepEqual([native.status, native.stdout, native.stderr], [0, '', '']);
  const mapped = { js: fs.readFileSync(path.join(nativeDir, 'app.js')), map: fs.readFileSync(path.join(nativeDir, 'app.map')) };

  const whole = fresh(asMac);
  const r = run(process.execPath, [launcherIn(asMac), '-q', 'app.js'], { cwd: whole, encoding: 'latin1' });
  assert.deepEqual([r.status, r.signal, r.stdout, r.stderr], [0, null, '', '']);
  assert.ok(fs.readFileSync(path.join(whole, 'app.js')).equals(mapped.js), 'app.js differs from the binary\'s');
  assert.ok(fs.readFileSync(path.join(whole, 'app.map')).equals(mapped.map), 'app.map differs from the binary\'s');

  // While the module reads and scans the file (which takes it longer than
  // this), and once its temporary file beside app.js is there, while it is
  // written and put in place: the end is held back until the map is written.
  const moments = {
    reading: () => new Promise((resolve) => setTimeout(resolve, 200)),
    'temporary file': (dir) => new Promise((resolve) => {
      const watcher = fs.watch(dir, (event, name) => {
        if (name && name.startsWith('.app.js.')) {
          watcher.close();
          resolve();
        }
      });
    }),
  };
  for (const signal of ['SIGTERM', 'SIGINT']) {
    for (const [moment, reached] of Object.entries(moments)) {
      const label = `${signal} ${moment}`;
      const dir = fresh(asMac);
      const atMoment = reached(dir);
      const child = spawn(process.execPath, [launcherIn(asMac), '-q', 'app.js'], { cwd: dir, stdio: ['ignore', 'pipe', 'pipe'] });
      let output = '';
      child.stdout.on('data', (d) => { output += d; });
      child.stderr.on('data', (d) => { output += d; });
      const ended = new Promise((resolve) => child.on('close', (code, sig) => resolve([code, sig])));
      await atMoment;
      child.kill(signal);
      assert.deepEqual(await ended, [null, signal], label);
      assert.equal(output, '', label);
      const names = fs.readdirSync(dir).sort();
      const js = fs.readFileSync(path.join(dir, 'app.js'));
      if (js.equals(old)) {
        assert.deepEqual(names, ['app.js'], label);
      } else {
        assert.ok(js.equals(mapped.js), `${label}: app.js is neither the old file nor the new one`);
        assert.deepEqual(names, ['app.js', 'app.map'], label);
        assert.ok(fs.readFileSync(path.join(dir, 'app.map')).equals(mapped.map), `${label}: app.map is not whole`);
      }
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
});
