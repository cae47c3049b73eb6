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
"""
import argparse
import json
import os
import shlex
import statistics
import subprocess
import sys
import tempfile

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


def hyperfine_round(commands, runs, scratch):
    names = list(commands)
    export = os.path.join(scratch, "round.json")
    done = subprocess.run(["hyperfine", "--style", "none", "--warmup", "1", "--runs", str(runs), "--export-json", export]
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
    parser.add_argument("--data", default=os.path.join(tempfile.gettempdir(), "sampflip-bench"),
                        help="where the generated inputs are kept between calls")
    args = parser.parse_args()
    sampflip = os.path.abspath(args.sampflip)
    yardstick = os.path.abspath(args.yardstick)
    guess = os.path.abspath(args.guess) if args.guess else None
    guess_rows = []
    os.makedirs(args.data, exist_ok=True)

    print(f"machine: {os.cpu_count()} processors, {cpu_model()}; load average {os.getloadavg()[0]:.1f} at the start; "
          f"{args.rounds} rounds of {args.runs} runs after a warm-up; medians")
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
    print()
    print(f"load average {os.getloadavg()[0]:.1f} at the end")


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
