#!/usr/bin/python3
"""Writes conditional_formats.xlsx: one column per conditional-format rule
type, with values on both sides of each rule's edge, as openpyxl (a writer
that is not ours) writes the rules. The tests read it with our reader and
compare the highlighted cells, and LibreOffice's drawing of the same file.

Run from anywhere: python3 make_conditional_formats.py
"""
import datetime
import os

from openpyxl import Workbook
from openpyxl.formatting.rule import (CellIsRule, ColorScaleRule, DataBarRule, FormulaRule, IconSetRule, Rule)
from openpyxl.styles import Font, PatternFill
from openpyxl.styles.differential import DifferentialStyle

HERE = os.path.dirname(os.path.abspath(__file__))
RED = PatternFill(start_color="FFC7CE", end_color="FFC7CE", fill_type="solid")
GREEN = PatternFill(start_color="C6EFCE", end_color="C6EFCE", fill_type="solid")


def dxf(fill=RED, bold=False):
    return DifferentialStyle(fill=fill, font=Font(bold=True) if bold else None)


wb = Workbook()
ws = wb.active
ws.title = "Rules"

# Column: header, then values in rows 2..9.
columns = {
    "A": ("greaterThan $K$1", [5, 9, 12, 10, None, "abc", 11, 3]),
    "B": ("between 4 and 8", [3, 4, 6, 8, 9, None, 7.5, -1]),
    "C": ("notBetween 4 and 8", [3, 4, 6, 8, 9, 2, 7.5, -1]),
    "D": ("expression $D2>$E2", [1, 5, 3, 8, 2, 9, 4, 4]),
    "E": ("compared", [2, 4, 3, 1, 5, 2, 6, 4]),
    "F": ("containsText offer", ["Offer", "sent offer", "none", "OFFER made", "", "x", "of", "offering"]),
    "G": ("beginsWith Pl", ["Placed", "placed", "Replaced", "Pl", "x", "P", "PLAN", "a"]),
    "H": ("duplicates", ["a", "b", "A", 1, 2, 1, "c", None]),
    "I": ("top 3", [10, 50, 30, 50, 20, 40, 5, 35]),
    "J": ("above average", [1, 2, 3, 4, 5, 6, 7, 8]),
    "L": ("colour scale", [0, 10, 20, 30, 40, 50, 60, 70]),
    "M": ("data bar", [0, 25, 50, 75, 100, 10, 90, 60]),
    "N": ("icons", [0, 10, 20, 40, 60, 80, 90, 100]),
    "O": ("containsBlanks", ["x", None, " ", "y", None, "z", "0", None]),
    "P": ("errors", [1, "=1/0", "=NA()", "x", None, 2, "=SQRT(-1)", 3]),
    "Q": ("bottom 25 percent", [10, 20, 30, 40, 50, 60, 70, 80]),
}
for col, (title, values) in columns.items():
    ws[f"{col}1"] = title
    for i, v in enumerate(values):
        if v is not None:
            ws[f"{col}{i + 2}"] = v
ws["K1"] = 9

cf = ws.conditional_formatting
cf.add("A2:A9", CellIsRule(operator="greaterThan", formula=["$K$1"], fill=RED))
cf.add("B2:B9", CellIsRule(operator="between", formula=["4", "8"], fill=RED))
cf.add("C2:C9", CellIsRule(operator="notBetween", formula=["4", "8"], fill=RED))
cf.add("D2:D9", FormulaRule(formula=["$D2>$E2"], fill=RED))
cf.add("F2:F9", Rule(type="containsText", operator="containsText", text="offer", dxf=dxf(),
                     formula=['NOT(ISERROR(SEARCH("offer",F2)))']))
cf.add("G2:G9", Rule(type="beginsWith", operator="beginsWith", text="Pl", dxf=dxf(),
                     formula=['LEFT(G2,LEN("Pl"))="Pl"']))
cf.add("H2:H9", Rule(type="duplicateValues", dxf=dxf()))
cf.add("I2:I9", Rule(type="top10", rank=3, dxf=dxf()))
cf.add("J2:J9", Rule(type="aboveAverage", dxf=dxf()))
cf.add("L2:L9", ColorScaleRule(start_type="min", start_color="F8696B", mid_type="percentile", mid_value=50,
                               mid_color="FFEB84", end_type="max", end_color="63BE7B"))
cf.add("M2:M9", DataBarRule(start_type="min", end_type="max", color="638EC6"))
cf.add("N2:N9", IconSetRule("3Arrows", "percent", [0, 33, 67]))
cf.add("O2:O9", Rule(type="containsBlanks", dxf=dxf(), formula=["LEN(TRIM(O2))=0"]))
cf.add("P2:P9", Rule(type="containsErrors", dxf=dxf(), formula=["ISERROR(P2)"]))
cf.add("Q2:Q9", Rule(type="top10", rank=25, percent=True, bottom=True, dxf=dxf()))

# Precedence: two rules over the same cells; the first (priority 1) wins the
# fill, the second still makes matching cells bold.
ws["S1"] = "precedence"
for i, v in enumerate([5, 15, 25]):
    ws[f"S{i + 2}"] = v
cf.add("S2:S4", CellIsRule(operator="greaterThan", formula=["10"], fill=RED))
cf.add("S2:S4", CellIsRule(operator="greaterThan", formula=["0"], fill=GREEN, font=Font(bold=True)))

# A recruiter tracker: whole rows coloured by their status.
tr = wb.create_sheet("Tracker")
tr.append(["Candidate", "Status", "Days"])
for row in [["Ada", "Placed", 12], ["Bob", "Offer", 30], ["Cy", "Screening", 45], ["Di", "placed", 3],
            ["Ed", "Rejected", 60]]:
    tr.append(row)
tr.conditional_formatting.add("A2:C6", FormulaRule(formula=['$B2="Placed"'], fill=GREEN))
tr.conditional_formatting.add("A2:C6", FormulaRule(formula=['$B2="Offer"'], fill=PatternFill(
    start_color="FFEB9C", end_color="FFEB9C", fill_type="solid")))

wb.save(os.path.join(HERE, "conditional_formats.xlsx"))
