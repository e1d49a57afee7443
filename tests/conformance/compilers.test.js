'use strict';
// The JavaScript that compilers write, mapped and read back: a "#!" script
// still runs under node after a run, in every form; names and source texts in
// UTF-8 without a mark resolve in all five consumers and show in Node; each
// map of a nested output tree leads its sources to the files with
// --sources-dir; and Node shows the source line of an inline-mapped file
// that throws.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { THROWER, THROWER_SOURCE, caseRunner, consumers, runNode } = require('./support.js');


const runIn = caseRunner('orvelle-compilers-');

// The map that the reference line of `file` holds inline.
function inlineMap(file) {
  const prefix = '//# sourceMappingURL=data:application/json;charset=utf-8;base64,';
  const line = fs.readFileSync(file, 'latin1').split('\r\n').find((l) => l.startsWith(prefix));
  assert.ok(line, `no inline map in ${file}`);
  return JSON.parse(Buffer.from(line.slice(prefix.length), 'base64').toString('utf8'));
}

// Every mapped line in every consumer: `expect` holds, per 1-based line of
// the rewritten file, the { source, line } it must give at columns 0 and 1.
async function checkConsumers(raw, expect, label) {
  const all = await consumers(raw);
  try {
    for (const consumer of all.list) {
      for (const [line, want] of Object.entries(expect)) {
        for (const column of [0, 1]) {
          const got = consumer.resolve(Number(line), column);
          assert.deepEqual(got, { source: consumer.source(want.source), line: want.line },
            `${label}: ${consumer.name} at line ${line} column ${column}`);
        }
      }
    }
  } finally {
    all.destroy();
  }
}

const SCRIPT = [
  '#!/usr/bin/env node',
  'function mappit_1(ref) { return ref; }',
  'mappit_1("cli.src:1"); console.log("ran " + (6 * 7));',
].join('\n') + '\n';

