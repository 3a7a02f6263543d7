#!/usr/bin/env python3
"""Times Vantrim against what users type instead, on every shape below, on three file systems.

File systems, each made and mounted by the script (as root, in a private mount namespace of its
own, so that nothing it mounts is seen outside or outlives it):
  disk   this machine's disk: WORKDIR (default bench-work/ beside the script's checkout)
  tmpfs  a tmpfs
  ext4   an ext4 image on a loop device, made with mkfs.ext4's default options (a journal, no
         discard), its image file in WORKDIR

Shapes (each made once per file system, then copied with cp -a and synced before every run, so
that both sides get identical trees on the disk, as build output long written is; then a quarter
of a second's wait, so that what the system still frees of the run before falls on neither side.
The chain is made again in place of a copy: cp takes seconds over it, by paths ever longer):
  mono     a monorepo of 80 packages whose node_modules hold 25 modules x 4 empty files
  mono4k   the same with files of 4 KiB
  obj      one obj of 200 folders x 100 empty files
  obj4k    the same with files of 4 KiB
  flat     one obj holding 100,000 empty files
  chain    one obj holding a chain of 2,000 nested folders with 5 empty files each
  npm      10 packages, each with a real node_modules: bench/npm's lock file installed once with
           npm ci (about 12,000 entries and 120 MB), copied into each
  none     200 x 100 folders (20,000), each with 5 empty files, none named obj: a walk only
  flat1m   one obj holding 1,000,000 empty files, on tmpfs only: peak memory in the largest folder
The user's command: find ROOT -type d -iname NAME -prune -exec rm -rf {} + where there are many
matches (mono, mono4k, npm; NAME is node_modules), rm -rf ROOT/obj for one, and find ROOT -type d
-iname obj -prune for none. The two commands run alternately, RUNS or more times each; printed are
the medians, their ratio, the target, and Vantrim's peak resident memory read by GNU time, which
wraps both sides alike, so that its own start costs neither side more. The shorter a run, the more a
shared machine's noise moves it: so each shape gets runs enough a side that the slower side of its
first pair, times that many, comes to MEASURED seconds (25 runs of 0.3 s), at least RUNS and at most
five times RUNS.

Usage: bench.py VANTRIM [RUNS] [--workdir DIR] [--fs disk,tmpfs,ext4] [--shapes mono,obj,...]
Needs root, util-linux (unshare, mount), e2fsprogs, GNU time, npm.
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GNU_TIME = "/usr/bin/time"
ALL_FS = ["disk", "tmpfs", "ext4"]
ALL_SHAPES = ["mono", "mono4k", "obj", "obj4k", "flat", "chain", "npm", "none", "flat1m"]

# Ratio targets of the medians, per shape and file system.
REMOVAL_TARGETS = {"disk": 0.5, "tmpfs": 0.75, "ext4": 0.85}
PEAK_TARGET_KIB = 8 * 1024
# Seconds of runs of the slower side that each shape gets, within RUNS and MOST_TIMES times RUNS
# runs a side: on a shared machine the median of a few short runs moves far from one run of the
# script to the next, and more runs of the short shapes steady it.
MEASURED = 7.5
MOST_TIMES = 5
# Seconds to wait before each timed run.
SETTLE = 0.25


def target(shape, fs):
    if shape in ("mono", "mono4k", "obj", "obj4k", "npm"):
        return REMOVAL_TARGETS[fs]
    if shape == "none":
        return 0.5
    return 1.0


def files(folder, count, size):
    os.makedirs(folder, exist_ok=True)
    content = b"x" * size
    for i in range(count):
        with open(os.path.join(folder, "f%d.o" % i), "wb") as f:
            f.write(content)


def make_mono(root, size):
    for p in range(80):
        package = os.path.join(root, "packages", "p%d" % p)
        files(os.path.join(package, "src"), 2, size)
        for m in range(25):
            files(os.path.join(package, "node_modules", "m%d" % m), 4, size)


def make_obj(root, size):
    for d in range(200):
        files(os.path.join(root, "obj", "d%d" % d), 100, size)


def make_flat(root, count):
    os.makedirs(os.path.join(root, "obj"))
    fd = os.open(os.path.join(root, "obj"), os.O_RDONLY | os.O_DIRECTORY)
    try:
        for i in range(count):
            os.close(os.open("f%d" % i, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd))
    finally:
        os.close(fd)


def make_chain(root):
    # Through descriptors: the whole path is near the longest the system takes.
    os.makedirs(os.path.join(root, "obj"))
    fd = os.open(os.path.join(root, "obj"), os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(2000):
        for f in range(5):
            os.close(os.open("f%d" % f, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd))
        os.mkdir("d", dir_fd=fd)
        below = os.open("d", os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
        os.close(fd)
        fd = below
    os.close(fd)


def make_none(root):
    for a in range(200):
        for b in range(100):
            files(os.path.join(root, "p%d" % a, "q%d" % b), 5, 0)


def installed_modules(work):
    """bench/npm's lock file installed once, on the disk; reused by every file system."""
    folder = os.path.join(work, "npm-install")
    if os.path.isdir(os.path.join(folder, "node_modules")):
        return os.path.join(folder, "node_modules")
    os.makedirs(folder, exist_ok=True)
    for name in ("package.json", "package-lock.json"):
        shutil.copy(os.path.join(HERE, "npm", name), folder)
    subprocess.run(["npm", "ci", "--ignore-scripts", "--no-audit", "--no-fund"], cwd=folder,
                   check=True, stdout=subprocess.DEVNULL)
    return os.path.join(folder, "node_modules")


