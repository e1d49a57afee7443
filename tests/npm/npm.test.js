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
// (under Wine) must write exactly what the x64 one writes.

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

test('the four tarballs carry the project version, their platform, the license and only their files', () => {
  const rw = '-rw-r--r--';
  const rwx = '-rwxr-xr-x';
  const cases = [
    { pkg: 'orvelle', name: 'orvelle',
      files: { 'package.json': rw, 'README.md': rw, LICENSE: rw, 'index.js': rw, 'index.d.ts': rw,
               'bin/orvelle.js': rwx } },
    { pkg: 'linux-x64', name: '@orvelle/linux-x64', os: ['linux'], cpu: ['x64'], copyright: 'doc/debian/copyright',
      files: { 'package.json': rw, LICENSE: rw, copyright: rw, 'bin/orvelle': rwx } },
    { pkg: 'linux-arm64', name: '@orvelle/linux-arm64', os: ['linux'], cpu: ['arm64'], copyright: 'doc/debian/copyright',
      files: { 'package.json': rw, LICENSE: rw, copyright: rw, 'bin/orvelle': rwx } },
    { pkg: 'win32-x64', name: '@orvelle/win32-x64', os: ['win32'], cpu: ['x64'], copyright: 'doc/windows/copyright',
      files: { 'package.json': rw, LICENSE: rw, copyright: rw, 'bin/orvelle.exe': rwx } },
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
                   Object.fromEntries(PACKAGES.map((p) => [`@orvelle/${p}`, VERSION])));
});

// --- a project that has orvelle as a dev dependency -------------------------

const project = path.join(work, 'project');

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
function inProject(code, preload) {
  const script = `const orvelle = require('orvelle');
    (async () => { ${code} })().then((v) => process.stdout.write(JSON.stringify(v)),
      (e) => process.stdout.write(JSON.stringify({ rejected: e.message })));`;
  const r = run(process.execPath, [...(preload ? ['-r', preload] : []), '-e', script],
                { cwd: project, encoding: 'utf8' });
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
    return { buffers, typeError,
             ok: [ok.code, ok.stdout.toString('latin1'), ok.stderr.toString('latin1')],
             log: [log.code, log.stdout.toString('latin1').split('\\r\\n')[0]],
             bad: [bad.code, bad.stdout.toString('latin1'), bad.stderr.toString('latin1')] };`);
  assert.deepEqual(got, {
    buffers: true, typeError: 'TypeError',
    ok: [0, '', ''],
    log: [0, 'creating MAP file : app.map'],
    bad: [2, '', 'orvelle: Could not find missing.js\n'],
  });
  checkResolves(path.join(project, 'api', 'app.map'));
});

test('the TypeScript declarations describe the API', () => {
  const tsc = path.join(__dirname, 'node_modules', 'typescript', 'bin', 'tsc');
  fs.writeFileSync(path.join(project, 'use.ts'), `
    import { run, binaryPath, RunResult, RunOptions } from 'orvelle';
    export async function map(dir: string): Promise<number> {
      const options: RunOptions = { cwd: dir };
      const r: RunResult = await run(['-q', '--standard', 'app.js'] as const, options);
      const out: Buffer = r.stdout;
      const err: Buffer = r.stderr;
      const code: number = r.code;
      return code + out.length + err.length + binaryPath().length;
    }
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
  const r = run(process.execPath, [tsc, '--noEmit', '--strict', '--module', 'commonjs', '--moduleResolution', 'node',
                                   '--typeRoots', path.join(__dirname, 'node_modules', '@types'), 'use.ts'],
                { cwd: project, encoding: 'utf8' });
  assert.deepEqual([r.status, r.stdout, r.stderr], [0, '', '']);
});

// --- the launcher on platforms that have no binary here ----------------------

const KNOWN = '@orvelle/linux-x64 (linux-x64), @orvelle/linux-arm64 (linux-arm64), @orvelle/win32-x64 (win32-x64)';

test('on a platform without a package, or without its package installed, one clear line and exit 1', () => {
  const cases = [
    ['freebsd', 'x64', `no orvelle binary for freebsd-x64; packages exist for ${KNOWN}`],
    ['darwin', 'arm64', `no orvelle binary for darwin-arm64; packages exist for ${KNOWN}`],
    ['linux', 'riscv64', `no orvelle binary for linux-riscv64; packages exist for ${KNOWN}`],
    // The package exists, but the install left it out (--omit=optional).
    ['linux', PLATFORM === 'linux-arm64' ? 'x64' : 'arm64', null],
  ];
  for (const [platform, arch, message] of cases) {
    const name = `${platform}-${arch}`;
    const expected = message || `the package @orvelle/${name}, which holds the orvelle binary for ${name}, ` +
      'is not installed; reinstall orvelle without --no-optional or --omit=optional';
    const preload = path.join(work, `as-${name}.js`);
    fs.writeFileSync(preload,
      `Object.defineProperty(process, 'platform', { value: ${JSON.stringify(platform)} });\n` +
      `Object.defineProperty(process, 'arch', { value: ${JSON.stringify(arch)} });\n`);
    const r = run(process.execPath, ['-r', preload, path.join(project, 'node_modules', 'orvelle', 'bin', 'orvelle.js'),
                                     '--version'], { cwd: project, encoding: 'utf8' });
    assert.deepEqual([r.status, r.stdout, r.stderr], [1, '', `orvelle: ${expected}\n`], name);
    assert.deepEqual(inProject("return await orvelle.run(['--version']);", preload), { rejected: expected }, name);
  }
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

test('SIGTERM and SIGHUP sent to the launcher reach the binary, which ends as it chooses', { skip: process.platform === 'win32' }, async () => {
  for (const signal of ['SIGTERM', 'SIGHUP']) {
    const ready = path.join(work, `ready-${signal}`);
    const launcher = useStandIn(`trap 'echo got ${signal} >&2; exit 7' ${signal.slice(3)}\n` +
                                `: > "${ready}"\nwhile :; do sleep 0.05; done`);
    const child = spawn(process.execPath, [launcher], { cwd: standIn, stdio: ['ignore', 'pipe', 'pipe'] });
    let stderr = '';
    child.stderr.on('data', (d) => { stderr += d; });
    const ended = new Promise((resolve) => child.on('close', (code, sig) => resolve([code, sig])));
    while (!fs.existsSync(ready)) await new Promise((r) => setTimeout(r, 20));
    child.kill(signal);
    assert.deepEqual(await ended, [7, null]);
    assert.equal(stderr, `got ${signal}\n`);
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
    sameOutcomes(asLinux, x64, 'win32-x64 under Wine');
  } finally {
    spawnSync('wineserver', ['-k'], { env: wineEnv });
  }
});
