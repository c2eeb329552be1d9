// JavaScript binding of the engine session. A thin layer over ll::Session:
// commands and answers cross as JSON text, package bytes as Uint8Array, and
// nothing thrown inside the engine crosses into JavaScript; a refused
// command answers {"ok": false, "message": text}.
#include <emscripten/bind.h>

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/session/session.h"

namespace {

std::string refusal(const std::string& message) {
  return ll::refusalToJson(message).dump(-1, ' ', false, ll::json::error_handler_t::replace);
}

class JsSession {
 public:
  std::string run(const std::string& commandText) { return session_.answer(commandText); }

  bool undo() { return session_.undo(); }
  bool redo() { return session_.redo(); }
  bool canUndo() const { return session_.canUndo(); }
  bool canRedo() const { return session_.canRedo(); }

  // Reads a package (bytes as a Uint8Array or an array of integers) and makes
  // it the document. Answers {"ok": true, "sheets", "formulas", "percent",
  // "links"} or a refusal; on failure the previous document stays.
  std::string openPackage(const emscripten::val& bytes, const std::string& name, const emscripten::val& path) {
    try {
      auto data =
          std::make_shared<const std::vector<uint8_t>>(emscripten::convertJSArrayToNumberVector<uint8_t>(bytes));
      std::optional<std::string> where;
      if (path.isString()) where = path.as<std::string>();
      return ll::openReportToJson(session_.openPackage(std::move(data), name, where)).dump();
    } catch (const std::exception& e) {
      return refusal(e.what());
    } catch (...) {
      return refusal("");
    }
  }

  void newBlank() { session_.newBlank(); }

  // Readies the opened document for its first edit; false when there was
  // nothing to do or it failed (the first edit then does it).
  bool prepareEdits() {
    try {
      return session_.prepareEdits();
    } catch (...) {
      return false;
    }
  }

  // The package bytes for `path` (a Uint8Array), or a refusal object. The
  // document is unchanged until markSaved confirms that the bytes were written.
  emscripten::val packageBytes(const std::string& path) {
    try {
      std::shared_ptr<const std::vector<uint8_t>> bytes = session_.packageBytes(path);
      return emscripten::val::global("Uint8Array").new_(emscripten::typed_memory_view(bytes->size(), bytes->data()));
    } catch (const std::exception& e) {
      emscripten::val failure = emscripten::val::object();
      failure.set("ok", false);
      failure.set("message", ll::refusalToJson(e.what())["message"].get<std::string>());
      return failure;
    }
  }

  // After the bytes of packageBytes(path) reached the file.
  bool markSaved(const std::string& path) { return session_.markSaved(path); }

 private:
  ll::Session session_;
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
      .function("prepareEdits", &JsSession::prepareEdits)
      .function("packageBytes", &JsSession::packageBytes)
      .function("markSaved", &JsSession::markSaved);
}