def make_npm(root, modules):
    for p in range(10):
        package = os.path.join(root, "packages", "p%d" % p)
        os.makedirs(package)
        shutil.copy(os.path.join(HERE, "npm", "package.json"), package)
        subprocess.run(["cp", "-a", modules, os.path.join(package, "node_modules")], check=True)


def run(argv, scratch):
    """Seconds of one command and its peak resident memory in KiB."""
    report = os.path.join(scratch, "rss")
    argv = [GNU_TIME, "-q", "-f", "%M", "-o", report] + argv
    start = time.perf_counter()
    proc = subprocess.run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if proc.returncode != 0 or proc.stderr:
        sys.exit("%s: status %d, %s" % (" ".join(argv), proc.returncode, proc.stderr[:300]))
    with open(report) as f:
        return seconds, int(f.read().split()[-1])


def copy_tree(template, root):
    subprocess.run(["cp", "-a", template, root], check=True)


def compare(args, fs, shape, template, wanted, theirs, destructive, runs, scratch, copy):
    base = os.path.dirname(template)
    ours = lambda root: [args.vantrim, root, wanted]
    mine, other, memory = [], [], []
    if not destructive:
        # Both sides read the same tree: the first run would pay for reading it from the disk.
        run(theirs(template), scratch)
    i = 0
    while i < runs:
        for side in ("ours", "theirs") if i % 2 == 0 else ("theirs", "ours"):
            root = template
            if destructive:
                root = os.path.join(base, "run")
                copy(template, root)
                subprocess.run(["sync"], check=True)
            # What the system still frees of the run before (a removal's inodes and dentries are
            # let go after it ends) would fall on this run.
            time.sleep(SETTLE)
            seconds, rss = run(ours(root) if side == "ours" else theirs(root), scratch)
            (mine if side == "ours" else other).append(seconds)
            if side == "ours":
                memory.append(rss)
            if destructive:
                if os.path.exists(os.path.join(root, "obj")) or any(
                        name == wanted for _, dirs, _ in os.walk(root) for name in dirs):
                    sys.exit("%s %s: %s left a match behind" % (fs, shape, side))
                subprocess.run(["rm", "-rf", root], check=True)
        if i == 0:
            wanted_runs = math.ceil(MEASURED / max(mine[0], other[0]))
            runs = max(runs, min(wanted_runs, runs * MOST_TIMES))
        i += 1
    m, o = statistics.median(mine), statistics.median(other)
    goal = target(shape, fs)
    peak = max(memory)
    met = m / o <= goal and peak <= PEAK_TARGET_KIB
    print("| %-5s | %-6s | %8.3f s | %8.3f s | %5.2f | <= %.2f | %5.1f MiB | %s |" %
          (fs, shape, m, o, m / o, goal, peak / 1024.0, "met" if met else "MISSED"), flush=True)
    return met


