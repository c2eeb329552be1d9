#!/usr/bin/python3
"""Builds the reader's small fixtures with programs other than Ledgerloft.

openpyxl writes styles, views, validations, rules and a chart; LibreOffice
re-saves that file (adding cached formula values, its own styles.xml and
drawing layout). Run: /usr/bin/python3 make_fixtures.py (needs python3-openpyxl and
libreoffice-calc-nogui)."""
import os
import shutil
import subprocess
import tempfile

from openpyxl import Workbook
from openpyxl.chart import BarChart, LineChart, Reference
from openpyxl.formatting.rule import CellIsRule, ColorScaleRule
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.worksheet.datavalidation import DataValidation

HERE = os.path.dirname(os.path.abspath(__file__))


def build_openpyxl(path):
    wb = Workbook()
    ws = wb.active
    ws.title = "Data"
    ws["A1"] = "Name"
    ws["B1"] = "Amount"
    rows = [("Ann", 120), ("Bob", 80.5), ("Cy", 42)]
    for i, (n, a) in enumerate(rows, start=2):
        ws.cell(row=i, column=1, value=n)
        ws.cell(row=i, column=2, value=a)
    ws["B5"] = "=SUM(B2:B4)"
    ws["C2"] = True
    ws["D2"] = "=B2*2"
    ws["A1"].font = Font(name="Arial", size=14, bold=True, italic=True, color="FF1F4E79")
    ws["B1"].fill = PatternFill(fill_type="solid", fgColor="FFFFFF00")
    ws["B1"].alignment = Alignment(horizontal="center", vertical="top", wrap_text=True)
    ws["B2"].number_format = "0.00%"
    ws["B3"].number_format = "#,##0.000"
    ws["A5"].border = Border(bottom=Side(style="double", color="FFFF0000"), left=Side(style="thin"))
    ws.merge_cells("A7:C8")
    ws["A7"] = "Merged"
    ws.column_dimensions["A"].width = 20
    ws.column_dimensions["C"].hidden = True
    ws.row_dimensions[3].height = 30
    ws.freeze_panes = "B2"
    ws.sheet_view.showGridLines = False
    ws.sheet_view.zoomScale = 150
    dv = DataValidation(type="list", formula1='"Yes,No,Maybe"', allow_blank=False)
    dv.add("E2:E6")
    ws.add_data_validation(dv)
    dv2 = DataValidation(type="list", formula1="$A$2:$A$4")
    dv2.add("F2")
    ws.add_data_validation(dv2)
    ws.conditional_formatting.add(
        "B2:B4",
        CellIsRule(operator="greaterThan", formula=["100"], font=Font(color="FF9C0006", bold=True),
                   fill=PatternFill(bgColor="FFFFC7CE")),
    )
    ws.conditional_formatting.add("B2:B4", ColorScaleRule(start_type="min", start_color="FF00FF00",
                                                          end_type="max", end_color="FFFF0000"))
    chart = BarChart()
    chart.type = "bar"
    chart.grouping = "clustered"
    chart.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
    chart.set_categories(Reference(ws, min_col=1, min_row=2, max_row=4))
    ws.add_chart(chart, "H2")

    ws2 = wb.create_sheet("Trend")
    for i in range(1, 6):
        ws2.cell(row=i, column=1, value=i)
        ws2.cell(row=i, column=2, value=i * i)
    line = LineChart()
    line.add_data(Reference(ws2, min_col=2, min_row=1, max_row=5))
    ws2.add_chart(line, "D3")
    ws2["A7"] = "=Data!B5+1"
    wb.active = 1
    wb.save(path)


def main():
    out = os.path.join(HERE, "openpyxl_styles.xlsx")
    build_openpyxl(out)
    tmp = tempfile.mkdtemp()
    try:
        subprocess.run(["soffice", "--headless", "--calc", "--convert-to", "xlsx:Calc MS Excel 2007 XML",
                        "--outdir", tmp, out], check=True, capture_output=True, timeout=180)
        shutil.copy(os.path.join(tmp, "openpyxl_styles.xlsx"), os.path.join(HERE, "libreoffice_resaved.xlsx"))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
