#!/usr/bin/env python3
"""Recalculates every readable workbook of a fixture folder with
`ledgerloft-cli recalc` and totals how many formulas reproduce the values the
files stored, then lists what still differs by function.

    scripts/formula_corpus.py [FOLDER] [--cli PATH] [--show N] [--json OUT]

A file the reader refuses counts as unreadable and is listed, not totalled.

Formulas that call a clock or random function (TODAY, NOW, RAND,
RANDBETWEEN) are left out of the totals, matched or not: their stored value
is the one of the moment Excel last calculated, which no later
recalculation can reproduce. They are counted and listed apart. Formulas
that only depend on such a cell stay in.
"""
import argparse
import collections
import glob
import json
import os
import re
import subprocess
import sys
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CALL = re.compile(r"([A-Za-z_][A-Za-z0-9_.]*)\s*\(")
VOLATILE = {"TODAY", "NOW", "RAND", "RANDBETWEEN"}
VOLATILE_IN_XML = re.compile(rb"(TODAY|NOW|RAND|RANDBETWEEN)\s*\(", re.I)


def is_volatile(formula):
    return any(n in VOLATILE for n in functions_of(formula))


def volatile_cells(cli, path):
    """The sheet!cell keys of the formulas of a workbook that call a clock or
    random function; read through the CLI only when the package mentions one."""
    try:
        with zipfile.ZipFile(path) as z:
            if not any(VOLATILE_IN_XML.search(z.read(n)) for n in z.namelist() if n.startswith("xl/worksheets/")):
                return set()
    except (zipfile.BadZipFile, OSError, KeyError):
        return set()
    out = subprocess.run([cli, "dump", path], capture_output=True, text=True, timeout=300)
    if out.returncode != 0:
        return set()
    keys = set()
    for sheet in json.loads(out.stdout)["sheets"]:
        for key, cell in sheet["cells"].items():
            if cell.get("formula") and is_volatile(cell["formula"]):
                keys.add(sheet["name"] + "!" + key)
    return keys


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
    volatile_total = volatile_differing = 0
    volatile_samples = []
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
        vol = volatile_cells(a.cli, f)
        vol_differing = [d for d in r["differing"] if d["cell"] in vol]
        volatile_total += len(vol)
        volatile_differing += len(vol_differing)
        for d in vol_differing:
            if len(volatile_samples) < a.show:
                volatile_samples.append((os.path.basename(f), d["cell"], d["formula"][:120], d["computed"], d["stored"]))
        # Volatile cells are neither skipped (their functions are known) nor
        # anything but matched when they are not listed as differing.
        total += r["total"] - len(vol)
        matched += r["matched"] - (len(vol) - len(vol_differing))
        skipped += r.get("skipped", 0)
        per_file[os.path.basename(f)] = {k: r[k] for k in ("total", "matched", "skipped", "percent")}
        per_file[os.path.basename(f)]["volatile"] = len(vol)
        for d in r["differing"]:
            if d["cell"] in vol:
                continue
            fns = functions_of(d["formula"]) or ["(operators)"]
            key = fns[0]
            by_fn[key] += 1
            if len(samples[key]) < a.show:
                samples[key].append((os.path.basename(f), d["cell"], d["formula"][:120], d["computed"], d["stored"]))
    pct = 100.0 * matched / total if total else 100.0
    print(f"files: {len(files)} read: {len(per_file)} unreadable: {len(unreadable)}")
    print(f"formulas: {total} matched: {matched} skipped: {skipped} differing: {total - matched - skipped}")
    print(f"matched: {pct:.2f} %")
    print(f"left out, calling a clock or random function: {volatile_total} formulas "
          f"({volatile_differing} of them differing from the stored value)")
    for v in volatile_samples:
        print(f"      {v[0]} {v[1]}: ={v[2]}  computed {json.dumps(v[3])} stored {json.dumps(v[4])}")
    print("\ndiffering by outermost function:")
    for name, n in by_fn.most_common():
        print(f"  {name:24} {n}")
        for s in samples[name]:
            print(f"      {s[0]} {s[1]}: ={s[2]}  computed {json.dumps(s[3])} stored {json.dumps(s[4])}")
    if a.json:
        with open(a.json, "w") as fh:
            json.dump({"total": total, "matched": matched, "skipped": skipped, "percent": pct,
                       "volatile": volatile_total, "volatileDiffering": volatile_differing,
                       "byFunction": dict(by_fn), "files": per_file, "unreadable": unreadable}, fh, indent=1)


if __name__ == "__main__":
    main()
