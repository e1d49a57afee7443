'use strict';
// Both map forms read back by every consumer, for a JavaScript file in the
// ANSI code page, one in UTF-8 with its mark and one in UTF-16.
//
// The standard form (--standard) must resolve every mapped line in every
// consumer at columns 0, 1 and 20 to its source and line, and nothing else.
// The default form is recorded as it is read: each consumer's share of the
// mapped lines it resolves at those columns, and whether the map file can be
// read as it lies on the disk (JSON.parse of its UTF-8 text, as Node does).
//
// Node is checked twice: its SourceMap class (node:module), the reader behind
// --enable-source-maps, on every line; and node --enable-source-maps itself
// on a program that throws on a mapped line, in the files Node can run.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { THROWER, THROWER_SOURCE, caseRunner, consumers, runNode, throwingStack } = require('./support.js');
const gen = require('./gen.js');

const COLUMNS = [0, 1, 20];

const runIn = caseRunner('orvelle-forms-');

// Every run here has options: the lines are read as a run with options reads them.
const FILES = gen.cases().filter((c) => ['mixed.js', 'bom.js', 'wide.js'].includes(c.name)).map(gen.withOptions);

for (const c of FILES) {
  test(`standard form of ${c.name} (${c.encoding}): every consumer resolves every mapped line`, async () => {
    const dir = runIn({ [c.name]: gen.inputBytes(c) }, ['-q', '--standard', c.name]);
    const bytes = fs.readFileSync(path.join(dir, c.name.replace(/\.js$/, '.map')));
    assert.notDeepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'the standard map has no mark');
    const raw = JSON.parse(bytes.toString('utf8'));  // as it lies on the disk
    assert.equal(raw.file, c.name);
    assert.equal(raw.sourceRoot, c.folded ? '' : 'source/');
    const slashed = (name) => name.replace(/\\/g, '/');
    assert.deepEqual(raw.sources, c.sources.map(slashed));
    // The JavaScript file is the one the default run writes.
    const plainDir = runIn({ [c.name]: gen.inputBytes(c) }, [c.name]);
    assert.deepEqual(fs.readFileSync(path.join(dir, c.name)), fs.readFileSync(path.join(plainDir, c.name)));

    const lines = gen.rewrittenLines(c);
    const all = await consumers(raw);
    try {
      for (const consumer of all.list) {
        const faults = [];
        lines.forEach((l, i) => {
          for (const column of COLUMNS) {
            const got = consumer.resolve(i + 1, column);
            const want = l.expect ? { source: consumer.source(slashed(l.expect.source)), line: l.expect.line } : { source: null, line: null };
            if (got.source !== want.source || got.line !== want.line) {
              faults.push(`line ${i} column ${column}: expected ${JSON.stringify(want)}, got ${JSON.stringify(got)}`);
            }
          }
        });
        assert.equal(faults.length, 0, `${consumer.name}: ${faults.length} wrong answers:\n  ${faults.slice(0, 8).join('\n  ')}`);
      }
    } finally {
      all.destroy();
    }
  });
}

// What each consumer makes of the default form, as the README's table says.
// Shares are of the mapped lines resolved correctly at a column: 'all',
// 'none' or 'some'.
const DEFAULT_FORM = {
  'source-map 0.6.1': { 0: 'all', 1: 'all', 20: 'all' },
  'source-map 0.7': { 0: 'some', 1: 'none', 20: 'none' },
  'source-map-js': { 0: 'all', 1: 'all', 20: 'all' },
  '@jridgewell/trace-mapping': { 0: 'none', 1: 'all', 20: 'all' },
  'node SourceMap': { 0: 'all', 1: 'all', 20: 'all' },
};

