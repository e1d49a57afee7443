'use strict';
// Support of the tests that run orvelle and read its maps back: a run in a
// fresh directory, the five consumers of a map, each as a function
// (1-based line, 0-based column) -> { source, line } or nulls, and node run
// on a rewritten program.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { SourceMap } = require('node:module');

const sourceMap06 = require('source-map');
const sourceMap07 = require('source-map-07');
const sourceMapJs = require('source-map-js');
const traceMapping = require('@jridgewell/trace-mapping');

// Every consumer as a function (1-based line, 0-based column) -> { source,
// line } or nulls, with the source name it is expected to give for a name as
// listed in the map.
async function consumers(raw) {
  const c06 = new sourceMap06.SourceMapConsumer(raw);
  const c07 = await new sourceMap07.SourceMapConsumer(raw);
  const cJs = new sourceMapJs.SourceMapConsumer(raw);
  const tm = new traceMapping.TraceMap(raw);
  const node = new SourceMap(raw);
  // The libraries join the root and the name with a "/" when the root lacks
  // one; an empty root leaves the name as it is.
  const rooted = (name) => (raw.sourceRoot ? raw.sourceRoot.replace(/\/?$/, '/') + name : name);
  const pos = (p) => ({ source: p.source, line: p.line });
  return {
    list: [
      { name: 'source-map 0.6.1', resolve: (line, column) => pos(c06.originalPositionFor({ line, column })), source: rooted },
      {
        name: 'source-map 0.7',
        // Source names come back as URLs: "my file.src" as "my%20file.src".
        resolve: (line, column) => {
          const p = pos(c07.originalPositionFor({ line, column }));
          return { ...p, source: p.source === null ? null : decodeURIComponent(p.source) };
        },
        source: rooted,
      },
      { name: 'source-map-js', resolve: (line, column) => pos(cJs.originalPositionFor({ line, column })), source: rooted },
      { name: '@jridgewell/trace-mapping', resolve: (line, column) => pos(traceMapping.originalPositionFor(tm, { line, column })), source: rooted },
      {
        name: 'node SourceMap',
        resolve: (line, column) => {
          const e = node.findEntry(line - 1, column);
          return e && e.originalSource !== undefined ? { source: e.originalSource, line: e.originalLine + 1 } : { source: null, line: null };
        },
        // Node puts the root in front only when it reports a stack frame.
        source: (name) => name,
      },
    ],
    destroy: () => c07.destroy(),
  };
}

// A work directory for the tests of one file, named from `prefix` and
// removed after them (kept when KEEP_TMP is set); returns runIn(files, args),
// which writes `files` (name -> bytes, or text written as UTF-8) into a
// fresh directory beneath it, runs orvelle there with `args`, checks that it
// ends with exit code 0 and nothing on standard error, and returns the
// directory.
function caseRunner(prefix) {
  const bin = process.env.ORVELLE_BIN;
  const workRoot = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  test.after(() => {
    if (!process.env.KEEP_TMP) fs.rmSync(workRoot, { recursive: true, force: true });
  });
  return function runIn(files, args) {
    assert.ok(bin && fs.existsSync(bin), 'ORVELLE_BIN must name the binary (run.sh sets it)');
    const dir = fs.mkdtempSync(path.join(workRoot, 'case-'));
    for (const [name, content] of Object.entries(files)) {
      fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
      fs.writeFileSync(path.join(dir, name), content);
    }
    const run = spawnSync(bin, args, { cwd: dir, encoding: 'latin1', timeout: 60000 });
    assert.equal(run.status, 0, `orvelle ${args.join(' ')}: ${describeRun(run)}`);
    assert.equal(run.stderr, '');
    return dir;
  };
}

// A run's outcome for a failure message: exit code, standard error and the
// end of standard output.
function describeRun(run) {
  return `exit ${run.status}${run.error ? ` (${run.error.message})` : ''}\nstderr: ${run.stderr}\nstdout (tail): ${String(run.stdout).slice(-600)}`;
}

// Runs node with `flags` on `file` in `dir`; returns the spawnSync result
// with its output as text.
function runNode(dir, file, flags = []) {
  return spawnSync(process.execPath, [...flags, file], { cwd: dir, encoding: 'utf8', timeout: 60000 });
}

// Runs `file` in `dir` with node --enable-source-maps, checks that it ends
// with its thrown error and returns its standard error (the stack).
function throwingStack(dir, file) {
  const node = runNode(dir, file, ['--enable-source-maps']);
  assert.notEqual(node.status, 0, `${file} must end with the thrown error`);
  return node.stderr;
}

// A program that throws on a mapped line; its source in src/thrower.src.
const THROWER = [
  "'use strict';",
  'function mappit_1(ref) { return ref; }',
  'function fail() {',
  '  var before = 1;',
  '  mappit_1("thrower.src:3"); throw new Error("boom");',
  '}',
  'fail();',
];
const THROWER_SOURCE = ['program thrower', '', '  raise "boom"  -- from the source', 'end'].join('\n') + '\n';

module.exports = { THROWER, THROWER_SOURCE, caseRunner, consumers, runNode, throwingStack };
