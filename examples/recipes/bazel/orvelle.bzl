"""orvelle_maps: the JavaScript files below a folder, each with its source
map, written by `orvelle --out-dir` into this rule's own output folder.

One action for each file, so that Bazel runs them in parallel and caches
each on its own. The action reads its inputs only (Bazel's sandbox mounts
them read-only) and depends on nothing but them and the tool, so that the
same inputs give the same bytes from any output base, local or remote.
The sources are inputs so that their folder is there for --sources-dir; the
maps carry no texts of them (--sources-content), since the sandbox gives
every input as a link to a file outside that folder, and orvelle reads only
the files beneath it.
"""

def _map_name(basename):
    # x.js gets x.map; m.mjs and c.cjs get m.mjs.map and c.cjs.map.
    if basename.endswith(".js"):
        return basename[:-len(".js")] + ".map"
    return basename + ".map"

def _package_path(ctx, path):
    return ctx.label.package + "/" + path if ctx.label.package else path

def _orvelle_maps_impl(ctx):
    root = _package_path(ctx, ctx.attr.root) + "/"
    sources_dir = _package_path(ctx, ctx.attr.sources_dir)
    outputs = []
    for src in ctx.files.srcs:
        if not src.short_path.startswith(root):
            fail("%s is not below %s" % (src.short_path, root))
        rel = src.short_path[len(root):]
        folder = rel.rpartition("/")[0]
        js = ctx.actions.declare_file(ctx.label.name + "/" + rel)
        map_file = ctx.actions.declare_file(
            ctx.label.name + "/" + (folder + "/" if folder else "") + _map_name(src.basename),
        )
        ctx.actions.run(
            executable = ctx.executable.orvelle,
            arguments = [
                "-q",
                "--strict",
                "--standard",
                "--sources-dir=" + sources_dir,
                "--out-dir=" + js.dirname,
                src.path,
            ],
            inputs = [src] + ctx.files.sources,
            outputs = [js, map_file],
            mnemonic = "OrvelleMap",
            progress_message = "MAP " + src.short_path,
        )
        outputs += [js, map_file]
    return [DefaultInfo(files = depset(outputs))]

orvelle_maps = rule(
    implementation = _orvelle_maps_impl,
    attrs = {
        "srcs": attr.label_list(allow_files = [".js", ".mjs", ".cjs"], mandatory = True),
        "root": attr.string(mandatory = True, doc = "the folder of srcs whose layout out/ repeats"),
        "sources": attr.label_list(allow_files = True, doc = "the files the markers name"),
        "sources_dir": attr.string(mandatory = True, doc = "the folder the markers' names are relative to"),
        "orvelle": attr.label(executable = True, cfg = "exec", allow_single_file = True, mandatory = True),
    },
)
