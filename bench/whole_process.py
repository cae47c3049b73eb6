"""Whole-process benchmark of sampflip against the yardstick and its peers.

The yardstick (bench/yardstick.cpp) is the least a pipe filter that swaps
16-bit samples can do: read(2) 1 MiB, swap the byte pairs in place, write(2),
with a 1 MiB output pipe. sampflip is timed against it from a file to a file
and from a file to a pipe (`TOOL < input | cat > /dev/null`); cat, dd
conv=swab and numpy run the file-to-pipe case as peers. Each round times all
the commands of an input back to back with hyperfine, so that every ratio is
taken between runs made under the same machine load; the tables give the
median over the rounds of each wall time and of each per-round ratio. Then a
tall one-column image, and a plain image against `wc -w` counting its words.
Peak memory (max RSS) of sampflip is taken with /usr/bin/time for a short and
a tall image of the same width. Given --guess, sampflip-guess is timed in the
same rounds (`sampflip-guess < input > /dev/null`) against sampflip, and its
peak memory is taken beside sampflip's.

Given --fix, sampflip-fix is timed in each --place (by default a tmpfs folder
and one on a disk): `sampflip-fix -r` on 2,000 16-bit images of 64 x 64, half
of them byte-swapped, against `cp -r` of the same folder, against `cp -r`
then `sync -f` (a copy as durable as the fix makes its files) and against the
shell recipe it replaces; and `sampflip-fix` on one wrong-order 192 MiB image
against `sampflip-guess < f && sampflip < f > t && mv t f`. Every timed run
starts from a fresh copy of the original, made and synced by hyperfine's
--prepare, untimed. sampflip-fix is also timed with fsync(2) made a no-op
(eatmydata), which tells what fsync costs in that place, and in a dry run
(-n), which judges and writes nothing. Then the large image is fixed in
paired rounds against `cp f g && sync -f g`, a copy as durable, the two run
by turns, each from its fresh copy, and timed here, wall and CPU (user and
system); the 1-minute load average at the start and the end of these rounds
says how quiet the machine was. Its peak memory is taken on a 10-row and a
4096-row image of the same width, and on the folder. --only picks the parts
to run.
"""
import argparse
import json
import os
import re
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PARTS = ("filter", "fix", "micro")
NUMPY_SWAP = ("import sys,numpy as n;d=sys.stdin.buffer.read();h=int(sys.argv[1]);o=sys.stdout.buffer;"
              "o.write(d[:h]);o.write(n.frombuffer(d,sys.argv[2],offset=h).byteswap().tobytes())")


def pam_header(cols, rows, planes, maxval, tuple_type):
    return (f"P7\nWIDTH {cols}\nHEIGHT {rows}\nDEPTH {planes}\nMAXVAL {maxval}\n"
            f"TUPLTYPE {tuple_type}\nENDHDR\n").encode()


def write_image(path, header, raster_bytes):
    """Writes header and random raster, and the raster alone beside it for dd."""
    if not os.path.exists(path) or os.path.getsize(path) != len(header) + raster_bytes:
        with open(path, "wb") as image, open(path + ".raster", "wb") as raster:
            image.write(header)
            left = raster_bytes
            while left:
                chunk = os.urandom(min(left, 1 << 24))
                image.write(chunk)
                raster.write(chunk)
                left -= len(chunk)
    return path


def write_text(path, header, rows, cols, maxval):
    """A plain image of random samples, written once and kept."""
    if not os.path.exists(path):
        import random
        generator = random.Random(1)
        with open(path, "w") as image:
            image.write(header)
            for _ in range(rows):
                image.write(" ".join(str(generator.randrange(maxval + 1)) for _ in range(cols)) + "\n")
    return path


def make_inputs(directory):
    return [
        ("16-bit RGB PAM 8192 x 4096 (192 MiB)",
         write_image(os.path.join(directory, "rgb16.pam"), pam_header(8192, 4096, 3, 65535, "RGB"), 8192 * 4096 * 6),
         ">u2"),
        ("8-bit PGM 8192 x 4096 (32 MiB)",
         write_image(os.path.join(directory, "gray8.pgm"), b"P5\n8192 4096\n255\n", 8192 * 4096), "u1"),
        ("16-bit RGB PAM 64 x 64 (start-up)",
         write_image(os.path.join(directory, "small16.pam"), pam_header(64, 64, 3, 65535, "RGB"), 64 * 64 * 6),
         ">u2"),
    ]


