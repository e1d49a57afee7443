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
const path = require('node:path');

const { THROWER, caseRunner, consumers, throwingStack } = require('./support.js');
const gen = require('./gen.js');

const SOURCE_ROOT = 'source';

const runIn = caseRunner('orvelle-conformance-');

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

// The 0-based columns at which each consumer must resolve a mapped line of
// `text`; source-map 0.7 and node SourceMap are left to the known limits
// below and to forms.test.js.
const anyColumn = (text) => [0, 1, text.length];
const COLUMNS = {
  'source-map 0.6.1': anyColumn,
  'source-map-js': anyColumn,
  '@jridgewell/trace-mapping': (text) => [1, Math.max(text.length, 1)],
};

function show(text) {
  return JSON.stringify(text.length > 60 ? text.slice(0, 60) + '...' : text);
}

for (const c of gen.cases()) {
  test(`${c.name} (${c.encoding}, ${c.lines.length} lines)`, async (t) => {
    const dir = runIn({ [c.name]: gen.inputBytes(c) }, [c.name]);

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
    const all = await consumers(raw);
    try {
      for (const consumer of all.list.filter((x) => COLUMNS[x.name])) {
        await t.test(`${consumer.name} resolves every mapped line and no other`, () => {
          const faults = [];
          expected.forEach((l, i) => {
            for (const column of COLUMNS[consumer.name](l.text)) {
              const got = consumer.resolve(i + 1, column);
              const want = l.expect ? { source: consumer.source(l.expect.source), line: l.expect.line } : { source: null, line: null };
              if (got.source !== want.source || got.line !== want.line) {
                faults.push(`line ${i} ${show(l.text)} column ${column}: expected ${JSON.stringify(want)}, got ${JSON.stringify(got)}`);
              }
            }
          });
          assert.equal(faults.length, 0, `${faults.length} wrong answers, first ones:\n  ${faults.slice(0, 12).join('\n  ')}`);
        });
      }
    } finally {
      all.destroy();
    }
  });
}

test('known limits: trace-mapping at column 0, source-map 0.7 beyond column 0 and at most lines', async () => {
  const c = gen.cases()[0];
  const dir = runIn({ [c.name]: gen.inputBytes(c) }, [c.name]);
  const raw = readMap(path.join(dir, c.name.replace(/\.js$/, '.map')));
  const all = await consumers(raw);
  const tm = all.list.find((x) => x.name === '@jridgewell/trace-mapping');
  const c07 = all.list.find((x) => x.name === 'source-map 0.7');
  try {
    const mapped = gen.rewrittenLines(c).map((l, i) => ({ ...l, i })).filter((l) => l.expect);
    assert.ok(mapped.length > 50);
    let c07AtZero = 0;
    for (const l of mapped) {
      assert.equal(tm.resolve(l.i + 1, 0).source, null,
        `trace-mapping now resolves line ${l.i} at column 0: the compatibility notes need updating`);
      if (c07.resolve(l.i + 1, 0).source !== null) c07AtZero++;
      for (const column of [1, l.text.length]) {
        assert.equal(c07.resolve(l.i + 1, column).source, null,
          `source-map 0.7 now resolves line ${l.i} column ${column}: the compatibility notes need updating`);
      }
    }
    // At column 0 it takes some lines and not others, depending on the file.
    assert.ok(c07AtZero < mapped.length, 'source-map 0.7 now resolves every line at column 0');
  } finally {
    all.destroy();
  }
});

test('node --enable-source-maps reports a throw on a mapped line at its source line', () => {
  const dir = runIn({ 'thrower.js': Buffer.from(THROWER.join('\n') + '\n', 'latin1') }, ['thrower.js']);
  assert.ok(fs.existsSync(path.join(dir, 'thrower.map')), 'thrower.map was not written');

  const stack = throwingStack(dir, 'thrower.js');
  assert.match(stack, /Error: boom/, stack);
  // The throwing frame is resolved through the map to the marker's source line.
  assert.match(stack, /at fail \(.*[\\/]source\/?thrower\.src:3:\d+\)/, `throw not mapped to thrower.src:3:\n${stack}`);
  // The caller's line has no marker: it stays at its line of the rewritten
  // file (1-based 8: the added reference line comes first).
  assert.match(stack, /thrower\.js:8:\d+\)/, `unmarked caller line not left on the JavaScript file:\n${stack}`);
});
