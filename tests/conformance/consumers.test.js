'use strict';
// Consumer conformance: runs orvelle on generated files and reads the maps it
// writes with the source map consumers that debuggers and build tools use.
//
// ORVELLE_BIN names the binary (run.sh sets it). Each file is processed in its
// own fresh temporary directory with the bare file name as argument, so the
// map lands beside it and refers to itself as "<name>.map".
//
// Where each consumer resolves a mapped line (every mapped line's group is a
// one-field segment at generated column 0 followed by a four-field segment
// also at column 0):
//   - source-map 0.6.1 and source-map-js: at every column of the line, 0
//     included; we query columns 0, 1 and the line's length.
//   - @jridgewell/trace-mapping: at every column from 1 on. At column 0 it
//     takes the first segment of that column, the one-field one, and answers
//     "no source"; we query columns 1 and the line's length, and record the
//     column-0 answer as a known limit.
//   - source-map 0.7: resolves no line at a column beyond 0, and at column 0
//     only some lines, depending on the file; recorded as a known limit so
//     that a change on either side shows up here. --standard maps are read
//     by all of them (forms.test.js).
//   - node --enable-source-maps: a throw on a mapped line is reported at the
//     source name and line. Node 20 joins sourceRoot and the source name
//     without a slash ("<dir>/sourcethrower.src:42:1"); later versions may
//     put one in, so both forms are accepted.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const sourceMap06 = require('source-map');
const sourceMapJs = require('source-map-js');
const traceMapping = require('@jridgewell/trace-mapping');
const sourceMap07 = require('source-map-07');

const gen = require('./gen.js');

const BIN = process.env.ORVELLE_BIN;
const SOURCE_ROOT = 'source';

function requireBinary() {
  assert.ok(BIN, 'ORVELLE_BIN is not set: run tests/conformance/run.sh /path/to/orvelle');
  assert.ok(fs.existsSync(BIN), `orvelle binary not found at ${BIN}`);
}

const workRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'orvelle-conformance-'));
test.after(() => {
  if (!process.env.KEEP_TMP) fs.rmSync(workRoot, { recursive: true, force: true });
  else console.log(`kept ${workRoot}`);
});

// Writes `bytes` as `name` in a fresh directory, runs orvelle on it and
// returns the directory and the run's outcome.
function runOrvelle(name, bytes) {
  requireBinary();
  const dir = fs.mkdtempSync(path.join(workRoot, name.replace(/\W/g, '_') + '-'));
  fs.writeFileSync(path.join(dir, name), bytes);
  const run = spawnSync(BIN, [name], { cwd: dir, encoding: 'latin1', timeout: 60000 });
  return { dir, run };
}

function describeRun(run) {
  return `exit ${run.status}${run.error ? ` (${run.error.message})` : ''}\nstderr: ${run.stderr}\nstdout (tail): ${String(run.stdout).slice(-600)}`;
}

// The rewritten JavaScript file as its lines; every line must end with CR LF.
function readRewritten(file) {
  const text = gen.decode(fs.readFileSync(file));
  assert.ok(text.endsWith('\r\n'), `${path.basename(file)} does not end with CR LF`);
  return text.slice(0, -2).split('\r\n');
}

function readMap(file) {
  const text = gen.decode(fs.readFileSync(file));
  try {
    return JSON.parse(text);
  } catch (e) {
    assert.fail(`${path.basename(file)} is not valid JSON (${e.message}):\n${text.slice(0, 800)}`);
  }
}

// The consumers under test. `columns` gives the 0-based columns at which a
// mapped line must resolve; `resolve` returns the answer for a 1-based line.
function consumers(raw) {
  const c06 = new sourceMap06.SourceMapConsumer(raw);
  const cJs = new sourceMapJs.SourceMapConsumer(raw);
  const tm = new traceMapping.TraceMap(raw);
  const anyColumn = (text) => [0, 1, text.length];
  const fromOne = (text) => [1, Math.max(text.length, 1)];
  return [
    { name: 'source-map 0.6.1', columns: anyColumn, resolve: (line, column) => c06.originalPositionFor({ line, column }) },
    { name: 'source-map-js', columns: anyColumn, resolve: (line, column) => cJs.originalPositionFor({ line, column }) },
    { name: '@jridgewell/trace-mapping', columns: fromOne, resolve: (line, column) => traceMapping.originalPositionFor(tm, { line, column }) },
  ];
}

function show(text) {
  return JSON.stringify(text.length > 60 ? text.slice(0, 60) + '...' : text);
}

