// Shared formulas as a sheet's cell data gives them: the master cell's text,
// moved for every cell that shares it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "engine/formula/evaluator.h"
#include "engine/formula/structural.h"
#include "engine/model/workbook.h"

namespace ll::sheet_read {

struct SharedMaster {
  SharedStr formula;  // the master's formula, without "="
  int row = 0, col = 0;
  std::shared_ptr<const ReferenceTemplate> shift;  // made when a first cell shares it
  // How the master's text reads, for dependants to read it moved without a
  // parse: settled on the first dependant, and only when a workbook is there
  // to keep the trees.
  enum class Tree : uint8_t { Unknown, Usable, Unusable } tree = Tree::Unknown;
  FormulaUse use;
  bool borrowed = false;  // read before the split, taken from the MasterBoard

  // The formula as it reads in the cell at (r, c).
  SharedStr at(int r, int c, Workbook* parses);

 private:
  void settleTree(Workbook& parses);
};

// The shared-formula masters the first part of a sheet read in two has
// seen so far, for dependants in the second part whose master lies before
// the split.
struct MasterBoard {
  struct Entry {
    SharedStr formula;
    int row = 0, col = 0;
  };
  std::mutex mu;
  std::unordered_map<std::string, Entry> bySi;
};

struct PendingDependant {
  int row = 0, col = 0;
  std::string si;
};

}  // namespace ll::sheet_read
