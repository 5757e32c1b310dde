#!/usr/bin/env python3
"""A sample of mutants over given source files, each built and tested alone.

  tools/mutants.py [options] FILE...          (paths from the top of the tree)
  tools/mutants.py --list [options] FILE...   the sample only, nothing built
  tools/mutants.py --patch CHANGE.diff ...    given changes instead of a sample

A mutant is one small change of the code: an operator swapped (== !=, < <=,
> >=, && ||, += -=, + -, * /), a number made one more or one less, a
condition negated (if, while, the test of a for), a statement deleted, or a
call's result ignored (x = F(...); made F(...); alone). Comments, strings,
character literals and preprocessor lines are never changed. A line of
numbers in braces alone, or with more than three numbers, is a table's row:
its numbers are left alone (a table is held by its own tests as a whole, and
its rows would crowd the sample).

The sample is the COUNT candidates whose key hashes lowest; a key is the seed,
the file, the text of the line with its place among equal lines, the column
and the change; of the changes at one place only the lowest is a candidate. An edit to one file leaves the picks of every other file as
they were, and the picks of its untouched lines too.

Every mutant is tried in a scratch copy of the tree (the tracked and the
untracked files that git does not ignore; the working tree is never changed):
the preset is configured and built once there, the whole test suite run once
(a test failing before any mutant is left out), then each mutant is written
into its file, the preset built (the build tool rebuilds what the file
reaches), and the tests that use a rebuilt program are run: a test whose
command, or a file named in its command, is or names a rebuilt executable
(the end-to-end tests name the program they run). The file is written back
afterwards. A mutant is
  killed     when a test fails, or the tests take ten times as long as the
             whole suite did before any mutant (a loop that no longer ends);
  survived   when every test run passes, or no test uses what was rebuilt;
  not built  when the build fails (a mutant the compiler refuses).
Printed: each mutant as it is done, then killed / survived / not built per
folder and the surviving changes as diffs. The results go to a log (JSON
lines) in the scratch folder; a later run with the same scratch folder keeps
the mutants killed or not built there and tries the survivors again (--fresh
tries all), so that a test written for a survivor can be checked quickly.

Python's standard library only; the build and the tests need what the
preset needs.
"""

import argparse
import ctypes
import difflib
import hashlib
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SWAPS = {
    "==": "!=",
    "!=": "==",
    "<": "<=",
    "<=": "<",
    ">": ">=",
    ">=": ">",
    "&&": "||",
    "||": "&&",
    "+=": "-=",
    "-=": "+=",
    "+": "-",
    "-": "+",
    "*": "/",
    "/": "*",
}

# A binary operator as clang-format writes it: a space on each side, and
# something other than a space beyond.
OPERATOR = re.compile(r"(?<=\S) (==|!=|<=|>=|<|>|&&|\|\||\+=|-=|\+|-|\*|/) (?=\S)")
NUMBER = re.compile(r"(?<![\w.'])(0[xX][0-9a-fA-F']+|\d[\d']*)([uUlL]*)(?![\w.'])")
TABLE_ROW = re.compile(r"^[\s{},\-]*$")
CONDITION = re.compile(r"\b(if|while|for)\s*\(")
# A statement that is no declaration: a call, an assignment, an increment,
# a return, a break or a continue.
STATEMENT = re.compile(
    r"^(return\b|break;|continue;|\+\+|--|"
    r"\*?\(?[A-Za-z_]\w*(::[A-Za-z_]\w*)*(\)|\s*(\(|\.|->|\[|=(?!=)|\+=|-=|\*=|/=|%=|\|=|&=|\^=|<<=|>>=|\+\+|--)))"
)
RESULT_IGNORED = re.compile(r"^([\w.\->\[\]*]+)\s*(=|\+=|-=|\|=|&=)\s*([A-Za-z_][\w:.>\-]*\s*\(.*\))\s*;$")


