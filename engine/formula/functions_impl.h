// The functions of the library, one per name; dispatched from functions.cpp.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/formula/functions.h"

namespace ll::fn {

#define LL_FN(name) Value name(const FunctionArgs& args, EvalContext& ctx)
// functions_math.cpp
LL_FN(SUM);
LL_FN(COUNT);
LL_FN(COUNTA);
LL_FN(AVERAGE);
LL_FN(MAX);
LL_FN(MIN);
LL_FN(SUMIF);
LL_FN(COUNTIF);
LL_FN(ABS);
LL_FN(ROUND);
LL_FN(N);
// functions_logic.cpp
LL_FN(IF);
LL_FN(IFERROR);
LL_FN(AND);
LL_FN(OR);
LL_FN(NOT);
// functions_text.cpp
LL_FN(LEFT);
LL_FN(RIGHT);
LL_FN(LEN);
LL_FN(FIND);
LL_FN(SEARCH);
LL_FN(T);
// functions_info.cpp
LL_FN(CELL);
LL_FN(COLORFUNCTION);
#undef LL_FN

using FunctionTable = std::unordered_map<std::string, FunctionImpl>;
void addLookupFunctions(FunctionTable& t);   // functions_lookup.cpp
void addMathFunctions(FunctionTable& t);     // functions_math2.cpp
void addStatsFunctions(FunctionTable& t);    // functions_stats.cpp
void addTextFunctions(FunctionTable& t);     // functions_text2.cpp
void addDateFunctions(FunctionTable& t);     // functions_date.cpp
void addFinancialFunctions(FunctionTable& t);  // functions_financial.cpp
void addInfoFunctions(FunctionTable& t);     // functions_info2.cpp
void addArrayScalars(FunctionTable& t);      // functions_array.cpp
void addReferenceFunctions(std::unordered_map<std::string, RefFunctionImpl>& t);  // functions_lookup.cpp
void addArrayFunctions(std::unordered_map<std::string, ArrayFunctionImpl>& t);    // functions_array.cpp

// ---- argument helpers shared by the library ----

// The number of argument i: empty counts as 0, numeric text and booleans
// convert; an error value fails with it, other text with "#VALUE!".
double numArg(const FunctionArgs& args, size_t i, EvalContext& ctx);
// The same, with a default when the argument is absent or left empty.
double numArgOr(const FunctionArgs& args, size_t i, EvalContext& ctx, double dflt);
// The text of argument i (an error value fails with it).
std::string textArg(const FunctionArgs& args, size_t i, EvalContext& ctx);
// The truth of argument i, with a default when absent or left empty.
bool boolArgOr(const FunctionArgs& args, size_t i, EvalContext& ctx, bool dflt);
// Whether argument i is present and not left empty.
bool given(const FunctionArgs& args, size_t i);
// The numbers of arguments from `first` on, as Excel's statistics read them:
// numbers only from references and arrays; numbers, numeric text and
// booleans given directly (other text fails with "#VALUE!"). The first error fails.
std::vector<double> collectNumbersOf(const FunctionArgs& args, size_t first, EvalContext& ctx);
// The value of a number, or "#NUM!" when it is not finite.
inline Value num(double d) { return finiteNumber(d); }

}  // namespace ll::fn
