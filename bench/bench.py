#!/usr/bin/env python3
"""Times Vantrim against what users type instead, on every shape below, on every file system.

File systems, each made and mounted by the script (as root, in a private mount namespace of its
own, so that nothing it mounts is seen outside or outlives it):
  disk     this machine's disk: WORKDIR (default bench-work/ beside the script's checkout)
  cold     the same, with the page cache dropped before every run: a tree not read for a while
  tmpfs    a tmpfs
  ext4     an ext4 image on a loop device, made with mkfs.ext4's default options (a journal, no
           discard), its image file in WORKDIR
  xfs      an XFS image on a loop device, mkfs.xfs's defaults
  btrfs    a btrfs image on a loop device, mkfs.btrfs's defaults
  overlay  an overlayfs whose lower layer, on the disk, holds the tree; a fresh upper layer for
           every run, so that a removal leaves whiteouts there, as in a container
  fuse     a FUSE passthrough (bindfs --multithreaded) of a folder on the disk

Shapes (each made once per file system, then copied with cp -a (no reflinks) and synced before
every run, so that every side gets identical trees, as build output long written is; then a
quarter of a second's wait, so that what the system still frees of the run before falls on no
side. The chains are made again in place of a copy: cp takes seconds over it, by paths ever longer):
  mono     a monorepo of 80 packages whose node_modules hold 25 modules x 4 empty files
  mono4k   the same with files of 4 KiB
  obj      one obj of 200 folders x 100 empty files
  obj4k    the same with files of 4 KiB
  flat     one obj holding 100,000 empty files
  chain    one obj holding a chain of 2,000 nested folders with 5 empty files each
  deep     the same, 30,000 folders deep: each check climbs from there to the root, and one
           climb stands for those after it for as long again as it took
  npm      10 packages, each with a real node_modules: bench/npm's lock file installed once with
           npm ci (about 12,000 entries and 120 MB), copied into each
  none     200 x 100 folders (20,000), each with 5 empty files, none named obj: a walk only
  flat1m   one obj holding 1,000,000 empty files, on tmpfs only: peak memory in the largest folder
  monorepo 40 packages, each with src/, dist/, a .git of 60 objects and a node_modules: 9 of them
           the real one of npm, the others 25 modules x 4 files of 1 KiB
  target   a Rust target/: 20,000 files of 10 to 200 KiB in 20 folders
  small    100,000 matches of one file each (obj in each of 1,000 x 100 folders)
  pycache  Debian's Python (standard library and dist-packages) compiled with python3 -m
           compileall, copied until it holds about 10,000 __pycache__ folders, the matches; the
           sources as empty files, the caches as written
What the user types instead, each timed: find ROOT -type d -iname NAME -prune -exec rm -rf {} +,
and rm -rf of the list of matches (known beforehand, handed over by xargs); for none, find ROOT
-type d -iname obj -prune. Vantrim and these run in turn, the order turned each round, RUNS or more
times each; printed are Vantrim's median, the fastest other's median and which it was, their
ratio, the target, and Vantrim's peak resident memory read by GNU time, which wraps every side
alike, so that its own start costs no side more. The shorter a run, the more a shared machine's
noise moves it: so each shape gets runs enough a side that the slowest side of its first round,
times that many, comes to MEASURED seconds, at least RUNS and at most five times RUNS.

Beside them, on every shape that removes, the floor: floor_remover (bench/floor_remover.cpp, built
beside Vantrim, or --floor PATH) handed the list of matches, on 1, 2, 8 and 32 threads; printed are
its best median, at which count, and Vantrim's median against it.

With --before OTHER_VANTRIM, the other side is that build alone, in place of what users type:
the ratio is then this build's median against the other's, to tell what a change costs.

Usage: bench.py VANTRIM [RUNS] [--workdir DIR] [--fs disk,tmpfs,...] [--shapes mono,obj,...]
                [--before OTHER_VANTRIM] [--floor FLOOR_REMOVER]
Needs root, util-linux (unshare, mount), e2fsprogs, xfsprogs, btrfs-progs, bindfs, GNU time, npm.
"""
import argparse
import math
import random
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GNU_TIME = "/usr/bin/time"
ALL_FS = ["disk", "cold", "tmpfs", "ext4", "xfs", "btrfs", "overlay", "fuse"]
ALL_SHAPES = ["mono", "mono4k", "obj", "obj4k", "flat", "chain", "deep", "npm", "none", "flat1m",
              "monorepo", "target", "small", "pycache"]