def code_mask(text):
    """1 for each character of code, 0 inside comments, strings, character
    literals and preprocessor lines."""
    n = len(text)
    mask = bytearray(n)
    i = 0
    line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line_start = True
            i += 1
            continue
        if line_start and c in " \t":
            i += 1
            continue
        if line_start and c == "#":
            while i < n and not (text[i] == "\n" and text[i - 1] != "\\"):
                i += 1
            continue
        line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            continue
        raw = re.match(r'R"([^(\s]*)\(', text[i : i + 20]) if c == "R" and (i == 0 or not text[i - 1].isalnum()) else None
        if raw:
            end = text.find(")" + raw.group(1) + '"', i)
            i = n if end < 0 else end + len(raw.group(1)) + 2
            continue
        if c == '"' or (c == "'" and not digit_separator(text, i)):
            i += 1
            while i < n and text[i] != c:
                i += 2 if text[i] == "\\" else 1
            i += 1
            continue
        mask[i] = 1
        i += 1
    return mask


def digit_separator(text, i):
    if i == 0 or i + 1 >= len(text) or not text[i - 1].isalnum() or not text[i + 1].isalnum():
        return False
    j = i - 1
    while j >= 0 and (text[j].isalnum() or text[j] == "'"):
        j -= 1
    return text[j + 1].isdigit()


def all_code(mask, start, end):
    return all(mask[start:end])


def matching_paren(text, mask, open_at):
    depth = 0
    for k in range(open_at, len(text)):
        if not mask[k]:
            continue
        if text[k] == "(":
            depth += 1
        elif text[k] == ")":
            depth -= 1
            if depth == 0:
                return k
    return -1


def line_bounds(text, at):
    start = text.rfind("\n", 0, at) + 1
    end = text.find("\n", at)
    return start, len(text) if end < 0 else end


def candidates(path, text):
    """Every mutant of one file: (offset, end, replacement, kind)."""
    mask = code_mask(text)
    found = []
    for m in OPERATOR.finditer(text):
        op = m.group(1)
        start, end = m.start(1), m.end(1)
        if not all_code(mask, start, end):
            continue
        if op == "<" and text[max(0, m.start() - 8) : m.start()].endswith("template"):
            continue
        found.append((start, end, SWAPS[op], f"{op} made {SWAPS[op]}"))
    numbers_on_line = {}
    for m in NUMBER.finditer(text):
        if all_code(mask, m.start(), m.end()):
            numbers_on_line.setdefault(line_bounds(text, m.start())[0], []).append(m)
    for line_start, row in numbers_on_line.items():
        line_end = line_bounds(text, line_start)[1]
        rest = "".join(ch for k, ch in enumerate(text[line_start:line_end]) if mask[line_start + k])
        if len(row) > 3 or (len(row) > 1 and TABLE_ROW.match(NUMBER.sub("", rest))):
            continue
        for m in row:
            literal = m.group(0)
            for step in ("+ 1", "- 1"):
                found.append((m.start(), m.end(), f"({literal} {step})", f"{literal} made {literal} {step}"))
    for m in CONDITION.finditer(text):
        if not all_code(mask, m.start(), m.end()):
            continue
        open_at = m.end() - 1
        close_at = matching_paren(text, mask, open_at)
        if close_at < 0:
            continue
        start, end = open_at + 1, close_at
        if m.group(1) == "for":
            semis = [k for k in range(start, end) if mask[k] and text[k] == ";" and depth_at(text, mask, start, k) == 0]
            if len(semis) != 2:
                continue
            start, end = semis[0] + 1, semis[1]
        inner = text[start:end].strip()
        if not inner:
            continue
        lead = len(text[start:end]) - len(text[start:end].lstrip())
        s = start + lead
        e = s + len(inner)
        found.append((s, e, f"!({inner})", f"{m.group(1)} condition negated"))
    for start, end, statement in statements(text, mask):
        found.append((start, end, "", "statement deleted"))
        m = RESULT_IGNORED.match(statement)
        if m and balanced(m.group(3)):
            found.append((start, end, f"static_cast<void>({m.group(3)});", "call's result ignored"))
    return found


