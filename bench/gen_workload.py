#!/usr/bin/env python3
"""Writes the benchmark workloads: JavaScript files with mappit_1 markers.

Three shapes:

  code         (default) what a compiler emits: statements of 60 characters
               on average, indented, a few lines of 1 to 4 KB (data tables,
               statements run together), a share of them marked with
               mappit_1("<source>:<line>"). Source lines walk the way compiled
               code walks its source: mostly one or two lines on, sometimes
               the same line, sometimes back or far ahead; runs of lines come
               from one source, with helper sources in between. About one
               source in twenty is also written in other letter case, and a
               small share of the markers cannot be read (no line, line 0, a
               sign, a trailing blank, a drive letter, an empty argument).
               A few words outside ASCII, all of them in Windows-1252.
  breaks       nothing but line breaks, --size bytes of them.
  new-sources  one marker a line, each naming a source not named before,
               as many whole lines as --size bytes hold.

The text never contains "sourceMappingURL", so a run always adds that line.
The same options give the same bytes. Python's standard library only.

    python3 bench/gen_workload.py --out /tmp/w1m.js                # 1M lines, ~61 MB
    python3 bench/gen_workload.py --shape breaks --size 200000000 --out /tmp/breaks.js
"""

import argparse
import os
import random
import sys
import time

WORDS = ("a b i j k n x y val res acc idx len buf ctx obj arr item node list key "
         "count total offset state value result handler options parent child next "
         "head tail width height size pos start limit flag done err data cache").split()
PROPS = ("length push pop slice concat join indexOf charCodeAt toString apply call "
         "bind then catch value next name id type items children style data keys "
         "get set has add size").split()
TEXT = ("the file could not be read value out of range unexpected token missing "
        "argument invalid state done failed retry later user name total amount "
        "price order item list empty open closed ready wait").split()
# Every one of these is a Windows-1252 character, so the ANSI file holds them.
TEXT_8BIT = ("Größe", "café", "naïve", "Ärger", "niño", "façade", "über", "déjà vu",
             "prix 5 €")
CLOSERS = ("}", "}", "};", "});", "})();", "} else {", "]);")


class Statements:
    """A fixed pool of JavaScript statements, drawn from one random stream."""

    def __init__(self, rng):
        self.rng = rng
        self.idents = [self._ident() for _ in range(1000)]
        self.pool = [self._statement() for _ in range(8192)]
        self.short = [s for s in self.pool if len(s) <= 14] + ["i++;", "x();", "break;"]

    def _ident(self):
        w = self.rng.choice(WORDS)
        r = self.rng.random()
        if r < 0.4:
            return w
        if r < 0.8:
            return f"{w}{self.rng.randrange(100)}"
        return f"{w}_{self.rng.choice(WORDS)}"

    def text(self):
        rng = self.rng
        return " ".join(rng.choice(TEXT_8BIT) if rng.random() < 0.04 else rng.choice(TEXT)
                        for _ in range(rng.randint(1, 5)))

    def _expr(self, depth=0):
        rng = self.rng
        r = rng.random()
        ident = rng.choice(self.idents)
        if depth > 1 or r < 0.3:
            return ident
        if r < 0.45:
            return str(rng.randrange(10000))
        if r < 0.55:
            return f'"{self.text()}"'
        if r < 0.7:
            return f"{ident}.{rng.choice(PROPS)}"
        if r < 0.85:
            return f"{ident}({self._expr(depth + 1)}, {self._expr(depth + 1)})"
        return f"{self._expr(depth + 1)} {rng.choice('+-*/&|')} {self._expr(depth + 1)}"

    def _statement(self):
        rng = self.rng
        r = rng.random()
        ident = rng.choice(self.idents)
        if r < 0.2:
            return f"var {ident} = {self._expr()};"
        if r < 0.35:
            return f"{ident} = {self._expr()};"
        if r < 0.45:
            return f"{ident}.{rng.choice(PROPS)} = {self._expr()};"
        if r < 0.6:
            return f"{ident}({self._expr(1)});"
        if r < 0.7:
            return f"return {self._expr()};"
        if r < 0.78:
            return f"if ({self._expr(1)} < {self._expr(1)}) {{"
        if r < 0.82:
            return f"for (var i = 0; i < {ident}.length; i++) {{"
        if r < 0.86:
            return f"function {ident}({rng.choice(self.idents)}) {{"
        if r < 0.9:
            return f'throw new Error("{self.text()}");'
        if r < 0.95:
            return f"{ident} += {rng.randrange(100)};"
        return f"{ident}.{rng.choice(PROPS)}(function (x) {{ return {self._expr(1)}; }});"

    def long_line(self, target):
        """A line of about `target` characters: a number table, a string
        table or statements run together."""
        rng = self.rng
        r = rng.random()
        parts, n = [], 0
        if r < 0.7:
            head = f"var {rng.choice(self.idents)} = ["
            while n < target:
                p = str(rng.randrange(100000)) if r < 0.4 else f'"{self.text()}"'
                parts.append(p)
                n += len(p) + 2
            return head + ", ".join(parts) + "];"
        while n < target:
            p = rng.choice(self.pool)
            parts.append(p)
            n += len(p) + 1
        return " ".join(parts)