for (const c of FILES) {
  test(`default form of ${c.name} (${c.encoding}): recorded per consumer`, async () => {
    const dir = runIn({ [c.name]: gen.inputBytes(c) }, ['-q', c.name]);
    const bytes = fs.readFileSync(path.join(dir, c.name.replace(/\.js$/, '.map')));
    // Only the ANSI map is JSON as it lies on the disk; a consumer that is
    // handed the file's text gets nothing from the other two.
    let parsed = true;
    try { JSON.parse(bytes.toString('utf8')); } catch { parsed = false; }
    assert.equal(parsed, c.encoding === 'ansi', `JSON.parse of the ${c.encoding} map`);

    const raw = JSON.parse(gen.decode(bytes));
    const mapped = gen.rewrittenLines(c).map((l, i) => ({ ...l, i })).filter((l) => l.expect);
    const all = await consumers(raw);
    try {
      const found = {};
      for (const consumer of all.list) {
        found[consumer.name] = {};
        for (const column of COLUMNS) {
          const right = mapped.filter((l) => {
            const got = consumer.resolve(l.i + 1, column);
            return got.source === consumer.source(l.expect.source) && got.line === l.expect.line;
          }).length;
          found[consumer.name][column] = right === mapped.length ? 'all' : right === 0 ? 'none' : 'some';
        }
      }
      assert.deepEqual(found, DEFAULT_FORM, 'the README table of consumers needs updating');
    } finally {
      all.destroy();
    }
  });
}


for (const encoding of ['ansi', 'utf8']) {
  test(`node --enable-source-maps shows the source line (standard form, ${encoding} file, --source-root, --sources-content)`, () => {
    const js = gen.inputBytes({ lines: THROWER.map((text) => ({ text })), eol: '\n', finalEol: true, encoding });
    const dir = runIn({ 'dist/thrower.js': js, 'src/thrower.src': Buffer.from(THROWER_SOURCE, 'latin1') },
      ['-q', '--standard', '--source-root=../src', '--sources-content=src', 'dist/thrower.js']);
    const stack = throwingStack(dir, 'dist/thrower.js');
    assert.match(stack, /Error: boom/, stack);
    assert.match(stack, /at fail \(.*[\\/]src[\\/]thrower\.src:3:\d+\)/, `throw not mapped to src/thrower.src:3:\n${stack}`);
    // The source line itself, from "sourcesContent", above the error.
    assert.match(stack, /raise "boom" {2}-- from the source/, `source line not shown:\n${stack}`);
  });

  test(`node --enable-source-maps and the default form (${encoding} file)`, () => {
    const js = gen.inputBytes({ lines: THROWER.map((text) => ({ text })), eol: '\n', finalEol: true, encoding });
    const dir = runIn({ 'dist/thrower.js': js }, ['-q', 'dist/thrower.js']);
    const stack = throwingStack(dir, 'dist/thrower.js');
    if (encoding === 'ansi') {
      // Node 20 joins the root and the name without a slash.
      assert.match(stack, /at fail \(.*[\\/]source\/?thrower\.src:3:\d+\)/, stack);
    } else {
      // A map that starts with a byte-order mark is ignored without a word.
      assert.match(stack, /at fail \(.*[\\/]thrower\.js:6:\d+\)/, stack);
    }
  });
}

// With options a marker is read as the JavaScript string it is: a drive's
// path becomes its file: URL (the root then goes in front of the other
// names, since consumers put it in front of a URL too), escapes are decoded,
// "\" separates names, and names that differ in case are two sources.
test('with options a drive-letter marker, an escaped name and a case-distinct pair resolve in every consumer', async () => {
  const lines = [
    'var a;',
    'mappit_1("C:\\\\proj\\\\src\\\\app.src:3");',
    'mappit_1("caf\\u00e9.src:4");',
    'mappit_1("lib\\\\util.src:5");',
    'mappit_1("src/case.src:6");',
    'mappit_1("src/CASE.src:7");',
    'mappit_1("lib/util.src:8");',
  ];
  const dir = runIn({ 'app.js': lines.join('\n') + '\n' }, ['-q', '--standard', 'app.js']);
  const raw = JSON.parse(fs.readFileSync(path.join(dir, 'app.map'), 'utf8'));
  assert.equal(raw.sourceRoot, '');
  const drive = 'file:///C:/proj/src/app.src';
  assert.deepEqual(raw.sources, [drive, 'source/caf\u00e9.src', 'source/lib/util.src', 'source/src/case.src', 'source/src/CASE.src']);
  // Per 1-based line of the rewritten file (its reference line first).
  const want = { 1: null, 2: null, 3: [drive, 3], 4: ['source/caf\u00e9.src', 4], 5: ['source/lib/util.src', 5],
    6: ['source/src/case.src', 6], 7: ['source/src/CASE.src', 7], 8: ['source/lib/util.src', 8] };
  const all = await consumers(raw);
  try {
    for (const consumer of all.list) {
      for (const [line, expected] of Object.entries(want)) {
        for (const column of [0, 5]) {
          const got = consumer.resolve(Number(line), column);
          const wanted = expected ? { source: consumer.source(expected[0]), line: expected[1] } : { source: null, line: null };
          assert.deepEqual(got, wanted, `${consumer.name} at line ${line} column ${column}`);
        }
      }
    }
  } finally {
    all.destroy();
  }
});