for (const c of gen.cases()) {
  test(`${c.name} (${c.encoding}, ${c.lines.length} lines)`, async (t) => {
    const { dir, run } = runOrvelle(c.name, gen.inputBytes(c));
    assert.equal(run.status, 0, `orvelle ${c.name} failed: ${describeRun(run)}`);

    const mapName = c.name.replace(/\.js$/, '.map');
    const expected = gen.rewrittenLines(c);
    const jsFile = path.join(dir, c.name);
    const mapFile = path.join(dir, mapName);

    await t.test('rewritten file keeps its lines, with the map reference in front when missing', () => {
      const lines = readRewritten(jsFile);
      assert.deepEqual(lines, expected.map((l) => l.text));
    });

    let raw = null;
    await t.test('map parses as JSON and names itself, its root and its sources', () => {
      assert.ok(fs.existsSync(mapFile), `${mapName} was not written beside ${c.name}`);
      raw = readMap(mapFile);
      assert.equal(raw.version, 3);
      assert.equal(raw.file, mapName);
      assert.equal(raw.sourceRoot, SOURCE_ROOT);
      assert.deepEqual(raw.sources, c.sources, 'sources must be the first spellings in order of first appearance');
      assert.equal(typeof raw.mappings, 'string');
    });

    if (!raw || typeof raw.mappings !== 'string') return;
    for (const consumer of consumers(raw)) {
      await t.test(`${consumer.name} resolves every mapped line and no other`, () => {
        const faults = [];
        expected.forEach((l, i) => {
          for (const column of consumer.columns(l.text)) {
            const got = consumer.resolve(i + 1, column);
            const want = l.expect ? { source: `${SOURCE_ROOT}/${l.expect.source}`, line: l.expect.line } : { source: null, line: null };
            if (got.source !== want.source || got.line !== want.line) {
              faults.push(`line ${i} ${show(l.text)} column ${column}: expected ${JSON.stringify(want)}, got ${JSON.stringify({ source: got.source, line: got.line })}`);
            }
          }
        });
        assert.equal(faults.length, 0, `${faults.length} wrong answers, first ones:\n  ${faults.slice(0, 12).join('\n  ')}`);
      });
    }
  });
}

test('known limits: trace-mapping at column 0, source-map 0.7 beyond column 0 and at most lines', async () => {
  const c = gen.cases()[0];
  const { dir, run } = runOrvelle(c.name, gen.inputBytes(c));
  assert.equal(run.status, 0, describeRun(run));
  const raw = readMap(path.join(dir, c.name.replace(/\.js$/, '.map')));
  const tm = new traceMapping.TraceMap(raw);
  const c07 = await new sourceMap07.SourceMapConsumer(raw);
  try {
    const mapped = gen.rewrittenLines(c).map((l, i) => ({ ...l, i })).filter((l) => l.expect);
    assert.ok(mapped.length > 50);
    let c07AtZero = 0;
    for (const l of mapped) {
      assert.equal(traceMapping.originalPositionFor(tm, { line: l.i + 1, column: 0 }).source, null,
        `trace-mapping now resolves line ${l.i} at column 0: the compatibility notes need updating`);
      if (c07.originalPositionFor({ line: l.i + 1, column: 0 }).source !== null) c07AtZero++;
      for (const column of [1, l.text.length]) {
        assert.equal(c07.originalPositionFor({ line: l.i + 1, column }).source, null,
          `source-map 0.7 now resolves line ${l.i} column ${column}: the compatibility notes need updating`);
      }
    }
    // At column 0 it takes some lines and not others, depending on the file.
    assert.ok(c07AtZero < mapped.length, 'source-map 0.7 now resolves every line at column 0');
  } finally {
    c07.destroy();
  }
});

test('node --enable-source-maps reports a throw on a mapped line at its source line', () => {
  const lines = [
    "'use strict';",
    'function mappit_1(ref) { return ref; }',
    'function fail() {',
    '  var before = 1;',
    '  mappit_1("thrower.src:42"); throw new Error("boom");',
    '}',
    'fail();',
  ];
  const { dir, run } = runOrvelle('thrower.js', Buffer.from(lines.join('\n') + '\n', 'latin1'));
  assert.equal(run.status, 0, describeRun(run));
  assert.ok(fs.existsSync(path.join(dir, 'thrower.map')), 'thrower.map was not written');

  const node = spawnSync(process.execPath, ['--enable-source-maps', 'thrower.js'], { cwd: dir, encoding: 'utf8', timeout: 60000 });
  assert.notEqual(node.status, 0, 'the file must end with the thrown error');
  const stack = node.stderr;
  assert.match(stack, /Error: boom/, stack);
  // The throwing frame is resolved through the map to the marker's source line.
  assert.match(stack, /at fail \(.*[\\/]source\/?thrower\.src:42:\d+\)/, `throw not mapped to thrower.src:42:\n${stack}`);
  // The caller's line has no marker: it stays at its line of the rewritten
  // file (1-based 8: the added reference line comes first).
  assert.match(stack, /thrower\.js:8:\d+\)/, `unmarked caller line not left on the JavaScript file:\n${stack}`);
});
