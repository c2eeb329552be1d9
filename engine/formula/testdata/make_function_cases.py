# Builds function_cases.xlsx: one sheet of cases per family of functions
# (column A the formula, B its text), with the values computed by LibreOffice:
#   /usr/bin/python3 make_function_cases.py            (writes src.xlsx)
#   soffice --headless --calc --convert-to xlsx --outdir out src.xlsx
#   cp out/src.xlsx function_cases.xlsx
# Volatile functions (TODAY, NOW, RAND) are left out: their values change.
import openpyxl

wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Data"
rows = [
    ("id", "name", "qty", "price", "date", "flag"),
    (1, "apple", 10, 1.5, 45292, True),
    (2, "Banana", 20, 0.25, 45323, False),
    (3, "cherry", 30, 4, 45352, True),
    (4, "apricot", 40, 2.75, 45383, False),
    (5, "mango", 50, 3, 45413, True),
    (6, "kiwi", 60, 0.5, 45444, False),
]
for r, row in enumerate(rows, start=1):
    for c, v in enumerate(row, start=1):
        ws.cell(r, c, v)
ws["H1"] = 1; ws["H2"] = 2; ws["H3"] = 3; ws["I1"] = 4; ws["I2"] = 5; ws["I3"] = 7
ws["K1"] = "  padded   text  "; ws["K2"] = "Hello World"; ws["K3"] = "a,b,c"
wb.create_sheet("Q1")["A1"] = 100
wb.create_sheet("Q2")["A1"] = 200
wb.create_sheet("Q3")["A1"] = 300

