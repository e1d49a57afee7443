'use strict';
// Maps named after the whole file name: --js-map for .js files, and always
// for .mjs and .cjs files. Each consumer is handed the map that the file's own
// sourceMappingURL line names, the way a debugger finds it, so a reference
// and a map name that disagree fail here. Node runs each kind of module with
// --enable-source-maps and must show the original line of a throw.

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

const BIN = process.env.ORVELLE_BIN;

const workRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'orvelle-names-'));
test.after(() => {
  if (!process.env.KEEP_TMP) fs.rmSync(workRoot, { recursive: true, force: true });
});

// A fresh directory holding `files` (name -> text), orvelle run there with
// `args`; returns the directory.
function orvelleIn(files, args) {
  assert.ok(BIN && fs.existsSync(BIN), 'ORVELLE_BIN must name the binary (run.sh sets it)');
  const dir = fs.mkdtempSync(path.join(workRoot, 'case-'));
  for (const [name, text] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), text);
  }
  const run = spawnSync(BIN, args, { cwd: dir, encoding: 'latin1', timeout: 60000 });
  assert.equal(run.status, 0, `orvelle ${args.join(' ')}: exit ${run.status}\n${run.stderr}`);
  assert.equal(run.stderr, '');
  return dir;
}

// The map that the first line of `file` names, parsed, and its path.
function referencedMap(file) {
  const first = fs.readFileSync(file, 'utf8').split(/\r?\n/)[0];
  const m = /^\/\/# sourceMappingURL=(.+)$/.exec(first);
  assert.ok(m, `no reference line in ${file}: ${first}`);
  const mapPath = path.join(path.dirname(file), decodeURIComponent(m[1]));
  return { mapPath, raw: JSON.parse(fs.readFileSync(mapPath, 'utf8')) };
}

// { source, line } of 1-based `line`, column 0, in each of the five consumers.
async function positions(raw, line) {
  const pick = (p) => ({ source: p.source, line: p.line });
  const c07 = await new sourceMap07.SourceMapConsumer(raw);
  try {
    const entry = new SourceMap(raw).findEntry(line - 1, 0);
    return {
      'source-map 0.6.1': pick(new sourceMap06.SourceMapConsumer(raw).originalPositionFor({ line, column: 0 })),
      'source-map 0.7': pick(c07.originalPositionFor({ line, column: 0 })),
      'source-map-js': pick(new sourceMapJs.SourceMapConsumer(raw).originalPositionFor({ line, column: 0 })),
      '@jridgewell/trace-mapping': pick(traceMapping.originalPositionFor(new traceMapping.TraceMap(raw), { line, column: 0 })),
      // Node leaves the root out here; it adds it to stack frames.
      'node SourceMap': { source: raw.sourceRoot + entry.originalSource, line: entry.originalLine + 1 },
    };
  } finally {
    c07.destroy();
  }
}

test('a.js and a.mjs side by side: each reference names its own map, and every consumer resolves it', async () => {
  const dir = orvelleIn({
    'a.js': 'var x;\nmappit_1("one.src:4"); x = 1;\n',
    'a.mjs': 'let y;\nmappit_1("two.src:9"); y = 2;\n',
  }, ['-q', '--standard', 'a.js', 'a.mjs']);
  for (const [name, map, source, line] of [['a.js', 'a.map', 'one.src', 4], ['a.mjs', 'a.mjs.map', 'two.src', 9]]) {
    const { mapPath, raw } = referencedMap(path.join(dir, name));
    assert.equal(path.basename(mapPath), map);
    assert.equal(raw.file, name);
    const want = { source: 'source/' + source, line };
    const got = await positions(raw, 3);  // after the reference line and one plain line
    for (const [consumer, p] of Object.entries(got)) assert.deepEqual(p, want, `${consumer} on ${name}`);
  }
});

// A program that throws on a mapped line, as a script and as either module.
const THROWER = [
  'function mappit_1(ref) { return ref; }',
  'function fail() {',
  '  mappit_1("thrower.src:3"); throw new Error("boom");',
  '}',
  'fail();',
].join('\n') + '\n';
const SOURCE = 'program thrower\n\n  raise "boom"  -- from the source\nend\n';

for (const [name, options, map] of [
  ['thrower.js', ['--js-map'], 'thrower.js.map'],
  ['thrower.mjs', [], 'thrower.mjs.map'],
  ['thrower.cjs', ['--lf'], 'thrower.cjs.map'],
]) {
  test(`node --enable-source-maps finds ${map} through the reference of ${name}`, () => {
    const dir = orvelleIn({ [`dist/${name}`]: THROWER, 'src/thrower.src': SOURCE },
      ['-q', '--standard', ...options, '--source-root=../src', '--sources-content=src', `dist/${name}`]);
    assert.equal(path.basename(referencedMap(path.join(dir, 'dist', name)).mapPath), map);
    const node = spawnSync(process.execPath, ['--enable-source-maps', `dist/${name}`], { cwd: dir, encoding: 'utf8', timeout: 60000 });
    assert.notEqual(node.status, 0, 'the program must end with the thrown error');
    assert.match(node.stderr, /at fail \(.*[\\/]src[\\/]thrower\.src:3:\d+\)/, node.stderr);
    assert.match(node.stderr, /raise "boom" {2}-- from the source/, node.stderr);
  });
}
