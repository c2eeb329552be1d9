#!/bin/sh
# Checks that packages written by ledgerloft-cli open in other programs
# (openpyxl and LibreOffice) with the expected sheets and cells: a new
# package from CSV text and from a template, a patched package with cell,
# format and sheet edits, and macro projects kept or stripped.
# usage: run.sh [CLI [FIXTURES_DIR]]; by default the checkout's build and the
# shared fixtures beside the checkout.
set -u
root=$(cd "$(dirname "$0")/../../.." && pwd)
cli=${1:-$root/build/bin/ledgerloft-cli}
fixtures=${2:-$root/../shared/fixtures}
py=${PYTHON:-/usr/bin/python3}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# soffice_csv FILE: the first sheet as CSV in $tmp/lo/NAME.csv.
soffice_csv() {
  soffice -env:UserInstallation="file://$tmp/lo-profile" --headless --convert-to csv --outdir "$tmp/lo" "$1" \
    >"$tmp/soffice.log" 2>&1 || fail "soffice could not convert $1: $(cat "$tmp/soffice.log")"
}

# pycheck NAME SCRIPT ARGS...: runs the script with openpyxl; an assertion fails the check.
pycheck() {
  name=$1
  shift
  "$py" - "$@" >"$tmp/py.log" 2>&1 || fail "$name: $(tail -3 "$tmp/py.log")"
}

# --- a new package from CSV text ---
printf 'Name,Amount,Note\nAda,12.5,"x, y"\nBob,=B2*2,\n' >"$tmp/in.csv"
"$cli" convert "$tmp/in.csv" "$tmp/new.xlsx" || fail "convert csv"
pycheck "csv package in openpyxl" "$tmp/new.xlsx" <<'PY'
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
assert ws["A1"].value == "Name", ws["A1"].value
assert ws["B2"].value == 12.5, ws["B2"].value
assert ws["C2"].value == "x, y", ws["C2"].value
assert ws["B3"].value == "=B2*2", ws["B3"].value
cached = openpyxl.load_workbook(sys.argv[1], data_only=True).active
assert cached["B3"].value == 25, cached["B3"].value
PY
soffice_csv "$tmp/new.xlsx"
grep -q '^Ada,12.5,"x, y"' "$tmp/lo/new.csv" || fail "csv package in LibreOffice: $(cat "$tmp/lo/new.csv")"
grep -q '^Bob,25,' "$tmp/lo/new.csv" || fail "csv package formula in LibreOffice: $(cat "$tmp/lo/new.csv")"
"$cli" convert "$tmp/new.xlsx" "$tmp/back.csv" || fail "convert back to csv"
printf 'Name,Amount,Note\r\nAda,12.5,"x, y"\r\nBob,25,\r\n' >"$tmp/expected.csv"
cmp -s "$tmp/back.csv" "$tmp/expected.csv" || fail "csv round trip: $(cat "$tmp/back.csv")"

# Editing a value updates the stored results of the formulas that use it.
"$cli" edit "$tmp/new.xlsx" "$tmp/recalc.xlsx" --set "Sheet1!B2=100" || fail "edit csv package"
pycheck "changed formula result" "$tmp/recalc.xlsx" <<'PY'
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1], data_only=True).active
assert ws["B2"].value == 100, ws["B2"].value
assert ws["B3"].value == 200, ws["B3"].value
PY

# --- templates ---
for t in placement commission goals; do
  "$cli" convert "template:$t" "$tmp/$t.xlsx" || fail "convert template $t"
  "$cli" convert "$tmp/$t.xlsx" "$tmp/$t-ours.csv" || fail "read template $t back"
  pycheck "template $t in openpyxl" "$tmp/$t.xlsx" "$tmp/$t-ours.csv" <<'PY'
import csv, sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
ours = list(csv.reader(open(sys.argv[2], newline="", encoding="utf-8")))
assert ours, "no rows"
# Texts read by openpyxl are the texts we show.
for r, row in enumerate(ours, start=1):
    for c, text in enumerate(row, start=1):
        v = ws.cell(r, c).value
        if isinstance(v, str) and not v.startswith("="):
            assert v == text, (r, c, v, text)
PY
  soffice_csv "$tmp/$t.xlsx"
  [ -s "$tmp/lo/$t.csv" ] || fail "template $t in LibreOffice: empty"
done