def mount_fs(fs, work):
    """The folder where the file system is mounted, and a list of commands to undo it."""
    if fs == "disk":
        folder = os.path.join(work, "disk")
        os.makedirs(folder, exist_ok=True)
        return folder, []
    folder = tempfile.mkdtemp(prefix="vantrim-bench-%s-" % fs)
    if fs == "tmpfs":
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=20g,nr_inodes=0", "tmpfs", folder],
                       check=True)
    else:
        image = os.path.join(work, "ext4.img")
        subprocess.run(["truncate", "-s", "48G", image], check=True)
        subprocess.run(["mkfs.ext4", "-q", "-F", image], check=True)
        subprocess.run(["mount", "-o", "loop", image, folder], check=True)
    return folder, [["umount", folder], ["rmdir", folder]] + (
        [["rm", "-f", os.path.join(work, "ext4.img")]] if fs == "ext4" else [])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("vantrim")
    parser.add_argument("runs", nargs="?", type=int, default=5)
    parser.add_argument("--workdir", default=os.path.join(os.path.dirname(HERE), "bench-work"))
    parser.add_argument("--fs", default=",".join(ALL_FS))
    parser.add_argument("--shapes", default=",".join(ALL_SHAPES))
    args = parser.parse_args()
    args.vantrim = os.path.abspath(args.vantrim)
    work = os.path.abspath(args.workdir)

    if os.environ.get("VANTRIM_BENCH_PRIVATE") != "1":
        if os.geteuid() != 0:
            sys.exit("bench.py mounts the file systems it measures on: run it as root")
        if not os.access(GNU_TIME, os.X_OK):
            sys.exit("bench.py needs GNU time: apt-get install time")
        env = dict(os.environ, VANTRIM_BENCH_PRIVATE="1")
        os.execvpe("unshare", ["unshare", "--mount", "--propagation", "private", sys.executable,
                               os.path.abspath(__file__)] + sys.argv[1:], env)

    # What a run cut short left behind; rm, as the deep chain is deeper than Python recurses.
    subprocess.run(["rm", "-rf", os.path.join(work, "disk")], check=True)
    os.makedirs(work, exist_ok=True)
    shapes = args.shapes.split(",")
    modules = installed_modules(work) if "npm" in shapes else None
    print("%d runs a side, medians; %s; %s" % (args.runs, time.strftime("%Y-%m-%d"),
                                               os.uname().release), flush=True)
    print("| fs    | shape  |  Vantrim   |   other    | ratio | target  | peak mem  |        |")
    print("|-------|--------|------------|------------|-------|---------|-----------|--------|")
    find_rm = lambda name: (lambda root: ["find", root, "-type", "d", "-iname", name, "-prune",
                                          "-exec", "rm", "-rf", "{}", "+"])
    rm_obj = lambda root: ["rm", "-rf", os.path.join(root, "obj")]
    find_only = lambda root: ["find", root, "-type", "d", "-iname", "obj", "-prune"]
    plans = {
        "mono": (lambda r: make_mono(r, 0), "node_modules", find_rm("node_modules"), True),
        "mono4k": (lambda r: make_mono(r, 4096), "node_modules", find_rm("node_modules"), True),
        "obj": (lambda r: make_obj(r, 0), "obj", rm_obj, True),
        "obj4k": (lambda r: make_obj(r, 4096), "obj", rm_obj, True),
        "flat": (lambda r: make_flat(r, 100000), "obj", rm_obj, True),
        "chain": (make_chain, "obj", rm_obj, True),
        "npm": (lambda r: make_npm(r, modules), "node_modules", find_rm("node_modules"), True),
        "none": (make_none, "obj", find_only, False),
        "flat1m": (lambda r: make_flat(r, 1000000), "obj", rm_obj, True),
    }
    all_met = True
    for fs in args.fs.split(","):
        folder, undo = mount_fs(fs, work)
        try:
            for shape in shapes:
                if shape == "flat1m" and fs != "tmpfs":
                    continue
                template = os.path.join(folder, shape, "template")
                os.makedirs(template)
                make, wanted, theirs, destructive = plans[shape]
                copy = (lambda _, root: make_chain(root)) if shape == "chain" else copy_tree
                make(template)
                subprocess.run(["sync"], check=True)
                all_met &= compare(args, fs, shape, template, wanted, theirs, destructive,
                                   args.runs, work, copy)
                subprocess.run(["rm", "-rf", os.path.join(folder, shape)], check=True)
        finally:
            for command in undo:
                subprocess.run(command)
    subprocess.run(["rm", "-rf", os.path.join(work, "disk")], check=True)
    print("every target met" if all_met else "some targets missed", flush=True)


if __name__ == "__main__":
    main()