for (const args of [[], ['-q', '--standard'], ['-q', '--inline']]) {
  test(`a #! script still runs under node after a run (${args.join(' ') || 'no option'})`, () => {
    const dir = runIn({ 'cli.js': SCRIPT }, [...args, 'cli.js']);
    const lines = fs.readFileSync(path.join(dir, 'cli.js'), 'latin1').split('\r\n');
    assert.equal(lines[0], '#!/usr/bin/env node');
    assert.match(lines[1], /^\/\/# sourceMappingURL=/);
    const node = runNode(dir, 'cli.js');
    assert.equal(node.status, 0, node.stderr);
    assert.equal(node.stdout, 'ran 42\n');
  });
}

// A UTF-8 file without a mark, as compilers write it, naming sources with
// characters beyond ASCII; their texts in UTF-8 without a mark too.
const NAMED = [
  'function mappit_1(ref) { return ref; }',
  'mappit_1("na\u00efve.ts:1"); var a = 1;',
  'mappit_1("\u540d\u524d.ts:2"); var b = 2;',
  'function check() {',
  '  mappit_1("gr\u00f6\u00dfe.ts:3"); throw new Error("Gr\u00f6\u00dfe zu klein");',
  '}',
  'check();',
].join('\n') + '\n';
const SOURCES = {
  'src/na\u00efve.ts': 'let na\u00efve = 1;\n',
  'src/\u540d\u524d.ts': '// \u540d\u524d\nlet b = 2;\n',
  'src/gr\u00f6\u00dfe.ts': 'function check() {\n  if (small)\n    raise "Gr\u00f6\u00dfe zu klein"\n}\n',
};

test('UTF-8 names and source texts without a mark resolve in all five consumers and show in Node', async () => {
  const dir = runIn({ 'dist/app.js': NAMED, ...SOURCES },
    ['-q', '--standard', '--sources-dir=src', '--sources-content', 'dist/app.js']);
  const written = fs.readFileSync(path.join(dir, 'dist/app.js'));
  assert.deepEqual(written, Buffer.from(`//# sourceMappingURL=app.map\r\n${NAMED.replace(/\n/g, '\r\n')}`, 'utf8'),
    'the file is written back in UTF-8 without a mark');
  const raw = JSON.parse(fs.readFileSync(path.join(dir, 'dist/app.map'), 'utf8'));
  const names = ['na\u00efve.ts', '\u540d\u524d.ts', 'gr\u00f6\u00dfe.ts'];
  assert.deepEqual(raw.sources, names);
  assert.deepEqual(raw.sourcesContent, names.map((n) => SOURCES[`src/${n}`]));
  await checkConsumers(raw, {
    3: { source: names[0], line: 1 }, 4: { source: names[1], line: 2 }, 6: { source: names[2], line: 3 },
  }, 'app.map');
  const node = runNode(dir, 'dist/app.js', ['--enable-source-maps']);
  assert.notEqual(node.status, 0);
  assert.match(node.stderr, /raise "Größe zu klein"/, node.stderr);
  assert.match(node.stderr, /at check \(.*[\\/]src[\\/]größe\.ts:3:\d+\)/, node.stderr);
});

test('each map of a nested output tree (depths 0, 1, 2) leads its sources to the files with --sources-dir', async () => {
  const body = (depth) => [
    'function mappit_1(ref) { return ref; }',
    `mappit_1("lib/util.ts:${depth + 1}"); var x = ${depth};`,
    'function fail() {',
    '  mappit_1("main.ts:2"); throw new Error("boom");',
    '}',
    'fail();',
  ].join('\n') + '\n';
  const outputs = ['dist/a.js', 'dist/lib/b.js', 'dist/lib/deep/c.js'];
  const files = { 'src/main.ts': 'one\ntwo\n', 'src/lib/util.ts': 'a\nb\nc\n' };
  outputs.forEach((name, depth) => { files[name] = body(depth); });
  for (const form of [['--standard'], ['--inline']]) {
    const dir = runIn(files, ['-q', ...form, '--sources-dir=src', ...outputs]);
    for (const [depth, name] of outputs.entries()) {
      const mapDir = path.dirname(path.join(dir, name));
      const raw = form[0] === '--inline' ? inlineMap(path.join(dir, name))
        : JSON.parse(fs.readFileSync(path.join(dir, name.replace(/\.js$/, '.map')), 'utf8'));
      assert.equal(raw.sourceRoot, '../'.repeat(depth + 1) + 'src/');
      const all = await consumers(raw);
      try {
        for (const consumer of all.list) {
          for (const [line, want] of [[3, 'lib/util.ts'], [5, 'main.ts']]) {
            const got = consumer.resolve(line, 1);
            // Node gives the name as listed; the libraries join the root.
            const file = consumer.name === 'node SourceMap'
              ? path.resolve(mapDir, raw.sourceRoot, got.source) : path.resolve(mapDir, got.source);
            assert.equal(file, path.join(dir, 'src', want), `${name} ${form}: ${consumer.name}`);
            assert.ok(fs.existsSync(file), file);
          }
        }
      } finally {
        all.destroy();
      }
      const node = runNode(dir, name, ['--enable-source-maps']);
      assert.ok(node.stderr.includes(`${path.join(dir, 'src', 'main.ts')}:2:`), `${name} ${form}:\n${node.stderr}`);
    }
  }
});

test('node --enable-source-maps shows the source line of an inline-mapped file that throws', () => {
  for (const shebang of ['', '#!/usr/bin/env node\n']) {
    const dir = runIn({ 'dist/thrower.js': shebang + THROWER.join('\n') + '\n', 'src/thrower.src': THROWER_SOURCE, 'dist/thrower.map': 'old' },
      ['-q', '--inline', '--sources-dir=src', '--sources-content', 'dist/thrower.js']);
    assert.equal(fs.readFileSync(path.join(dir, 'dist/thrower.map'), 'utf8'), 'old', 'no map file is written');
    const node = runNode(dir, 'dist/thrower.js', ['--enable-source-maps']);
    assert.notEqual(node.status, 0);
    assert.match(node.stderr, /Error: boom/, node.stderr);
    assert.ok(node.stderr.includes(`at fail (${path.join(dir, 'src', 'thrower.src')}:3:`), node.stderr);
    assert.match(node.stderr, /raise "boom" {2}-- from the source/, node.stderr);
  }
});