# The floor's thread counts: its best of these is the fastest a removal goes here.
FLOOR_THREADS = (1, 2, 8, 32)
# Debian's Python, compiled and copied until there are about this many __pycache__ folders.
PYTHON_SOURCES = ("/usr/lib/python3.11", "/usr/lib/python3/dist-packages")
PYCACHE_FOLDERS = 10000
LOOP_FS = {"ext4": ["mkfs.ext4", "-q", "-F"], "xfs": ["mkfs.xfs", "-q", "-f"],
           "btrfs": ["mkfs.btrfs", "-q", "-f"]}

# Ratio targets of the medians against the fastest other side, per shape and file system: the
# shapes of many directories where their removal can be spread, and the file systems where
# spreading it pays (the disk discards every freed block; tmpfs is served by the processors; FUSE
# and the overlay serve removals side by side); at most as slow as the fastest elsewhere.
REMOVAL_TARGETS = {"disk": 0.5, "cold": 0.75, "tmpfs": 0.75, "ext4": 0.85, "fuse": 0.75}
SPREAD_SHAPES = ("mono", "mono4k", "obj", "obj4k", "npm", "monorepo", "target")
PEAK_TARGET_KIB = 8 * 1024
# Seconds of runs of the slower side that each shape gets, within RUNS and MOST_TIMES times RUNS
# runs a side: on a shared machine the median of a few short runs moves far from one run of the
# script to the next, and more runs of the short shapes steady it.
MEASURED = 7.5
MOST_TIMES = 5
# Seconds to wait before each timed run.
SETTLE = 0.25


def target(shape, fs):
    if shape == "none":
        return 0.5
    if shape in ("small", "pycache") and fs in ("disk", "tmpfs", "ext4"):
        return 0.6
    if shape in ("monorepo", "target") and fs in ("disk", "tmpfs"):
        return 0.75
    if shape == "monorepo" and fs == "overlay":
        return 0.75
    if shape in SPREAD_SHAPES and fs in REMOVAL_TARGETS:
        return REMOVAL_TARGETS[fs]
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


def make_chain(root, levels=2000):
    # Through descriptors: the whole path is longer than the system takes.
    os.makedirs(os.path.join(root, "obj"))
    fd = os.open(os.path.join(root, "obj"), os.O_RDONLY | os.O_DIRECTORY)
    for _ in range(levels):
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


def make_monorepo(root, modules):
    for p in range(40):
        package = os.path.join(root, "packages", "p%d" % p)
        files(os.path.join(package, "src"), 20, 2048)
        files(os.path.join(package, "dist"), 20, 8192)
        for o in range(60):
            files(os.path.join(package, ".git", "objects", "%02x" % o), 1, 1024)
        if p % 4 == 0 and p < 36:
            subprocess.run(["cp", "-a", modules, os.path.join(package, "node_modules")], check=True)
        else:
            for m in range(25):
                files(os.path.join(package, "node_modules", "m%d" % m), 4, 1024)


