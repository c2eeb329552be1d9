#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/commands/host_commands.h"
#include "host/commands/outcome.h"
#include "host/shell/assets.h"

namespace ll::host {

// The exit code of a request that restarts the application.
constexpr int kRestartExitCode = 2147483647;

// The window shell's standard menu items: they act by themselves and send
// nothing to the user interface.
enum class PlatformItem { None, Separator, CloseWindow, Cut, Copy, Paste, SelectAll, Minimize, Maximize };

struct MenuEntry {
  std::string id;           // empty for platform items and separators
  std::string label;        // a platform item marks its access key with '&'
  std::string accelerator;  // e.g. "CmdOrCtrl+Shift+S"; empty for none
  PlatformItem platform = PlatformItem::None;
};

struct Menu {
  std::string title;
  std::vector<MenuEntry> entries;
};

struct WindowOptions {
  std::string label;  // "main", or "tallyvane-" followed by anything
  std::string url;    // page of the embedded user interface, e.g. "index.html"
  std::string title;
  int width = 0, height = 0;  // logical pixels
  int minWidth = 0, minHeight = 0;
};

struct ShellConfig {
  std::string productName;
  std::string version;
  std::string identifier;  // names the web view's data folders
  std::span<const EmbeddedAsset> assets;
  std::vector<std::string> arguments;  // after the program name; a restart reuses them
  // What a restart starts; empty starts the running executable again. An
  // installed copy restarts through its `current` link, so that a restart
  // after an update starts the new version.
  std::string relaunchExecutable;
  // The one remote origin the pages may send requests to (the account service).
  std::string accountOrigin;
};

// A native window system hosting the user interface: windows with web views
// that load the embedded assets from the application origin, a menu bar, the
// command bridge, events to every window, and the plug-ins the interface uses
// (file dialogs, the opener, process control, window operations).
class WindowShell {
 public:
  using ReplyFn = std::function<void(Reply)>;
  // A bridge call the shell does not answer itself; `reply` may be called later.
  using CommandHandler =
      std::function<void(const std::string& window, const std::string& command, const Json& args, ReplyFn reply)>;
  // Decides an exit request: true lets the application end with `code`.
  using ExitGuard = std::function<bool(int code)>;

  virtual ~WindowShell() = default;

  virtual void setCommandHandler(CommandHandler handler) = 0;
  // File contents as raw bytes over the application's own scheme, both ways
  // (a workbook of megabytes as a JSON array of numbers took seconds to
  // cross). `op` is "read" (the reply is the contents) or "write" (`body`
  // holds the contents; the reply is a JSON answer or empty); a failure's
  // text is what the page's promise rejects with.
  struct FileTransfer {
    std::string op, path;
    std::map<std::string, std::string> params;  // the request's other query parameters
    std::vector<uint8_t> body;
  };
  using FileHandler = std::function<Outcome<std::vector<uint8_t>>(FileTransfer)>;
  virtual void setFileHandler(FileHandler handler) = 0;
  // The menu bar of every window; choosing an entry with an id calls onChoice.
  virtual void setMenu(std::vector<Menu> menus, std::function<void(const std::string& id)> onChoice) = 0;
  virtual void setExitGuard(ExitGuard guard) = 0;

  // Returns false and sets `error` when the window cannot be made.
  virtual bool createWindow(const WindowOptions& options, std::string& error) = 0;
  // Runs `task` once the window's page has finished its first load.
  virtual void whenPageLoaded(const std::string& label, std::function<void()> task) = 0;
  // Sends an event to every window, waiting for nobody.
  virtual void emit(const std::string& event, const Json& payload) = 0;
  // Asks the application to end; the exit guard decides. Main thread only.
  virtual void requestExit(int code) = 0;
  // Runs `task` on the main thread; callable from any thread.
  virtual void runOnMainThread(std::function<void()> task) = 0;
  // Runs the event loop until the application exits; returns the exit code.
  virtual int run() = 0;
};

// The platform's shell (GTK + WebKitGTK on Linux). Throws std::runtime_error
// when the window system cannot be started.
std::unique_ptr<WindowShell> createWindowShell(const ShellConfig& config);

}  // namespace ll::host