families = {
    "Lookup": [
        "VLOOKUP(3,Data!A2:D7,2,FALSE)", "VLOOKUP(\"mango\",Data!B2:D7,3,0)", "VLOOKUP(3.5,Data!A2:D7,2)",
        "VLOOKUP(\"ap*\",Data!B2:C7,2,FALSE)", "IFERROR(VLOOKUP(99,Data!A2:D7,2,FALSE),\"none\")",
        "HLOOKUP(\"qty\",Data!A1:F7,3,FALSE)", "INDEX(Data!A1:F7,3,2)", "INDEX(Data!B2:B7,4)",
        "INDEX(Data!A2:D7,MATCH(\"kiwi\",Data!B2:B7,0),3)", "MATCH(35,Data!C2:C7)", "MATCH(\"Cherry\",Data!B2:B7,0)",
        "MATCH(45,Data!C2:C7,1)", "CHOOSE(2,\"a\",\"b\",\"c\")", "ROW(Data!C5)", "ROWS(Data!A1:F7)", "COLUMN(Data!D1)",
        "COLUMNS(Data!A1:F7)", "ADDRESS(3,4)", "ADDRESS(3,4,4)", "ADDRESS(3,4,1,TRUE,\"Data\")",
        "SUM(OFFSET(Data!C2,1,0,3,1))", "INDIRECT(\"Data!B3\")", "SUM(INDIRECT(\"Data!C2:C4\"))",
        "LOOKUP(4,Data!A2:A7,Data!B2:B7)", "SUM(Data!C:C)", "COUNTA(Data!B:B)", "SUM(Data!1:1)",
        "SUM(Q1:Q3!A1)", "SUM(Data!A2:D7 Data!C:C)", "SUM(Data!C2:INDEX(Data!C2:C7,3))",
        "SUMPRODUCT(Data!C2:C7,Data!D2:D7)", "SUMPRODUCT((Data!C2:C7>25)*Data!D2:D7)",
        "SUM({1,2;3,4})", "INDEX({10,20;30,40},2,1)", "IF(Data!A2,,2)", "ROUND(2.5,)", "2^3^2", "-2^2",
    ],
    "Math": [
        "INT(-3.7)", "MOD(-7,3)", "MOD(7,-3)", "TRUNC(-3.789,1)", "ROUNDUP(3.141,2)", "ROUNDDOWN(-3.149,2)",
        "MROUND(17,5)", "CEILING(4.3,2)", "FLOOR(4.7,2)", "CEILING.MATH(-4.3)", "FLOOR.MATH(-4.3)", "EVEN(3.2)",
        "ODD(-2.5)", "SIGN(-0.5)", "POWER(2,10)", "SQRT(2)", "EXP(1)", "LN(10)", "LOG(8,2)", "LOG10(1000)",
        "PI()", "FACT(6)", "GCD(24,36)", "LCM(4,6)", "SUMSQ(3,4)", "SIN(PI()/6)", "COS(1)", "TAN(0.5)",
        "ASIN(0.5)", "ACOS(0.5)", "ATAN(1)", "ATAN2(1,1)", "SINH(1)", "COSH(1)", "TANH(0.5)", "ASINH(1)",
        "ACOSH(2)", "ATANH(0.5)", "DEGREES(PI())", "RADIANS(180)", "COMBIN(10,3)", "PRODUCT(Data!C2:C4)",
        "SUMIFS(Data!C2:C7,Data!F2:F7,TRUE,Data!C2:C7,\">15\")", "COUNTIFS(Data!B2:B7,\"a*\",Data!C2:C7,\">15\")",
        "AVERAGEIF(Data!B2:B7,\"a*\",Data!C2:C7)", "AVERAGEIFS(Data!C2:C7,Data!A2:A7,\">2\")",
        "MAXIFS(Data!C2:C7,Data!F2:F7,FALSE)", "MINIFS(Data!D2:D7,Data!C2:C7,\">20\")", "COUNTBLANK(Data!A1:G3)",
        "SUBTOTAL(9,Data!C2:C7)", "SUBTOTAL(1,Data!C2:C7)", "SUMX2MY2(Data!H1:H3,Data!I1:I3)",
        "SUMX2PY2(Data!H1:H3,Data!I1:I3)", "SUMXMY2(Data!H1:H3,Data!I1:I3)", "MDETERM({1,2;3,4})",
        "INDEX(MMULT({1,2;3,4},{5;6}),2,1)", "INDEX(MINVERSE({4,7;2,6}),1,1)", "INDEX(TRANSPOSE(Data!H1:I3),2,3)",
    ],
    "Stats": [
        "MEDIAN(Data!C2:C7)", "MODE(1,2,2,3)", "LARGE(Data!D2:D7,2)", "SMALL(Data!D2:D7,2)", "RANK(30,Data!C2:C7)",
        "RANK(30,Data!C2:C7,1)", "STDEV(Data!C2:C7)", "STDEV.P(Data!C2:C7)", "VAR(Data!D2:D7)", "VAR.P(Data!D2:D7)",
        "DEVSQ(Data!C2:C7)", "AVEDEV(Data!C2:C7)", "MAXA(Data!F2:F7)", "MINA(Data!F2:F7)", "AVERAGEA(Data!F2:F7)",
        "PERCENTILE(Data!C2:C7,0.3)", "QUARTILE(Data!C2:C7,1)", "COUNTIF(Data!C2:C7,\">=30\")",
        "COUNTIF(Data!B2:B7,\"<>apple\")", "SUM(Data!A2:A7)", "COUNT(Data!A1:E7)", "COUNTA(Data!A1:F7)",
        "MAX(Data!K1:K3)",
    ],
    "Text": [
        "MID(Data!K2,7,5)", "CONCATENATE(Data!B2,\"-\",Data!C2)", "TRIM(Data!K1)", "UPPER(Data!B2)", "LOWER(Data!K2)",
        "PROPER(\"hello wORLD\")", "SUBSTITUTE(Data!K3,\",\",\";\")", "SUBSTITUTE(Data!K3,\",\",\";\",2)",
        "REPLACE(Data!K2,1,5,\"Howdy\")", "REPT(\"ab\",3)", "EXACT(\"a\",\"A\")", "CHAR(65)", "CODE(\"a\")",
        "TEXT(1234.567,\"#,##0.00\")", "TEXT(0.25,\"0%\")", "TEXT(45292,\"yyyy-mm-dd\")", "VALUE(\"12.5\")",
        "DOLLAR(1234.567,2)", "FIXED(1234.567,1)", "FIXED(1234.567,1,TRUE)", "CLEAN(\"a\"&CHAR(10)&\"b\")",
        "LEN(TRIM(Data!K1))", "LEFT(Data!K2,5)&RIGHT(Data!K2,5)",
    ],
    "Date": [
        "DATE(2024,2,29)", "DATE(2024,14,1)", "YEAR(Data!E2)", "MONTH(Data!E3)", "DAY(Data!E4)", "TIME(13,30,15)",
        "HOUR(0.75)", "MINUTE(0.7534)", "SECOND(0.50001)", "WEEKDAY(Data!E2)", "WEEKDAY(Data!E2,2)",
        "WEEKNUM(Data!E4)", "ISOWEEKNUM(Data!E4)", "EDATE(Data!E2,1)", "EOMONTH(Data!E2,1)",
        "DATEDIF(Data!E2,Data!E7,\"m\")", "DATEDIF(Data!E2,Data!E7,\"d\")", "DAYS(Data!E7,Data!E2)",
        "NETWORKDAYS(Data!E2,Data!E3)", "WORKDAY(Data!E2,10)", "YEARFRAC(Data!E2,Data!E7)",
        "YEARFRAC(Data!E2,Data!E7,1)", "DAYS360(Data!E2,Data!E7)", "DATEVALUE(\"2024-03-15\")",
        "TIMEVALUE(\"18:00\")", "NETWORKDAYS.INTL(Data!E2,Data!E3,11)", "WORKDAY.INTL(Data!E2,5,\"0000011\")",
    ],
    "Financial": [
        "PMT(0.05/12,360,200000)", "PV(0.06/12,120,-500)", "FV(0.04/12,60,-200)", "NPER(0.01,-100,4000)",
        "RATE(36,-300,9000)", "NPV(0.08,-1000,300,400,500)", "IRR({-1000,300,400,500})", "PMT(0,10,1000)",
    ],
    "Info": [
        "ISBLANK(Data!G1)", "ISNUMBER(Data!A2)", "ISTEXT(Data!B2)", "ISNONTEXT(Data!A2)", "ISLOGICAL(Data!F2)",
        "ISERROR(1/0)", "ISERR(NA())", "ISNA(NA())", "ISEVEN(4)", "ISODD(4)", "TYPE(\"a\")", "TYPE(1)",
        "ERROR.TYPE(1/0)", "IFNA(NA(),\"x\")", "IFS(Data!A2>1,\"a\",TRUE,\"b\")", "SWITCH(2,1,\"one\",2,\"two\")",
        "XOR(TRUE,FALSE)", "TRUE()", "FALSE()", "ISREF(Data!A1)", "ISFORMULA(Data!A1)", "N(\"x\")",
    ],
}
# Functions newer than the 2007 set are written with the prefix files use.
import re
NEWER = ["CEILING.MATH", "FLOOR.MATH", "MAXIFS", "MINIFS", "STDEV.P", "VAR.P", "ISOWEEKNUM", "DAYS", "IFNA",
         "IFS", "SWITCH", "XOR", "ISFORMULA"]
