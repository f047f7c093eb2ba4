#!/usr/bin/env python3
"""Runs the contenders against a loaded server and reports what each one cost.

Started by bench/run.sh, which builds everything, starts the server and loads the
datasets. Every timed run goes through bench_spawn, which reports the child's own
wall time, CPU time and peak RSS. Output of the timed runs goes to /dev/null; the
output of one checking run per dataset and contender is read and checked first.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

DATASETS = [
    # name, statement, rows
    ("r", "select * from bench.r", 1_000_000),
    ("ints", "select * from bench.ints", 2_000_000),
    ("wide", "select * from bench.wide", 50_000),
]

CONTENDERS = ["floor", "floor-store", "peer", "sqlcon", "sqlcon-stream"]

# Printed at a UTF-8 terminal (a pty drained by bench_pty): the same 100,000
# stored rows in Cyrillic and in ASCII, as many characters each.
TERMINAL_DATASETS = [
    ("cyr", "select * from bench.cyr", 100_000, "для строки 100000"),
    ("lat", "select * from bench.lat", 100_000, "dla stroki 100000"),
]

CURVE_ROWS = [100_000, 1_000_000, 2_000_000]
CURVE_CONTENDERS = ["floor", "floor-store", "sqlcon", "sqlcon-stream"]

MIB = 1024  # ru_maxrss is in KiB


def fail(message):
    print("bench: " + message, file=sys.stderr)
    sys.exit(2)


class Bench:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="sqlcon-bench-run-", dir=args.work)
        self.home = os.path.join(self.work, "home")
        os.mkdir(self.home)
        self.env = dict(os.environ, HOME=self.home)
        self.env.pop("MYSQL_HOME", None)
        self.inputs = {}

    # ---- how each contender is started ----

    def sqlcon_input(self, statement):
        """The file sqlcon reads: its four answers, the statement, quit."""
        path = self.inputs.get(statement)
        if path is None:
            path = os.path.join(self.work, "input-%d" % len(self.inputs))
            with open(path, "w") as f:
                f.write("127.0.0.1\n%d\nroot\n\n%s\nquit\n" % (self.args.port, statement))
            self.inputs[statement] = path
        return path

    def command(self, contender, statement, rows):
        """(stdin file, argv) for one run."""
        a = self.args
        if contender in ("floor", "floor-store"):
            mode = "use" if contender == "floor" else "store"
            return os.devnull, [a.floor, mode, str(a.port), statement, str(rows)]
        if contender == "peer":
            return os.devnull, [a.peer, "--no-defaults", "--batch", "--quick", "-h127.0.0.1",
                                "-P%d" % a.port, "-uroot", "-e", statement]
        if contender == "sqlcon":
            return self.sqlcon_input(statement), [a.sqlcon]
        if contender == "sqlcon-stream":
            return self.sqlcon_input("_" + statement), [a.sqlcon]
        raise ValueError(contender)

    def timed(self, contender, statement, rows):
        """One run with output to /dev/null: dict of wall, cpu, rss (KiB)."""
        stdin, argv = self.command(contender, statement, rows)
        out = subprocess.run([self.args.spawn, stdin, os.devnull] + argv, env=self.env,
                             stdout=subprocess.PIPE, check=True, text=True).stdout.split()
        wall, user, system, rss, status = float(out[0]), float(out[1]), float(out[2]), \
            int(out[3]), int(out[4])
        if status != 0:
            fail("%s on %r ended with status %d" % (contender, statement, status))
        return {"wall": wall, "cpu": user + system, "rss": rss}

    def check(self, contender, statement, rows):
        """One run whose output is read: sqlcon must end with the row count, the
        peer must print a header and one line per row, the floor checks itself."""
        stdin, argv = self.command(contender, statement, rows)
        with open(stdin, "rb") as f:
            child = subprocess.Popen(argv, stdin=f, stdout=subprocess.PIPE, env=self.env)
            tail = b""
            lines = 0
            size = 0
            while True:
                chunk = child.stdout.read(1 << 20)
                if not chunk:
                    break
                size += len(chunk)
                lines += chunk.count(b"\n")
                tail = (tail + chunk)[-256:]
            status = child.wait()
        problem = None
        if status != 0:
            problem = "ended with status %d" % status
        elif contender.startswith("sqlcon"):
            want = b"Loaded Rows: %d\n\n>" % rows
            if not tail.endswith(want):
                problem = "output does not end with %r but with %r" % (want, tail[-40:])
        elif contender == "peer" and lines != rows + 1:
            problem = "printed %d lines for %d rows" % (lines, rows)
        if problem:
            fail("check failed: %s on %r %s" % (contender, statement, problem))
        return size

    # ---- the runs ----

    def main_rounds(self):
        datasets = [d for d in DATASETS if d[0] in self.args.datasets]
        print("checking outputs (one run each, read in full)")
        for name, statement, rows in datasets:
            for contender in CONTENDERS:
                size = self.check(contender, statement, rows)
                if contender.startswith("sqlcon") or contender == "peer":
                    print("  %-5s %-14s ok, %d bytes" % (name, contender, size))
        results = {(d[0], c): [] for d in datasets for c in CONTENDERS}
        rounds = self.args.rounds
        for r in range(rounds):
            print("round %d of %d" % (r + 1, rounds), flush=True)
            # Interleaved: every contender once per dataset in each round, so that
            # a slow spell of the machine hits all of them alike.
            for name, statement, rows in datasets:
                for contender in CONTENDERS:
                    results[(name, contender)].append(self.timed(contender, statement, rows))
        return datasets, results

    def terminal_run(self, statement):
        """One run printing into a pty: dict of wall, cpu, rss (KiB), and the
        last bytes the terminal received."""
        tail_path = os.path.join(self.work, "tail")
        env = dict(self.env, LANG="C.UTF-8")
        env.pop("LC_ALL", None)
        env.pop("LC_CTYPE", None)
        out = subprocess.run([self.args.pty, self.sqlcon_input(statement), tail_path,
                              self.args.sqlcon], env=env, stdout=subprocess.PIPE, check=True,
                             text=True).stdout.split()
        if int(out[4]) != 0:
            fail("sqlcon at the terminal on %r ended with status %s" % (statement, out[4]))
        with open(tail_path, "rb") as f:
            tail = f.read()
        run = {"wall": float(out[0]), "cpu": float(out[1]) + float(out[2]), "rss": int(out[3]),
               "bytes": int(out[5])}
        return run, tail

    def terminal_rounds(self):
        """The terminal datasets, checked once each, then interleaved round by round."""
        print("terminal: checking outputs")
        for name, statement, rows, last in TERMINAL_DATASETS:
            run, tail = self.terminal_run(statement)
            # The pty turns each line end into CR LF.
            want = b"Loaded Rows: %d\r\n\r\n>" % rows
            if not tail.endswith(want) or last.encode() not in tail:
                fail("check failed: %s at the terminal ends with %r" % (name, tail[-80:]))
            print("  %-5s sqlcon at a pty ok, %d bytes" % (name, run["bytes"]))
        results = {d[0]: [] for d in TERMINAL_DATASETS}
        for r in range(self.args.rounds):
            print("terminal round %d of %d" % (r + 1, self.args.rounds), flush=True)
            for name, statement, _, _ in TERMINAL_DATASETS:
                results[name].append(self.terminal_run(statement)[0])
        return results

    def curve(self):
        points = {}
        for rows in CURVE_ROWS:
            statement = "select * from bench.ints"
            if rows != 2_000_000:
                statement += " limit %d" % rows
            for contender in CURVE_CONTENDERS:
                runs = [self.timed(contender, statement, rows)
                        for _ in range(self.args.curve_rounds)]
                points[(rows, contender)] = statistics.median(run["rss"] for run in runs)
        return points


def median_of(runs, key):
    return statistics.median(run[key] for run in runs)


def median_ratio(runs, base, key):
    """Median of the per-round ratios: each run against the base of its own round."""
    return statistics.median(run[key] / max(b[key], 1e-9) for run, b in zip(runs, base))


def report(datasets, results, points, rounds):
    print()
    print("Medians of %d rounds; ratios are medians of per-round ratios." % rounds)
    head = "%-5s %-14s %8s %8s %9s %9s %10s %9s %8s" % (
        "data", "contender", "wall s", "cpu s", "rss MiB", "cpu/floor", "wall/floor",
        "cpu/store", "cpu/peer")
    print(head)
    print("-" * len(head))
    for name, _, _ in datasets:
        floor = results[(name, "floor")]
        store = results[(name, "floor-store")]
        peer = results[(name, "peer")]
        for contender in CONTENDERS:
            runs = results[(name, contender)]
            print("%-5s %-14s %8.3f %8.3f %9.1f %9.2f %10.2f %9.2f %8.2f" % (
                name, contender, median_of(runs, "wall"), median_of(runs, "cpu"),
                median_of(runs, "rss") / MIB, median_ratio(runs, floor, "cpu"),
                median_ratio(runs, floor, "wall"), median_ratio(runs, store, "cpu"),
                median_ratio(runs, peer, "cpu")))
    if points:
        print()
        print("Peak RSS in MiB over rows of bench.ints (median of runs):")
        print("%-14s" % "contender" + "".join("%12s" % format(n, ",") for n in CURVE_ROWS))
        for contender in CURVE_CONTENDERS:
            print("%-14s" % contender +
                  "".join("%12.1f" % (points[(n, contender)] / MIB) for n in CURVE_ROWS))


def report_terminal(terminal, rounds):
    print()
    print("At a UTF-8 terminal (pty), 100,000 stored rows; medians of %d rounds." % rounds)
    head = "%-5s %8s %8s %9s %10s %9s" % ("data", "wall s", "cpu s", "rss MiB", "MiB out",
                                          "cpu/lat")
    print(head)
    print("-" * len(head))
    for name, _, _, _ in TERMINAL_DATASETS:
        runs = terminal[name]
        print("%-5s %8.3f %8.3f %9.1f %10.1f %9.2f" % (
            name, median_of(runs, "wall"), median_of(runs, "cpu"), median_of(runs, "rss") / MIB,
            median_of(runs, "bytes") / (1 << 20), median_ratio(runs, terminal["lat"], "cpu")))


def targets(datasets, results, points, terminal):
    names = {d[0] for d in datasets}
    checks = []
    if terminal:
        checks.append(("terminal cpu: Cyrillic <= 2.0 x ASCII (UTF-8 pty)",
                       median_ratio(terminal["cyr"], terminal["lat"], "cpu"), 2.0))

    def cpu_ratio(name, contender, base):
        return median_ratio(results[(name, contender)], results[(name, base)], "cpu")

    for name, limit in (("r", 1.6), ("ints", 1.8), ("wide", 1.3)):
        if name in names:
            checks.append(("streaming cpu <= %.1f x floor on %s" % (limit, name),
                           cpu_ratio(name, "sqlcon-stream", "floor"), limit))
    if "r" in names:
        checks.append(("normal cpu <= 1.4 x floor-store on r",
                       cpu_ratio("r", "sqlcon", "floor-store"), 1.4))
        # The peer runs with --quick, which streams: the like of sqlcon's "_".
        checks.append(("streaming cpu <= 0.25 x peer on r",
                       cpu_ratio("r", "sqlcon-stream", "peer"), 0.25))
    for name in sorted(names):
        checks.append(("streaming wall <= 1.25 x floor on %s" % name,
                       median_ratio(results[(name, "sqlcon-stream")], results[(name, "floor")],
                                    "wall"), 1.25))
    if points:
        growth = (points[(2_000_000, "sqlcon-stream")] - points[(100_000, "sqlcon-stream")]) / MIB
        checks.append(("streaming rss at 2M rows within 2 MiB of 100k (MiB)", growth, 2.0))
        store = points[(2_000_000, "sqlcon")] / points[(2_000_000, "floor-store")]
        checks.append(("normal rss <= 1.05 x floor-store at 2M rows", store, 1.05))
    print()
    print("Targets:")
    held = 0
    for text, value, limit in checks:
        ok = value <= limit
        held += ok
        print("  %-4s %-55s %7.3f (limit %.2f)" % ("ok" if ok else "MISS", text, value, limit))
    print("%d of %d targets hold" % (held, len(checks)))
    return held == len(checks)


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--sqlcon", required=True)
    p.add_argument("--floor", required=True)
    p.add_argument("--spawn", required=True)
    p.add_argument("--peer", required=True)
    p.add_argument("--pty", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--curve-rounds", type=int, default=3)
    p.add_argument("--datasets", default="r,ints,wide")
    p.add_argument("--no-curve", action="store_true")
    p.add_argument("--no-terminal", action="store_true")
    args = p.parse_args()
    args.datasets = args.datasets.split(",")
    unknown = set(args.datasets) - {d[0] for d in DATASETS}
    if unknown or args.rounds < 1 or args.curve_rounds < 1:
        fail("bad options: datasets are r, ints, wide; rounds at least 1")
    if args.rounds < 5:
        print("note: the wall-time target asks for the median of at least 5 rounds")
    bench = Bench(args)
    datasets, results = bench.main_rounds()
    points = {}
    if not args.no_curve:
        print("memory curve", flush=True)
        points = bench.curve()
    terminal = {}
    if not args.no_terminal:
        terminal = bench.terminal_rounds()
    report(datasets, results, points, args.rounds)
    if terminal:
        report_terminal(terminal, args.rounds)
    all_held = targets(datasets, results, points, terminal)
    sys.exit(0 if all_held else 1)


if __name__ == "__main__":
    main()
