#!/usr/bin/env python3
"""Writes and checks the THIRD-PARTY-NOTICES of a shipped file from what its
link really took in.

  notices.py write OUT --artefact NAME --version V --project-license LICENSE
             --catalogue licenses/components.json [INPUTS...]
  notices.py check NOTICES --catalogue licenses/components.json [INPUTS...]

INPUTS say what went into the file:
  --gnu-map MAP       a GNU ld link map (-Wl,-Map): the object files it
                      loaded and the archive members it took
  --trace TRACE       a linker's trace (-t, as ld64.lld writes it): one input
                      a line, an archive member as ARCHIVE(MEMBER)
  --build-dir DIR     inputs inside DIR (or named relative to it) are the
                      project's own objects and archives
  --elf FILE          the shared libraries FILE needs (DT_NEEDED)
  --ldd FILE          the shared libraries FILE loads, its own needs' needs
                      included (ldd: native builds only)
  --pe FILE           the DLLs a PE file imports
  --macho FILE        the dynamic libraries a Mach-O file loads
  --compiled-in ID    a header-only component compiled into the file
  --part NAME         (write) a file the notice covers, where it is more than one
  @FILE               more of these options, one word a line

Every input linked in statically must belong to a component of the
catalogue: an input none names stops the build (write) or fails the test
(check), so that nothing ships with code that no notice names. Shared
libraries the file loads are used at run time, not shipped: the notice names
each one and the Debian package that has it. check fails too when the notice
does not name every component and library the inputs give, such as a notice
written before the last link.
"""
import argparse
import fnmatch
import json
import os
import re
import subprocess
import sys

TOOL = {"readelf": "readelf", "objdump": "objdump", "llvm-objdump": "llvm-objdump-14"}


def gnu_map_inputs(path):
    """The object files a GNU ld map loaded and the archives it took members from."""
    found = []
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            m = re.match(r"^(\S+\.(?:a|lib))\(([^)]*)\)\s*$", line)
            if m:
                found.append(m.group(1))
                continue
            m = re.match(r"^LOAD (\S+)$", line)
            if m and not re.search(r"\.(a|lib)$|\.so(\.[0-9]+)*$|\.dll$", m.group(1)) and m.group(1) != "dll":
                found.append(m.group(1))
    return found


def trace_inputs(path):
    """A linker trace: objects, ARCHIVE(MEMBER) and STUB(install name) lines."""
    found = []
    with open(path, errors="replace") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            m = re.match(r"^(.*?)\((.*)\)$", line)
            source = m.group(1) if m else line
            if source.endswith((".tbd", ".dylib")):
                continue  # dynamic: read from the file itself (--macho)
            found.append(source)
    return found


def run(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def elf_needed(path):
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run(TOOL["readelf"], "-d", path))


def ldd_libraries(path):
    """(soname, resolved path) of everything the dynamic loader loads for path."""
    libs = []
    for line in run("ldd", path).splitlines():
        m = re.match(r"^\s*(\S+) => (\S+)", line)
        if m:
            libs.append((m.group(1), m.group(2)))
        else:
            m = re.match(r"^\s*(/\S+) \(0x", line)
            if m:
                libs.append((os.path.basename(m.group(1)), m.group(1)))
    return libs


def pe_imports(path):
    return re.findall(r"DLL Name: (\S+)", run(TOOL["objdump"], "-p", path))


def macho_dylibs(path):
    out = run(TOOL["llvm-objdump"], "--macho", "--dylibs-used", "--arch=all", path)
    return sorted({m for m in re.findall(r"^\s+(/\S+) \(compatibility", out, re.M)})


def debian_owners(paths):
    """{real path: Debian package} for the paths dpkg knows."""
    paths = sorted({p for p in paths if p.startswith("/")})
    owners = {}
    if not paths:
        return owners
    out = subprocess.run(["dpkg", "-S"] + paths, capture_output=True, text=True).stdout
    for line in out.splitlines():
        m = re.match(r"^([^:,]+)(?::[^:]+)?: (/.*)$", line)
        if m:
            owners[m.group(2)] = m.group(1)
    return owners


def debian_copyright(package):
    return f"/usr/share/doc/{package}/copyright"


def debian_licences(package):
    """The licence names a Debian copyright file gives for its Files: stanzas
    (the packaging's own, debian/*, left out)."""
    try:
        with open(debian_copyright(package), errors="replace") as f:
            text = f.read()
    except OSError:
        return []
    names, skip = [], False
    for line in text.splitlines():
        if line.startswith("Files:"):
            skip = line.split(":", 1)[1].strip().startswith("debian/")
        elif line.startswith("License:") and not skip:
            name = line.split(":", 1)[1].strip()
            if name and name not in names:
                names.append(name)
    return names