# --- patching a package made by Excel ---
src="$fixtures/poi/45544.xlsx"
"$cli" edit "$src" "$tmp/patched.xlsx" \
  --set "'Profile of Class'!A1=Edited title" \
  --set "'Hires by Function'!F40=<&> \"quoted\"" \
  --op '{"op":"formatCells","sheet":"Profile of Class","range":"A1","patch":{"bold":true,"numFmt":"0.0%","numFmtId":164}}' \
  --op '{"op":"renameSheet","sheet":"Job Source","name":"Sources & Co"}' \
  --op '{"op":"deleteSheet","sheet":"Top Six Functions"}' \
  --op '{"op":"duplicateSheet","sheet":"Hires by Industry"}' \
  --op '{"op":"insertSheet","after":0}' \
  --set "Sheet8!B2=42" || fail "edit"
pycheck "patched package in openpyxl" "$src" "$tmp/patched.xlsx" <<'PY'
import sys, openpyxl
src = openpyxl.load_workbook(sys.argv[1])
out = openpyxl.load_workbook(sys.argv[2])
assert out.sheetnames == ["Profile of Class", "Sheet8", "Hires by Function", "Hires by Industry",
                          "Hires by Industry (2)", "Top Five Industries", "Hires by Location",
                          "Sources & Co"], out.sheetnames
p = out["Profile of Class"]
assert p["A1"].value == "Edited title", p["A1"].value
assert p["A1"].font.b, "A1 not bold"
assert p["A1"].number_format == "0.0%", p["A1"].number_format
assert out["Hires by Function"]["F40"].value == '<&> "quoted"', out["Hires by Function"]["F40"].value
assert out["Sheet8"]["B2"].value == 42, out["Sheet8"]["B2"].value
def values(ws):
    return {(c.row, c.column): c.value for row in ws.iter_rows() for c in row if c.value is not None}
pairs = [("Hires by Industry", "Hires by Industry"), ("Hires by Industry", "Hires by Industry (2)"),
         ("Job Source", "Sources & Co"), ("Top Five Industries", "Top Five Industries"),
         ("Hires by Location", "Hires by Location")]
for a, b in pairs:
    assert values(src[a]) == values(out[b]), (a, b)
pa, pb = values(src["Profile of Class"]), values(p)
pa.pop((1, 1), None); pb.pop((1, 1), None)
assert pa == pb, "Profile of Class changed beyond A1"
PY
soffice_csv "$tmp/patched.xlsx"
grep -q "^Edited title" "$tmp/lo/patched.csv" || fail "patched package in LibreOffice: $(head -3 "$tmp/lo/patched.csv")"

# --- what the user set survives a patch (checked by openpyxl and read back) ---
"$cli" edit "$src" "$tmp/view.xlsx" \
  --op '{"op":"setFreezePanes","sheet":"Profile of Class","rows":1,"cols":2}' \
  --op '{"op":"setZoom","sheet":"Profile of Class","zoom":85}' \
  --op '{"op":"setShowGridLines","sheet":"Profile of Class","show":false}' \
  --op '{"op":"setTabColor","sheet":"Hires by Function","color":"#FF8800"}' \
  --op '{"op":"setColumnWidths","sheet":"Hires by Function","cols":[3,1],"widths":[31,7]}' || fail "edit view"
pycheck "view, tab colour and columns in openpyxl" "$tmp/view.xlsx" <<'PY'
import sys, zipfile, re, openpyxl
out = openpyxl.load_workbook(sys.argv[1])
p = out["Profile of Class"]
assert p.freeze_panes == "C2", p.freeze_panes
assert p.sheet_view.zoomScale == 85, p.sheet_view.zoomScale
assert p.sheet_view.showGridLines is False, p.sheet_view.showGridLines
h = out["Hires by Function"]
assert h.sheet_properties.tabColor.rgb == "FFFF8800", h.sheet_properties.tabColor
assert abs(h.column_dimensions["C"].width - 31) < 1e-9, h.column_dimensions["C"].width
assert abs(h.column_dimensions["A"].width - 7) < 1e-9, h.column_dimensions["A"].width
z = zipfile.ZipFile(sys.argv[1])
rels = z.read("xl/_rels/workbook.xml.rels").decode()
wbx = z.read("xl/workbook.xml").decode()
rid = re.search(r'<sheet [^>]*name="Hires by Function"[^>]*r:id="(rId\d+)"', wbx).group(1)
target = re.search(r'Id="%s"[^>]*Target="([^"]+)"|Target="([^"]+)"[^>]*Id="%s"' % (rid, rid), rels)
part = "xl/" + (target.group(1) or target.group(2)).lstrip("/").replace("xl/", "")
cols = [(int(a), int(b)) for a, b in re.findall(r'<col [^>]*min="(\d+)" max="(\d+)"', z.read(part).decode())]
assert cols == sorted(cols), cols
assert all(cols[i][1] < cols[i + 1][0] for i in range(len(cols) - 1)), cols
PY
"$cli" dump "$tmp/view.xlsx" >"$tmp/view.json" || fail "dump the view package"
pycheck "view read back by our reader" "$tmp/view.json" <<'PY'
import sys, json
sheets = {s["name"]: s for s in json.load(open(sys.argv[1]))["sheets"]}
p, h = sheets["Profile of Class"], sheets["Hires by Function"]
assert (p["freezeRow"], p["freezeCol"], p["zoom"], p["showGridLines"]) == (1, 2, 85, False), p["freezeRow"]
assert h["tabColor"] == "#FF8800", h["tabColor"]
PY

