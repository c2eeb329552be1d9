# Builds libreoffice_functions.xlsx: data and formulas written here, values
# computed by LibreOffice:
#   /usr/bin/python3 make_libreoffice_functions.py
#   soffice --headless --calc --convert-to xlsx --outdir out src.xlsx
#   cp out/src.xlsx libreoffice_functions.xlsx
# 2^3^2 is left out: LibreOffice and Excel read it as (2^3)^2, this engine as 2^(3^2).
import openpyxl
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
data = [(1, "apple", 10), (2, "Banana", 20), (3, "cherry", 30), (4, "apricot", 40), (5, "mango", 50), (-2.5, "Zebra", 60)]
for i, (a, b, c) in enumerate(data, start=1):
    ws.cell(i, 1, a); ws.cell(i, 2, b); ws.cell(i, 3, c)
ws["E1"] = 0.1
ws["E2"] = 0.2
ws["E3"] = "x y z"
f = ws.parent.create_sheet("Calc")
formulas = [
    "SUM(Data!A1:A6)", "SUM(Data!A1:C6)", "COUNT(Data!A1:C6)", "COUNTA(Data!A1:C6)", "AVERAGE(Data!C1:C6)",
    "MAX(Data!A1:A6)", "MIN(Data!A1:A6)", "SUMIF(Data!A1:A6,\">2\")", "SUMIF(Data!A1:A6,\">2\",Data!C1:C6)",
    "SUMIF(Data!B1:B6,\"a*\",Data!C1:C6)", "COUNTIF(Data!B1:B6,\"a*\")", "COUNTIF(Data!B1:B6,\">=m\")",
    "COUNTIF(Data!A1:A6,\"<>3\")", "COUNTIF(Data!B1:B6,\"?pple\")", "IF(Data!A1>0,\"pos\",\"neg\")",
    "IF(Data!A6>0,\"pos\",\"neg\")", "IFERROR(1/0,\"div\")", "IFERROR(Data!A2*2,\"div\")",
    "AND(Data!A1>0,Data!A2>0)", "OR(Data!A6>0,Data!A1>5)", "NOT(Data!A1=1)", "ABS(Data!A6)",
    "ROUND(Data!E1+Data!E2,1)", "ROUND(1234.5678,-2)", "ROUND(2/3,4)", "LEFT(Data!B2,3)", "RIGHT(Data!B3,2)",
    "LEN(Data!E3)", "FIND(\"y\",Data!E3)", "SEARCH(\"Y\",Data!E3)", "N(Data!A3)", "T(Data!B1)",
    "CELL(\"row\",Data!C7)", "CELL(\"col\",Data!C7)", "CELL(\"contents\",Data!B2)", "Data!E1+Data!E2",
    "Data!A1&\"-\"&Data!B1", "\"a\"<\"B\"", "Data!B2=\"banana\"", "-2^2", "50%*Data!C1",
    "(Data!A2+Data!A3)*Data!A4/Data!A5", "Data!Z99+1", "Data!Z99&\"x\"", "LEN(Data!A6)", "Data!A6&\"\"",
    "SUM(Data!A1:A6)/COUNT(Data!A1:A6)", "IF(COUNTIF(Data!B1:B6,\"zebra\")=1,SUM(Data!C1:C6),0)",
    "A1*2", "SUM(A1:A3)", "MAX(Data!C1:C6)-MIN(Data!C1:C6)", "1/3", "10/4",
]
for i, fx in enumerate(formulas, start=1):
    f.cell(i, 1, "=" + fx)
    f.cell(i, 2, fx)
wb.save("src.xlsx")
