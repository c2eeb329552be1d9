#!/usr/bin/python3
"""Records the cell backgrounds LibreOffice draws for conditional_formats.xlsx
(its HTML export applies the rules' fills) into
conditional_formats.libreoffice.tsv: sheet, cell, fill. The tests compare our
overlay's fills with these. Needs soffice; run after make_conditional_formats.py.
"""
import html.parser
import os
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "conditional_formats.xlsx")


def letters(n):
    s = ""
    while n:
        n, r = divmod(n - 1, 26)
        s = chr(65 + r) + s
    return s


class Tables(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.tables = []  # per table: {cell key: fill}
        self.row = 0
        self.col = 0

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "table":
            self.tables.append({})
            self.row = 0
        elif tag == "tr":
            self.row += 1
            self.col = 0
        elif tag == "td":
            self.col += 1
            key = f"{letters(self.col)}{self.row}"
            self.tables[-1][key] = (a.get("bgcolor") or "").upper()
            self.col += int(a.get("colspan", "1")) - 1


with tempfile.TemporaryDirectory() as tmp:
    subprocess.run(["soffice", f"-env:UserInstallation=file://{tmp}/profile", "--headless", "--convert-to", "html",
                    "--outdir", tmp, SOURCE], check=True, capture_output=True)
    with open(os.path.join(tmp, "conditional_formats.html"), encoding="utf-8", errors="replace") as f:
        parser = Tables()
        parser.feed(f.read())

sheets = ["Rules", "Tracker"]
with open(os.path.join(HERE, "conditional_formats.libreoffice.tsv"), "w") as out:
    out.write("# sheet\tcell\tfill drawn by LibreOffice (empty: none); made by libreoffice_conditional_fills.py\n")
    for name, table in zip(sheets, parser.tables):
        for key, fill in table.items():
            out.write(f"{name}\t{key}\t{fill}\n")
