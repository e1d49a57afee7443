'use strict';
// Deterministic generator of marked JavaScript files for the consumer tests.
//
// Every generated line carries what a consumer must make of it after orvelle
// has written the map without options: either { source, line } (a readable
// marker: the source is the FIRST spelling under which that name, compared
// without letter case, was met in a readable marker) or null (no marker, a
// look-alike that is no marker, or a marker that cannot be read).
// withOptions gives the expectations of a run with options instead.

// Small seeded PRNG (mulberry32) so that every run produces the same files.
function rng(seed) {
  let a = seed >>> 0;
  return function next() {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// Source names, grouped by the name they all stand for. Each group holds
// spellings that differ only in letter case; names with a backslash, a double
// quote, a blank or a slash check that the map stays valid JSON and that the
// consumers get the name back unchanged.
const SOURCE_GROUPS = [
  ['Main.src', 'main.src', 'MAIN.SRC', 'mAIN.sRC'],
  ['util.src', 'Util.Src', 'UTIL.SRC'],
  ['lib/helper.src', 'LIB/Helper.SRC'],
  ['lib\\win.src', 'LIB\\WIN.src'],
  ['we"ird.src'],
  ['my file.src', 'My File.SRC'],
  ['z.src'],
];

// Plain statements; none holds the marker text.
const PLAIN = [
  (r, i) => `var v${i} = ${Math.floor(r() * 1000)};`,
  (r, i) => `function f${i}(a, b) {`,
  () => '}',
  (r, i) => `  return v${i} + 1;`,
  () => '',
  (r, i) => `// comment ${i}`,
  () => '  console.log("mappit_1 marks generated lines");',
  (r, i) => `  if (x${i} > 2) { y = "a:${i}"; }`,
];

// Lines that look like markers but are none: they get the unmapped group.
const LOOKALIKES = [
  'MAPPIT_1("main.src:5");',
  'mappit_1( "main.src:5");',
  'Mappit_1("util.src:9"); y();',
  'mappit1("main.src:7");',
  'mappit_1(\'main.src:8\');',
];

// Markers whose argument cannot be read: the line gets the unmapped group,
// the source is not registered.
const UNREADABLE = [
  'mappit_1("main.src");',
  'mappit_1("");',
  'mappit_1("util.src:0");',
  'mappit_1("util.src:-4");',
  'mappit_1("main.src:12 ");',
  'mappit_1("C:\\src\\main.src:12");',
  'mappit_1("main.src:2147483648");',
  'mappit_1("main.src:12"',
  'mappit_1("main.src:3", "x")',
  'mappit_1("main.src:abc");',
  'mappit_1("main.src:");',
  'mappit_1("main.src:1.5");',
  'mappit_1("main.src:\t3");',
  'mappit_1("main.src:0x");',
  'mappit_1("main.src:$100000000");',
  'mappit_1("main.src:- 3");',
  'mappit_1("never.src:12 ");',
];

// Ways of writing the line number n; each returns the text after the colon.
const NUMBER_FORMS = [
  (n) => String(n),
  (n) => String(n),
  (n) => String(n),
  (n) => '  ' + n,
  (n) => '$' + n.toString(16).toUpperCase(),
  (n) => '0x' + n.toString(16),
  (n) => 'x' + n.toString(16),
  (n) => 'X' + n.toString(16).toUpperCase(),
  (n) => '0X' + n.toString(16),
  (n) => '+' + n,
  (n) => '00' + n,
];

// Where the marker stands in the line.
const PLACEMENTS = [
  (m) => `${m}; a = 2;`,
  (m) => `  x = 1; ${m} // note`,
  (m) => `${m} + g("q")`,
  (m) => `${m}; mappit_1("z.src:999");`,
  (m) => m,
  (m) => `\tcall(${m});`,
];

function pick(r, arr) {
  return arr[Math.floor(r() * arr.length)];
}

function lineNumber(r) {
  const x = r();
  if (x < 0.05) return 1;
  if (x < 0.1) return 100000 + Math.floor(r() * 900000);
  return 1 + Math.floor(r() * 5000);
}

// Generates `count` lines. `seen` maps lower-case names to their first
// spelling and `order` lists first spellings in order of first appearance.
function generateLines(seed, count, opts = {}) {
  const r = rng(seed);
  const markers = opts.markers !== false;
  const seen = new Map();
  const order = [];
  const lines = [];
  // Every look-alike and every unreadable marker appears at least once,
  // spread over the file; the rest is drawn at random.
  const forced = markers ? [...UNREADABLE, ...LOOKALIKES] : [];
  for (let i = 0; i < count; i++) {
    const x = r();
    if (forced.length && i % 9 === 4) {
      lines.push({ text: forced.shift(), expect: null });
    } else if (!markers || x < 0.35) {
      lines.push({ text: pick(r, PLAIN)(r, i), expect: null });
    } else if (x < 0.42) {
      lines.push({ text: pick(r, LOOKALIKES), expect: null });
    } else if (x < 0.55) {
      lines.push({ text: pick(r, UNREADABLE), expect: null });
    } else {
      const name = pick(r, pick(r, SOURCE_GROUPS));
      const n = lineNumber(r);
      const marker = `mappit_1("${name}:${pick(r, NUMBER_FORMS)(n)}")`;
      const key = name.toLowerCase();
      if (!seen.has(key)) {
        seen.set(key, name);
        order.push(name);
      }
      lines.push({ text: pick(r, PLACEMENTS)(marker), expect: { source: seen.get(key), line: n } });
    }
  }
  return { lines, sources: order };
}

// The number rule of a marker's line number: leading blanks, a sign, then
// decimal digits within 32 bits or a hexadecimal prefix ($, x, X, 0x, 0X)
// and at most eight significant digits; null when the text is no number.
function markerNumber(text) {
  const m = /^ *([+-]?)(?:(\d+)|(?:\$|0x|0X|x|X)([0-9a-fA-F]+))$/.exec(text);
  if (!m) return null;
  if (m[2] !== undefined) {
    const value = Number(m[2]) * (m[1] === '-' ? -1 : 1);
    return value >= -2147483648 && value <= 2147483647 ? value : null;
  }
  const digits = m[3].replace(/^0+/, '');
  if (digits.length > 8) return null;
  const value = parseInt(digits || '0', 16) | 0;
  return m[1] === '-' ? -value | 0 : value;
}

// What a run with options reads in a line's first marker: its argument is a
// JavaScript string, decoded here by the engine itself in strict code, which
// ")" must follow; the line number follows its last ":"; "\" is a directory
// separator and a name on a drive ("C:/a.src", "C:a.src") becomes its
// file: URL. Null when the line
// gets no mapping.
function optionMarker(text) {
  const at = text.indexOf('mappit_1("');
  if (at < 0) return null;
  const start = at + 'mappit_1("'.length;
  let end = start;
  while (end < text.length && text[end] !== '"') end += text[end] === '\\' ? 2 : 1;
  if (end >= text.length || text[end + 1] !== ')') return null;
  let value;
  try {
    value = Function(`'use strict'; return "${text.slice(start, end)}";`)();
  } catch {
    return null;
  }
  if (/[\uD800-\uDFFF]/.test(value.replace(/[\uD800-\uDBFF][\uDC00-\uDFFF]/g, ''))) return null;
  const colon = value.lastIndexOf(':');
  const line = colon < 0 ? null : markerNumber(value.slice(colon + 1));
  if (line === null || line < 1) return null;
  let source = value.slice(0, colon).replace(/\\/g, '/');
  if (/^[A-Za-z]:/.test(source)) {
    const escaped = (ch) => ch.charCodeAt(0) < 0x20 || ' #%?\x7f'.includes(ch);
    source = 'file:///' + [...source].map((ch) => (escaped(ch) ? '%' + ch.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0') : ch)).join('');
  }
  return { source, line };
}

// A case as a run with options reads it (on POSIX): every line's
// expectation by optionMarker, and the sources in the order they are first
// named, names that differ in case apart. A map that lists a source by its
// file: URL has an empty root, and the default root "source/" goes in front
// of every other name instead (`folded`).
function withOptions(c) {
  const sources = [];
  let lines = c.lines.map((l) => {
    const expect = optionMarker(l.text);
    if (expect && !sources.includes(expect.source)) sources.push(expect.source);
    return { text: l.text, expect };
  });
  const isUrl = (name) => name.startsWith('file:///');
  const folded = sources.some(isUrl);
  if (!folded) return { ...c, lines, sources, folded };
  const listed = (name) => (isUrl(name) ? name : 'source/' + name);
  lines = lines.map((l) => ({ ...l, expect: l.expect && { ...l.expect, source: listed(l.expect.source) } }));
  return { ...c, lines, sources: sources.map(listed), folded };
}

const BOMS = { ansi: Buffer.alloc(0), utf8: Buffer.from([0xef, 0xbb, 0xbf]), utf16le: Buffer.from([0xff, 0xfe]) };

function encode(text, encoding) {
  const body = Buffer.from(text, encoding === 'utf16le' ? 'utf16le' : encoding === 'utf8' ? 'utf8' : 'latin1');
  return Buffer.concat([BOMS[encoding], body]);
}

// Decodes a file that orvelle wrote: the byte-order mark selects the
// encoding, no mark means the single-byte code page (all our text is ASCII).
function decode(buf) {
  if (buf[0] === 0xef && buf[1] === 0xbb && buf[2] === 0xbf) return buf.subarray(3).toString('utf8');
  if (buf[0] === 0xff && buf[1] === 0xfe) return buf.subarray(2).toString('utf16le');
  if (buf[0] === 0xfe && buf[1] === 0xff) return Buffer.from(buf.subarray(2)).swap16().toString('utf16le');
  return buf.toString('latin1');
}

// The input files. `linked` files already mention sourceMappingURL, so the
// tool adds no line in front and line k of the input stays line k.
function cases() {
  const mixed = generateLines(20240601, 420);
  const bom = generateLines(77, 220);
  const wide = generateLines(4242, 90);
  const plain = generateLines(5, 60, { markers: false });
  const linkedBody = generateLines(9001, 120);
  const linked = {
    lines: [{ text: '//# sourceMappingURL=linked.map', expect: null }, ...linkedBody.lines],
    sources: linkedBody.sources,
  };
  return [
    { name: 'mixed.js', encoding: 'ansi', eol: '\n', finalEol: false, linked: false, ...mixed },
    { name: 'bom.js', encoding: 'utf8', eol: '\r\n', finalEol: true, linked: false, ...bom },
    { name: 'wide.js', encoding: 'utf16le', eol: '\r\n', finalEol: true, linked: false, ...wide },
    { name: 'plain.js', encoding: 'ansi', eol: '\r', finalEol: true, linked: false, ...plain },
    { name: 'linked.js', encoding: 'ansi', eol: '\r\n', finalEol: true, linked: true, ...linked },
  ];
}

function inputBytes(c) {
  const text = c.lines.map((l) => l.text).join(c.eol) + (c.finalEol ? c.eol : '');
  return encode(text, c.encoding);
}

// The lines of the file after the rewrite, each with its expectation.
function rewrittenLines(c) {
  const mapName = c.name.replace(/\.js$/, '.map');
  return c.linked ? c.lines : [{ text: `//# sourceMappingURL=${mapName}`, expect: null }, ...c.lines];
}

module.exports = { cases, inputBytes, rewrittenLines, decode, generateLines, optionMarker, withOptions };

if (require.main === module) {
  // `node gen.js DIR` writes the inputs to DIR for a look by hand.
  const fs = require('fs');
  const path = require('path');
  const dir = process.argv[2] || '.';
  for (const c of cases()) fs.writeFileSync(path.join(dir, c.name), inputBytes(c));
}
