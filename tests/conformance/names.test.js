'use strict';
// Maps named after the whole file name: --js-map for .js files, and always
// for .mjs and .cjs files. Each consumer is handed the map that the file's own
// sourceMappingURL line names, the way a debugger finds it, so a reference
// and a map name that disagree fail here. Node runs each kind of module with
// --enable-source-maps and must show the original line of a throw.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { THROWER, THROWER_SOURCE, caseRunner, consumers, throwingStack } = require('./support.js');

const orvelleIn = caseRunner('orvelle-names-');

// The map that the first line of `file` names, parsed, and its path.
function referencedMap(file) {
  const first = fs.readFileSync(file, 'utf8').split(/\r?\n/)[0];
  const m = /^\/\/# sourceMappingURL=(.+)$/.exec(first);
  assert.ok(m, `no reference line in ${file}: ${first}`);
  const mapPath = path.join(path.dirname(file), decodeURIComponent(m[1]));
  return { mapPath, raw: JSON.parse(fs.readFileSync(mapPath, 'utf8')) };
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
    const all = await consumers(raw);
    try {
      for (const c of all.list) {
        // Line 3: after the reference line and one plain line.
        assert.deepEqual(c.resolve(3, 0), { source: c.source(source), line }, `${c.name} on ${name}`);
      }
    } finally {
      all.destroy();
    }
  }
});

// The throwing program, as a script and as either module.
for (const [name, options, map] of [
  ['thrower.js', ['--js-map'], 'thrower.js.map'],
  ['thrower.mjs', [], 'thrower.mjs.map'],
  ['thrower.cjs', ['--lf'], 'thrower.cjs.map'],
]) {
  test(`node --enable-source-maps finds ${map} through the reference of ${name}`, () => {
    const dir = orvelleIn({ [`dist/${name}`]: THROWER.join('\n') + '\n', 'src/thrower.src': THROWER_SOURCE },
      ['-q', '--standard', ...options, '--source-root=../src', '--sources-content=src', `dist/${name}`]);
    assert.equal(path.basename(referencedMap(path.join(dir, 'dist', name)).mapPath), map);
    const stack = throwingStack(dir, `dist/${name}`);
    assert.match(stack, /at fail \(.*[\\/]src[\\/]thrower\.src:3:\d+\)/, stack);
    assert.match(stack, /raise "boom" {2}-- from the source/, stack);
  });
}