# Page setup, auto-filter and active sheet set through commands, and a
# whole-number validation kept through a row insert, as openpyxl reads them.
"$py" - "$tmp/print-src.xlsx" <<'PY' || fail "write the page setup workbook"
import sys, openpyxl
from openpyxl.worksheet.datavalidation import DataValidation
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
wb.create_sheet("Other")
for r in range(1, 6):
    ws.cell(r, 1, r)
dv = DataValidation(type="whole", operator="between", formula1="1", formula2="10", error="1 to 10", showErrorMessage=True)
dv.add("B2:B4")
ws.add_data_validation(dv)
wb.save(sys.argv[1])
PY
"$cli" edit "$tmp/print-src.xlsx" "$tmp/print.xlsx" \
  --op '{"op":"setPageSetup","sheet":"Data","setup":{"size":"a4","orientation":"landscape","fit":"page","printGridlines":true,"margins":{"top":1.25},"footer":"&P"}}' \
  --op '{"op":"toggleAutoFilter","sheet":"Data","range":"A1:A5"}' \
  --op '{"op":"insertRows","sheet":"Data","at":1,"count":1}' \
  --op '{"op":"setActiveSheet","sheet":1}' || fail "edit page setup"
pycheck "page setup, filter, active sheet and validations in openpyxl" "$tmp/print.xlsx" <<'PY'
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
assert wb.active.title == "Other", wb.active.title
ws = wb["Data"]
assert ws.page_setup.orientation == "landscape", ws.page_setup.orientation
assert str(ws.page_setup.paperSize) == "9", ws.page_setup.paperSize
assert ws.sheet_properties.pageSetUpPr.fitToPage, ws.sheet_properties.pageSetUpPr
assert (ws.page_setup.fitToWidth, ws.page_setup.fitToHeight) == (1, 1), (ws.page_setup.fitToWidth, ws.page_setup.fitToHeight)
assert ws.print_options.gridLines, ws.print_options.gridLines
assert ws.page_margins.top == 1.25, ws.page_margins.top
assert ws.auto_filter.ref == "A2:A6", ws.auto_filter.ref
dv = ws.data_validations.dataValidation
assert len(dv) == 1 and dv[0].type == "whole" and str(dv[0].sqref) == "B3:B5", [(d.type, str(d.sqref)) for d in dv]
assert (dv[0].operator, dv[0].formula1, dv[0].formula2, dv[0].error) == ("between", "1", "10", "1 to 10"), dv[0]
PY

# A workbook in the 1904 date system keeps it and shows its dates as Mac Excel does.
"$py" - "$tmp/mac.xlsx" <<'PY' || fail "write the 1904 workbook"
import sys, datetime, openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904
wb = openpyxl.Workbook()
wb.epoch = CALENDAR_MAC_1904
ws = wb.active
ws["A1"] = datetime.date(2023, 3, 15)
ws["A1"].number_format = "yyyy-mm-dd"
wb.save(sys.argv[1])
PY
"$cli" edit "$tmp/mac.xlsx" "$tmp/mac2.xlsx" --set "Sheet!B1=note" || fail "edit the 1904 workbook"
pycheck "1904 date system kept" "$tmp/mac2.xlsx" <<'PY'
import sys, datetime, openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904
wb = openpyxl.load_workbook(sys.argv[1])
assert wb.epoch == CALENDAR_MAC_1904, wb.epoch
assert wb.active["A1"].value == datetime.datetime(2023, 3, 15), wb.active["A1"].value
assert wb.active["B1"].value == "note"
PY
"$cli" convert "$tmp/mac2.xlsx" "$tmp/mac.csv" || fail "1904 workbook to csv"
grep -q "^2023-03-15,note" "$tmp/mac.csv" || fail "1904 date shown as $(head -1 "$tmp/mac.csv")"

