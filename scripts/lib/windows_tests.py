#!/usr/bin/env python3
"""Runs the tests of a Windows build tree one test program at a time, under Wine.

    windows_tests.py BUILD_DIR LEFT_OUT_LIST

ctest runs each test in a process of its own. Under an emulator every Wine process costs
seconds to start, so here each test program runs once with all its tests (less those on the
list), two or more programs side by side (one per core). Tests that are not test programs (the
DLL checks) go through ctest. Every test that ran is printed with its result; the exit status
is 0 only when every test that ran passed.

A test program under Wine now and then crashes at its exit after all its tests passed
(docs/windows.md); it then runs once more, and so does a test that failed: each passes only
when its second run passes.
"""
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time


def read_left_out(path):
    """The list: one regular expression of whole test names per line, then "#" and why."""
    entries = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            pattern, _, reason = line.partition("#")
            entries.append((re.compile(pattern.strip() + r"\Z"), reason.strip()))
    return entries


def property_of(test, name, default=None):
    for p in test.get("properties", []):
        if p["name"] == name:
            return p["value"]
    return default


def collect(build_dir):
    listing = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    programs = {}  # (exe, cwd) -> {"names": [...], "timeout": seconds, "head": [...]}
    others = []
    for t in json.loads(listing)["tests"]:
        command = t.get("command") or []
        filters = [a for a in command if a.startswith("--gtest_filter=")]
        exe = next((a for a in command if a.endswith(".exe")), None)
        if not filters or exe is None:
            others.append(t["name"])
            continue
        head = command[:command.index(exe) + 1]
        key = (exe, property_of(t, "WORKING_DIRECTORY", build_dir))
        p = programs.setdefault(key, {"names": [], "timeout": 0, "head": head})
        p["names"].append(t["name"])
        p["timeout"] += property_of(t, "TIMEOUT", 300)
    return programs, others


RESULT = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (\S+)(?: \((\d+) ms\))?$")


def run_program(head, cwd, gtest_filter, timeout):
    command = head + ["--gtest_also_run_disabled_tests", "--gtest_filter=" + gtest_filter]
    started = time.monotonic()
    try:
        done = subprocess.run(command, cwd=cwd, capture_output=True, text=True,
                              errors="replace", timeout=timeout, stdin=subprocess.DEVNULL)
        output, status = done.stdout + done.stderr, done.returncode
    except subprocess.TimeoutExpired as e:
        output = (e.stdout or b"").decode(errors="replace") if isinstance(e.stdout, bytes) \
            else (e.stdout or "")
        output += f"\n(no end after {timeout} s: stopped)\n"
        status = -1
    results = {}
    for line in output.splitlines():
        m = RESULT.match(line.strip())
        # gtest prints each result once, and a failed test's name again in its summary.
        if m and (m.group(2) not in results or m.group(1) == "FAILED"):
            results[m.group(2)] = m.group(1)
    return status, output, results, time.monotonic() - started


def run_whole(key, program):
    exe, cwd = key
    names = program["names"]
    status, output, results, seconds = run_program(
        program["head"], cwd, "-" + ":".join(program["excluded"]) if program["excluded"] else "*",
        min(program["timeout"], 1800))
    report = [f"== {os.path.basename(exe)}: {len(names)} tests, {seconds:.0f} s"]
    failed = [n for n in names if results.get(n) not in ("OK", "SKIPPED")]
    again = None
    if failed or status != 0:
        # A crash at exit after every test passed, or tests that failed or never ended: once
        # more, those tests only (all of them for a crash at exit).
        retry = failed or names
        report.append(f"   {len(retry)} test(s) once more ({'crash at exit' if not failed else 'failed'}"
                      f", exit status {status}):")
        report.append(_indent(output))
        status2, output2, results2, seconds2 = run_program(
            program["head"], cwd, ":".join(retry), min(program["timeout"], 1800))
        again = (status2, results2)
        for n in retry:
            results[n] = results2.get(n, "FAILED" if status2 != 0 else results.get(n, "FAILED"))
        if status2 != 0:
            report.append(f"   second run: exit status {status2}, {seconds2:.0f} s")
            report.append(_indent(output2))
    for n in names:
        report.append(f"   {results.get(n, 'NOT RUN'):8} {n}")
    ok = all(results.get(n) in ("OK", "SKIPPED") for n in names) and \
        (again is None or again[0] == 0)
    return ok, "\n".join(report)


def _indent(text):
    return "\n".join("   | " + line for line in text.rstrip().splitlines()[-200:])


def main():
    build_dir, list_path = sys.argv[1], sys.argv[2]
    left_out = read_left_out(list_path)
    programs, others = collect(build_dir)
    ran = 0
    skipped = []
    for key, p in programs.items():
        p["excluded"] = [n for n in p["names"] if any(r.match(n) for r, _ in left_out)]
        skipped += p["excluded"]
        p["names"] = [n for n in p["names"] if n not in p["excluded"]]
        ran += len(p["names"])
    total = ran + len(skipped) + len(others)
    print(f"Running {ran + len(others)} of the {total} Windows tests, each test program once "
          f"({len(programs)} programs); left out under the emulator ({list_path}):", flush=True)
    for r, reason in left_out:
        names = [n for n in skipped if r.match(n)]
        if names:
            print(f"  - {' '.join(names)}: {reason}")
    print("(They run on every machine whose kernel runs 32-bit programs, and in the Linux builds.)",
          flush=True)
    all_ok = True
    # The longest programs first, so that the cores finish together.
    order = sorted(programs.items(), key=lambda kv: -kv[1]["timeout"])
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        futures = [pool.submit(run_whole, key, p) for key, p in order if p["names"]]
        for f in concurrent.futures.as_completed(futures):
            ok, report = f.result()
            all_ok &= ok
            print(report, flush=True)
    if others:
        print(f"== checks without a test program: {len(others)} tests, through ctest", flush=True)
        pattern = "^(" + "|".join(re.escape(n) for n in others) + ")$"
        status = subprocess.run(["ctest", "--test-dir", build_dir, "--output-on-failure",
                                 "-R", pattern]).returncode
        all_ok &= status == 0
    print("Windows tests: " + ("all that ran passed." if all_ok else "FAILED."), flush=True)
    return 0 if all_ok else 1


if __name__ == "__main__":
    sys.exit(main())