class Inputs:
    def __init__(self, args, catalogue):
        self.catalogue = catalogue
        self.build_dirs = [os.path.realpath(d) for d in args.build_dir]
        self.static = []            # (path as named, real path)
        for m in args.gnu_map:
            self.static += [(p, self.resolve(p, os.path.dirname(m))) for p in gnu_map_inputs(m)]
        for t in args.trace:
            self.static += [(p, self.resolve(p, os.path.dirname(t))) for p in trace_inputs(t)]
        self.compiled_in = list(args.compiled_in)
        self.dynamic = {}           # name: real path or None
        for f in args.elf:
            for n in elf_needed(f):
                self.dynamic.setdefault(n, None)
        for f in args.ldd:
            for n, p in ldd_libraries(f):
                self.dynamic[n] = p
        for f in args.pe:
            for n in pe_imports(f):
                self.dynamic.setdefault(n, None)
        for f in args.macho:
            for n in macho_dylibs(f):
                self.dynamic.setdefault(n, None)
        self.owner = self.owners()

    def resolve(self, path, relative_to):
        if not os.path.isabs(path):
            for d in self.build_dirs + [relative_to]:
                if os.path.exists(os.path.join(d, path)):
                    return os.path.realpath(os.path.join(d, path))
            return os.path.join(self.build_dirs[0] if self.build_dirs else relative_to, path)
        return os.path.realpath(path)

    def own(self, real):
        return any(real == d or real.startswith(d + "/") for d in self.build_dirs)

    def components(self):
        """{component id: sorted file names} for everything linked in, and the
        inputs no component names."""
        found, unknown = {}, []
        for named, real in self.static:
            if self.own(real):
                continue
            cid = self.component_of(real)
            if cid is None:
                unknown.append(named)
            else:
                found.setdefault(cid, set()).add(os.path.basename(real))
        for cid in self.compiled_in:
            if cid not in self.catalogue:
                unknown.append(f"compiled-in component {cid}")
            else:
                found.setdefault(cid, set())
        return {k: sorted(v) for k, v in found.items()}, sorted(set(unknown))

    def component_of(self, real):
        """The component a file belongs to: its path matches the component's
        patterns and, where the component names Debian packages, the package
        that installed the file is one of them (another library installed in
        the same folder belongs to no component)."""
        for cid, c in self.catalogue.items():
            if not any(fnmatch.fnmatchcase(real, pattern) for pattern in c.get("match", [])):
                continue
            packages = c.get("debian_packages")
            if packages and not any(fnmatch.fnmatchcase(self.owner.get(real, ""), p) for p in packages):
                continue
            return cid
        return None

    def owners(self):
        """{path: Debian package}; a run-time library is asked for as the
        loader found it, as its real path and, on a merged /usr, in /lib."""
        paths = [real for _, real in self.static if not self.own(real)]
        for p in self.dynamic.values():
            if p:
                paths += self.dynamic_candidates(p)
        return debian_owners(paths)

    @staticmethod
    def dynamic_candidates(path):
        real = os.path.realpath(path)
        found = [path, real]
        for p in (path, real):
            if p.startswith("/usr/lib/"):
                found.append(p[len("/usr"):])
        return found

    def dynamic_owner(self, name):
        path = self.dynamic.get(name)
        for p in self.dynamic_candidates(path) if path else []:
            if p in self.owner:
                return self.owner[p]
        return None


def load_catalogue(path):
    with open(path) as f:
        return json.load(f)["components"]


def licence_text(component, owners_of_files, catalogue_dir):
    """(heading, text) of each licence text a component carries."""
    texts = []
    for source in component.get("texts", []):
        if "file" in source:
            with open(os.path.join(catalogue_dir, source["file"])) as f:
                texts.append((source["file"], f.read()))
        elif "path" in source:
            texts.append((source["path"], read_or_none(source["path"])))
        elif "debian" in source:
            texts.append((debian_copyright(source["debian"]), read_or_none(debian_copyright(source["debian"]))))
    if component.get("debian_owner"):
        for package in sorted(set(owners_of_files)):
            texts.append((debian_copyright(package), read_or_none(debian_copyright(package))))
    missing = [h for h, t in texts if t is None]
    if missing:
        # A notice without a text its licence requires must not ship.
        sys.exit(f"notices.py: the licence text of {component['title']} is missing: {', '.join(missing)}")
    return texts