def depth_at(text, mask, start, at):
    depth = 0
    for k in range(start, at):
        if mask[k] and text[k] in "([{":
            depth += 1
        elif mask[k] and text[k] in ")]}":
            depth -= 1
    return depth


def balanced(code):
    return code.count("(") == code.count(")") and code.count("[") == code.count("]")


def statements(text, mask):
    """Statements on one line of their own, after a ; { } or a label."""
    offset = 0
    for line in text.split("\n"):
        code = "".join(ch if mask[offset + k] else " " for k, ch in enumerate(line))
        stripped = code.strip()
        if stripped.endswith(";") and "{" not in stripped and "}" not in stripped and balanced(stripped):
            start = offset + code.index(stripped[0])
            if previous_code_char(text, mask, start) in ";{}:" and STATEMENT.match(stripped):
                end = offset + code.rindex(";") + 1
                yield start, end, stripped
        offset += len(line) + 1


def previous_code_char(text, mask, at):
    k = at - 1
    while k >= 0 and (not mask[k] or text[k].isspace()):
        k -= 1
    return text[k] if k >= 0 else "{"


class Mutant:
    def __init__(self, path, text, start, end, replacement, kind, key):
        self.path = path
        self.start = start
        self.end = end
        self.replacement = replacement
        self.kind = kind
        self.key = key
        self.line = text.count("\n", 0, start) + 1
        self.mutated = text[:start] + replacement + text[end:]
        self.original = text

    def folder(self):
        return self.path.split("/")[0] if "/" in self.path else "."

    def diff(self):
        return "".join(
            difflib.unified_diff(
                self.original.splitlines(True),
                self.mutated.splitlines(True),
                f"a/{self.path}",
                f"b/{self.path}",
                n=0,
            )
        )


def sample(root, files, seed, count):
    keyed = []
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read()
        lines = text.split("\n")
        seen = {}
        place = []
        for line in lines:
            seen[line] = seen.get(line, 0) + 1
            place.append(seen[line])
        for start, end, replacement, kind in candidates(path, text):
            line_no = text.count("\n", 0, start)
            line_start = text.rfind("\n", 0, start) + 1
            ident = f"{seed}\0{path}\0{lines[line_no]}\0{place[line_no]}\0{start - line_start}\0{end - start}\0{replacement}"
            key = hashlib.sha256(ident.encode()).hexdigest()
            keyed.append((key, path, text, start, end, replacement, kind))
    keyed.sort()
    # One mutant at most per place: the one whose key hashes lowest.
    places = set()
    unique = []
    for item in keyed:
        place = (item[1], item[3], item[4])
        if place not in places:
            places.add(place)
            unique.append(item)
    picked = [Mutant(p, t, s, e, r, k, key) for key, p, t, s, e, r, k in unique[:count]]
    picked.sort(key=lambda m: (m.path, m.start))
    return picked, len(unique)


class Patch:
    """A change given as a unified diff (paths a/... b/...), tried as a mutant."""

    def __init__(self, root, patch_file):
        with open(patch_file, encoding="utf-8") as f:
            self.text = f.read()
        self.paths = re.findall(r"^\+\+\+ b/(\S+)", self.text, re.M)
        if not self.paths:
            sys.exit(f"mutants: {patch_file} names no file (+++ b/...)")
        self.path = self.paths[0]
        self.kind = f"patch {os.path.basename(patch_file)}"
        self.key = "patch:" + hashlib.sha256(self.text.encode()).hexdigest()
        self.line = 0
        self.root = root

    def folder(self):
        return self.path.split("/")[0] if "/" in self.path else "."

    def diff(self):
        return self.text


def tree_files(root):
    listed = subprocess.run(
        ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        cwd=root,
        check=True,
        capture_output=True,
    ).stdout.split(b"\0")
    return [p.decode() for p in listed if p and os.path.isfile(os.path.join(root, p.decode()))]


