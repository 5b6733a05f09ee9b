#!/usr/bin/env python3
"""ashgrade as a farm runs it, one case per call:

  tool_test.py CASE --build BUILD --photo PNG

install    an installed tree, copied to another folder and run through a
           symbolic link, renders with its own module, with ASHGRADE_MODULE
           and with --module (which wins), the same bytes as the build tree;
           its tree packs to the build's archive byte for byte
affinity   under a 2-CPU affinity mask (taskset) the tool chooses 2 threads
quota      under a cgroup CPU quota of 1.5 CPUs it chooses 2 (skipped, status
           77, where no cgroup can be made)
log        off a terminal: one line per frame and the summary; --quiet: none
json       info --json parses and says what a run would use
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def run(args, env=None, **kw):
    return subprocess.run(args, capture_output=True, text=True, env=env, **kw)


def ok(r):
    if r.returncode != 0:
        sys.exit(f"{r.args}: exit {r.returncode}: {r.stderr}")
    return r


def check(cond, what):
    if not cond:
        sys.exit("FAILED: " + what)


def same(a, b):
    with open(a, "rb") as f, open(b, "rb") as g:
        return f.read() == g.read()


def case_install(o, tmp):
    tool = os.path.join(o.build, "cli", "ashgrade")
    modules = os.path.join(o.build, "modules")
    want = {}
    for name in ("ZYR_Velmora_Ashgrade.so", "ZYR_Velmora_Ashgrade_Mac.so"):
        want[name] = os.path.join(tmp, "want-" + name + ".png")
        ok(run([tool, "render", o.photo, want[name], "--module", os.path.join(modules, name), "-q"]))
    first = os.path.join(tmp, "first")
    ok(run(["cmake", "--install", o.build, "--prefix", first, "--component", "tool"]))
    moved = os.path.join(tmp, "elsewhere", "ashgrade")
    shutil.copytree(first, moved, symlinks=True)
    shutil.rmtree(first)
    link = os.path.join(tmp, "bin-of-a-user", "ashgrade")
    os.makedirs(os.path.dirname(link))
    os.symlink(os.path.join(moved, "bin", "ashgrade"), link)
    env = {k: v for k, v in os.environ.items() if k != "ASHGRADE_MODULE"}
    mac = os.path.join(moved, "lib", "ashgrade", "modules", "ZYR_Velmora_Ashgrade_Mac.so")
    out = os.path.join(tmp, "out.png")
    for what, args, extra, name in [
        ("its own module", [], {}, "ZYR_Velmora_Ashgrade.so"),
        ("ASHGRADE_MODULE", [], {"ASHGRADE_MODULE": mac}, "ZYR_Velmora_Ashgrade_Mac.so"),
        ("--module over ASHGRADE_MODULE", ["--module", mac], {"ASHGRADE_MODULE": "/nowhere.so"},
         "ZYR_Velmora_Ashgrade_Mac.so"),
    ]:
        if os.path.exists(out):
            os.remove(out)
        ok(run([link, "render", o.photo, out] + args, env=dict(env, **extra)))
        check(same(out, want[name]), f"installed tree, {what}: not the build tree's bytes")
    info = json.loads(ok(run([link, "info", "--json"], env=env)).stdout)
    check(info["module"]["path"] == os.path.join(moved, "lib", "ashgrade", "modules", "ZYR_Velmora_Ashgrade.so"),
          "the installed tree's module: " + info["module"]["path"])
    # The archive is the tree: the same bytes packed from this copy.
    archives = [f for f in os.listdir(o.build) if re.match(r"ashgrade-.*-linux-.*\.tar\.gz$", f)]
    check(len(archives) == 1, f"one tool archive in the build: {archives}")
    name = archives[0][:-len(".tar.gz")]
    again = os.path.join(tmp, "again.tar.gz")
    os.utime(os.path.join(moved, "bin", "ashgrade"), (1, 1))
    ok(run([sys.executable, os.path.join(o.source, "cmake", "package_tar.py"), "--date-from",
            os.path.join(o.build, "source-date.txt"), again, moved, name]))
    check(same(again, os.path.join(o.build, archives[0])), "the archive is not the installed tree's bytes")
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(moved) for f in fs)
    print(f"install: the tree is {size} bytes, {archives[0]} {os.path.getsize(again)} bytes")


def threads_of(tool, prefix=()):
    info = json.loads(ok(run(list(prefix) + [tool, "info", "--json"])).stdout)
    return info["threads"]


def case_affinity(o, tmp):
    if len(os.sched_getaffinity(0)) < 2:
        print("SKIPPED: farm.Threads.AffinityMask: this process may use fewer than 2 CPUs")
        return SKIP
    tool = os.path.join(o.build, "cli", "ashgrade")
    cpus = ",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:2])
    t = threads_of(tool, ["taskset", "-c", cpus])
    check(t["count"] == 2 and "affinity mask" in t["reason"], f"under taskset -c {cpus}: {t}")
    # --threads 0 is the same; --threads N is N.
    r = ok(run(["taskset", "-c", cpus, tool, "render", o.photo, os.path.join(tmp, "o.png"), "--stats",
                "--threads", "0"]))
    check("ashgrade: threads: 2 (the affinity mask allows 2 CPUs)" in r.stderr, r.stderr)
    t = json.loads(ok(run([tool, "info", "--json", "--threads", "5"])).stdout)["threads"]
    check(t == {"count": 5, "reason": "--threads 5"}, str(t))
    print("affinity:", t)


def make_cgroup(name):
    """A fresh cgroup with a quota of 1.5 CPUs, and the file to join it by;
    None where this machine has no writable cpu controller."""
    for root, v2 in (("/sys/fs/cgroup", True), ("/sys/fs/cgroup/cpu,cpuacct", False), ("/sys/fs/cgroup/cpu", False)):
        if v2 and not os.path.exists(os.path.join(root, "cgroup.controllers")):
            continue
        if not v2 and not os.path.exists(os.path.join(root, "cpu.cfs_quota_us")):
            continue
        path = os.path.join(root, name)
        try:
            os.mkdir(path)
        except OSError:
            continue
        try:
            if v2:
                with open(os.path.join(path, "cpu.max"), "w") as f:
                    f.write("150000 100000\n")
            else:
                with open(os.path.join(path, "cpu.cfs_quota_us"), "w") as f:
                    f.write("150000\n")
            return path
        except OSError:
            os.rmdir(path)
    return None


def case_quota(o, tmp):
    tool = os.path.join(o.build, "cli", "ashgrade")
    path = make_cgroup(f"ashgrade-test-{os.getpid()}")
    if path is None:
        print("SKIPPED: farm.Threads.CgroupQuota: no cgroup with a CPU quota can be made here (needs root and a "
              "writable cpu controller)")
        return SKIP
    try:
        r = ok(run(["sh", "-c", 'echo $$ > "$1/cgroup.procs" && exec "$2" info --json', "sh", path, tool]))
        t = json.loads(r.stdout)["threads"]
        allowed = len(os.sched_getaffinity(0))
        want = min(2, allowed)
        check(t["count"] == want, f"under a quota of 1.5 CPUs: {t}")
        # The quota is the reason only where it is what holds the count down:
        # with 2 CPUs or fewer in the affinity mask, the mask does already.
        if allowed > 2:
            check("cgroup CPU quota 150000/100000" in t["reason"], str(t))
        print("quota:", t)
    finally:
        os.rmdir(path)


def case_log(o, tmp):
    tool = os.path.join(o.build, "cli", "ashgrade")
    for f in (7, 8, 9):
        shutil.copy(o.photo, os.path.join(tmp, f"in.{f:04d}.png"))
    inp, out = os.path.join(tmp, "in.%04d.png"), os.path.join(tmp, "out.####.png")
    r = ok(run([tool, "render", inp, out]))
    lines = r.stderr.splitlines()
    frames = [l for l in lines if l.startswith("ashgrade: frame ")]
    check(len(frames) == 3, r.stderr)
    for f, line in zip((7, 8, 9), frames):
        check(re.fullmatch(rf"ashgrade: frame {f}: {re.escape(tmp)}/out\.{f:04d}\.png, [0-9.]+ s", line), line)
    check(re.search(r"^ashgrade: 3 frames \(3 rendered, 0 left as they were, 0 failed\)", lines[-1]), r.stderr)
    r = ok(run([tool, "render", inp, out, "--skip-existing"]))
    check(r.stderr.count("there already, left as it is") == 3, r.stderr)
    r = ok(run([tool, "render", inp, out, "--quiet"]))
    check(r.stderr == "", "--quiet: " + r.stderr)
    r = ok(run([tool, "render", inp, out, "-v"]))
    check(re.search(r"^ashgrade: threads: \d+ \(", r.stderr, re.M), "-v: " + r.stderr)
    r = run([tool, "render", inp, out, "-v", "-q"])
    check(r.returncode == 2, "-v with -q: " + r.stderr)
    print("log: lines as expected")


def case_json(o, tmp):
    tool = os.path.join(o.build, "cli", "ashgrade")
    info = json.loads(ok(run([tool, "info", "--json"])).stdout)
    check(info["tool"]["name"] == "ashgrade" and info["tool"]["version"], str(info["tool"]))
    check(info["module"]["chosen_by"] == "default" and info["module"]["form"].startswith("ELF"), str(info["module"]))
    check(info["registration"]["name"] and info["registration"]["entry_points"], str(info["registration"]))
    (p,) = info["parameters"]
    check((p["name"], p["default"], p["valid_min"], p["valid_max"]) == ("Saturation", -25, -100, 100), str(p))
    check(info["threads"]["count"] >= 1 and info["threads"]["reason"], str(info["threads"]))
    v = ok(run([tool, "--version"])).stdout
    check(v.startswith("ashgrade ") and info["registration"]["version"] in v and info["module"]["path"] in v, v)
    print("json: parsed")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("case")
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--photo", required=True)
    o = ap.parse_args()
    with tempfile.TemporaryDirectory(prefix="ashgrade-farm-") as tmp:
        return globals()["case_" + o.case](o, tmp) or 0


if __name__ == "__main__":
    sys.exit(main())
