#include "host/platform/bridge_script.h"

#include <nlohmann/json.hpp>

namespace ll::host {

namespace {

// The page side of the command bridge. Contract for the user interface:
//
//   const t = window.__TALLYVANE__;
//   t.invoke(command, args?)        -> Promise of the command's JSON result;
//                                      rejects with one line of error text (a string)
//   t.listen(event, handler)        -> unlisten function; handler(payload) for
//                                      "app-menu", "app-open-path", "app-exit-requested", ...
//   t.app                           -> { name, version }
//   t.window.label                  -> "main" or "tallyvane-…"
//   t.window.setTitle(text)
//   t.window.setSize(width, height)            logical pixels
//   t.window.setPosition(x, y)                 logical pixels
//   t.window.scaleFactor()          -> Promise of a number
//   t.window.innerSize()            -> Promise of { width, height }, physical pixels
//   t.window.outerPosition()        -> Promise of { x, y }, physical pixels
//   t.window.onMoved(cb)            -> unlisten; cb({ x, y }) physical pixels
//   t.window.onResized(cb)          -> unlisten; cb({ width, height }) physical pixels
//   t.window.onCloseRequested(cb)   -> unlisten; cb(event) may be async and may call
//                                      event.preventDefault(); otherwise the window is destroyed
//   t.window.close()                   asks to close (runs onCloseRequested handlers)
//   t.window.destroy()                 closes without asking
//   t.createWindow(label, { url, title, width, height })   label must begin "tallyvane-"
//   t.dialog.open({ multiple, directory, title, filters: [{ name, extensions }], defaultPath })
//                                   -> Promise of a path, a list of paths (multiple) or null
//   t.dialog.save({ defaultPath, title, filters })       -> Promise of a path or null
//   t.dialog.message(text, { title, kind: "info" | "warning" | "error" })
//   t.opener.openUrl(url)              http, https and mailto only
//   t.opener.openPath(path)            with its associated program
//   t.opener.revealItemInDir(path)     shows it in the file manager
//   t.process.restart()                restart exit request (passes the exit guard)
//   t.process.exit(code = 0)           exit request, subject to the exit guard
//   t.files.read(path)              -> Promise of an ArrayBuffer with the file's contents
//   t.files.write(path, bytes, unchangedSince?)
//                                   -> Promise of null, or { changed: { size, mtime_ms } } when
//                                      unchangedSince ({ size, mtime_ms }) was given and the file
//                                      no longer matches it (then nothing is written); bytes a
//                                      Uint8Array or ArrayBuffer (both reject with one line of
//                                      error text, as invoke)
constexpr const char* kScript = R"JS(
(() => {
  if (window.__TALLYVANE__) return;
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tallyvane;
  const listeners = new Map();
  let closeHandlers = 0;

  const invoke = (cmd, args) => {
    if (!channel) return Promise.reject("the host bridge is not available");
    return channel.postMessage(JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args }))
      .then((text) => {
        const reply = JSON.parse(text);
        if (reply.ok) return reply.value;
        throw reply.error;
      });
  };

  const listen = (event, handler) => {
    if (!listeners.has(event)) listeners.set(event, new Set());
    const entry = (payload) => handler(payload);
    listeners.get(event).add(entry);
    return () => listeners.get(event).delete(entry);
  };

  const dispatch = (event, payload) => {
    const set = listeners.get(event);
    if (!set) return;
    for (const handler of Array.from(set)) {
      try {
        handler(payload);
      } catch (e) {
        console.error(e);
      }
    }
  };

  const onCloseRequested = (cb) => {
    if (closeHandlers++ === 0) invoke("shell:intercept_close", { on: true });
    const off = listen("tallyvane://close-requested", async () => {
      let prevented = false;
      await cb({ preventDefault: () => { prevented = true; } });
      if (!prevented) invoke("shell:destroy");
    });
    return () => {
      off();
      if (--closeHandlers === 0) invoke("shell:intercept_close", { on: false });
    };
  };

  // File contents travel as raw bytes over the application's scheme.
  const transfer = (op, path, init, since) => {
    let url = "/.files/" + op + "?path=" + encodeURIComponent(String(path));
    if (since) url += "&size=" + encodeURIComponent(String(since.size)) + "&mtime_ms=" + encodeURIComponent(String(since.mtime_ms));
    const headers = { "X-Tallyvane-Bridge": "1" };
    return fetch(url, Object.assign({ headers, cache: "no-store" }, init)).then(
      (r) => (r.ok ? r.arrayBuffer() : r.text().then((text) => Promise.reject(text || "the file transfer failed"))),
      () => Promise.reject("the file transfer failed"));
  };

  window.__TALLYVANE__ = Object.freeze({
    invoke,
    listen,
    __dispatch: dispatch,
    app: Object.freeze({ name: __PRODUCT__, version: __VERSION__ }),
    window: Object.freeze({
      label: __LABEL__,
      setTitle: (title) => invoke("shell:set_title", { title }),
      setSize: (width, height) => invoke("shell:set_size", { width, height }),
      setPosition: (x, y) => invoke("shell:set_position", { x, y }),
      scaleFactor: () => invoke("shell:scale_factor"),
      innerSize: () => invoke("shell:inner_size"),
      outerPosition: () => invoke("shell:outer_position"),
      onMoved: (cb) => listen("tallyvane://moved", cb),
      onResized: (cb) => listen("tallyvane://resized", cb),
      onCloseRequested,
      close: () => invoke("shell:close"),
      destroy: () => invoke("shell:destroy"),
      print: (options) => invoke("shell:print_page", options || {}),
    }),
    createWindow: (label, options) => invoke("shell:create_window", Object.assign({ label }, options || {})),
    dialog: Object.freeze({
      open: (options) => invoke("shell:open_dialog", options || {}),
      save: (options) => invoke("shell:save_dialog", options || {}),
      message: (message, options) => invoke("shell:message_dialog", Object.assign({ message: String(message) }, options || {})),
    }),
    opener: Object.freeze({
      openUrl: (url) => invoke("shell:open_url", { url }),
      openPath: (path) => invoke("shell:open_path", { path }),
      revealItemInDir: (path) => invoke("shell:reveal_item", { path }),
    }),
    files: Object.freeze({
      read: (path) => transfer("read", path, { method: "GET" }),
      write: (path, bytes, since) => transfer("write", path, { method: "POST", body: bytes }, since)
        .then((answer) => { const text = new TextDecoder().decode(answer); return text ? JSON.parse(text) : null; }),
    }),
    process: Object.freeze({
      restart: () => invoke("shell:restart"),
      exit: (code) => invoke("shell:exit", { code: code === undefined ? 0 : code }),
    }),
  });
})();
)JS";

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string bridgeScript(const std::string& label, const std::string& productName, const std::string& version) {
  std::string script = kScript;
  replaceAll(script, "__LABEL__", nlohmann::json(label).dump());
  replaceAll(script, "__PRODUCT__", nlohmann::json(productName).dump());
  replaceAll(script, "__VERSION__", nlohmann::json(version).dump());
  return script;
}

}  // namespace ll::host
