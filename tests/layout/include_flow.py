#!/usr/bin/env python3
"""Checks that the source folders depend on each other only down the flow

    host  ->  render  ->  sdk  <-  minihost  <-  look  <-  cli, frei0r
    host  ->  common  <-  colour  <-  cli
    web  ->  look (its colours route alone)  ->  minihost

each arrow running from a folder to one it may use: host/ calls into
render/ and both use the host interface in sdk/, host/ and the colour
utilities use common/, the embedded host knows only the interface, the look
table stands on the embedded host alone, the tool and the frei0r filter
stand on both (the tool also calls the colour utilities directly), and the
web face on the embedded host. Tests and benchmarks may use anything.
web/ is compiled only by the web preset, which builds no tests, so its rule
below is written down but not yet checked by any build.

Inside the tool, the rooms of cli/ follow the way a frame travels, each
using only the rooms after it:

    commands -> frames -> effect -------------------------> base -> platform
                       -> movies -> images -> output -> base

(commands parse the arguments and run a command; frames is the one
pipeline from a source through the module to a sink; effect is the loaded
module; movies the movie library, which shares the image library's
table of the tool's services; images the image library; output the one writer; base the
failures, size caps, notices and progress; platform the system). A source
file directly in cli/, outside every room, counts as a crossing.

  include_flow.py compile_commands.json SOURCE_DIR

For every compiled file of a product folder, each quoted #include of the
file and of the headers it reaches in the tree is resolved the way the
compiler does (the including file's folder first, then the -I folders in
order), and the folder it resolves to must be one the including folder may
use. The tool's, the filter's and the embedded host's include paths must not
even show an upstream folder: a header found there by accident is a
dependency too.
Every crossing is reported; the exit status is 1 if there was any.
"""
import json
import os
import re
import shlex
import sys

# Which folders each folder may include from ("generated" is the build's
# generated folder: the descriptive constants and the resource bytes; the
# tool reads the slider's defaults for its help text there).
ALLOWED = {
    "sdk": {"sdk"},
    "common": {"common"},
    "colour": {"colour", "common"},
    "render": {"render", "sdk"},
    "host": {"host", "sdk", "render", "common", "generated"},
    "resources": {"resources", "generated"},
    "minihost": {"minihost", "sdk"},
    # The module's look as a table, for every face: it renders through a
    # function the face gives it, on the embedded host's images and pool.
    "look": {"look", "minihost", "sdk"},
    # The frei0r filter drives the module's entry point through the embedded
    # host and reads the descriptive constants and the resource bytes.
    "frei0r": {"frei0r", "look", "minihost", "sdk", "generated"},
    # The web face the same, without the look table: the page renders each
    # band through the module, by its colours where they are few.
    "web": {"web", "look", "minihost", "sdk", "generated"},
}
# The tool's rooms, each with the rooms it may include from (itself aside),
# and what the tool as a whole may reach outside cli/.
CLI_ROOMS = {
    "commands": {"frames", "effect", "movies", "images", "output", "base", "platform"},
    "frames": {"effect", "movies", "images", "output", "base", "platform"},
    "effect": {"base", "platform"},
    "movies": {"images", "output", "base", "platform"},
    "images": {"output", "base", "platform"},
    "output": {"base", "platform"},
    "base": {"platform"},
    "platform": set(),
}
CLI_OUTSIDE = {"look", "minihost", "sdk", "colour", "generated"}
for room, below in CLI_ROOMS.items():
    ALLOWED["cli/" + room] = {"cli/" + room} | {"cli/" + r for r in below} | CLI_OUTSIDE
# What may be on the include path of a strict folder's targets: for the tool,
# cli/ itself (sources name a header by its room, "output/output.h").
INCLUDE_PATHS = {"minihost": ALLOWED["minihost"], "look": ALLOWED["look"], "cli": {"cli"} | CLI_OUTSIDE,
                 "frei0r": ALLOWED["frei0r"]}
