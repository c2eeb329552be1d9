// Functions that give arrays (TRANSPOSE, MMULT, MINVERSE, ROW and COLUMN of
// a range) and the array forms of IF, IFERROR and IFNA, which choose element
// by element when their condition is an array.
#include <cmath>

#include "engine/formula/functions_impl.h"

namespace ll::fn {

namespace {

Matrix arrayIF(const FunctionArgs& args, EvalContext& ctx) {
  Matrix cond = argMatrix(args, 0, ctx);
  // When the condition is a single value, the scalar IF handles the call and evaluates its
  // branches itself. Neither branch is evaluated here in that case.
  if (cond.size() == 1) return Matrix::scalar(IF(args, ctx));
  auto branch = [&](size_t i, bool dflt) {
    // An omitted then-branch yields TRUE and an omitted else-branch yields FALSE, as in scalar IF.
    if (!hasArg(args, i)) return Matrix::scalar(Value::boolean(dflt));
    return ctx.evaluator.evaluateArray(*args[i], ctx.currentSheet);
  };
  Matrix a = branch(1, true), b = branch(2, false);
  // The result takes the largest extent in each direction. For example, a 3x1 condition with a
  // scalar then-branch and no else-branch gives 3x1. Both branches are evaluated in full before
  // any element is chosen.
  int rows = std::max({cond.rows, a.rows, b.rows}), cols = std::max({cond.cols, a.cols, b.cols});
  // The cost is charged before the output is allocated, so an oversized result is refused before
  // its memory is taken.
  ctx.evaluator.chargeArray(static_cast<double>(rows) * cols);
  Matrix out(rows, cols);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      Value t = cond.get(r, c);
      // An error in the condition becomes that element's result, and neither branch is read for
      // it.
      if (t.isError()) {
        out.at(r, c) = t;
        continue;
      }
      bool yes = false;
      try {
        yes = toBool(t);
      } catch (const FormulaError& e) {
        out.at(r, c) = Value::error(e);
        continue;
      }
      out.at(r, c) = yes ? a.get(r, c) : b.get(r, c);
    }
  return out;
}

Matrix arrayIfError(const FunctionArgs& args, EvalContext& ctx, bool onlyNA) {
  Matrix x = argMatrix(args, 0, ctx);
  if (x.size() == 1) {
    const Value& v = x.v[0];
    // For a single value, the fallback is returned as a whole array, so IFERROR(1/0, {1,2}) gives
    // {1,2}.
    if (v.isError() && (!onlyNA || v.errorCode() == errc::NA))
      return given(args, 1) ? ctx.evaluator.evaluateArray(*args[1], ctx.currentSheet) : Matrix::scalar(Value());
    return x;
  }
  // The fallback is evaluated even when x holds no errors. The result keeps the shape of x, and
  // only matching elements are replaced.
  Matrix fb = given(args, 1) ? ctx.evaluator.evaluateArray(*args[1], ctx.currentSheet) : Matrix::scalar(Value());
  for (int r = 0; r < x.rows; ++r)
    for (int c = 0; c < x.cols; ++c) {
      Value& v = x.at(r, c);
      if (v.isError() && (!onlyNA || v.errorCode() == errc::NA)) v = fb.get(r, c);
    }
  return x;
}
Matrix arrayIFERROR(const FunctionArgs& a, EvalContext& c) { return arrayIfError(a, c, false); }
Matrix arrayIFNA(const FunctionArgs& a, EvalContext& c) { return arrayIfError(a, c, true); }

Matrix TRANSPOSE(const FunctionArgs& args, EvalContext& ctx) {
  Matrix m = argMatrix(args, 0, ctx);
  Matrix out(m.cols, m.rows);
  for (int r = 0; r < m.rows; ++r)
    for (int c = 0; c < m.cols; ++c) out.at(c, r) = m.at(r, c).isEmpty() ? Value::number(0) : m.at(r, c);
  return out;
}

std::vector<std::vector<double>> numbersOf(const Matrix& m) {
  std::vector<std::vector<double>> a(static_cast<size_t>(m.rows), std::vector<double>(static_cast<size_t>(m.cols)));
  for (int r = 0; r < m.rows; ++r)
    for (int c = 0; c < m.cols; ++c) {
      const Value& v = m.at(r, c);
      // The first error found, scanning row by row, is rethrown as the result of the whole
      // function.
      if (v.isError()) throw v.asError();
      if (!v.isNumber()) throw FormulaError(errc::VALUE, "The array holds something other than numbers");
      a[r][c] = v.num();
    }
  return a;
}

Matrix MMULT(const FunctionArgs& args, EvalContext& ctx) {
  auto a = numbersOf(argMatrix(args, 0, ctx)), b = numbersOf(argMatrix(args, 1, ctx));
  // The columns of a must equal the rows of b. For example, 2x3 times 3x4 gives 2x4, which charges
  // 8 array cells and 2*4*3 = 24 units of work.
  if (a.empty() || b.empty() || a[0].size() != b.size()) throw FormulaError(errc::VALUE, "The arrays do not fit");
  ctx.evaluator.chargeArray(static_cast<double>(a.size()) * b[0].size());
  ctx.evaluator.chargeWork(static_cast<double>(a.size()) * b[0].size() * b.size());
  Matrix out(static_cast<int>(a.size()), static_cast<int>(b[0].size()));
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b[0].size(); ++j) {
      double s = 0;
      for (size_t k = 0; k < b.size(); ++k) s += a[i][k] * b[k][j];
      out.at(static_cast<int>(i), static_cast<int>(j)) = finiteNumber(s);
    }
  return out;
}