def tool_commands(sampflip, yardstick, python, image, dtype, scratch, guess=None):
    header_bytes = os.path.getsize(image) - os.path.getsize(image + ".raster")
    sample_bytes = 2 if dtype == ">u2" else 1
    q = shlex.quote
    out = q(os.path.join(scratch, "out"))
    return {
        "sampflip, file to file": f"{q(sampflip)} < {q(image)} > {out}",
        "yardstick, file to file": f"{q(yardstick)} {header_bytes} {sample_bytes} < {q(image)} > {out}",
        "sampflip": f"{q(sampflip)} < {q(image)} | cat > /dev/null",
        "yardstick": f"{q(yardstick)} {header_bytes} {sample_bytes} < {q(image)} | cat > /dev/null",
        "cat": f"cat < {q(image)} | cat > /dev/null",
        "dd conv=swab": f"dd bs=1M conv=swab status=none < {q(image + '.raster')} | cat > /dev/null",
        "numpy": f"{q(python)} -c {q(NUMPY_SWAP)} {header_bytes} {q(dtype)} < {q(image)} | cat > /dev/null",
    } | ({"sampflip-guess": f"{q(guess)} < {q(image)} > /dev/null"} if guess else {})


def hyperfine_round(commands, runs, scratch, prepare=None, warmup=1):
    """Median wall time in seconds of each command; `prepare`, when given,
    holds an untimed command to run before each run of each command."""
    names = list(commands)
    export = os.path.join(scratch, "round.json")
    done = subprocess.run(["hyperfine", "--style", "none", "--warmup", str(warmup), "--runs", str(runs),
                           "--export-json", export]
                          + [arg for name in names if prepare for arg in ("--prepare", prepare[name])]
                          + [arg for name in names for arg in ("--command-name", name, commands[name])],
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    # Its warnings about outliers say what the load figures below say better.
    if done.returncode != 0:
        sys.exit(f"hyperfine failed:\n{done.stderr}")
    with open(export) as results:
        return {name: result["median"] for name, result in zip(names, json.load(results)["results"])}


def check_output(program, image):
    """The benchmark is worthless if the program fails on its input."""
    with open(image, "rb") as source:
        done = subprocess.run([program], stdin=source, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if done.returncode != 0:
        sys.exit(f"{program} failed on {image}: {done.stderr.decode().strip()}")


def peak_rss_kib(program, rows, cols=8192):
    header = pam_header(cols, rows, 3, 65535, "RGB").decode()
    script = (f"{{ printf %s {shlex.quote(header)}; head -c {rows * cols * 6} /dev/zero; }} | "
              f"/usr/bin/time -f %M -o /dev/stderr {shlex.quote(program)} > /dev/null")
    done = subprocess.run(["bash", "-c", script], check=True, capture_output=True, text=True)
    return int(done.stderr.strip().splitlines()[-1])


def median_rounds(commands, rounds, runs, scratch):
    return [hyperfine_round(commands, runs, scratch) for _ in range(rounds)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("sampflip", help="the program to measure")
    parser.add_argument("yardstick", help="the yardstick program (bench/yardstick.cpp, built)")
    parser.add_argument("--rounds", type=int, default=5, help="paired rounds (default 5)")
    parser.add_argument("--runs", type=int, default=3, help="runs of each tool per round (default 3)")
    parser.add_argument("--guess", help="sampflip-guess, built, to time against sampflip")
    parser.add_argument("--fix", help="sampflip-fix, built, to time against cp and the shell recipe (needs --guess)")
    parser.add_argument("--only", default=",".join(PARTS), type=parts_list,
                        help=f"the parts to run, comma-separated, of {', '.join(PARTS)} (default all; micro is "
                             "bench/run's and ignored here)")
    parser.add_argument("--place", action="append", metavar="DIR",
                        help="a folder in which to time sampflip-fix (a folder of its own is made and removed there); "
                             "repeat for several; default a tmpfs folder, if there is one, and /var/tmp on a disk")
    parser.add_argument("--data", default=os.path.join(tempfile.gettempdir(), "sampflip-bench"),
                        help="where the generated inputs are kept between calls")
    args = parser.parse_args()
    sampflip = os.path.abspath(args.sampflip)
    guess = os.path.abspath(args.guess) if args.guess else None
    os.makedirs(args.data, exist_ok=True)

    print(f"machine: {os.cpu_count()} processors, {cpu_model()}; load average {load_averages()} at the start; "
          f"{args.rounds} rounds of {args.runs} runs after a warm-up; medians", flush=True)
    if "filter" in args.only:
        filter_tables(args, sampflip, os.path.abspath(args.yardstick), guess)
    if "fix" in args.only:
        if not (args.fix and guess):
            sys.exit("the fix part needs --fix and --guess")
        fix_tables(args, sampflip, guess, os.path.abspath(args.fix))
    print()
    print(f"load average {load_averages()} at the end")


def parts_list(text):
    parts = [part for part in text.split(",") if part]
    unknown = [part for part in parts if part not in PARTS]
    if unknown or not parts:
        raise argparse.ArgumentTypeError(f"parts are {', '.join(PARTS)}, not {text!r}")
    return parts


def load_averages():
    """The 1, 5 and 15 minute load averages."""
    return " / ".join(f"{load:.1f}" for load in os.getloadavg())


def filter_tables(args, sampflip, yardstick, guess):
    guess_rows = []
    print()
    print("| input | sampflip / yardstick, file to file | sampflip / yardstick, file to pipe | "
          "sampflip ms, file to pipe | yardstick ms | cat ms | dd conv=swab ms | numpy ms |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    for title, image, dtype in make_inputs(args.data):
        check_output(sampflip, image)
        if guess:
            check_output(guess, image)
        commands = tool_commands(sampflip, yardstick, "/usr/bin/python3", image, dtype, args.data, guess)
        rounds = median_rounds(commands, args.rounds, args.runs, args.data)
        wall = {name: statistics.median(r[name] for r in rounds) * 1000 for name in commands}
        to_file = statistics.median(r["sampflip, file to file"] / r["yardstick, file to file"] for r in rounds)
        to_pipe = statistics.median(r["sampflip"] / r["yardstick"] for r in rounds)
        print(f"| {title} | {to_file:.2f} | {to_pipe:.2f} | {wall['sampflip']:.1f} | {wall['yardstick']:.1f} | "
              f"{wall['cat']:.1f} | {wall['dd conv=swab']:.1f} | {wall['numpy']:.1f} |", flush=True)
        if guess:
            guess_rows.append(
                f"| {title} | {wall['sampflip-guess']:.1f} | {wall['sampflip']:.1f} | "
                f"{statistics.median(r['sampflip-guess'] / r['sampflip'] for r in rounds):.2f} | "
                f"{statistics.median(r['sampflip-guess'] / r['sampflip, file to file'] for r in rounds):.2f} |")

    if guess:
        print()
        print("| input | sampflip-guess ms | sampflip ms, file to pipe | guess / sampflip, file to pipe | "
              "guess / sampflip, file to file |")
        print("|---|---:|---:|---:|---:|")
        print("\n".join(guess_rows), flush=True)

    print()
    tall = write_image(os.path.join(args.data, "tall.pgm"), b"P5\n1 1000000\n255\n", 1000000)
    plain = write_text(os.path.join(args.data, "plain16.pgm"), "P2\n4000 1500\n65535\n", 1500, 4000, 65535)
    for image in (tall, plain):
        check_output(sampflip, image)
    q = shlex.quote
    out = q(os.path.join(args.data, "out"))
    special = {
        "tall": f"{q(sampflip)} < {q(tall)} > {out}",
        "plain": f"{q(sampflip)} < {q(plain)} > {out}",
        "wc -w": f"wc -w < {q(plain)}",
    }
    rounds = median_rounds(special, args.rounds, args.runs, args.data)
    tall_ms = statistics.median(r["tall"] for r in rounds) * 1000
    plain_ratio = statistics.median(r["plain"] / r["wc -w"] for r in rounds)
    plain_ms = statistics.median(r["plain"] for r in rounds) * 1000
    print("| input, file to file | sampflip ms | ratio |")
    print("|---|---:|---:|")
    print(f"| 8-bit PGM 1 x 1,000,000 (tall) | {tall_ms:.1f} | |")
    print(f"| plain 16-bit PGM 4000 x 1500 ({os.path.getsize(plain) / 2**20:.0f} MiB) | {plain_ms:.1f} | "
          f"{plain_ratio:.2f} of wc -w |", flush=True)

    print()
    print("| peak memory, 16-bit RGB rows 8192 wide | sampflip max RSS KiB |"
          + (" sampflip-guess max RSS KiB |" if guess else ""))
    print("|---|---:|" + ("---:|" if guess else ""))
    for rows in (10, 100_000):
        print(f"| {rows:,} rows | {peak_rss_kib(sampflip, rows)} |"
              + (f" {peak_rss_kib(guess, rows)} |" if guess else ""), flush=True)


# The README's former "Fix a folder" recipe, as it stood before sampflip-fix,
# with the folder taken from the first argument: the shell way that
# sampflip-fix replaces, about 6 processes per file. A yardstick only, run on
# a folder of single images made here: it drops every image after a file's
# first and its header comments, and two runs at once flip files twice.
FOLDER_RECIPE = r"""dir=$1
find "$dir" -type f -name '*.p[agnp]m' -print0 |
  xargs -0 -r -P "$(nproc)" -n 1 sh -c '
    verdict=$(sampflip-guess < "$1") || { printf "%s: left as it is\n" "$1" >&2; exit 1; }
    case $verdict in flip:*) ;; *) exit 0 ;; esac
    tmp=$(mktemp -- "${1%/*}/.sampflip.XXXXXX") || exit 1
    if chmod --reference="$1" -- "$tmp" && sampflip < "$1" > "$tmp" && mv -f -- "$tmp" "$1"; then
      printf "flipped %s\n" "$1"
    else
      rm -f -- "$tmp"; printf "%s: left as it is\n" "$1" >&2; exit 1
    fi
  ' sh
"""

# Makes fsync(2) and its kin return at once (Debian's eatmydata), to time
# sampflip-fix without them.
NO_FSYNC = "LD_PRELOAD=libeatmydata.so"

FOLDER_FILES = 2000
FOLDER_TITLE = f"{FOLDER_FILES:,} 16-bit PGM 64 x 64, half wrong"
LARGE_TITLE = "16-bit RGB PAM 8192 x 4096 (192 MiB), wrong order"


def write_fix_folder(path, count=FOLDER_FILES, size=64):
    """`count` smooth 16-bit grey images, every other one stored byte-swapped,
    made once and kept."""
    if os.path.isdir(path) and len(os.listdir(path)) == count:
        return path
    import numpy
    generator = numpy.random.default_rng(18)
    y, x = numpy.mgrid[0:size, 0:size] - size / 2
    making = path + ".new"
    shutil.rmtree(making, ignore_errors=True)
    os.makedirs(making)
    for index in range(count):
        # A tilted plane with a ripple and a little noise: every sample stays
        # within 1400 to 62632, far from either end.
        slope_x, slope_y = generator.uniform(-150, 150, 2)
        ripple = (generator.uniform(0, 3000) * numpy.sin(x / generator.uniform(4, 40) + generator.uniform(0, 6.3))
                  * numpy.cos(y / generator.uniform(4, 40)))
        values = (generator.uniform(14000, 50000) + slope_x * x + slope_y * y + ripple
                  + generator.integers(0, 32, (size, size)))
        wrong = index % 2 == 0
        with open(os.path.join(making, f"{index:04d}-{'wrong' if wrong else 'right'}.pgm"), "wb") as image:
            image.write(f"P5\n{size} {size}\n65535\n".encode())
            image.write(values.astype("<u2" if wrong else ">u2").tobytes())
    os.rename(making, path)
    return path


def write_wrong_order_rgb(path, rows, cols=8192):
    """A smooth 16-bit RGB PAM stored little-endian, the wrong order, made
    once and kept. Random bytes (as for sampflip above) would be judged
    unsure and left, so the fix would write nothing."""
    header = pam_header(cols, rows, 3, 65535, "RGB")
    if os.path.exists(path) and os.path.getsize(path) == len(header) + rows * cols * 6:
        return path
    import numpy
    generator = numpy.random.default_rng(rows)
    x = numpy.arange(cols)[None, :]
    with open(path + ".new", "wb") as image:
        image.write(header)
        for top in range(0, rows, 128):
            y = numpy.arange(top, min(rows, top + 128))[:, None]
            # Gradients, a wave and noise: within 6000 to 58612.
            planes = [6000 + 3000 * plane + 4 * x + 3 * y + 1500 * numpy.sin(x / 300 + plane) * numpy.cos(y / 200)
                      + generator.integers(0, 64, (len(y), cols)) for plane in range(3)]
            image.write(numpy.stack(planes, axis=-1).astype("<u2").tobytes())
    os.rename(path + ".new", path)
    return path


def filesystem_of(path):
    """The type of the file system that holds `path`, from /proc/self/mounts
    (the last of the longest mount points above it)."""
    path = os.path.realpath(path)
    found, found_type = "", "unknown"
    try:
        with open("/proc/self/mounts") as mounts:
            for line in mounts:
                fields = line.split()
                point = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), fields[1])
                inside = path == point or path.startswith(point.rstrip("/") + "/")
                if inside and len(point) >= len(found):
                    found, found_type = point, fields[2]
    except OSError:
        pass
    return found_type


def default_places():
    """A tmpfs folder, if there is one, then a folder on a disk."""
    places = []
    for folder in ("/dev/shm", "/run/shm", "/tmp", os.environ.get("XDG_RUNTIME_DIR", "")):
        if folder and os.path.isdir(folder) and os.access(folder, os.W_OK) and filesystem_of(folder) == "tmpfs":
            places.append(folder)
            break
    for folder in ("/var/tmp", os.path.join(os.getcwd(), "build")):
        if os.path.isdir(folder) and os.access(folder, os.W_OK) and filesystem_of(folder) not in ("tmpfs", "ramfs"):
            places.append(folder)
            break
    return places


def run_checked(script, what):
    done = subprocess.run(["bash", "-c", script], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{what} failed (status {done.returncode}):\n{done.stderr.strip()}")
    return done.stdout


def check_fix_folder(fix, original, scratch):
    """The benchmark is worthless unless the fix flips the wrong half of the
    folder and keeps the rest, and a second run finds nothing to do."""
    q = shlex.quote
    work = os.path.join(scratch, "checked")
    first = run_checked(f"rm -rf {q(work)} && cp -r {q(original)} {q(work)} && {q(fix)} -r {q(work)}",
                        "sampflip-fix on the folder").splitlines()
    again = run_checked(f"{q(fix)} -n -r {q(work)}", "sampflip-fix -n on the fixed folder").splitlines()
    shutil.rmtree(work)
    flipped = sum(line.startswith("flipped\t") and "-wrong." in line for line in first)
    kept = sum(line.startswith("kept\t") and "-right." in line for line in first)
    judged_right = (flipped, kept, len(first)) == (FOLDER_FILES // 2, FOLDER_FILES // 2, FOLDER_FILES)
    if not judged_right or sum(line.startswith("keep\t") for line in again) != FOLDER_FILES:
        sys.exit(f"sampflip-fix did not flip exactly the wrong files of {original}: {flipped} flipped, {kept} kept "
                 f"of {len(first)} lines; then {len(again)} lines, of which "
                 f"{sum(line.startswith('keep') for line in again)} keep")


def fix_place_inputs(place, folder, large):
    """A folder of the bench's own under `place`, holding the originals
    that every timed run copies afresh."""
    q = shlex.quote
    root = os.path.join(os.path.abspath(place), "sampflip-fix-bench")
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(root)
    names = ("original", "copy", "fixed", "judged", "recipe", "original.pam", "copy.pam", "fixed.pam", "fixed.pam.new")
    paths = {name: os.path.join(root, name) for name in names}
    run_checked(f"cp -r {q(folder)} {q(paths['original'])} && cp {q(large)} {q(paths['original.pam'])}",
                f"copying the inputs to {root}")
    return root, paths


def fix_folder_commands(paths, fix, sampflip, guess, recipe):
    """The folder's commands, and the untimed command that comes before each
    run of each: a fresh copy of the original, synced so that no run pays
    for the writes of the copy before it."""
    q = shlex.quote
    original, copy, fixed, judged, redone = (q(paths[name])
                                             for name in ("original", "copy", "fixed", "judged", "recipe"))
    fresh = f"rm -rf {fixed} && cp -r {original} {fixed} && sync"
    commands = {
        "cp -r": f"cp -r {original} {copy}",
        "cp -r && sync -f": f"cp -r {original} {copy} && sync -f {copy}",
        "sampflip-fix -r": f"{q(fix)} -r {fixed} > /dev/null",
        "sampflip-fix -r, no fsync": f"{NO_FSYNC} {q(fix)} -r {fixed} > /dev/null",
        "sampflip-fix -n -r": f"{q(fix)} -n -r {judged} > /dev/null",
    }
    prepare = {name: fresh for name in commands} | {
        "cp -r": f"rm -rf {copy} && sync",
        "cp -r && sync -f": f"rm -rf {copy} && sync",
        "sampflip-fix -n -r": f"rm -rf {judged} && cp -r {original} {judged} && sync",
    }
    programs = q(os.path.dirname(sampflip) + ":" + os.path.dirname(guess))
    recipe_command = {"recipe": f"PATH={programs}:\"$PATH\" sh {q(recipe)} {redone} > /dev/null"}
    recipe_prepare = {"recipe": f"rm -rf {redone} && cp -r {original} {redone} && sync"}
    return commands, prepare, recipe_command, recipe_prepare


def fix_large_commands(paths, fix, sampflip, guess):
    q = shlex.quote
    original, copy, fixed, new = (q(paths[name]) for name in ("original.pam", "copy.pam", "fixed.pam", "fixed.pam.new"))
    fresh = f"rm -f {fixed} {new} && cp {original} {fixed} && sync"
    commands = {
        "cp": f"cp {original} {copy}",
        "sampflip-fix": f"{q(fix)} {fixed} > /dev/null",
        "sampflip-fix, no fsync": f"{NO_FSYNC} {q(fix)} {fixed} > /dev/null",
        "sampflip-fix -n": f"{q(fix)} -n {fixed} > /dev/null",
        "guess, sampflip and mv": f"{q(guess)} < {fixed} > /dev/null && {q(sampflip)} < {fixed} > {new} && "
                                  f"mv {new} {fixed}",
    }
    prepare = {name: fresh for name in commands} | {"cp": f"rm -f {copy} && sync"}
    return commands, prepare


def timed_run(commands):
    """Wall and CPU (user and system) seconds that the commands take, run one
    after the other with no shell, their output thrown away."""
    cpu = 0.0
    start = time.perf_counter()
    for argv in commands:
        pid = os.posix_spawnp(argv[0], argv, os.environ,
                              file_actions=[(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0)])
        _, status, usage = os.wait4(pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit(f"{shlex.join(argv)} failed (status {os.waitstatus_to_exitcode(status)})")
        cpu += usage.ru_utime + usage.ru_stime
    return time.perf_counter() - start, cpu


def durable_copy_rounds(paths, fix, rounds, runs):
    """The large file fixed in place against a durable copy of it, by turns,
    `runs` of each a round after a warm-up pair, the first to go changing
    from round to round. Returns each round's median wall and CPU seconds of
    each, and the 1-minute load average at the start and the end."""
    q = shlex.quote
    original, copy, fixed = (paths[name] for name in ("original.pam", "copy.pam", "fixed.pam"))
    pair = {
        "sampflip-fix": ([[fix, fixed]], f"rm -f {q(fixed)} && cp {q(original)} {q(fixed)} && sync"),
        "cp && sync -f": ([["cp", original, copy], ["sync", "-f", copy]], f"rm -f {q(copy)} && sync"),
    }
    loads = [os.getloadavg()[0]]
    results = []
    for index in range(-1, rounds):
        times = {name: [] for name in pair}
        for turn in range(2 * runs if index >= 0 else 2):
            name = list(pair)[(turn + index) % 2]
            commands, fresh = pair[name]
            run_checked(fresh, "a fresh copy of the large file")
            times[name].append(timed_run(commands))
        if index >= 0:
            results.append({name: tuple(statistics.median(t[i] for t in times[name]) for i in (0, 1)) for name in pair})
    loads.append(os.getloadavg()[0])
    return results, loads


def check_fix_large(fix, sampflip, paths):
    """The large file fixed must be sampflip's output, byte for byte."""
    q = shlex.quote
    original, fixed, new = (q(paths[name]) for name in ("original.pam", "fixed.pam", "fixed.pam.new"))
    out = run_checked(f"cp {original} {fixed} && {q(fix)} {fixed} && {q(sampflip)} < {original} > {new} && "
                      f"cmp {fixed} {new} && rm {fixed} {new}", "sampflip-fix on the large file, against sampflip")
    if not out.startswith("flipped\t"):
        sys.exit(f"sampflip-fix did not flip {paths['original.pam']}: {out.strip()}")


def check_same_bytes(first, second, what):
    done = subprocess.run(["diff", "-r", "-q", first, second], capture_output=True, text=True)
    if done.returncode != 0:
        lines = (done.stdout + done.stderr).splitlines()
        sys.exit(f"{what} differ in {len(lines)} places, first:\n" + "\n".join(lines[:5]))


def fix_peak_rss_kib(fix, original, scratch, arguments=()):
    """sampflip-fix's max RSS on a fresh copy of `original`, file or folder."""
    q = shlex.quote
    work = os.path.join(scratch, "peak")
    out = run_checked(f"rm -rf {q(work)} && cp -r {q(original)} {q(work)} && "
                      f"/usr/bin/time -f %M -o {q(work + '.rss')} {q(fix)} {' '.join(arguments)} {q(work)}",
                      "sampflip-fix under /usr/bin/time")
    if not out.startswith("flipped\t"):
        sys.exit(f"sampflip-fix did not flip {original}: {out.strip()}")
    with open(work + ".rss") as rss:
        kib = int(rss.read().split()[-1])
    if os.path.isdir(work):
        shutil.rmtree(work)
    else:
        os.remove(work)
    os.remove(work + ".rss")
    return kib


def fix_tables(args, sampflip, guess, fix):
    folder = write_fix_folder(os.path.join(args.data, "fix-folder"))
    large = write_wrong_order_rgb(os.path.join(args.data, "rgb16-wrong.pam"), 4096)
    short = write_wrong_order_rgb(os.path.join(args.data, "rgb16-wrong-10.pam"), 10)
    for image in (large, short):
        with open(image, "rb") as source:
            verdict = subprocess.run([guess], stdin=source, capture_output=True, text=True).stdout
        if not verdict.startswith("flip:"):
            sys.exit(f"sampflip-guess does not say flip on {image}: {verdict.strip()}")
    recipe = os.path.join(args.data, "fix_folder_recipe.sh")
    with open(recipe, "w") as script:
        script.write(FOLDER_RECIPE)
    places = args.place or default_places()
    if not places:
        sys.exit("no place to time sampflip-fix in: give one with --place")

    print()
    print(f"sampflip-fix, load average {load_averages()}: every timed run starts from a fresh copy of the original, "
          "made and synced beforehand, untimed; the recipe runs once a round, without a warm-up; "
          f"no fsync: {NO_FSYNC} (eatmydata)", flush=True)
    folder_rows, large_rows, durable_rows = [], [], []
    for place in places:
        where = f"{filesystem_of(place)} {place}"
        root, paths = fix_place_inputs(place, folder, large)
        try:
            check_fix_folder(fix, paths["original"], root)
            commands, prepare, recipe_command, recipe_prepare = fix_folder_commands(paths, fix, sampflip, guess, recipe)
            rounds = []
            for _ in range(args.rounds):
                times = hyperfine_round(commands, args.runs, root, prepare)
                times |= hyperfine_round(recipe_command, 1, root, recipe_prepare, warmup=0)
                rounds.append(times)
            check_same_bytes(paths["fixed"], paths["recipe"], "the folders fixed by sampflip-fix and by the recipe")
            wall = {name: statistics.median(r[name] for r in rounds) * 1000 for name in rounds[0]}
            ratio = {name: statistics.median(r[name] / r["cp -r"] for r in rounds) for name in rounds[0]}
            durable = statistics.median(r["sampflip-fix -r"] / r["cp -r && sync -f"] for r in rounds)
            fsync_ms = statistics.median(r["sampflip-fix -r"] - r["sampflip-fix -r, no fsync"] for r in rounds) * 1000
            folder_rows.append(
                f"| {where} | {ratio['sampflip-fix -r']:.2f} | {durable:.2f} | {ratio['sampflip-fix -r, no fsync']:.2f} | "
                f"{ratio['recipe']:.0f} | {wall['sampflip-fix -r']:.1f} | {wall['sampflip-fix -r, no fsync']:.1f} | "
                f"{fsync_ms:.1f} | {wall['sampflip-fix -n -r']:.1f} | {wall['cp -r']:.1f} | "
                f"{wall['cp -r && sync -f']:.1f} | {wall['recipe']:.0f} |")
            print(f"  {FOLDER_TITLE}, {where}: done, load average {load_averages()}", flush=True)

            check_fix_large(fix, sampflip, paths)
            commands, prepare = fix_large_commands(paths, fix, sampflip, guess)
            rounds = [hyperfine_round(commands, args.runs, root, prepare) for _ in range(args.rounds)]
            wall = {name: statistics.median(r[name] for r in rounds) * 1000 for name in commands}
            ratio = {name: statistics.median(r[name] / r["guess, sampflip and mv"] for r in rounds)
                     for name in commands}
            fsync_ms = statistics.median(r["sampflip-fix"] - r["sampflip-fix, no fsync"] for r in rounds) * 1000
            large_rows.append(
                f"| {where} | {ratio['sampflip-fix']:.2f} | {ratio['sampflip-fix, no fsync']:.2f} | "
                f"{wall['sampflip-fix']:.1f} | {wall['sampflip-fix, no fsync']:.1f} | {fsync_ms:.1f} | "
                f"{wall['sampflip-fix -n']:.1f} | {wall['guess, sampflip and mv']:.1f} | {wall['cp']:.1f} |")
            print(f"  {LARGE_TITLE}, {where}: done, load average {load_averages()}", flush=True)

            rounds, loads = durable_copy_rounds(paths, fix, args.rounds, args.runs)
            ms = {(name, i): statistics.median(r[name][i] for r in rounds) * 1000
                  for name in rounds[0] for i in (0, 1)}
            wall_ratio, cpu_ratio = (statistics.median(r["sampflip-fix"][i] / r["cp && sync -f"][i] for r in rounds)
                                     for i in (0, 1))
            durable_rows.append(
                f"| {where} | {wall_ratio:.2f} | {cpu_ratio:.2f} | {ms['sampflip-fix', 0]:.1f} | "
                f"{ms['sampflip-fix', 1]:.1f} | {ms['cp && sync -f', 0]:.1f} | {ms['cp && sync -f', 1]:.1f} | "
                f"{loads[0]:.2f} to {loads[1]:.2f} |")
            print(f"  {LARGE_TITLE} against a durable copy, {where}: done", flush=True)
        finally:
            shutil.rmtree(root, ignore_errors=True)

    print()
    print(f"| {FOLDER_TITLE}, in | sampflip-fix -r / cp -r | sampflip-fix -r / cp -r && sync -f | "
          "no fsync / cp -r | recipe / cp -r | sampflip-fix -r ms | no fsync ms | fsync's cost ms | "
          "-n -r (judging alone) ms | cp -r ms | cp -r && sync -f ms | recipe ms |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    print("\n".join(folder_rows))
    print()
    print(f"| {LARGE_TITLE}, in | sampflip-fix / guess, sampflip and mv | no fsync / guess, sampflip and mv | "
          "sampflip-fix ms | no fsync ms | fsync's cost ms | -n (judging alone) ms | guess, sampflip and mv ms | "
          "cp ms |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    print("\n".join(large_rows), flush=True)
    print()
    print(f"| {LARGE_TITLE}, by turns, in | sampflip-fix / cp && sync -f, wall | sampflip-fix / cp && sync -f, CPU | "
          "sampflip-fix ms | its CPU ms | cp && sync -f ms | its CPU ms | load average (1 min), start to end |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|")
    print("\n".join(durable_rows), flush=True)

    print()
    scratch = os.path.join(places[0], "sampflip-fix-bench")
    os.makedirs(scratch, exist_ok=True)
    try:
        print(f"| peak memory, sampflip-fix in {filesystem_of(places[0])} {places[0]} | max RSS KiB |")
        print("|---|---:|")
        print(f"| 16-bit RGB PAM 8192 x 10, wrong order | {fix_peak_rss_kib(fix, short, scratch)} |")
        print(f"| {LARGE_TITLE} | {fix_peak_rss_kib(fix, large, scratch)} |")
        print(f"| {FOLDER_TITLE} (-r) | {fix_peak_rss_kib(fix, folder, scratch, ['-r'])} |", flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def cpu_model():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown processor"


if __name__ == "__main__":
    main()
