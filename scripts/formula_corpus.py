#!/usr/bin/env python3
"""Recalculates every readable workbook of a fixture folder with
`ledgerloft-cli recalc` and totals how many formulas reproduce the values the
files stored, then lists what still differs by function.

    scripts/formula_corpus.py [FOLDER] [--cli PATH] [--show N] [--json OUT]

A file the reader refuses counts as unreadable and is listed, not totalled.
"""
import argparse
import collections
import glob
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CALL = re.compile(r"([A-Za-z_][A-Za-z0-9_.]*)\s*\(")


def functions_of(formula):
    names = []
    for m in CALL.finditer(formula):
        n = m.group(1).upper()
        for p in ("_XLFN._XLWS.", "_XLFN.", "_XLWS."):
            if n.startswith(p):
                n = n[len(p):]
        names.append(n)
    return names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder", nargs="?", default=os.path.join(ROOT, "..", "shared", "fixtures", "poi"))
    ap.add_argument("--cli", default=os.path.join(ROOT, "build", "bin", "ledgerloft-cli"))
    ap.add_argument("--show", type=int, default=3, help="sample cells shown per function")
    ap.add_argument("--json", help="write the full result here")
    a = ap.parse_args()

    files = sorted(glob.glob(os.path.join(a.folder, "*.xls[xm]")))
    if not files:
        sys.exit("no workbooks in " + a.folder)
    total = matched = skipped = 0
    unreadable = []
    per_file = {}
    by_fn = collections.Counter()
    samples = collections.defaultdict(list)
    for f in files:
        try:
            out = subprocess.run([a.cli, "recalc", f, "--list", "1000000"], capture_output=True, text=True,
                                 timeout=300)
        except subprocess.TimeoutExpired:
            unreadable.append((os.path.basename(f), "timed out"))
            continue
        if out.returncode != 0:
            unreadable.append((os.path.basename(f), out.stderr.strip()[:100]))
            continue
        r = json.loads(out.stdout)
        total += r["total"]
        matched += r["matched"]
        skipped += r.get("skipped", 0)
        per_file[os.path.basename(f)] = {k: r[k] for k in ("total", "matched", "skipped", "percent")}
        for d in r["differing"]:
            fns = functions_of(d["formula"]) or ["(operators)"]
            key = fns[0]
            by_fn[key] += 1
            if len(samples[key]) < a.show:
                samples[key].append((os.path.basename(f), d["cell"], d["formula"][:120], d["computed"], d["stored"]))
    pct = 100.0 * matched / total if total else 100.0
    print(f"files: {len(files)} read: {len(per_file)} unreadable: {len(unreadable)}")
    print(f"formulas: {total} matched: {matched} skipped: {skipped} differing: {total - matched - skipped}")
    print(f"matched: {pct:.2f} %")
    print("\ndiffering by outermost function:")
    for name, n in by_fn.most_common():
        print(f"  {name:24} {n}")
        for s in samples[name]:
            print(f"      {s[0]} {s[1]}: ={s[2]}  computed {json.dumps(s[3])} stored {json.dumps(s[4])}")
    if a.json:
        with open(a.json, "w") as fh:
            json.dump({"total": total, "matched": matched, "skipped": skipped, "percent": pct,
                       "byFunction": dict(by_fn), "files": per_file, "unreadable": unreadable}, fh, indent=1)


if __name__ == "__main__":
    main()