# --- references follow inserted rows: comments, hyperlinks, defined names,
# tables, conditional formats, merges and validations of Excel-written files
# sit on the moved cells, in openpyxl and after LibreOffice opened the file ---
cat >"$tmp/moved.py" <<'PY'
import sys, re, zipfile, openpyxl
from openpyxl.worksheet.cell_range import CellRange, MultiCellRange

def shifted(ref, rows):
    out = []
    for r in str(ref).split():
        c = CellRange(r)
        c.shift(row_shift=rows)
        out.append(c.coord)
    return " ".join(out)

def objects(path):
    wb = openpyxl.load_workbook(path)
    out = {}
    for ws in wb.worksheets:
        o = {}
        o["comments"] = {c.coordinate: c.comment.text.strip() for row in ws.iter_rows() for c in row if c.comment}
        o["links"] = {c.coordinate: (c.hyperlink.target or c.hyperlink.location or "").replace("'", "")
                      for row in ws.iter_rows() for c in row if c.hyperlink}
        o["tables"] = {n: r for n, r in ws.tables.items()}
        o["merges"] = sorted(str(m) for m in ws.merged_cells.ranges)
        o["validations"] = sorted(str(v.sqref) for v in ws.data_validations.dataValidation)
        out[ws.title] = o
    names = {}
    for d in wb.defined_names.definedName:
        names[d.name] = d.attr_text.replace("'", "")
    z = zipfile.ZipFile(path)
    cf = sorted(s for n in z.namelist() if re.match(r"xl/worksheets/sheet\d+\.xml$", n)
                for s in re.findall(r'<(?:\w+:)?conditionalFormatting[^>]* sqref="([^"]+)"', z.read(n).decode()))
    return out, names, cf

def moved_names(text, rows):
    return re.sub(r"(\$?[A-Z]+\$?)(\d+)", lambda m: "%s%d" % (m.group(1), int(m.group(2)) + rows), text)

def link(target, rows):
    # A place in the workbook moves; a file is compared by name (LibreOffice
    # writes it relative to where it saved).
    if "!" in target:
        return moved_names(target, rows)
    if ":" in target:
        return target
    return target.rsplit("/", 1)[-1]

src, out, sheet, rows = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
(a, an, acf), (b, bn, bcf) = objects(src), objects(out)
x, y = a[sheet], b[sheet]
exp = {shifted(k, rows): v for k, v in x["comments"].items()}
assert y["comments"] == exp, (y["comments"], exp)
exp = {shifted(k, rows): link(v, rows) for k, v in x["links"].items()}
got = {k: link(v, 0) for k, v in y["links"].items()}
assert got == exp, (got, exp)
exp = {n: shifted(r, rows) for n, r in x["tables"].items()}
assert {n: r for n, r in y["tables"].items() if n in exp} == exp, (y["tables"], exp)
assert sorted(y["merges"]) == sorted(shifted(m, rows) for m in x["merges"]), (y["merges"], x["merges"])
assert y["validations"] == sorted(shifted(v, rows) for v in x["validations"]), (y["validations"], x["validations"])
for n, t in an.items():
    if n.startswith("_xlnm") or n not in bn:
        continue
    assert bn[n] == moved_names(t, rows), (n, bn[n], t)