def make_target(root):
    data = os.urandom(200 * 1024)
    sizes = random.Random(7)
    for i in range(20000):
        folder = os.path.join(root, "target", "d%d" % (i // 1000))
        if i % 1000 == 0:
            os.makedirs(folder)
        with open(os.path.join(folder, "f%d" % i), "wb") as f:
            f.write(data[:sizes.randint(10, 200) * 1024])


def make_small(root):
    for a in range(1000):
        for b in range(100):
            files(os.path.join(root, "p%d" % a, "q%d" % b, "obj"), 1, 0)


def compiled_python(work):
    """Debian's Python packages (the standard library and dist-packages), copied once to the disk
    and compiled there with python3 -m compileall: their sources as empty files, so that a copy of
    the tree costs its caches' bytes alone, and the caches as Python wrote them."""
    folder = os.path.join(work, "python-compiled")
    if os.path.exists(os.path.join(folder, ".done")):
        return folder
    subprocess.run(["rm", "-rf", folder], check=True)
    os.makedirs(folder)
    for source in PYTHON_SOURCES:
        subprocess.run(["cp", "-a", source, os.path.join(folder, os.path.basename(source))],
                       check=True)
    # Some modules of a distribution are not meant to compile; compileall says so and goes on.
    subprocess.run([sys.executable, "-m", "compileall", "-q", "-j", "0", folder],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for top, dirs, names in os.walk(folder):
        if os.path.basename(top) == "__pycache__":
            continue
        for name in names:
            path = os.path.join(top, name)
            if not os.path.islink(path):
                os.truncate(path, 0)
    open(os.path.join(folder, ".done"), "w").close()
    return folder


def make_pycache(root, compiled):
    caches = sum(1 for top, _, _ in os.walk(compiled) if os.path.basename(top) == "__pycache__")
    for copy in range(max(1, math.ceil(PYCACHE_FOLDERS / max(caches, 1)))):
        subprocess.run(["cp", "-a", compiled, os.path.join(root, "copy%d" % copy)], check=True)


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
    subprocess.run(["cp", "-a", "--reflink=never", template, root], check=True)


def matches(template, wanted):
    """The matches of a tree, relative to its root, in the order a walk meets them."""
    found = []
    for folder, dirs, _ in os.walk(template):
        for name in list(dirs):
            if name.lower() == wanted.lower():
                found.append(os.path.relpath(os.path.join(folder, name), template))
                dirs.remove(name)
    return found


class FileSystem:
    """Where the trees of one file system live, and how a tree is laid out there for a run."""

    def __init__(self, name, work):
        self.name, self.work, self.undo = name, work, []
        if name in ("disk", "cold", "overlay", "fuse"):
            self.folder = os.path.join(work, "disk")
            os.makedirs(self.folder, exist_ok=True)
            return
        self.folder = tempfile.mkdtemp(prefix="vantrim-bench-%s-" % name)
        self.undo = [["umount", self.folder], ["rmdir", self.folder]]
        if name == "tmpfs":
            subprocess.run(["mount", "-t", "tmpfs", "-o", "size=20g,nr_inodes=0", "tmpfs",
                            self.folder], check=True)
            return
        image = os.path.join(work, name + ".img")
        subprocess.run(["truncate", "-s", "48G", image], check=True)
        subprocess.run(LOOP_FS[name] + [image], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["mount", "-o", "loop", image, self.folder], check=True)
        self.undo.append(["rm", "-f", image])

    def close(self):
        for command in self.undo:
            subprocess.run(command)

    def lay_out(self, template, root, copy):
        """A fresh tree for one run at root, from template."""
        if self.name == "overlay":
            for layer in ("upper", "work"):
                os.makedirs(root + "." + layer)
            os.makedirs(root)
            subprocess.run(["mount", "-t", "overlay", "overlay", "-o",
                            "lowerdir=%s,upperdir=%s.upper,workdir=%s.work" % (template, root, root),
                            root], check=True)
        elif self.name == "fuse":
            copy(template, root + ".backing")
            os.makedirs(root)
            # Serving requests side by side, as a user's FUSE file system would.
            subprocess.run(["bindfs", "--multithreaded", root + ".backing", root], check=True)
        else:
            copy(template, root)
        subprocess.run(["sync"], check=True)
        if self.name == "cold":
            with open("/proc/sys/vm/drop_caches", "w") as f:
                f.write("3")

    def clear(self, root):
        if self.name in ("overlay", "fuse"):
            subprocess.run(["umount", root], check=True)
        for path in (root, root + ".upper", root + ".work", root + ".backing"):
            subprocess.run(["rm", "-rf", path], check=True)


def compare(args, fs, shape, template, wanted, others, destructive, runs, scratch, copy, floors):
    base = os.path.dirname(template)
    listed = matches(template, wanted) if destructive else []
    sides = [("Vantrim", lambda root: [args.vantrim, root, wanted])] + others + floors
    times = {name: [] for name, _ in sides}
    memory = []
    if not destructive:
        # Every side reads the same tree: the first run would pay for reading it from the disk.
        run(sides[1][1](template), scratch)
    i = 0
    while i < runs:
        turn = i % len(sides)
        for name, argv in sides[turn:] + sides[:turn]:
            root = template
            if destructive:
                root = os.path.join(base, "run")
                fs.lay_out(template, root, copy)
            # What the system still frees of the run before (a removal's inodes and dentries are
            # let go after it ends) would fall on this run.
            time.sleep(SETTLE)
            seconds, rss = run(argv(root), scratch)
            times[name].append(seconds)
            if name == "Vantrim":
                memory.append(rss)
            if destructive:
                if any(os.path.lexists(os.path.join(root, m)) for m in listed):
                    sys.exit("%s %s: %s left a match behind" % (fs.name, shape, name))
                fs.clear(root)
        if i == 0:
            slowest = max(t[0] for t in times.values())
            runs = max(runs, min(math.ceil(MEASURED / slowest), runs * MOST_TIMES))
        i += 1
    medians = {name: statistics.median(t) for name, t in times.items()}
    m = medians.pop("Vantrim")
    floor = {name: medians.pop(name) for name, _ in floors}
    fastest = min(medians, key=medians.get)
    o = medians[fastest]
    goal = target(shape, fs.name)
    peak = max(memory)
    met = m / o <= goal and peak <= PEAK_TARGET_KIB
    floor_columns = "  |  |"
    if floor:
        best = min(floor, key=floor.get)
        floor_columns = " %8.3f s %-9s | %5.2f |" % (floor[best], best, m / floor[best])
    print("| %-7s | %-8s | %8.3f s | %8.3f s %-9s | %5.2f | <= %.2f | %5.1f MiB | %s |%s" %
          (fs.name, shape, m, o, fastest, m / o, goal, peak / 1024.0,
           "met" if met else "MISSED", floor_columns), flush=True)
    return met


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("vantrim")
    parser.add_argument("runs", nargs="?", type=int, default=5)
    parser.add_argument("--workdir", default=os.path.join(os.path.dirname(HERE), "bench-work"))
    parser.add_argument("--fs", default=",".join(ALL_FS))
    parser.add_argument("--shapes", default=",".join(ALL_SHAPES))
    parser.add_argument("--before")
    parser.add_argument("--floor")
    args = parser.parse_args()
    args.vantrim = os.path.abspath(args.vantrim)
    floor_remover = os.path.abspath(args.floor or os.path.join(os.path.dirname(args.vantrim),
                                                               "floor_remover"))
    if args.before:
        args.before = os.path.abspath(args.before)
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
    modules = installed_modules(work) if {"npm", "monorepo"} & set(shapes) else None
    compiled = compiled_python(work) if "pycache" in shapes else None
    print("%d runs a side, medians; %s; %s" % (args.runs, time.strftime("%Y-%m-%d"),
                                               os.uname().release), flush=True)
    print("| fs      | shape    |  Vantrim   |  fastest other       | ratio | target  | peak mem  |        "
          "|  floor               | / floor |")
    print("|---------|----------|------------|----------------------|-------|---------|-----------|--------"
          "|----------------------|---------|")
    find_rm = lambda name: ("find", lambda root: ["find", root, "-type", "d", "-iname", name,
                                                  "-prune", "-exec", "rm", "-rf", "{}", "+"])
    find_only = ("find", lambda root: ["find", root, "-type", "d", "-iname", "obj", "-prune"])
    plans = {
        "mono": (lambda r: make_mono(r, 0), "node_modules", True),
        "mono4k": (lambda r: make_mono(r, 4096), "node_modules", True),
        "obj": (lambda r: make_obj(r, 0), "obj", True),
        "obj4k": (lambda r: make_obj(r, 4096), "obj", True),
        "flat": (lambda r: make_flat(r, 100000), "obj", True),
        "chain": (make_chain, "obj", True),
        "deep": (lambda r: make_chain(r, 30000), "obj", True),
        "npm": (lambda r: make_npm(r, modules), "node_modules", True),
        "none": (make_none, "obj", False),
        "flat1m": (lambda r: make_flat(r, 1000000), "obj", True),
        "monorepo": (lambda r: make_monorepo(r, modules), "node_modules", True),
        "target": (make_target, "target", True),
        "small": (make_small, "obj", True),
        "pycache": (lambda r: make_pycache(r, compiled), "__pycache__", True),
    }
    all_met = True
    for fs_name in args.fs.split(","):
        fs = FileSystem(fs_name, work)
        try:
            for shape in shapes:
                if shape == "flat1m" and fs_name != "tmpfs":
                    continue
                template = os.path.join(fs.folder, shape, "template")
                os.makedirs(template)
                make, wanted, destructive = plans[shape]
                copy = (lambda _, root: make(root)) if shape in ("chain", "deep") else copy_tree
                make(template)
                subprocess.run(["sync"], check=True)
                if destructive:
                    listed = os.path.join(fs.folder, shape, "matches")
                    with open(listed, "wb") as f:
                        f.write(b"".join(m.encode() + b"\0" for m in matches(template, wanted)))
                    rm_list = ("rm-list", lambda root, listed=listed: [
                        "sh", "-c", 'cd "$1" && xargs -0 rm -rf < "$2"', "sh", root, listed])
                    others = [find_rm(wanted), rm_list]
                else:
                    others = [find_only]
                floors = []
                if destructive and os.access(floor_remover, os.X_OK) and not args.before:
                    floors = [("floor-%d" % n, lambda root, n=n, listed=listed: [
                        "sh", "-c", '"$1" "$2" "$3" < "$4"', "sh", floor_remover, root, str(n),
                        listed]) for n in FLOOR_THREADS]
                if args.before:
                    others = [("before", lambda root, wanted=wanted: [args.before, root, wanted])]
                all_met &= compare(args, fs, shape, template, wanted, others, destructive,
                                   args.runs, work, copy, floors)
                subprocess.run(["rm", "-rf", os.path.join(fs.folder, shape)], check=True)
        finally:
            fs.close()
    subprocess.run(["rm", "-rf", os.path.join(work, "disk")], check=True)
    print("every target met" if all_met else "some targets missed", flush=True)


if __name__ == "__main__":
    main()