// --ignore-list: every consumer still resolves the ignored source's lines,
// and those that read "ignoreList" (trace-mapping, Node's SourceMap) hide
// it. source-map 0.7 reads only the older "x_google_ignoreList".
test('an ignored source resolves in every consumer and is listed as ignored', async () => {
  const lines = ['var a;', 'mappit_1("lib/app.src:3");', 'mappit_1("vendor/dep.src:4");'];
  const dir = runIn({ 'app.js': lines.join('\n') + '\n' }, ['-q', '--standard', '--ignore-list=vendor/**', 'app.js']);
  const raw = JSON.parse(fs.readFileSync(path.join(dir, 'app.map'), 'utf8'));
  assert.deepEqual(raw.ignoreList, [1]);
  const all = await consumers(raw);
  try {
    for (const consumer of all.list) {
      assert.deepEqual(consumer.resolve(3, 0), { source: consumer.source('lib/app.src'), line: 3 }, consumer.name);
      assert.deepEqual(consumer.resolve(4, 0), { source: consumer.source('vendor/dep.src'), line: 4 }, consumer.name);
    }
  } finally {
    all.destroy();
  }
  const traceMapping = require('@jridgewell/trace-mapping');
  const tm = new traceMapping.TraceMap(raw);
  assert.equal(traceMapping.isIgnored(tm, 'source/vendor/dep.src'), true);
  assert.equal(traceMapping.isIgnored(tm, 'source/lib/app.src'), false);
  const { SourceMap } = require('node:module');
  assert.deepEqual(new SourceMap(raw).payload.ignoreList, [1]);
});

// --no-reference: the file names no map, so Node finds none; a map handed
// to Node's loader by hand, with the text, gives the original line.
test('node --enable-source-maps shows the original line of a --no-reference map loaded by hand', () => {
  const loader = [
    "'use strict';",
    "const Module = require('node:module');",
    "const fs = require('node:fs');",
    "const path = require('node:path');",
    "const file = path.resolve('dist/thrower.js');",
    'const m = new Module(file, module);',
    'm.filename = file;',
    'm.paths = Module._nodeModulePaths(path.dirname(file));',
    "m._compile(fs.readFileSync(file, 'utf8') + '\\n//# sourceMappingURL=thrower.map\\n', file);",
  ].join('\n');
  const dir = runIn({ 'dist/thrower.js': THROWER.join('\n') + '\n', 'src/thrower.src': THROWER_SOURCE, 'load.js': loader },
    ['-q', '--standard', '--no-reference', '--source-root=../src', '--sources-content=src', 'dist/thrower.js']);
  assert.doesNotMatch(fs.readFileSync(path.join(dir, 'dist/thrower.js'), 'utf8'), /sourceMappingURL/);
  assert.ok(fs.existsSync(path.join(dir, 'dist/thrower.map')));
  const plain = runNode(dir, 'dist/thrower.js', ['--enable-source-maps']);
  assert.match(plain.stderr, /at fail \(.*[\\/]dist[\\/]thrower\.js:5:\d+\)/, plain.stderr);
  const byHand = runNode(dir, 'load.js', ['--enable-source-maps']);
  assert.notEqual(byHand.status, 0);
  assert.match(byHand.stderr, /at fail \(.*[\\/]src[\\/]thrower\.src:3:\d+\)/, byHand.stderr);
  assert.match(byHand.stderr, /raise "boom" {2}-- from the source/, byHand.stderr);
});
