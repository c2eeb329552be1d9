// JavaScript binding of the engine session. A thin layer: commands and
// answers cross as JSON text, and nothing thrown inside the engine crosses
// into JavaScript; a failure becomes {"error": message}.
#include <emscripten/bind.h>

#include <exception>
#include <string>

#include "engine/session/session.h"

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
      .function("canRedo", &JsSession::canRedo);
}
