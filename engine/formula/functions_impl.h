// The functions of the library, one per name; dispatched from functions.cpp.
#pragma once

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

}  // namespace ll::fn