class Source:
    __slots__ = ("name", "other_case", "size", "line")

    def __init__(self, name, other_case, size):
        self.name, self.other_case, self.size, self.line = name, other_case, size, 1


def make_sources(rng, count):
    modules = max(1, count // 16)
    names, sources = set(), []
    while len(sources) < count:
        name = f"src/mod{rng.randrange(modules)}/file{rng.randrange(200)}.src"
        if name in names:
            continue
        names.add(name)
        other = None
        if rng.random() < 0.05:
            other = rng.choice((name.upper(), name.title(), name[:-4] + ".SRC"))
        sources.append(Source(name, other, rng.randint(50, 3000)))
    return sources


def step(rng, src):
    """Moves the source's current line on as compiled code does."""
    r = rng.random()
    if r < 0.7:
        line = src.line + (1 if rng.random() < 0.7 else 2)
    elif r < 0.82:
        line = src.line
    elif r < 0.92:
        line = src.line - rng.randint(1, 20)
    else:
        line = src.line + rng.randint(3, 40)
    if line < 1:
        line = 1
    elif line > src.size:
        line = rng.randint(1, 10)
    src.line = line
    return line


def unreadable(rng, src):
    return rng.choice((
        'mappit_1("x")',
        f'mappit_1("{src.name}:0")',
        f'mappit_1("{src.name}:")',
        f'mappit_1("{src.name}:{src.line} ")',
        f'mappit_1("C:\\\\src\\\\{src.name.rsplit("/", 1)[1]}:{src.line}")',
        f'mappit_1("{src.name}:-{src.line}")',
        'mappit_1("")',
    ))


def code_lines(opts):
    """Yields the lines of the `code` shape."""
    rng = random.Random(opts.seed)
    stm = Statements(rng)
    sources = make_sources(rng, opts.sources)
    order = list(range(len(sources)))
    rng.shuffle(order)
    helpers = order[:max(1, len(order) // 50)] if order else []
    current = 0
    written = 0  # characters so far, to hold the average at --line-len
    depth = 2
    marked = opts.marked if sources else 0.0
    bad = opts.bad if sources else 0.0
    for i in range(opts.lines):
        if rng.random() < 0.002:
            target = rng.randint(1000, 4000)
        else:
            mean = opts.line_len + (opts.line_len * i - written) / 8.0
            # Two exponentials: a long right tail, few lines of nothing.
            rate = 2.0 / min(max(mean, 4.0), 4.0 * opts.line_len)
            target = int(rng.expovariate(rate) + rng.expovariate(rate))
        r = rng.random()
        if r < 0.1 and depth < 6:
            depth += 1
        elif r < 0.2 and depth > 0:
            depth -= 1
        indent = "  " * depth
        k = rng.random()
        if k < marked:
            q = rng.random()
            if q < 0.03:
                src = sources[rng.choice(helpers)]
                line = rng.randint(1, src.size)
            else:
                if q < 0.07:
                    current = (current + 1) % len(order)
                elif q < 0.08:
                    current = rng.randrange(len(order))
                src = sources[order[current]]
                line = step(rng, src)
            name = src.other_case if src.other_case and rng.random() < 0.25 else src.name
            marker = f'mappit_1("{name}:{line}")'
            if rng.random() < 0.85:
                head = f"{indent}{marker}; {rng.choice(stm.short if target < 40 else stm.pool)}"
            else:
                head = f"{indent}{rng.choice(stm.pool)} {marker};"
        elif k < marked + bad:
            head = f"{indent}{unreadable(rng, sources[order[current]])};"
        else:
            f = rng.random()
            if target < 1000 and f < 0.08:
                head, target = "", 0
            elif target < 1000 and f < 0.25:
                head, target = indent + rng.choice(CLOSERS), 0
            elif target < 1000 and f < 0.3:
                head = f"{indent}// {stm.text()}"
            else:
                head = indent + rng.choice(stm.short if target < 20 else stm.pool)
        if target >= 1000:
            text = f"{head} {stm.long_line(target - len(head))}"
        else:
            parts, n = [head], len(head)
            while n < target:
                s = rng.choice(stm.pool)
                parts.append(s)
                n += len(s) + 1
            text = " ".join(parts)
        written += len(text)
        yield text


def sized_lines(size, line_of):
    """Yields line_of(0), line_of(1), ... while the lines with their LF
    breaks fit into `size` bytes."""
    n = 0
    i = 0
    while True:
        text = line_of(i)
        n += len(text) + 1
        if n > size:
            return
        i += 1
        yield text


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--shape", choices=("code", "breaks", "new-sources"), default="code")
    ap.add_argument("--lines", type=int, default=1_000_000, help="code: lines (1000000)")
    ap.add_argument("--size", type=int, default=0,
                    help="breaks, new-sources: bytes of the file (ANSI, LF)")
    ap.add_argument("--marked", type=float, default=0.6,
                    help="code: share of lines with a readable marker (0.6)")
    ap.add_argument("--bad", type=float, default=0.01,
                    help="code: share of lines with an unreadable marker (0.01)")
    ap.add_argument("--sources", type=int, default=2000, help="code: distinct sources (2000)")
    ap.add_argument("--line-len", type=int, default=60,
                    help="code: average characters a line, break not counted (60)")
    ap.add_argument("--encoding", choices=("ansi", "utf8bom", "utf16le"), default="ansi",
                    help="ansi (Windows-1252, no mark), or UTF-8 or UTF-16LE with their mark")
    ap.add_argument("--newline", choices=("lf", "crlf"), default="lf")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--out", required=True)
    opts = ap.parse_args(argv)
    if opts.lines < 0 or opts.sources < 0 or opts.line_len < 1 or opts.size < 0:
        ap.error("--lines, --sources and --size must be >= 0, --line-len >= 1")
    if not (0 <= opts.marked and 0 <= opts.bad and opts.marked + opts.bad <= 1):
        ap.error("--marked and --bad must be >= 0 and add up to at most 1")

    if opts.shape == "code":
        lines = code_lines(opts)
    elif opts.shape == "breaks":
        lines = sized_lines(opts.size, lambda i: "")
        opts.encoding, opts.newline = "ansi", "lf"
    else:
        lines = sized_lines(opts.size, lambda i: f'mappit_1("lib/s{i:09d}.src:{i % 997 + 1}");')
        opts.encoding, opts.newline = "ansi", "lf"
    mark, codec = {"ansi": (b"", "cp1252"), "utf8bom": (b"\xef\xbb\xbf", "utf-8"),
                   "utf16le": (b"\xff\xfe", "utf-16-le")}[opts.encoding]
    newline = "\r\n" if opts.newline == "crlf" else "\n"

    start = time.perf_counter()
    os.makedirs(os.path.dirname(os.path.abspath(opts.out)), exist_ok=True)
    count = 0
    with open(opts.out, "wb") as f:
        f.write(mark)
        batch = []
        for text in lines:
            batch.append(text)
            if len(batch) == 50000:
                f.write((newline.join(batch) + newline).encode(codec))
                count += len(batch)
                batch = []
        if batch:
            f.write((newline.join(batch) + newline).encode(codec))
            count += len(batch)
    print(f"{opts.out}: {os.path.getsize(opts.out)} bytes, {count} lines, "
          f"{time.perf_counter() - start:.1f} s", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