assert sorted(bcf) == sorted(shifted(r, rows) for r in acf), (bcf, acf)
print("moved", sum(len(v) for v in y.values() if isinstance(v, (dict, list))), "objects")
PY
for pair in "WithMoreVariousData.xlsx:Sheet1" "simple-monthly-budget.xlsx:Simple Monthly Budget"; do
  f=${pair%%:*}
  sheet=${pair#*:}
  base=${f%.xlsx}
  "$cli" edit "$fixtures/poi/$f" "$tmp/$base-moved.xlsx" \
    --op "{\"op\":\"insertRows\",\"sheet\":\"$sheet\",\"at\":1,\"count\":2}" || fail "insert rows into $f"
  "$py" "$tmp/moved.py" "$fixtures/poi/$f" "$tmp/$base-moved.xlsx" "$sheet" 2 >"$tmp/py.log" 2>&1 ||
    fail "objects of $f after inserting rows, in openpyxl: $(tail -3 "$tmp/py.log")"
  mkdir -p "$tmp/lo-x"
  soffice -env:UserInstallation="file://$tmp/lo-profile" --headless --convert-to xlsx --outdir "$tmp/lo-x" \
    "$tmp/$base-moved.xlsx" >"$tmp/soffice.log" 2>&1 || fail "soffice could not open $base-moved.xlsx"
  "$py" "$tmp/moved.py" "$fixtures/poi/$f" "$tmp/lo-x/$base-moved.xlsx" "$sheet" 2 >"$tmp/py.log" 2>&1 ||
    fail "objects of $f after inserting rows, as LibreOffice read them: $(tail -3 "$tmp/py.log")"
done

# A save without edits keeps every part.
"$cli" convert "$src" "$tmp/same.xlsx" || fail "convert without edits"
pycheck "save without edits" "$src" "$tmp/same.xlsx" <<'PY'
import sys, zipfile
a, b = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
assert sorted(a.namelist()) == sorted(b.namelist())
for n in a.namelist():
    assert a.read(n) == b.read(n), n
PY

# --- macros kept for .xlsm, stripped for .xlsx ---
macro="$fixtures/poi/45431.xlsm"
"$cli" convert "$macro" "$tmp/kept.xlsm" || fail "convert to xlsm"
"$cli" convert "$macro" "$tmp/stripped.xlsx" || fail "convert to xlsx"
pycheck "macros" "$tmp/kept.xlsm" "$tmp/stripped.xlsx" <<'PY'
import sys, zipfile, openpyxl
kept, stripped = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2])
assert any("vbaProject" in n for n in kept.namelist())
assert not any("vbaProject" in n for n in stripped.namelist())
types = stripped.read("[Content_Types].xml").decode()
assert "macroEnabled" not in types and "/xl/vbaProject" not in types, types
openpyxl.load_workbook(sys.argv[1], keep_vba=True)
openpyxl.load_workbook(sys.argv[2])
PY
soffice_csv "$tmp/stripped.xlsx"

# --- conditional-format rules: added, edited and cleared in the app, patched ---
cf="$root/engine/xlsx/testdata/conditional_formats.xlsx"
"$cli" edit "$cf" "$tmp/cf.xlsx" \
  --op '{"op":"addConditionalRule","sheet":"Rules","rule":{"type":"iconSet","iconSet":"5Rating","reverse":true,"thresholds":[{"type":"percent","val":"0"},{"type":"percent","val":"20"},{"type":"percent","val":"40"},{"type":"percent","val":"60"},{"type":"percent","val":"80"}],"ranges":["U2:U9"]}}' \
  --op '{"op":"addConditionalRule","sheet":"Rules","rule":{"type":"timePeriod","timePeriod":"last7Days","dxf":{"fill":"#FFEB9C"},"ranges":["V2:V9"]}}' \
  --op '{"op":"clearConditionalRules","sheet":"Rules","range":"A2"}' || fail "edit conditional formats"
pycheck "conditional formats in openpyxl" "$tmp/cf.xlsx" <<'PY'
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1])["Rules"]
rules = {str(cf.sqref): [r for r in cf.rules] for cf in ws.conditional_formatting}
assert "A2:A9" not in rules, sorted(rules)
icon = rules["U2:U9"][0]
assert icon.type == "iconSet" and icon.iconSet.iconSet == "5Rating" and icon.iconSet.reverse, icon.iconSet
assert icon.priority == 2, icon.priority
period = rules["V2:V9"][0]
assert period.type == "timePeriod" and period.timePeriod == "last7Days", period
assert period.priority == 1 and period.dxf.fill.bgColor.rgb.endswith("FFEB9C"), period.dxf.fill
assert period.formula and "TODAY()" in period.formula[0], period.formula
between = rules["B2:B9"][0]
assert between.operator == "between" and between.formula == ["4", "8"], between.formula
scale = rules["L2:L9"][0]
assert scale.type == "colorScale" and len(scale.colorScale.cfvo) == 3, scale
PY
soffice_csv "$tmp/cf.xlsx"
# --- charts: quick charts saved in a new and in a patched package ---
printf 'Month,Sales,Cost\nJan,10,4\nFeb,20,5\nMar,30,6\nApr,25,7\nMay,50,8\n' >"$tmp/chart.csv"
"$cli" convert "$tmp/chart.csv" "$tmp/nochart.xlsx" || fail "convert chart table"
"$cli" edit "$tmp/chart.csv" "$tmp/chart.xlsx" --op '{"op":"addQuickChart","range":"A1:C6"}' || fail "quick chart, new package"
"$cli" edit "$fixtures/poi/45544.xlsx" "$tmp/chart-patched.xlsx" \
  --set "'Job Source'!Q1=Label" --set "'Job Source'!R1=Value" --set "'Job Source'!Q2=a" \
  --set "'Job Source'!R2=3" --set "'Job Source'!Q3=b" --set "'Job Source'!R3=4" \
  --op '{"op":"addQuickChart","sheet":"Job Source","range":"Q1:R3"}' || fail "quick chart, patched package"