// Gauss-Jordan elimination with partial pivoting; also the determinant.
double invert(std::vector<std::vector<double>>& a, std::vector<std::vector<double>>* inv) {
  size_t n = a.size();
  for (auto& row : a)
    if (row.size() != n) throw FormulaError(errc::VALUE, "The array is not square");
  if (inv) {
    inv->assign(n, std::vector<double>(n, 0));
    for (size_t i = 0; i < n; ++i) (*inv)[i][i] = 1;
  }
  double det = 1;
  // Each column is pivoted on the row, from c down, with the largest absolute entry, which keeps
  // the divisions well conditioned.
  for (size_t c = 0; c < n; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < n; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    // Only an exact zero pivot counts as singular, and the result is then 0. In that case inv is
    // left partly reduced, and callers must not use it.
    if (a[p][c] == 0) return 0;
    if (p != c) {
      std::swap(a[p], a[c]);
      if (inv) std::swap((*inv)[p], (*inv)[c]);
      // Each row swap flips the determinant's sign, and the pivots are multiplied in before
      // scaling. For [[1,2],[3,4]], the rows swap (det=-1) and times the pivot 3 gives -3. The
      // second pivot is 2-4/3=2/3, so the determinant ends at -2.
      det = -det;
    }
    double d = a[c][c];
    det *= d;
    for (size_t k = 0; k < n; ++k) {
      a[c][k] /= d;
      if (inv) (*inv)[c][k] /= d;
    }
    // The pivot column is cleared in every other row, above and below, so a ends as the identity
    // and inv as the inverse.
    for (size_t r = 0; r < n; ++r) {
      if (r == c || a[r][c] == 0) continue;
      double f = a[r][c];
      for (size_t k = 0; k < n; ++k) {
        a[r][k] -= f * a[c][k];
        if (inv) (*inv)[r][k] -= f * (*inv)[c][k];
      }
    }
  }
  return det;
}

Matrix MINVERSE(const FunctionArgs& args, EvalContext& ctx) {
  auto a = numbersOf(argMatrix(args, 0, ctx));
  ctx.evaluator.chargeWork(std::pow(static_cast<double>(a.size()), 3));
  std::vector<std::vector<double>> inv;
  // A determinant of 0 marks a matrix that cannot be inverted; this is reported as "#NUM!".
  if (invert(a, &inv) == 0) throw FormulaError(errc::NUM, "The matrix has no inverse");
  int n = static_cast<int>(inv.size());
  Matrix out(n, n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) out.at(i, j) = finiteNumber(inv[i][j]);
  return out;
}

Matrix arrayROW(const FunctionArgs& args, EvalContext& ctx) {
  // Without an argument, the result is the row of the formula's own cell as a single value.
  if (!given(args, 0)) return Matrix::scalar(Value::number(ctx.evaluator.currentRow()));
  auto r = argRect(*args[0], ctx);
  if (!r) throw FormulaError(errc::VALUE);
  // Only the first area is used. For example, B2:C4 gives the column {2;3;4}.
  Matrix out(r->rect.r2 - r->rect.r1 + 1, 1);
  for (int i = 0; i < out.rows; ++i) out.at(i, 0) = Value::number(r->rect.r1 + i);
  return out;
}
Matrix arrayCOLUMN(const FunctionArgs& args, EvalContext& ctx) {
  // Without an argument, the result is the column of the formula's own cell as a single value.
  if (!given(args, 0)) return Matrix::scalar(Value::number(ctx.evaluator.currentCol()));
  auto r = argRect(*args[0], ctx);
  if (!r) throw FormulaError(errc::VALUE);
  Matrix out(1, r->rect.c2 - r->rect.c1 + 1);
  for (int i = 0; i < out.cols; ++i) out.at(0, i) = Value::number(r->rect.c1 + i);
  return out;
}

}  // namespace

Value MDETERM(const FunctionArgs& args, EvalContext& ctx) {
  auto a = numbersOf(argMatrix(args, 0, ctx));
  ctx.evaluator.chargeWork(std::pow(static_cast<double>(a.size()), 3));
  // No inverse is built; elimination runs only to multiply the pivots.
  return finiteNumber(invert(a, nullptr));
}

// Outside an array formula, an array result shows its top-left element, and an empty matrix shows
// an empty value.
Value scalarOf(Matrix m) { return m.size() == 0 ? Value() : m.v[0]; }

void addArrayFunctions(std::unordered_map<std::string, ArrayFunctionImpl>& t) {
  // These entries are found through arrayFunction when the evaluator needs a whole array,
  // including the element-by-element IF forms.
  t.insert({{"IF", arrayIF}, {"IFERROR", arrayIFERROR}, {"IFNA", arrayIFNA}, {"TRANSPOSE", TRANSPOSE},
            {"MMULT", MMULT}, {"MINVERSE", MINVERSE}, {"ROW", arrayROW}, {"COLUMN", arrayCOLUMN}});
}

void addArrayScalars(FunctionTable& t) {
  // The wrappers run the full array computation and keep only the top-left element. For example,
  // TRANSPOSE(A1:B2) in an ordinary cell shows the value of A1. The lambdas capture nothing, so
  // they convert to plain function pointers.
  t.insert({{"MDETERM", MDETERM},
            {"TRANSPOSE", [](const FunctionArgs& a, EvalContext& c) { return scalarOf(TRANSPOSE(a, c)); }},
            {"MMULT", [](const FunctionArgs& a, EvalContext& c) { return scalarOf(MMULT(a, c)); }},
            {"MINVERSE", [](const FunctionArgs& a, EvalContext& c) { return scalarOf(MINVERSE(a, c)); }}});
}

}  // namespace ll::fn