def sync_tree(root, scratch):
    """The scratch copy made equal to the tree; files that are equal keep
    their times, so that a build there stays incremental."""
    for rel in tree_files(root):
        src = os.path.join(root, rel)
        dst = os.path.join(scratch, rel)
        with open(src, "rb") as f:
            data = f.read()
        if os.path.exists(dst):
            with open(dst, "rb") as f:
                if f.read() == data:
                    continue
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copy2(src, dst)
        os.utime(dst)  # newer than anything built from the old content


def write_now(path, data):
    with open(path, "w", encoding="utf-8") as f:
        f.write(data)
    now = time.time_ns()
    os.utime(path, ns=(now, now))


def binary_dir(scratch, preset):
    with open(os.path.join(scratch, "CMakePresets.json"), encoding="utf-8") as f:
        presets = {p["name"]: p for p in json.load(f)["configurePresets"]}
    p = presets[preset]
    while "binaryDir" not in p and "inherits" in p:
        parent = p["inherits"]
        p = presets[parent if isinstance(parent, str) else parent[0]]
    return p["binaryDir"].replace("${sourceDir}", scratch)


def run(command, cwd, timeout, log=None):
    """Runs a command in its own process group; (status, output), status
    None when it ran out of time (the group is killed). The output goes
    through a file, not a pipe: a process the command leaves behind may hold
    it open, and the command's end is its own exit, not the output's end.
    Whatever the command left running is ended with it."""
    with tempfile.TemporaryFile(mode="w+", encoding="utf-8", errors="replace") as output:
        proc = subprocess.Popen(command, cwd=cwd, stdout=output, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            status = proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            status = None
        end_leftovers()
        output.seek(0)
        return status, output.read()


def become_subreaper():
    """Makes the tool the parent of whatever a command's processes leave
    behind when they end (PR_SET_CHILD_SUBREAPER), so that end_leftovers finds
    them: a test killed at its timeout leaves its program running, in a session
    of its own that the group kill does not reach (a mutant that loops spins
    on after the sample)."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(36, 1, 0, 0, 0) != 0:  # PR_SET_CHILD_SUBREAPER
        print("mutants: cannot become the reaper of the tests' leftovers; a looping mutant may stay", flush=True)


def end_leftovers():
    """Kills and reaps every process that a command left behind (each is now
    the tool's child), until none is left: nothing else of the tool runs
    while no command does."""
    me = os.getpid()
    while True:
        left = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == me:
                left.append(int(entry))
        if not left:
            return
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        for pid in left:
            try:
                os.waitpid(pid, 0)
            except ChildProcessError:
                pass


def executables(build):
    found = {}
    for folder, dirs, names in os.walk(build):
        dirs[:] = [d for d in dirs if d != "CMakeFiles"]
        for name in names:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and os.access(path, os.X_OK) and not os.path.islink(path):
                found[path] = os.stat(path).st_mtime_ns
    return found


def test_uses(build, programs):
    """For each test (by its number): the executables it uses."""
    shown = subprocess.run(
        ["ctest", "--show-only=json-v1"], cwd=build, check=True, capture_output=True, text=True
    ).stdout
    tests = json.loads(shown)["tests"]
    contents = {}

    def names_in(path):
        if path not in contents:
            try:
                with open(path, "rb") as f:
                    data = f.read(64 << 20)
            except OSError:
                data = b""
            contents[path] = {p for p in programs if p != path and p.encode() in data}
        return contents[path]

    uses = {}
    for number, test in enumerate(tests, 1):
        used = set()
        for arg in test.get("command", []):
            if arg in programs:
                used.add(arg)
            if os.path.isfile(arg):
                used |= names_in(arg)
        uses[number] = (test["name"], used)
    return uses


def failed_tests(output):
    return re.findall(r"^\s*\d+ - (\S+) \((?:Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted|Not Run|Exception)", output, re.M)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("files", nargs="*", help="source files, from the top of the tree")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=250)
    ap.add_argument("--preset", default="release")
    ap.add_argument("--scratch", help="the scratch copy's folder (kept; reused by a later run)")
    ap.add_argument("--build-jobs", type=int, default=6)
    ap.add_argument("--test-jobs", type=int, default=6)
    ap.add_argument("--timeout", type=int, default=600, help="seconds for one mutant's build and tests")
    ap.add_argument("--test-timeout", type=int, default=120, help="seconds for one test")
    ap.add_argument("--list", action="store_true", help="print the sample and stop")
    ap.add_argument("--fresh", action="store_true", help="forget the results of earlier runs")
    ap.add_argument("--patch", action="append", default=[], help="a unified diff tried as one mutant")
    args = ap.parse_args()
    become_subreaper()

    root = subprocess.run(
        ["git", "rev-parse", "--show-toplevel"], check=True, capture_output=True, text=True
    ).stdout.strip()
    if args.patch:
        mutants = [Patch(root, p) for p in args.patch]
        total = len(mutants)
    else:
        if not args.files:
            ap.error("name the source files to mutate, or give --patch")
        mutants, total = sample(root, args.files, args.seed, args.count)
    print(f"mutants: {len(mutants)} of {total} candidates (seed {args.seed})", flush=True)
    if args.list:
        for i, m in enumerate(mutants, 1):
            print(f"[{i}] {m.path}:{m.line}: {m.kind}")
            print("".join("    " + l for l in m.diff().splitlines(True)[2:]), end="")
        return 0

    scratch = os.path.abspath(args.scratch) if args.scratch else tempfile.mkdtemp(prefix="mutants-")
    if os.path.realpath(scratch) == os.path.realpath(root) or os.path.realpath(scratch).startswith(
        os.path.realpath(root) + os.sep
    ):
        sys.exit("mutants: the scratch folder must lie outside the tree")
    os.makedirs(scratch, exist_ok=True)
    sync_tree(root, scratch)
    build = binary_dir(scratch, args.preset)
    print(f"mutants: scratch tree {scratch}", flush=True)
    status, out = run(["cmake", "--preset", args.preset], scratch, 600)
    if status != 0:
        sys.exit("mutants: the preset does not configure in the scratch tree:\n" + out[-4000:])
    status, out = run(["cmake", "--build", "--preset", args.preset, "-j", str(args.build_jobs)], scratch, 3600)
    if status != 0:
        sys.exit("mutants: the unchanged tree does not build:\n" + out[-4000:])
    began = time.time()
    status, out = run(
        ["ctest", "-j", str(args.test_jobs), "--timeout", str(args.test_timeout)], build, 3600
    )
    # Tests that take ten times as long as the whole suite did (a loop that
    # no longer ends) count as a failure.
    args.tests_time = max(60, 10 * int(time.time() - began))
    broken = set(failed_tests(out))
    if status != 0:
        print(f"mutants: failing before any mutant, left out: {' '.join(sorted(broken)) or '(see ctest)'}", flush=True)
    programs = executables(build)
    uses = test_uses(build, programs)

    log_path = os.path.join(scratch, f"mutants-{args.seed}.jsonl")
    earlier = {}
    if os.path.exists(log_path) and not args.fresh:
        with open(log_path, encoding="utf-8") as f:
            for line in f:
                entry = json.loads(line)
                if entry["result"] in ("killed", "not built"):
                    earlier[entry["key"]] = entry
    log = open(log_path, "a", encoding="utf-8")

    results = []
    for i, m in enumerate(mutants, 1):
        if m.key in earlier:
            entry = earlier[m.key]
            results.append((m, entry["result"], entry["detail"]))
            print(f"[{i}/{len(mutants)}] {m.path}:{m.line} {m.kind}: {entry['result']} (earlier run) {entry['detail']}")
            continue
        began = time.time()
        result, detail = try_one(m, root, scratch, build, programs, uses, broken, args)
        results.append((m, result, detail))
        log.write(json.dumps({"key": m.key, "path": m.path, "line": m.line, "kind": m.kind, "result": result,
                              "detail": detail}) + "\n")
        log.flush()
        print(f"[{i}/{len(mutants)}] {m.path}:{m.line} {m.kind}: {result} {detail} ({time.time() - began:.0f} s)",
              flush=True)
    log.close()
    # The scratch tree is left as the tree is, built.
    run(["cmake", "--build", "--preset", args.preset, "-j", str(args.build_jobs)], scratch, 3600)

    print()
    folders = sorted({m.folder() for m, _, _ in results})
    print(f"{'folder':<12} {'killed':>7} {'survived':>9} {'not built':>10} {'killed %':>9}")
    totals = [0, 0, 0]
    for folder in folders + ["all"]:
        counts = [0, 0, 0]
        for m, result, _ in results:
            if folder in ("all", m.folder()):
                counts[["killed", "survived", "not built"].index(result)] += 1
        if folder == "all":
            totals = counts
        tried = counts[0] + counts[1]
        share = f"{100.0 * counts[0] / tried:.1f}" if tried else "-"
        print(f"{folder:<12} {counts[0]:>7} {counts[1]:>9} {counts[2]:>10} {share:>9}")
    survivors = [(m, d) for m, r, d in results if r == "survived"]
    if survivors:
        print(f"\nsurvivors ({len(survivors)}):")
        for m, detail in survivors:
            print(f"\n# {m.path}:{m.line}: {m.kind} ({detail})")
            print(m.diff(), end="")
    return 0 if totals[1] == 0 else 1


def try_one(m, root, scratch, build, programs, uses, broken, args):
    began = time.time()
    touched = getattr(m, "paths", [m.path])
    kept = {}
    for rel in touched:
        with open(os.path.join(scratch, rel), encoding="utf-8") as f:
            kept[rel] = f.read()
    try:
        if isinstance(m, Patch):
            proc = subprocess.run(
                ["patch", "-p1", "--no-backup-if-mismatch", "--quiet"],
                cwd=scratch,
                input=m.text,
                text=True,
                capture_output=True,
            )
            if proc.returncode != 0:
                return "not built", "the patch does not apply: " + (proc.stdout + proc.stderr).strip()[:200]
            for rel in touched:
                os.utime(os.path.join(scratch, rel))
        else:
            write_now(os.path.join(scratch, m.path), m.mutated)
        status, out = run(
            ["cmake", "--build", "--preset", args.preset, "-j", str(args.build_jobs)], scratch, args.timeout
        )
        if status != 0:
            first = next((l for l in out.splitlines() if "error:" in l), "the build failed")
            return "not built", first.strip()[:200]
        now = executables(build)
        rebuilt = {p for p, t in now.items() if programs.get(p) != t}
        programs.update(now)
        chosen = [n for n, (name, used) in sorted(uses.items()) if used & rebuilt and name not in broken]
        if not chosen:
            return "survived", "no test uses what was rebuilt"
        left = min(args.tests_time, max(60, args.timeout - int(time.time() - began)))
        command = ["ctest", "-j", str(args.test_jobs), "--timeout", str(args.test_timeout), "--stop-on-failure"]
        if len(chosen) < len(uses):
            command += ["-I", "0,0,0," + ",".join(str(n) for n in chosen)]
        status, out = run(command, build, left)
        if status is None:
            return "killed", f"the tests outlasted {left} s (ten times the whole suite)"
        if status != 0:
            failed = failed_tests(out)
            return "killed", "by " + (", ".join(failed[:3]) if failed else "ctest's failure")
        return "survived", f"{len(chosen)} tests passed"
    finally:
        for rel, text in kept.items():
            write_now(os.path.join(scratch, rel), text)


if __name__ == "__main__":
    sys.exit(main())