def stored(fx):
    for name in NEWER:
        fx = re.sub(r"(?<![A-Za-z._])" + re.escape(name) + r"\(", "_xlfn." + name + "(", fx)
    return fx
for name, formulas in families.items():
    s = wb.create_sheet(name)
    for i, fx in enumerate(formulas, start=1):
        s.cell(i, 1, "=" + stored(fx))
        s.cell(i, 2, fx)
# Names of each scope, and an array formula.
from openpyxl.workbook.defined_name import DefinedName
wb.defined_names.append(DefinedName("Prices", attr_text="Data!$D$2:$D$7"))
wb.defined_names.append(DefinedName("Rate", attr_text="0.2"))
n = wb.create_sheet("Names")
n["A1"] = "=SUM(Prices)"; n["B1"] = "SUM(Prices)"
n["A2"] = "=Rate*100"; n["B2"] = "Rate*100"
n["A3"] = "=MAX(Prices)*(1+Rate)"; n["B3"] = "MAX(Prices)*(1+Rate)"
n["A4"] = "=MIN(IF(Data!C2:C7>25,Data!C2:C7))"; n["B4"] = "MIN(IF(...)) as an array formula"
n.formula_attributes["A4"] = {"t": "array", "ref": "A4"}
n["A5"] = "=SUM(Data!C2:C7*Data!D2:D7)"; n["B5"] = "SUM(C*D) as an array formula"
n.formula_attributes["A5"] = {"t": "array", "ref": "A5"}
n["A6"] = "=Data!C2:C4*2"; n["B6"] = "a block filled by one array formula"
n.formula_attributes["A6"] = {"t": "array", "ref": "A6:A8"}
wb.save("src.xlsx")