def read_or_none(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return None


def write(args):
    catalogue = load_catalogue(args.catalogue)
    inputs = Inputs(args, catalogue)
    components, unknown = inputs.components()
    if unknown:
        sys.exit(f"notices.py: {args.artefact} links what no notice names (add it to {args.catalogue}):\n  "
                 + "\n  ".join(unknown))
    owners = inputs.owner
    rule = "=" * 78
    out = [f"Third-party notices for {args.artefact} (Velmora Ashgrade {args.version})", "",
           *([f"It covers {', '.join(args.part)}.", ""] if len(args.part) > 1 else []),
           f"{args.artefact} is the work of the Velmora Ashgrade authors under the MIT licence (LICENSE.txt",
           "beside this file). The build wrote this notice from the inputs the link of the file took in",
           "(its link map or trace) and the libraries the file loads; what follows is every part of it",
           "that is not the project's own, and the licence texts those parts require.", ""]
    out += ["Linked into the file or compiled into it", "-" * 40]
    if not components:
        out.append("  (nothing but the project's own code)")
    for cid in sorted(components):
        c = catalogue[cid]
        out.append(f"  - {c['title']} (component: {cid})")
        out.append(f"      licence: {c['licence']}")
        if components[cid]:
            out.append("      from: " + ", ".join(components[cid]))
        for line in c.get("note", []):
            out.append("      " + line)
    out += ["", "Used at run time, not shipped", "-" * 29]
    if not inputs.dynamic:
        out.append("  (none)")
    for name in sorted(inputs.dynamic):
        package = inputs.dynamic_owner(name)
        if package:
            licences = ", ".join(debian_licences(package)) or f"see {debian_copyright(package)}"
            out.append(f"  - {name} (run-time library; Debian package {package}: {licences})")
        else:
            out.append(f"  - {name} (run-time library of the system the file runs on)")
    if inputs.dynamic:
        out += ["", "  These libraries are not part of the file: the system it runs on provides them,",
                "  under their own terms. Whoever ships one of them beside the file must carry its",
                "  licence too."]
    out += ["", "Licence texts", "-" * 13]
    seen = set()
    import hashlib
    for cid in sorted(components):
        files_owned = [owners[real] for _, real in inputs.static if real in owners and inputs.component_of(real) == cid]
        for heading, text in licence_text(catalogue[cid], files_owned, os.path.dirname(args.catalogue)):
            digest = hashlib.sha256(text.encode()).hexdigest()
            if heading in seen or digest in seen:
                continue
            seen.update((heading, digest))
            out += ["", rule, f"{catalogue_heading(catalogue, cid, heading)}", rule, "", text.rstrip("\n")]
    text = "\n".join(out) + "\n"
    if args.crlf:
        text = text.replace("\n", "\r\n")
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    with open(args.out + ".tmp", "w", newline="") as f:
        f.write(text)
    os.replace(args.out + ".tmp", args.out)


def catalogue_heading(catalogue, cid, source):
    if source.endswith("/copyright"):
        return f"{catalogue[cid]['title']}: Debian's copyright file of {os.path.basename(os.path.dirname(source))}"
    return f"{catalogue[cid]['title']}: {source}"


def check(args):
    catalogue = load_catalogue(args.catalogue)
    inputs = Inputs(args, catalogue)
    components, unknown = inputs.components()
    with open(args.notices, errors="replace") as f:
        notices = f.read()
    named = set(re.findall(r"\(component: ([^)]+)\)", notices))
    libraries = set(re.findall(r"^  - (\S+) \(run-time library", notices, re.M))
    problems = [f"links {u}, which no component of the catalogue names" for u in unknown]
    problems += [f"links {catalogue[c]['title']} ({', '.join(components[c])}), which the notice does not name"
                 for c in sorted(set(components) - named)]
    problems += [f"loads {n}, which the notice does not name" for n in sorted(set(inputs.dynamic) - libraries)]
    owners = inputs.owner
    for c in sorted(set(components) & named):
        files_owned = [owners[real] for _, real in inputs.static if real in owners and inputs.component_of(real) == c]
        for heading, text in licence_text(catalogue[c], files_owned, os.path.dirname(args.catalogue)):
            if text.rstrip("\n") not in notices:
                problems.append(f"the notice lacks the licence text of {catalogue[c]['title']} ({heading})")
    if problems:
        sys.exit(f"notices.py: {args.notices}:\n  " + "\n  ".join(problems))
    print(f"notices: {os.path.basename(args.notices)} names all {len(components)} components and "
          f"{len(inputs.dynamic)} run-time libraries")


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter,
                                fromfile_prefix_chars="@")
    sub = p.add_subparsers(dest="verb", required=True)
    for verb in ("write", "check"):
        s = sub.add_parser(verb, fromfile_prefix_chars="@")
        if verb == "write":
            s.add_argument("out")
            s.add_argument("--artefact", required=True)
            s.add_argument("--version", required=True)
            s.add_argument("--crlf", action="store_true", help="Windows line ends")
        else:
            s.add_argument("notices")
        s.add_argument("--catalogue", required=True)
        for opt in ("part", "gnu-map", "trace", "build-dir", "elf", "ldd", "pe", "macho", "compiled-in"):
            s.add_argument("--" + opt, action="append", default=[])
        s.add_argument("--tool", action="append", default=[], help="NAME=PROGRAM (readelf, objdump, llvm-objdump)")
    args = p.parse_args(argv[1:])
    for t in args.tool:
        k, v = t.split("=", 1)
        TOOL[k] = v
    write(args) if args.verb == "write" else check(args)


if __name__ == "__main__":
    main(sys.argv)