pycheck "quick charts in openpyxl" "$tmp/chart.xlsx" "$tmp/chart-patched.xlsx" "$fixtures/poi/45544.xlsx" <<'PY'
import sys, zipfile, openpyxl
# Excel's own chart parts are copied as they were.
src, out = zipfile.ZipFile(sys.argv[3]), zipfile.ZipFile(sys.argv[2])
for name in src.namelist():
    if name.startswith("xl/charts/"):
        assert src.read(name) == out.read(name), name
ws = openpyxl.load_workbook(sys.argv[1]).active
assert len(ws._charts) == 1, ws._charts
chart = ws._charts[0]
assert chart.tagname == "barChart", chart.tagname
refs = [s.val.numRef.f for s in chart.series]
assert refs == ["'Sheet1'!B2:B6", "'Sheet1'!C2:C6"], refs
assert chart.anchor._from.col == 0 and chart.anchor._from.row == 6, chart.anchor._from
patched = openpyxl.load_workbook(sys.argv[2])["Job Source"]
refs = [s.val.numRef.f for c in patched._charts for s in c.series]
assert "'Job Source'!R2:R3" in refs, refs
PY
"$cli" dump "$tmp/chart.xlsx" --sheet Sheet1 >"$tmp/chart.json" || fail "read the chart back"
grep -q "'Sheet1'!C2:C6" "$tmp/chart.json" || fail "our reader lost the chart: $(head -c 300 "$tmp/chart.json")"
# LibreOffice draws the chart: its PDF export succeeds, and the page image of
# the file differs from the same table without the chart in a chart-sized
# rectangle below the table that holds non-white pixels.
soffice -env:UserInstallation="file://$tmp/lo-profile" --headless --convert-to pdf --outdir "$tmp/lo" "$tmp/chart.xlsx" \
  >"$tmp/soffice.log" 2>&1 || fail "soffice could not export the chart to PDF: $(cat "$tmp/soffice.log")"
[ -s "$tmp/lo/chart.pdf" ] || fail "no PDF of the chart"
for f in chart nochart; do
  soffice -env:UserInstallation="file://$tmp/lo-profile" --headless --convert-to png --outdir "$tmp/lo" "$tmp/$f.xlsx" \
    >"$tmp/soffice.log" 2>&1 || fail "soffice could not draw $f.xlsx: $(cat "$tmp/soffice.log")"
done
if [ -s "$tmp/lo/chart.png" ] && [ -s "$tmp/lo/nochart.png" ]; then
  compare "$tmp/lo/chart.png" "$tmp/lo/nochart.png" -compose src -highlight-color black -lowlight-color white \
    "$tmp/lo/diff.png" 2>/dev/null || true
  box=$(convert "$tmp/lo/diff.png" -trim -format '%w %h %X %Y' info: 2>/dev/null)
  # shellcheck disable=SC2086
  set -- $box
  bw=${1:-0} bh=${2:-0} bx=${3:-+0} by=${4:-+0}
  if [ "${bw:-0}" -lt 100 ] || [ "${bh:-0}" -lt 80 ]; then
    fail "LibreOffice drew no chart (changed area ${box:-none})"
  else
    ink=$(convert "$tmp/lo/chart.png" -crop "${bw}x${bh}${bx}${by}" -colorspace gray -threshold 95% -format '%[fx:1-mean]' info:)
    awk -v ink="$ink" 'BEGIN { exit !(ink > 0.01) }' || fail "the chart's rectangle is blank (ink $ink)"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures peer check(s) failed"
  exit 1
fi
echo "peer checks passed"
