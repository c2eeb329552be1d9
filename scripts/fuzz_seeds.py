#!/usr/bin/env python3
"""Seed corpora for the fuzz targets, taken from the spreadsheets of the
shared fixtures and the tests' own files: every package part a target reads
(sheets, shared strings, styles, drawings, charts, external links, ...), the
conditional-format elements of sheets, formulas, number format codes, and a
few CSV, clipboard and request samples.

usage: fuzz_seeds.py FIXTURES_DIR OUT_DIR
"""

import glob
import hashlib
import html
import os
import re
import struct
import sys
import zipfile

PARTS = {
    "workbook_part": [r"^xl/workbook\.xml$"],
    "sheet_part": [r"^xl/worksheets/sheet\d+\.xml$"],
    "shared_strings_part": [r"^xl/sharedStrings\.xml$"],
    "styles_part": [r"^xl/styles\.xml$"],
    "drawing_part": [r"^xl/drawings/drawing\d+\.xml$"],
    "chart_part": [r"^xl/charts/chart\d+\.xml$"],
    "external_link_part": [r"^xl/externalLinks/externalLink\d+\.xml$"],
    "content_types_part": [r"^\[Content_Types\]\.xml$"],
    "relationships_part": [r"^xl/_rels/workbook\.xml\.rels$"],
}
PART_LIMIT = 64 * 1024       # bytes of one seed
PER_TARGET = 150             # seeds of one target


def main():
    fixtures, out = sys.argv[1], sys.argv[2]
    books = sorted(glob.glob(os.path.join(fixtures, "**", "*.xls[xm]"), recursive=True))
    if not books:
        print(f"fuzz_seeds: no spreadsheets under {fixtures}", file=sys.stderr)
        return 1
    seeds = {name: {} for name in list(PARTS) + ["zip_container", "conditional_formats", "formula",
                                                 "number_format", "csv", "clipboard_html", "callback_request"]}

    def add(target, data):
        if isinstance(data, str):
            data = data.encode("utf-8", "replace")
        if len(data) > PART_LIMIT or len(seeds[target]) >= PER_TARGET:
            return
        seeds[target][hashlib.sha1(data).hexdigest()] = data

    for path in books:
        if os.path.getsize(path) <= PART_LIMIT:
            add("zip_container", open(path, "rb").read())
        try:
            z = zipfile.ZipFile(path)
            names = z.namelist()
        except Exception:
            continue
        for name in names:
            try:
                info = z.getinfo(name)
                if info.file_size > 4 * 1024 * 1024:
                    continue
                data = None
                for target, patterns in PARTS.items():
                    if any(re.search(p, name) for p in patterns):
                        data = data or z.read(name)
                        add(target, data)
                if re.search(r"^xl/worksheets/sheet\d+\.xml$", name):
                    text = (data or z.read(name)).decode("utf-8", "replace")
                    for m in re.finditer(r"<conditionalFormatting.*?</conditionalFormatting>|<extLst>.*?</extLst>",
                                         text, re.S):
                        add("conditional_formats", m.group(0))
                    for m in re.finditer(r"<f(?: [^>]*)?>([^<]+)</f>", text):
                        add("formula", html.unescape(m.group(1)))
                if name == "xl/styles.xml":
                    text = (data or z.read(name)).decode("utf-8", "replace")
                    for m in re.finditer(r'formatCode="([^"]*)"', text):
                        code = html.unescape(m.group(1))
                        for x in (1234.5678, -0.25, 45292.75):
                            add("number_format", struct.pack("<d", x) + code.encode("utf-8"))
            except Exception:
                continue
    for text in ["Name,Age,Joined\nAda,36,2024-01-05\n\"Lee, K\",41,\"5 \"\"quoted\"\"\"\n",
                 "a;b;c\r\n1;2,5;3\r\n", "x\ty\n\"multi\nline\"\t2\n", "\ufeffsingle\n", ""]:
        add("csv", text)
    for text in ["<table><tr><td>a</td><td colspan=2>b</td></tr><tr><td rowspan=2>1</td><td>2&amp;3</td></tr></table>",
                 "<html><body><!--StartFragment--><table><tr><td style='mso-number-format:\"0%\"'>0.5</td></tr>"
                 "</table><!--EndFragment--></body></html>", "<td>&lt;&#x41;&nbsp;</td>"]:
        add("clipboard_html", text)
    for text in ["GET /callback?code=abc&state=xyz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                 "GET /callback?error=access_denied&error_description=No%20thanks HTTP/1.1\r\n\r\n",
                 "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc"]:
        add("callback_request", text)
    for target, items in seeds.items():
        folder = os.path.join(out, target)
        os.makedirs(folder, exist_ok=True)
        for digest, data in items.items():
            with open(os.path.join(folder, digest), "wb") as f:
                f.write(data)
        print(f"seeds {target}: {len(items)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