STRICT_PATHS = set(INCLUDE_PATHS)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path, src, build):
    if os.path.basename(path.rstrip(os.sep)) == "generated" or os.path.basename(os.path.dirname(path)) == "generated":
        return "generated"
    for outside in (build, ):
        if not os.path.relpath(path, outside).startswith(".."):
            return None
    rel = os.path.relpath(path, src)
    if rel.startswith(".."):
        return None
    parts = rel.split(os.sep)
    # cli/ is a house of rooms: a path inside one is that room; cli/ itself
    # (as a folder on the include path) and its loose files are "cli".
    if parts[0] == "cli" and len(parts) > 2:
        return "cli/" + parts[1]
    return parts[0]


def rooms_run_one_way():
    """The rooms' own order has no cycle: no room reaches back up the flow."""
    state = {}

    def visit(room, trail):
        if state.get(room) == "done":
            return None
        if state.get(room) == "open":
            return trail + [room]
        state[room] = "open"
        for below in sorted(CLI_ROOMS[room]):
            cycle = visit(below, trail + [room])
            if cycle:
                return cycle
        state[room] = "done"
        return None

    for room in CLI_ROOMS:
        cycle = visit(room, [])
        if cycle:
            return " -> ".join(cycle)
    return None


def object_dir(args):
    """The folder of the build tree the object is written to: the target's."""
    for i, a in enumerate(args):
        if a == "-o" and i + 1 < len(args):
            return args[i + 1]
    return ""


def include_dirs(args):
    dirs = []
    for i, a in enumerate(args):
        if a == "-I" and i + 1 < len(args):
            dirs.append(args[i + 1])
        elif a.startswith("-I"):
            dirs.append(a[2:])
    return [os.path.normpath(d) for d in dirs]


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    commands = json.load(open(argv[1]))
    build = os.path.dirname(os.path.realpath(argv[1]))
    src = os.path.realpath(argv[2])
    crossings = set()
    checked = 0
    cycle = rooms_run_one_way()
    if cycle:
        crossings.add(f"the rooms of cli/ run in a circle: {cycle}")
    for entry in commands:
        path = os.path.realpath(os.path.join(entry.get("directory", ""), entry["file"]))
        home = folder_of(path, src, build)
        if home == "cli":
            crossings.add(f"{os.path.relpath(path, src)}: a source of the tool outside its rooms")
            continue
        if home not in ALLOWED:
            continue
        checked += 1
        args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
        dirs = include_dirs(args)
        # Only for the folder's own targets: a source a library hands to its
        # consumers (the Memory Manager stand-in) compiles with theirs.
        top = home.split("/")[0]
        if top in STRICT_PATHS and object_dir(args).startswith(top + "/"):
            for d in dirs:
                f = folder_of(d, src, build)
                if f is not None and f not in INCLUDE_PATHS[top]:
                    crossings.add(f"{os.path.relpath(path, src)}: {f}/ is on its include path")
        # Follow the file's quoted includes through the headers they reach.
        todo, seen = [path], set()
        while todo:
            current = todo.pop()
            if current in seen:
                continue
            seen.add(current)
            text = open(current, errors="replace").read()
            for name in INCLUDE.findall(text):
                for d in [os.path.dirname(current)] + dirs:
                    candidate = os.path.join(d, name)
                    if os.path.isfile(candidate):
                        target = folder_of(os.path.realpath(candidate), src, build)
                        if target is not None and target not in ALLOWED[home]:
                            crossings.add(f"{os.path.relpath(current, src)} (in {home}/): "
                                          f"\"{name}\" comes from {target}/")
                        todo.append(os.path.realpath(candidate))
                        break
    for c in sorted(crossings):
        print(f"FAIL: {c}")
    print(f"include flow: {checked} files checked, {len(crossings)} crossings")
    return 1 if crossings or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
