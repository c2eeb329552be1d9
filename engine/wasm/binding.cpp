// JavaScript binding of the engine session. A thin layer: commands and
// answers cross as JSON text, and nothing thrown inside the engine crosses
// into JavaScript; a failure becomes {"error": message}.
#include <emscripten/bind.h>

#include <exception>
#include <string>

#include "engine/formula/recalc.h"
#include "engine/model/address.h"
#include "engine/session/session.h"
#include "engine/xlsx/reader.h"
#include "engine/xlsx/writer.h"

namespace {

std::string errorJson(const std::string& message) {
  return ll::json{{"error", message}}.dump();
}

class JsSession {
 public:
  std::string run(const std::string& commandText) {
    try {
      ll::json command = ll::json::parse(commandText);
      // Replacement characters instead of a throw for text that is not UTF-8.
      return session_.run(command).dump(-1, ' ', false, ll::json::error_handler_t::replace);
    } catch (const std::exception& e) {
      return errorJson(e.what());
    } catch (...) {
      return errorJson("internal error");
    }
  }

  bool undo() { return session_.undo(); }
  bool redo() { return session_.redo(); }
  bool canUndo() const { return session_.canUndo(); }
  bool canRedo() const { return session_.canRedo(); }

  // Reads a package (bytes as a Uint8Array or an array of integers) and makes
  // it the document. Answers {"ok", "sheets", "formulas", "percent", "links"}
  // or {"error": message}; on failure the previous document stays.
  std::string openPackage(const emscripten::val& bytes, const std::string& name, const emscripten::val& path) {
    try {
      auto data = std::make_shared<std::vector<uint8_t>>(emscripten::convertJSArrayToNumberVector<uint8_t>(bytes));
      std::optional<std::string> where;
      if (path.isString()) where = path.as<std::string>();
      ll::Workbook wb = ll::readWorkbook(data, name, where);
      ll::json answer = {{"ok", true},
                         {"sheets", wb.sheets.size()},
                         {"formulas", wb.match ? wb.match->total : 0},
                         {"percent", wb.match ? wb.match->percent : 100.0},
                         {"links", wb.externalLinks ? wb.externalLinks->size() : 0}};
      session_.load(std::move(wb));
      pendingSave_.reset();
      return answer.dump();
    } catch (const std::exception& e) {
      return errorJson(e.what());
    } catch (...) {
      return errorJson("");
    }
  }

  // The blank document: one sheet, flagged dirty.
  void newBlank() {
    ll::Workbook wb = ll::newWorkbook("Untitled.xlsx");
    wb.dirty = true;
    session_.load(std::move(wb));
    pendingSave_.reset();
  }

  // The package bytes for `path` (a Uint8Array), or {"error": message}. The
  // document is unchanged until markSaved confirms that the bytes were written.
  emscripten::val packageBytes(const std::string& path) {
    try {
      const ll::Workbook& wb = session_.workbook();
      ll::WriteOptions options;
      options.keepMacros = ll::keepMacrosFor(wb.name, path);
      pendingSave_ = std::make_shared<std::vector<uint8_t>>(ll::writeWorkbook(wb, options));
      pendingPath_ = path;
      return emscripten::val::global("Uint8Array")
          .new_(emscripten::typed_memory_view(pendingSave_->size(), pendingSave_->data()));
    } catch (const std::exception& e) {
      pendingSave_.reset();
      emscripten::val failure = emscripten::val::object();
      failure.set("error", std::string(e.what()));
      return failure;
    }
  }

  // After the bytes of packageBytes(path) reached the file: they become the
  // source package, the document is clean and takes the file's name.
  bool markSaved(const std::string& path) {
    if (!pendingSave_ || path != pendingPath_) return false;
    std::shared_ptr<const std::vector<uint8_t>> bytes = std::move(pendingSave_);
    pendingSave_.reset();
    std::string name = ll::baseName(path);
    session_.amendCurrent([&](ll::Workbook& wb) {
      ll::markWorkbookSaved(wb, bytes);
      wb.name = name;
      wb.sourcePath = path;
    });
    return true;
  }

 private:
  ll::Session session_;
  std::shared_ptr<std::vector<uint8_t>> pendingSave_;
  std::string pendingPath_;
};

}  // namespace

EMSCRIPTEN_BINDINGS(ledgerloft_engine) {
  emscripten::class_<JsSession>("Session")
      .constructor<>()
      .function("run", &JsSession::run)
      .function("undo", &JsSession::undo)
      .function("redo", &JsSession::redo)
      .function("canUndo", &JsSession::canUndo)
      .function("canRedo", &JsSession::canRedo)
      .function("openPackage", &JsSession::openPackage)
      .function("newBlank", &JsSession::newBlank)
      .function("packageBytes", &JsSession::packageBytes)
      .function("markSaved", &JsSession::markSaved);
}
