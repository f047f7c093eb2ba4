#!/usr/bin/env python3
"""Runs the contenders against a loaded server and reports what each one cost.

Started by bench/run.sh, which builds everything, starts the server and loads the
datasets. Every process runs its statement several times (--repeats), so that
start-up is amortised, and every timed run goes through bench_spawn (output to
/dev/null) or bench_drain (output to a pipe or a pseudo-terminal that it drains),
which report the child's own wall time, CPU time and peak RSS. The output of one
checking run per dataset and contender is read and checked first.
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

# Where the output goes: /dev/null, a pipe drained by bench_drain, a UTF-8
# pseudo-terminal drained by bench_drain. Into a pipe and a terminal the floor
# writes as many bytes, in as many lines, as sqlcon prints: the kernel's cost of
# taking them is any printer's.
OUTPUTS = ["null", "pipe", "pty"]


def contenders(output, dataset):
    """Who runs on a dataset for an output. At a terminal the kernel takes a
    microsecond or more a line, so the stored result runs on r alone there."""
    if output == "null":
        return ["floor", "floor-store", "peer", "sqlcon", "sqlcon-stream"]
    if output == "pty" and dataset != "r":
        return ["floor", "sqlcon-stream"]
    return ["floor", "floor-store", "sqlcon", "sqlcon-stream"]


# Printed at a UTF-8 terminal: the same 100,000 stored rows in Cyrillic and in
# ASCII, as many characters each.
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
        # At the terminal: a UTF-8 locale, whatever the caller's.
        self.terminal_env = dict(self.env, LANG="C.UTF-8")
        self.terminal_env.pop("LC_ALL", None)
        self.terminal_env.pop("LC_CTYPE", None)
        self.tail = os.path.join(self.work, "tail")
        self.inputs = {}
        # What sqlcon prints for one statement, by dataset and by streamed or
        # not: what the floor writes into a pipe or a terminal.
        self.printed = {}

    # ---- how each contender is started ----

    def sqlcon_input(self, statement, repeats):
        """The file sqlcon reads: its four answers, the statement, quit."""
        key = (statement, repeats)
        path = self.inputs.get(key)
        if path is None:
            path = os.path.join(self.work, "input-%d" % len(self.inputs))
            with open(path, "w") as f:
                f.write("127.0.0.1\n%d\nroot\n\n" % self.args.port)
                f.write((statement + "\n") * repeats)
                f.write("quit\n")
            self.inputs[key] = path
        return path

    def command(self, contender, statement, rows, repeats, output="null", dataset=None):
        """(stdin file, argv) for one run."""
        a = self.args
        if contender in ("floor", "floor-store"):
            mode = "use" if contender == "floor" else "store"
            argv = [a.floor, mode, str(a.port), statement, str(rows), str(repeats)]
            if output != "null":
                argv.append(str(self.printed[(dataset, mode)]))
            return os.devnull, argv
        if contender == "peer":
            return os.devnull, [a.peer, "--no-defaults", "--batch", "--quick", "-h127.0.0.1",
                                "-P%d" % a.port, "-uroot", "-e", "; ".join([statement] * repeats)]
        if contender == "sqlcon":
            return self.sqlcon_input(statement, repeats), [a.sqlcon]
        if contender == "sqlcon-stream":
            return self.sqlcon_input("_" + statement, repeats), [a.sqlcon]
        raise ValueError(contender)

    def measure(self, output, stdin, argv, env):
        """One run: dict of wall, cpu, rss (KiB), status, and the bytes received."""
        if output == "null":
            launcher = [self.args.spawn, stdin, os.devnull]
        else:
            launcher = [self.args.drain, output, stdin, self.tail]
        out = subprocess.run(launcher + argv, env=env, stdout=subprocess.PIPE, check=True,
                             text=True).stdout.split()
        return {"wall": float(out[0]), "cpu": float(out[1]) + float(out[2]), "rss": int(out[3]),
                "status": int(out[4]), "bytes": int(out[5]) if len(out) > 5 else 0}

    def timed(self, contender, dataset, statement, rows, output, repeats=None):
        repeats = self.args.repeats if repeats is None else repeats
        stdin, argv = self.command(contender, statement, rows, repeats, output, dataset)
        run = self.measure(output, stdin, argv,
                           self.terminal_env if output == "pty" else self.env)
        if run["status"] != 0:
            fail("%s on %r (%s) ended with status %d" % (contender, statement, output,
                                                         run["status"]))
        return run

    def check(self, contender, statement, rows):
        """One run whose output is read in full: sqlcon must end with the row
        count, the peer must print a header and one line per row for each
        statement, the floor checks itself. Returns the bytes printed."""
        repeats = self.args.repeats
        stdin, argv = self.command(contender, statement, rows, repeats)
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
        elif contender == "peer" and lines != (rows + 1) * repeats:
            problem = "printed %d lines for %d rows" % (lines, rows)
        if problem:
            fail("check failed: %s on %r %s" % (contender, statement, problem))
        return size

    def check_terminal(self, contender, statement, rows, last=None):
        """One run at the terminal, whose end is checked; the bytes received."""
        stdin, argv = self.command(contender, statement, rows, self.args.repeats)
        run = self.measure("pty", stdin, argv, self.terminal_env)
        with open(self.tail, "rb") as f:
            tail = f.read()
        # The terminal turns each line end into CR LF.
        want = b"Loaded Rows: %d\r\n\r\n>" % rows
        if run["status"] != 0 or not tail.endswith(want) or (last and last.encode() not in tail):
            fail("check failed: %s on %r at the terminal: status %d, ends with %r" % (
                contender, statement, run["status"], tail[-80:]))
        return run["bytes"]

    # ---- the runs ----

    def main_rounds(self):
        datasets = [d for d in DATASETS if d[0] in self.args.datasets]
        outputs = self.args.outputs
        print("checking outputs (one run each, read in full)")
        for name, statement, rows in datasets:
            for contender in contenders("null", name):
                size = self.check(contender, statement, rows)
                if contender.startswith("sqlcon") or contender == "peer":
                    print("  %-5s %-14s ok, %d bytes" % (name, contender, size))
                if contender == "sqlcon":
                    self.printed[(name, "store")] = size // self.args.repeats
                if contender == "sqlcon-stream":
                    self.printed[(name, "use")] = size // self.args.repeats
            if "pty" in outputs:
                for contender in contenders("pty", name):
                    if contender.startswith("sqlcon"):
                        size = self.check_terminal(contender, statement, rows)
                        print("  %-5s %-14s ok at a pty, %d bytes" % (name, contender, size))
        results = {(o, d[0], c): [] for o in outputs for d in datasets for c in contenders(o, d[0])}
        rounds = self.args.rounds
        for r in range(rounds):
            print("round %d of %d" % (r + 1, rounds), flush=True)
            # Interleaved: every contender once per output and dataset in each
            # round, so that a slow spell of the machine hits all of them alike.
            for output in outputs:
                for name, statement, rows in datasets:
                    for contender in contenders(output, name):
                        results[(output, name, contender)].append(
                            self.timed(contender, name, statement, rows, output))
        return datasets, results

    def terminal_rounds(self):
        """The terminal datasets, checked once each, then interleaved round by round."""
        print("terminal: checking outputs")
        for name, statement, rows, last in TERMINAL_DATASETS:
            size = self.check_terminal("sqlcon", statement, rows, last)
            print("  %-5s sqlcon at a pty ok, %d bytes" % (name, size))
        results = {d[0]: [] for d in TERMINAL_DATASETS}
        for r in range(self.args.rounds):
            print("terminal round %d of %d" % (r + 1, self.args.rounds), flush=True)
            for name, statement, rows, _ in TERMINAL_DATASETS:
                results[name].append(self.timed("sqlcon", name, statement, rows, "pty"))
        return results

    def curve(self):
        """Peak RSS of one statement a process, over more and more rows."""
        points = {}
        for rows in CURVE_ROWS:
            statement = "select * from bench.ints"
            if rows != 2_000_000:
                statement += " limit %d" % rows
            for contender in CURVE_CONTENDERS:
                runs = [self.timed(contender, "ints", statement, rows, "null", repeats=1)
                        for _ in range(self.args.curve_rounds)]
                points[(rows, contender)] = statistics.median(run["rss"] for run in runs)
        return points


def median_of(runs, key):
    return statistics.median(run[key] for run in runs)


def median_ratio(runs, base, key):
    """Median of the per-round ratios: each run against the base of its own round."""
    return statistics.median(run[key] / max(b[key], 1e-9) for run, b in zip(runs, base))


OUTPUT_TITLES = {
    "null": "Output to /dev/null",
    "pipe": "Output to a pipe, drained (the floor writes as many bytes)",
    "pty": "Output to a UTF-8 pseudo-terminal, drained (the floor writes as many bytes)",
}


def report(datasets, results, points, args):
    print()
    print("%d statements a process; medians of %d rounds; ratios are medians of per-round "
          "ratios." % (args.repeats, args.rounds))
    for output in args.outputs:
        print()
        print(OUTPUT_TITLES[output] + ":")
        head = "%-5s %-14s %8s %8s %9s %9s %10s %9s" % (
            "data", "contender", "wall s", "cpu s", "rss MiB", "cpu/floor", "wall/floor",
            "cpu/store")
        if output == "null":
            head += " %8s" % "cpu/peer"
        print(head)
        print("-" * len(head))
        for name, _, _ in datasets:
            floor = results[(output, name, "floor")]
            store = results.get((output, name, "floor-store"))
            peer = results.get((output, name, "peer"))
            for contender in contenders(output, name):
                runs = results[(output, name, contender)]
                line = "%-5s %-14s %8.3f %8.3f %9.1f %9.2f %10.2f %9s" % (
                    name, contender, median_of(runs, "wall"), median_of(runs, "cpu"),
                    median_of(runs, "rss") / MIB, median_ratio(runs, floor, "cpu"),
                    median_ratio(runs, floor, "wall"),
                    "%.2f" % median_ratio(runs, store, "cpu") if store else "-")
                if peer:
                    line += " %8.2f" % median_ratio(runs, peer, "cpu")
                print(line)
    if points:
        print()
        print("Peak RSS in MiB over rows of bench.ints, one statement a process (median of runs):")
        print("%-14s" % "contender" + "".join("%12s" % format(n, ",") for n in CURVE_ROWS))
        for contender in CURVE_CONTENDERS:
            print("%-14s" % contender +
                  "".join("%12.1f" % (points[(n, contender)] / MIB) for n in CURVE_ROWS))


def report_terminal(terminal, args):
    print()
    print("At a UTF-8 terminal (pty), 100,000 stored rows, %d statements a process; "
          "medians of %d rounds." % (args.repeats, args.rounds))
    head = "%-5s %8s %8s %9s %10s %9s" % ("data", "wall s", "cpu s", "rss MiB", "MiB out",
                                          "cpu/lat")
    print(head)
    print("-" * len(head))
    for name, _, _, _ in TERMINAL_DATASETS:
        runs = terminal[name]
        print("%-5s %8.3f %8.3f %9.1f %10.1f %9.2f" % (
            name, median_of(runs, "wall"), median_of(runs, "cpu"), median_of(runs, "rss") / MIB,
            median_of(runs, "bytes") / (1 << 20), median_ratio(runs, terminal["lat"], "cpu")))


def targets(datasets, results, points, terminal, outputs):
    names = {d[0] for d in datasets}
    checks = []
    if terminal:
        checks.append(("terminal cpu: Cyrillic <= 1.5 x ASCII (UTF-8 pty)",
                       median_ratio(terminal["cyr"], terminal["lat"], "cpu"), 1.5))

    def ratio(output, name, contender, base, key="cpu"):
        return median_ratio(results[(output, name, contender)], results[(output, name, base)],
                            key)

    for output in outputs:
        for name in ("r", "ints", "wide"):
            if name in names:
                checks.append(("%s: streaming cpu <= 1.10 x floor on %s" % (output, name),
                               ratio(output, name, "sqlcon-stream", "floor"), 1.10))
        if "r" in names:
            checks.append(("%s: normal cpu <= 1.05 x floor-store on r" % output,
                           ratio(output, "r", "sqlcon", "floor-store"), 1.05))
    if "null" in outputs:
        if "r" in names:
            # The peer runs with --quick, which streams: the like of sqlcon's "_".
            checks.append(("null: streaming cpu <= 0.25 x peer on r",
                           ratio("null", "r", "sqlcon-stream", "peer"), 0.25))
        for name in sorted(names):
            checks.append(("null: streaming wall <= 1.25 x floor on %s" % name,
                           ratio("null", name, "sqlcon-stream", "floor", "wall"), 1.25))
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
    p.add_argument("--drain", required=True)
    p.add_argument("--peer", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--repeats", type=int, default=3)
    p.add_argument("--curve-rounds", type=int, default=3)
    p.add_argument("--datasets", default="r,ints,wide")
    p.add_argument("--outputs", default="null,pipe,pty")
    p.add_argument("--no-curve", action="store_true")
    p.add_argument("--no-terminal", action="store_true")
    args = p.parse_args()
    args.datasets = args.datasets.split(",")
    args.outputs = [o for o in OUTPUTS if o in args.outputs.split(",")]
    unknown = set(args.datasets) - {d[0] for d in DATASETS}
    if (unknown or not args.outputs or args.rounds < 1 or args.repeats < 1 or
            args.curve_rounds < 1):
        fail("bad options: datasets are r, ints, wide; outputs null, pipe, pty; rounds and "
             "repeats at least 1")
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
    report(datasets, results, points, args)
    if terminal:
        report_terminal(terminal, args)
    all_held = targets(datasets, results, points, terminal, args.outputs)
    sys.exit(0 if all_held else 1)


if __name__ == "__main__":
    main()
