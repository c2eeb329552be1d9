// The window shell on Linux: GTK 3 windows with a WebKitGTK web view each.
// Nothing outside this folder knows about GTK or WebKit.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "host/platform/bridge_script.h"
#include "host/shell/content_policy.h"
#include "host/shell/window_shell.h"

namespace ll::host {

namespace {

// The custom scheme serves every asset and file transfer; navigation, the bridge and file
// transfers accept only addresses that begin with kOrigin.
constexpr const char* kScheme = "tallyvane";
constexpr const char* kOrigin = "tallyvane://localhost/";
// The name the bridge script posts to; it also appears as the detail of the signal that
// onScriptMessage connects to, so the two must match.
constexpr const char* kMessageHandler = "tallyvane";

// The web inspector exists only in debug builds (and there only when
// LEDGERLOFT_DEVTOOLS is set): in a release it would let anyone at the
// keyboard run script with the bridge's powers.
#ifdef NDEBUG
constexpr bool kDeveloperToolsAllowed = false;
#else
constexpr bool kDeveloperToolsAllowed = true;
#endif

// Window-local events of the bridge script.
constexpr const char* kCloseRequested = "tallyvane://close-requested";
// Sent from onConfigure with coordinates and sizes in physical pixels.
constexpr const char* kMoved = "tallyvane://moved";
constexpr const char* kResized = "tallyvane://resized";

// The XDG variable counts only when it holds an absolute path; unset, empty or relative values
// fall back below the home folder, so XDG_CACHE_HOME=cache gives the home folder plus /.cache.
std::string xdgFolder(const char* variable, const char* fallbackBelowHome) {
  const char* value = std::getenv(variable);
  if (value && value[0] == '/') return value;
  return std::string(g_get_home_dir()) + "/" + fallbackBelowHome;
}

// "CmdOrCtrl+Shift+S" as GTK accelerator text ("<Control><Shift>s").
std::string gtkAccelerator(const std::string& accelerator) {
  // Every segment before the last '+' is a modifier; modifiers the branches below do not know are
  // dropped silently.
  std::string out, key;
  size_t start = 0;
  // The loop runs while start is at most the size, so an empty last segment after a trailing '+'
  // is still read, as an empty key.
  while (start <= accelerator.size()) {
    size_t plus = accelerator.find('+', start);
    // A trailing "+" would be the key itself; the menu spells it "Plus".
    if (plus == std::string::npos) plus = accelerator.size();
    std::string part = accelerator.substr(start, plus - start);
    start = plus + 1;
    // Only the segment that runs to the end of the text is the key.
    if (plus == accelerator.size()) {
      key = part;
      break;
    }
    if (part == "CmdOrCtrl" || part == "Ctrl" || part == "Control") out += "<Control>";
    else if (part == "Shift") out += "<Shift>";
    else if (part == "Alt") out += "<Alt>";
  }
  // Longer key names other than Plus pass through unchanged, so F5 stays F5; a single character is
  // lowered, so S and s name the same key.
  if (key == "Plus") key = "plus";
  else if (key == "-") key = "minus";
  else if (key.size() == 1) key = std::string(1, static_cast<char>(g_ascii_tolower(key[0])));
  return out + key;
}

// Builds the {ok, value} or {ok, error} object that the bridge script's invoke reads: it resolves
// with value when ok is true and rejects with error otherwise.
Json replyJson(const Reply& reply) {
  Json out = Json::object();
  out["ok"] = reply.ok;
  if (reply.ok) out["value"] = reply.value;
  else out["error"] = reply.error;
  return out;
}

class GtkShell;

// One window's record, owned by windows_. Its address is the user data of the window, view and
// content-manager signals, so it must outlive those handlers. window and view become null in
// onDestroy.
struct ShellWindow {
  GtkShell* shell = nullptr;
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* contentManager = nullptr;
  // Set by shell:intercept_close while the page has close handlers; cleared when a new page starts
  // loading or the web process ends.
  bool interceptClose = false;
  // loaded turns true at the first finished load and then stays true; onLoaded holds the tasks
  // queued before that.
  bool loaded = false;
  std::vector<std::function<void()>> onLoaded;
  // The last position and size seen by onConfigure. They start at values no real window reports,
  // so the first configure event emits both moved and resized.
  int lastX = INT32_MIN, lastY = INT32_MIN, lastWidth = -1, lastHeight = -1;
};

// A bridge message waiting for its answer; the reply may come after a dialog.
struct PendingReply {
  // Holds one reference to the reply and one to the JavaScript context, and sendReply releases
  // both. Copies share these references, so exactly one copy of a PendingReply must be sent, and
  // only once.
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

void sendReply(PendingReply pending, const Reply& reply) {
  // Invalid UTF-8 in the reply is replaced instead of throwing, so a reply can always be built and
  // sent.
  std::string text = replyJson(reply).dump(-1, ' ', false, Json::error_handler_t::replace);
  JSCValue* value = jsc_value_new_string(pending.context, text.c_str());
  // The page's channel.postMessage promise resolves with this string, and the bridge script parses
  // it.
  webkit_script_message_reply_return_value(pending.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending.reply);
  g_object_unref(pending.context);
}

class GtkShell final : public WindowShell {
 public:
  // Throws when GTK cannot start. Every window shares one web context, which keeps website data
  // and cache per application identifier under the XDG data and cache folders.
  explicit GtkShell(const ShellConfig& config) : config_(config) {
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("Could not open the display.");

    std::string dataFolder = xdgFolder("XDG_DATA_HOME", ".local/share") + "/" + config.identifier;
    std::string cacheFolder = xdgFolder("XDG_CACHE_HOME", ".cache") + "/" + config.identifier;
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", dataFolder.c_str(), "base-cache-directory", cacheFolder.c_str(), nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    // Every request on the scheme goes to onSchemeRequest. Marking the scheme secure and
    // CORS-enabled lets its pages count as a secure origin and use fetch against it.
    webkit_web_context_register_uri_scheme(context_, kScheme, &GtkShell::onSchemeRequest, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

    // WebKitWebDriver starts the application with this variable set; only
    // then may an automation session drive the main view.
    automation_ = std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
    if (automation_) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      g_signal_connect(context_, "automation-started", G_CALLBACK(&GtkShell::onAutomationStarted), this);
    }
  }

  // Destroys windows from the back. Each gtk_widget_destroy runs onDestroy, which erases that
  // record, so the loop ends. shuttingDown_ stops the last destruction from queuing an exit
  // request.
  ~GtkShell() override {
    shuttingDown_ = true;
    while (!windows_.empty()) {
      ShellWindow* w = windows_.back().get();
      if (w->window) gtk_widget_destroy(w->window);  // onDestroy removes it
      else windows_.pop_back();
    }
    g_object_unref(context_);
  }

  // Without a command handler, bridge commands that are not shell commands fail; without a file
  // handler, every file transfer answers 500.
  void setCommandHandler(CommandHandler handler) override { commandHandler_ = std::move(handler); }
  void setFileHandler(FileHandler handler) override { fileHandler_ = std::move(handler); }

  // Menus are built into each window's menu bar inside createWindow, so a change made here shows
  // only in windows created afterwards.
  void setMenu(std::vector<Menu> menus, std::function<void(const std::string&)> onChoice) override {
    menus_ = std::move(menus);
    onMenu_ = std::move(onChoice);
  }

  void setExitGuard(ExitGuard guard) override { exitGuard_ = std::move(guard); }

  // Refuses labels other than "main" or "tallyvane-…" and labels already in use, and reports the
  // reason in error. On success the window is shown and its page has started loading but has not
  // finished; use whenPageLoaded to wait for it.
  bool createWindow(const WindowOptions& options, std::string& error) override {
    if (options.label != "main" && options.label.rfind("tallyvane-", 0) != 0) {
      error = "window label must be \"main\" or begin with \"tallyvane-\"";
      return false;
    }
    if (findWindow(options.label)) {
      error = "a window with the label " + options.label + " already exists";
      return false;
    }
    auto w = std::make_unique<ShellWindow>();
    w->shell = this;
    w->label = options.label;

    w->contentManager = webkit_user_content_manager_new();
    // Each window gets its own content manager, so the injected script carries that window's label
    // and each bridge message arrives with that window's record.
    std::string script = bridgeScript(options.label, config_.productName, config_.version);
    WebKitUserScript* userScript = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(w->contentManager, userScript);
    webkit_user_script_unref(userScript);
    webkit_user_content_manager_register_script_message_handler_with_reply(w->contentManager, kMessageHandler, nullptr);
    g_signal_connect(w->contentManager, "script-message-with-reply-received::tallyvane",
                     G_CALLBACK(&GtkShell::onScriptMessage), w.get());

    // Automation may drive only the main view, and only when the constructor enabled automation.
    bool controlled = automation_ && options.label == "main";
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                           w->contentManager, "is-controlled-by-automation", controlled, nullptr));
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    // Developer tools need a debug build and LEDGERLOFT_DEVTOOLS set to any value, including an
    // empty one.
    webkit_settings_set_enable_developer_extras(settings, kDeveloperToolsAllowed && std::getenv("LEDGERLOFT_DEVTOOLS"));
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(&GtkShell::onDecidePolicy), w.get());
    g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkShell::onLoadChanged), w.get());
    // No user data is passed: onContextMenu works on the menu alone.
    g_signal_connect(w->view, "context-menu", G_CALLBACK(&GtkShell::onContextMenu), nullptr);
    // A page that is gone cannot answer a close request: let the window close.
    g_signal_connect(w->view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                       static_cast<ShellWindow*>(data)->interceptClose = false;
                     }),
                     w.get());

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), options.title.c_str());
    setWindowIcon(GTK_WINDOW(w->window));
    // This sets only the default size. The minimum is set only when one was given, and a zero in
    // one dimension leaves that dimension's minimum at zero.
    gtk_window_set_default_size(GTK_WINDOW(w->window), options.width, options.height);
    if (options.minWidth > 0 || options.minHeight > 0) {
      GdkGeometry hints{};
      hints.min_width = options.minWidth;
      hints.min_height = options.minHeight;
      gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The menu bar takes only its natural height; the web view fills the rest of the window.
    gtk_box_pack_start(GTK_BOX(box), buildMenuBar(*w), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(w->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), box);

    g_signal_connect(w->window, "delete-event", G_CALLBACK(&GtkShell::onDeleteEvent), w.get());
    g_signal_connect(w->window, "destroy", G_CALLBACK(&GtkShell::onDestroy), w.get());
    g_signal_connect(w->window, "configure-event", G_CALLBACK(&GtkShell::onConfigure), w.get());
    g_signal_connect(w->window, "key-press-event", G_CALLBACK(&GtkShell::onKeyPress), w.get());

    std::string url = std::string(kOrigin) + (options.url.empty() ? "index.html" : options.url);
    if (!options.url.empty() && options.url[0] == '/') url = std::string(kOrigin) + options.url.substr(1);
    webkit_web_view_load_uri(w->view, url.c_str());
    gtk_widget_show_all(w->window);
    gtk_widget_grab_focus(GTK_WIDGET(w->view));
    // The record joins windows_ only once it is fully built, so findWindow and the duplicate check
    // never see a half-built window.
    windows_.push_back(std::move(w));
    return true;
  }

  // Runs the task at once if the page has already finished loading, and otherwise queues it for
  // onLoadChanged. A task for an unknown label is dropped silently.
  void whenPageLoaded(const std::string& label, std::function<void()> task) override {
    ShellWindow* w = findWindow(label);
    if (!w) return;
    if (w->loaded) task();
    else w->onLoaded.push_back(std::move(task));
  }

  // Each page's listen handlers for this event receive the payload; a page without the bridge
  // ignores it.
  void emit(const std::string& event, const Json& payload) override {
    for (auto& w : windows_) emitTo(*w, event, payload);
  }

  // A guard, when set, may refuse the exit; with no guard every request exits. The Request is
  // freed by the idle callback, whether or not the exit goes ahead.
  void requestExit(int code) override {
    // Decided from the loop, so that a reply to the page that asked goes out
    // first and no window operation is running.
    struct Request {
      GtkShell* shell;
      int code;
    };
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* request = static_cast<Request*>(data);
          GtkShell* shell = request->shell;
          // exitCode_ keeps the last accepted code, and run() returns it after the loop ends.
          if (!shell->exitGuard_ || shell->exitGuard_(request->code)) {
            shell->exitCode_ = request->code;
            shell->quit();
          }
          delete request;
          return G_SOURCE_REMOVE;
        },
        new Request{this, code});
  }

  // The task is copied to the heap, and the destroy notify frees it after it runs. When the caller
  // is already on the thread that owns the default context, GLib runs the task immediately instead
  // of queuing it.
  void runOnMainThread(std::function<void()> task) override {
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(task)), [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  }

  // If quit() was called before run(), the loop is skipped. The restart code relaunches the
  // program and makes run() return 0 instead of that code.
  int run() override {
    if (!quitting_) {
      running_ = true;
      gtk_main();
      running_ = false;
    }
    if (exitCode_ == kRestartExitCode) {
      relaunch();
      return 0;
    }
    return exitCode_;
  }

 private:
  // ---- windows ----------------------------------------------------------

  ShellWindow* findWindow(const std::string& label) {
    for (auto& w : windows_) {
      if (w->label == label) return w.get();
    }
    return nullptr;
  }

  // Builds a call to the page's dispatch with the event and payload as JSON literals. The check
  // for window.__TALLYVANE__ makes it do nothing on a page without the bridge, and a destroyed
  // view is skipped.
  void emitTo(ShellWindow& w, const std::string& event, const Json& payload) {
    if (!w.view) return;
    std::string script = "window.__TALLYVANE__ && window.__TALLYVANE__.__dispatch(" + Json(event).dump() + ", " +
                         payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ");";
    webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // quitting_ lets run() skip the loop when the exit was accepted before the loop started.
  void quit() {
    quitting_ = true;
    if (running_) gtk_main_quit();
  }

  // Starts a new copy with the configured arguments, through /proc/self/exe unless a relaunch
  // program was configured. A failed spawn is only printed; this process exits either way.
  void relaunch() {
    std::vector<std::string> argv = config_.arguments;
    std::string program = config_.relaunchExecutable.empty() ? "/proc/self/exe" : config_.relaunchExecutable;
    std::vector<gchar*> args;
    // g_spawn_async needs a null-terminated array of mutable strings; program and argv keep those
    // strings alive until the call returns.
    args.push_back(program.data());
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, args.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
      g_printerr("Could not restart: %s\n", error->message);
      g_error_free(error);
    }
  }

  // Returning FALSE lets GTK destroy the window; returning TRUE keeps it open while the page
  // answers.
  static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    if (!w->interceptClose) return FALSE;
    // The page decides: it cancels, asks, and destroys the window itself.
    w->shell->emitTo(*w, kCloseRequested, nullptr);
    return TRUE;
  }

  static void onDestroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    GtkShell* shell = w->shell;
    // These are cleared first, so emitTo and platformAction skip this window while it is being
    // torn down.
    w->window = nullptr;
    w->view = nullptr;
    auto& list = shell->windows_;
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->get() == w) {
        // The content manager's handler points at this record.
        g_signal_handlers_disconnect_by_data(w->contentManager, w);
        g_object_unref(w->contentManager);
        // Erasing frees the record, so w must not be used after this point.
        list.erase(it);
        break;
      }
    }
    // The last window gone is an exit request like any other.
    if (list.empty() && !shell->shuttingDown_) shell->requestExit(0);
  }

  static void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    // A new page has none of the old page's close handlers.
    if (event == WEBKIT_LOAD_STARTED) w->interceptClose = false;
    // Only the first finished load runs the queued tasks. After that, whenPageLoaded runs tasks at
    // once, even while a later page is still loading.
    if (event != WEBKIT_LOAD_FINISHED || w->loaded) return;
    w->loaded = true;
    // Moving the tasks out leaves the queue empty before any task runs.
    auto tasks = std::move(w->onLoaded);
    for (auto& task : tasks) task();
  }

  // A key pressed while the page has the focus goes to the page first; only a
  // key the page leaves alone (it did not cancel its keydown) reaches the
  // menu's accelerators. GTK's own order is the reverse: accelerators first,
  // so Ctrl+S would save from the menu while the page still holds the text
  // typed into an open cell edit, and Ctrl+B would format a cell while the
  // user types into a field. The page's keyboard map runs the same commands
  // the menu ids do, so a shortcut acts the same through either path.
  //
  // WebKit answers the first delivery at once and handles the key in its web
  // process; an unhandled key comes back through gtk_main_do_event() with the
  // view set to pass it on, and then this handler sees the view decline it.
  //
  // The menu bar's own key (F10) is the exception: the page has no use for it,
  // and offered to the page first it would wait for the page's answer. While
  // the page is busy (a long recalculation) the arrow keys and Return pressed
  // after it would then reach the grid before the menu opened.
  static gboolean onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    GtkWindow* window = GTK_WINDOW(widget);
    // Keys pressed while another widget has the focus take GTK's normal path.
    if (!w->view || gtk_window_get_focus(window) != GTK_WIDGET(w->view)) return FALSE;
    // gtk_window_activate_key fires accelerators and mnemonics, here the menu bar's own key,
    // before the page ever sees the key.
    if (isMenuBarKey(widget, event) && gtk_window_activate_key(window, event)) return TRUE;
    // Offers the key to the focused view. TRUE means WebKit accepted the first delivery; a key the
    // page declines comes back later through this same handler.
    if (gtk_window_propagate_key_event(window, event)) return TRUE;
    // Declined by the page: accelerators and mnemonics, then the window's key
    // bindings. Stopping here keeps GTK from offering the key to the view a
    // second time, which would send it to the page again.
    if (gtk_window_activate_key(window, event)) return TRUE;
    // The result is ignored, because the key is consumed either way.
    gtk_bindings_activate_event(G_OBJECT(window), event);
    return TRUE;
  }

  // The key that opens the menu bar: the "gtk-menu-bar-accel" setting, F10
  // unless the desktop chose another.
  static bool isMenuBarKey(GtkWidget* widget, GdkEventKey* event) {
    gchar* accelerator = nullptr;
    g_object_get(gtk_widget_get_settings(widget), "gtk-menu-bar-accel", &accelerator, nullptr);
    guint key = 0;
    GdkModifierType mods{};
    if (accelerator && *accelerator) gtk_accelerator_parse(accelerator, &key, &mods);
    g_free(accelerator);
    GdkModifierType mask = gtk_accelerator_get_default_mod_mask();
    // Only the default modifier mask is compared, so lock keys such as Caps Lock do not prevent a
    // match. An empty or unparsable setting leaves key at 0, which matches nothing.
    return key != 0 && event->keyval == key && (event->state & mask) == static_cast<guint>(mods & mask);
  }

  // The web view's own menu (Back, Reload, Inspect…) has no place in the
  // application: Reload would drop an unsaved workbook. Only the editing
  // items of a text field or a text selection stay; the page draws its own
  // menus for the grid and the sheet tabs.
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // Items are collected during the walk and removed after it, so removals do not disturb the
    // list being walked.
    std::vector<WebKitContextMenuItem*> dropped;
    for (GList* l = webkit_context_menu_get_items(menu); l; l = l->next) {
      auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
      switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_CUT:
        case WEBKIT_CONTEXT_MENU_ACTION_COPY:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
        case WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT:
        case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
        case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
          break;
        default:
          dropped.push_back(item);
      }
    }
    for (auto* item : dropped) webkit_context_menu_remove(menu, item);
    // TRUE: nothing left to show, so no menu at all.
    return webkit_context_menu_get_n_items(menu) == 0;
  }

  // Reports position and size in physical pixels, the logical values times the integer scale
  // factor, and only when they changed: at scale 2 a 600×400 window reports 1200×800. Returning
  // FALSE lets GTK handle the event as usual.
  static gboolean onConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    int x, y, width, height;
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    int scale = gtk_widget_get_scale_factor(widget);
    if (x != w->lastX || y != w->lastY) {
      w->lastX = x;
      w->lastY = y;
      w->shell->emitTo(*w, kMoved, Json{{"x", x * scale}, {"y", y * scale}});
    }
    if (width != w->lastWidth || height != w->lastHeight) {
      w->lastWidth = width;
      w->lastHeight = height;
      w->shell->emitTo(*w, kResized, Json{{"width", width * scale}, {"height", height * scale}});
    }
    return FALSE;
  }

  // Only the application's own pages are shown, in the window and in any
  // frame; anything else would get the bridge and with it the file system.
  // Windows are made only through the bridge (shell:create_window): a page's
  // window.open() gets none. An empty frame (about:blank, about:srcdoc) holds
  // nothing of its own and takes its parent's origin.
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
    // window.open and links that ask for a new window are refused outright.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    // Responses and other kinds of decision are left to WebKit's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Returning FALSE leaves the navigation to WebKit's default handling; any other address is
    // ignored.
    if (uri && isAppAddress(uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static bool isAppAddress(const char* uri) {
    // kOrigin is matched as a prefix, so any path under it counts; the two about: addresses must
    // match exactly.
    return g_str_has_prefix(uri, kOrigin) || g_strcmp0(uri, "about:blank") == 0 || g_strcmp0(uri, "about:srcdoc") == 0;
  }

  // ---- assets -----------------------------------------------------------

  // The application icon in every size the user interface carries, for the
  // title bar, the task switcher and the dock; the installed theme icon
  // ("ledgerloft") stands in when none loads.
  void setWindowIcon(GtkWindow* window) {
    GList* icons = nullptr;
    // A size missing from the assets, or a PNG that fails to decode, is skipped.
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
      auto asset = loadAsset(config_.assets, "/icons/ledgerloft-" + std::to_string(size) + ".png");
      if (!asset) continue;
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
      if (!loader) continue;
      bool written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(asset->bytes.data()),
                                             asset->bytes.size(), nullptr);
      // The loader is closed even after a failed write, and the pixbuf is used only when both the
      // write and the close succeeded.
      if (gdk_pixbuf_loader_close(loader, nullptr) && written) {
        // The loader owns its pixbuf, so the list takes its own reference; g_list_free_full drops
        // it once the window has the list.
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader))
          icons = g_list_append(icons, g_object_ref(pixbuf));
      }
      g_object_unref(loader);
    }
    if (icons) {
      gtk_window_set_icon_list(window, icons);
      g_list_free_full(icons, g_object_unref);
    } else {
      gtk_window_set_icon_name(window, "ledgerloft");
    }
  }

  // Answers a scheme request with bytes as the body and with the given status, type and policy;
  // noStore adds Cache-Control: no-store. The caller keeps its own reference to bytes.
  static void finishScheme(WebKitURISchemeRequest* request, int status, const char* reason, const char* type,
                           const std::string& policy, GBytes* bytes, bool noStore = false) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response, type);
    // Every response carries the policy: a document and a worker take theirs
    // from the response that made them. The headers given here replace the
    // response's, so they name the type again; nosniff makes it binding.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Content-Security-Policy", policy.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    if (noStore) soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // The page's file transfers: GET <origin>.files/read?path=… answers the
  // contents, POST <origin>.files/write?path=… writes the request body. Only
  // the application's own web views are answered, and only to requests that
  // carry the bridge's header: a page element (an image, a form) can neither
  // set it nor read a reply.
  void fileRequest(WebKitURISchemeRequest* request, const std::string& op) {
    // File answers carry the policy without any script hashes.
    const std::string policy = contentSecurityPolicy("", config_.accountOrigin);
    // Every failure is plain text with no-store. Status 403 gets the reason Forbidden, and every
    // other status gets Error. The bridge script rejects with this text.
    auto fail = [&](int status, const std::string& text) {
      GBytes* bytes = g_bytes_new(text.data(), text.size());
      finishScheme(request, status, status == 403 ? "Forbidden" : "Error", "text/plain; charset=utf-8", policy, bytes,
                   true);
      g_bytes_unref(bytes);
    };
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    bool ours = false;
    // The request must come from a view this shell created whose current page is on the app
    // origin, and must carry X-Tallyvane-Bridge: 1; anything else gets 403.
    for (auto& w : windows_) ours = ours || (view && w->view == view);
    const char* viewUri = view ? webkit_web_view_get_uri(view) : nullptr;
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* mark = headers ? soup_message_headers_get_one(headers, "X-Tallyvane-Bridge") : nullptr;
    if (!ours || !viewUri || !g_str_has_prefix(viewUri, kOrigin) || !mark || std::string(mark) != "1")
      return fail(403, "this page may not use the host bridge");
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // read must use GET and write must use POST; any other op, or the wrong method, gets 405.
    std::string wanted = op == "read" ? "GET" : "POST";
    if (!method || wanted != method || (op != "read" && op != "write"))
      return fail(405, "unknown file transfer");
    // Every query parameter goes into params; path is then moved out of them, so the handler sees
    // only the rest, such as size and mtime_ms from the script's unchangedSince.
    FileTransfer transfer{op, {}, {}, {}};
    // G_URI_FLAGS_ENCODED_QUERY leaves the query percent-encoded, so g_uri_parse_params decodes
    // each value once. A URI that does not parse leaves params empty, which ends in the 400 below.
    if (GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_QUERY, nullptr)) {
      if (const char* query = g_uri_get_query(uri))
        if (GHashTable* params = g_uri_parse_params(query, -1, "&", G_URI_PARAMS_NONE, nullptr)) {
          GHashTableIter it;
          gpointer key, value;
          g_hash_table_iter_init(&it, params);
          while (g_hash_table_iter_next(&it, &key, &value))
            transfer.params[static_cast<const char*>(key)] = static_cast<const char*>(value);
          g_hash_table_unref(params);
        }
      g_uri_unref(uri);
    }
    auto pathParam = transfer.params.find("path");
    // A missing or empty path gets 400.
    if (pathParam == transfer.params.end() || pathParam->second.empty())
      return fail(400, "invalid args `path` for file transfer");
    transfer.path = pathParam->second;
    transfer.params.erase(pathParam);
    const std::string path = transfer.path;
    // This check comes after the argument checks, so a malformed request still gets 400 when no
    // handler is set.
    if (!fileHandler_) return fail(500, "file transfers are not available");
    if (op == "write") {
      GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
      if (body) {
        // The body is read in 64 KiB chunks into a stack buffer until the end of the stream; a
        // request with no body hands the handler an empty body.
        uint8_t chunk[1 << 16];
        for (;;) {
          GError* error = nullptr;
          gssize n = g_input_stream_read(body, chunk, sizeof chunk, nullptr, &error);
          // A read error answers 500 with the path and the stream's message; the body stream is
          // released on this path as well.
          if (n < 0) {
            std::string text = error ? error->message : "the contents did not arrive";
            g_clear_error(&error);
            g_object_unref(body);
            return fail(500, "Could not write " + path + ": " + text);
          }
          if (n == 0) break;
          transfer.body.insert(transfer.body.end(), chunk, chunk + n);
        }
        g_object_unref(body);
      }
    }
    // The handler supplies the answer: for read, the file's bytes; for write, bytes that the
    // script decodes as JSON, with an empty answer meaning null.
    auto result = fileHandler_(std::move(transfer));
    if (!result.ok()) return fail(500, result.error);
    // The result moves to the heap so GBytes can use its memory without a copy; the free function
    // deletes the vector once the body is no longer needed.
    auto* owned = new std::vector<uint8_t>(std::move(result.value));
    GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                               [](gpointer p) { delete static_cast<std::vector<uint8_t>*>(p); }, owned);
    finishScheme(request, 200, "OK", "application/octet-stream", policy, bytes, true);
    g_bytes_unref(bytes);
  }

  // A path under /.files/ goes to fileRequest with the op taken after the 8-character prefix, so
  // /.files/read gives "read". Every other path is an asset lookup, and a missing asset gets a
  // plain-text 404 "Not found".
  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    if (path && g_str_has_prefix(path, "/.files/")) return shell->fileRequest(request, path + 8);
    auto asset = loadAsset(shell->config_.assets, path ? path : "/");
    std::string body = asset ? std::move(asset->bytes) : std::string("Not found");
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    const char* type = asset ? asset->mimeType.c_str() : "text/plain";
    // The policy carries the asset's script hashes, so the asset's inline scripts may run; a 404
    // gets no hashes.
    std::string policy = contentSecurityPolicy(asset ? asset->scriptHashes : "", shell->config_.accountOrigin);
    finishScheme(request, asset ? 200 : 404, asset ? "OK" : "Not Found", type, policy, bytes);
    g_bytes_unref(bytes);
  }

  // ---- automation -------------------------------------------------------

  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    auto* shell = static_cast<GtkShell*>(data);
    // The automation session reports the product name as the application's name.
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, shell->config_.productName.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&GtkShell::onAutomationCreateWebView), shell);
  }

  // Automation gets no new window: it is handed the existing main view, or none once main is gone.
  static WebKitWebView* onAutomationCreateWebView(WebKitAutomationSession*, gpointer data) {
    ShellWindow* main = static_cast<GtkShell*>(data)->findWindow("main");
    return main ? main->view : nullptr;
  }

  // ---- menus ------------------------------------------------------------

  GtkWidget* buildMenuBar(ShellWindow& w) {
    // Each window has its own accelerator group for its menu. The window holds its own reference,
    // so the local one is dropped at the end.
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(w.window), accelerators);
    GtkWidget* bar = gtk_menu_bar_new();
    for (const Menu& menu : menus_) {
      GtkWidget* top = gtk_menu_item_new_with_label(menu.title.c_str());
      GtkWidget* sub = gtk_menu_new();
      gtk_menu_set_accel_group(GTK_MENU(sub), accelerators);
      for (const MenuEntry& entry : menu.entries) {
        gtk_menu_shell_append(GTK_MENU_SHELL(sub), buildItem(w, entry, accelerators));
      }
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), sub);
      gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    g_object_unref(accelerators);
    return bar;
  }

  GtkWidget* buildItem(ShellWindow& w, const MenuEntry& entry, GtkAccelGroup* accelerators) {
    // Separators and platform items are built separately; every other entry reports its id through
    // onMenu_.
    if (entry.platform == PlatformItem::Separator) return gtk_separator_menu_item_new();
    if (entry.platform != PlatformItem::None) return buildPlatformItem(w, entry);

    GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
    // The id is copied onto the item and freed along with it, so the handler needs only the shell
    // as user data.
    g_object_set_data_full(G_OBJECT(item), "ll-menu-id", g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* menuItem, gpointer data) {
                       auto* shell = static_cast<GtkShell*>(data);
                       const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(menuItem), "ll-menu-id"));
                       if (shell->onMenu_ && id) shell->onMenu_(id);
                     }),
                     this);
    if (!entry.accelerator.empty()) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(gtkAccelerator(entry.accelerator).c_str(), &key, &mods);
      // An accelerator that GTK cannot parse leaves the item without one.
      if (key != 0) {
        // Only this main accelerator is shown in the menu; the extra ones below use flags 0, so
        // they work without being shown.
        gtk_widget_add_accelerator(item, "activate", accelerators, key, mods, GTK_ACCEL_VISIBLE);
        // Zoom In is also reached without Shift, and from the keypad.
        if (key == GDK_KEY_plus) {
          gtk_widget_add_accelerator(item, "activate", accelerators, GDK_KEY_equal, mods, GtkAccelFlags(0));
          gtk_widget_add_accelerator(item, "activate", accelerators, GDK_KEY_KP_Add, mods, GtkAccelFlags(0));
        }
        if (key == GDK_KEY_minus) {
          gtk_widget_add_accelerator(item, "activate", accelerators, GDK_KEY_KP_Subtract, mods, GtkAccelFlags(0));
        }
      }
    }
    (void)w;
    return item;
  }

  GtkWidget* buildPlatformItem(ShellWindow& w, const MenuEntry& entry) {
    std::string label = entry.label;
    // Menu labels mark the mnemonic with '&' and GTK marks it with '_', so "&Copy" becomes
    // "_Copy".
    for (char& c : label) {
      if (c == '&') c = '_';
    }
    GtkWidget* item = gtk_menu_item_new_with_mnemonic(label.c_str());
    // Editing keys stay with the web view (the page handles Ctrl+C itself);
    // the menu only shows them.
    const char* shown = nullptr;
    switch (entry.platform) {
      case PlatformItem::Cut: shown = "<Control>x"; break;
      case PlatformItem::Copy: shown = "<Control>c"; break;
      case PlatformItem::Paste: shown = "<Control>v"; break;
      case PlatformItem::SelectAll: shown = "<Control>a"; break;
      default: break;
    }
    if (shown) {
      guint key = 0;
      GdkModifierType mods{};
      gtk_accelerator_parse(shown, &key, &mods);
      // This only sets the shortcut shown on the label; no accelerator is added, so the key press
      // still reaches the page.
      gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
    }
    // The item's kind is stored on the item itself. The handler's user data is the window record,
    // which outlives its menu's items.
    g_object_set_data(G_OBJECT(item), "ll-platform", GINT_TO_POINTER(static_cast<int>(entry.platform)));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* menuItem, gpointer data) {
                       auto* win = static_cast<ShellWindow*>(data);
                       auto kind = static_cast<PlatformItem>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(menuItem), "ll-platform")));
                       platformAction(*win, kind);
                     }),
                     &w);
    return item;
  }

  static void platformAction(ShellWindow& w, PlatformItem kind) {
    // Does nothing once the window is being destroyed.
    if (!w.window) return;
    switch (kind) {
      // gtk_window_close goes through delete-event, so a page that intercepts closing is still
      // asked first.
      case PlatformItem::CloseWindow: gtk_window_close(GTK_WINDOW(w.window)); break;
      case PlatformItem::Cut: webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_CUT); break;
      case PlatformItem::Copy: webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_COPY); break;
      case PlatformItem::Paste: webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_PASTE); break;
      case PlatformItem::SelectAll:
        webkit_web_view_execute_editing_command(w.view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
      case PlatformItem::Minimize: gtk_window_iconify(GTK_WINDOW(w.window)); break;
      case PlatformItem::Maximize:
        if (gtk_window_is_maximized(GTK_WINDOW(w.window))) gtk_window_unmaximize(GTK_WINDOW(w.window));
        else gtk_window_maximize(GTK_WINDOW(w.window));
        break;
      default: break;
    }
  }

  // ---- the bridge -------------------------------------------------------

  static gboolean onScriptMessage(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                  gpointer data) {
    auto* w = static_cast<ShellWindow*>(data);
    // Both references are taken before any check, because every path below answers through
    // sendReply, which releases them.
    PendingReply pending{webkit_script_message_reply_ref(reply),
                         JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)))};
    const char* uri = w->view ? webkit_web_view_get_uri(w->view) : nullptr;
    // Only pages on the app origin may use the bridge; a message from any other page is answered
    // with an error, so its promise rejects.
    if (!uri || !g_str_has_prefix(uri, kOrigin)) {
      sendReply(pending, Reply::failure("this page may not use the host bridge"));
      return TRUE;
    }
    Json request;
    if (jsc_value_is_string(message)) {
      char* text = jsc_value_to_string(message);
      // Parsing does not throw: bad JSON gives a discarded value, which fails the object check
      // below.
      request = Json::parse(text, nullptr, false);
      g_free(text);
    }
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      sendReply(pending, Reply::failure("malformed bridge message"));
      return TRUE;
    }
    std::string command = request["cmd"].get<std::string>();
    // Missing args become an empty object; args that are present are passed on unchanged, whatever
    // their type.
    Json args = request.contains("args") ? request["args"] : Json::object();
    w->shell->dispatch(*w, command, args, pending);
    return TRUE;
  }

  void dispatch(ShellWindow& w, const std::string& command, const Json& args, PendingReply pending) {
    // Shell commands are answered here with the prefix removed. All other commands go to the
    // command handler, which answers through the callback, possibly later.
    if (command.rfind("shell:", 0) == 0) {
      shellCommand(w, command.substr(6), args, pending);
      return;
    }
    if (!commandHandler_) {
      sendReply(pending, Reply::failure("command " + command + " not found"));
      return;
    }
    // The callback holds a copy of pending and must be called exactly once, since each call
    // releases the reply's references.
    commandHandler_(w.label, command, args, [pending](Reply reply) { sendReply(pending, reply); });
  }

  // These argument readers treat a missing key, a wrong type, or args that are not an object as
  // absent.
  static std::string textArg(const Json& args, const char* key, const std::string& fallback = {}) {
    if (args.is_object() && args.contains(key) && args[key].is_string()) return args[key].get<std::string>();
    return fallback;
  }
  static bool flagArg(const Json& args, const char* key) {
    return args.is_object() && args.contains(key) && args[key].is_boolean() && args[key].get<bool>();
  }
  static std::optional<int> intArg(const Json& args, const char* key) {
    // Any JSON number is read as a double and truncated toward zero, so 640.7 gives 640.
    if (args.is_object() && args.contains(key) && args[key].is_number()) return static_cast<int>(args[key].get<double>());
    return std::nullopt;
  }

  // Each branch answers exactly once: either here through ok or fail, or later through the dialog,
  // print or launch helper that receives pending.
  void shellCommand(ShellWindow& w, const std::string& name, const Json& args, PendingReply pending) {
    auto ok = [&](Json value = nullptr) { sendReply(pending, Reply::success(std::move(value))); };
    auto fail = [&](const std::string& text) { sendReply(pending, Reply::failure(text)); };
    GtkWindow* window = GTK_WINDOW(w.window);
    // Sizes and positions go to the page in physical pixels, the logical values times this scale;
    // set_size and set_position take logical pixels as given.
    int scale = gtk_widget_get_scale_factor(w.window);

    if (name == "set_title") {
      gtk_window_set_title(window, textArg(args, "title").c_str());
      ok();
    } else if (name == "set_size") {
      auto width = intArg(args, "width"), height = intArg(args, "height");
      // A missing, non-numeric or non-positive width or height fails, and the error text names
      // width in every case.
      if (!width || !height || *width <= 0 || *height <= 0) return fail("invalid args `width` for command `set_size`");
      gtk_window_resize(window, *width, *height);
      ok();
    } else if (name == "set_position") {
      auto x = intArg(args, "x"), y = intArg(args, "y");
      if (!x || !y) return fail("invalid args `x` for command `set_position`");
      gtk_window_move(window, *x, *y);
      ok();
    } else if (name == "scale_factor") {
      ok(scale);
    } else if (name == "inner_size") {
      int width, height;
      gtk_window_get_size(window, &width, &height);
      ok(Json{{"width", width * scale}, {"height", height * scale}});
    } else if (name == "outer_position") {
      int x, y;
      gtk_window_get_position(window, &x, &y);
      ok(Json{{"x", x * scale}, {"y", y * scale}});
    } else if (name == "intercept_close") {
      // Any value of on other than true turns interception off.
      w.interceptClose = flagArg(args, "on");
      ok();
    } else if (name == "close") {
      // The reply goes out first; gtk_window_close then raises delete-event, which may hand the
      // request to the page.
      ok();
      gtk_window_close(window);
    } else if (name == "destroy") {
      ok();
      GtkWidget* widget = w.window;
      // Destroyed from the loop: the reply above must leave first.
      g_idle_add(
          [](gpointer data) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(data));
            g_object_unref(data);
            return G_SOURCE_REMOVE;
          },
          g_object_ref(widget));
    } else if (name == "create_window") {
      WindowOptions options;
      options.label = textArg(args, "label");
      // Missing values fall back to index.html, the product name as title, and 1200 by 800.
      // createWindow's label and duplicate checks supply any error text.
      options.url = textArg(args, "url", "index.html");
      options.title = textArg(args, "title", config_.productName);
      options.width = intArg(args, "width").value_or(1200);
      options.height = intArg(args, "height").value_or(800);
      std::string error;
      if (!createWindow(options, error)) return fail(error);
      ok();
    } else if (name == "open_dialog" || name == "save_dialog") {
      fileDialog(w, name == "save_dialog", args, pending);
    } else if (name == "message_dialog") {
      // The dialog does not block: the page gets its answer at once, and the dialog destroys
      // itself on any response.
      messageDialog(w, args);
      ok();
    } else if (name == "print_page") {
      printPage(w, args, pending);
    } else if (name == "open_url") {
      std::string url = textArg(args, "url");
      // Only web and mail addresses: a page must not start programs by URL.
      if (!g_str_has_prefix(url.c_str(), "https://") && !g_str_has_prefix(url.c_str(), "http://") &&
          !g_str_has_prefix(url.c_str(), "mailto:")) {
        return fail("only http, https and mailto addresses can be opened");
      }
      launchUri(url, pending);
    } else if (name == "open_path") {
      // The path becomes a file: URI and opens with the desktop's default program for it.
      GFile* file = g_file_new_for_path(textArg(args, "path").c_str());
      char* uri = g_file_get_uri(file);
      launchUri(uri, pending);
      g_free(uri);
      g_object_unref(file);
    } else if (name == "reveal_item") {
      revealItem(textArg(args, "path"), pending);
    } else if (name == "restart") {
      ok();
      // Both restart and exit go through requestExit, so the exit guard sees the code; run() turns
      // kRestartExitCode into a relaunch.
      requestExit(kRestartExitCode);
    } else if (name == "exit") {
      ok();
      requestExit(intArg(args, "code").value_or(0));
    } else {
      // An unknown name fails with the same shape of error text as an unknown command.
      fail("command shell:" + name + " not found");
    }
  }

  // Prints the page through the system print dialog on the paper the page
  // setup chose (letter, legal or A4, portrait or landscape, half-inch
  // margins). With LEDGERLOFT_PRINT_TO_FILE set, the page goes to that PDF
  // file without a dialog (the test suites print this way). Answers once
  // the printing has finished or failed; a cancelled dialog answers at once.
  static void printPage(ShellWindow& w, const Json& args, PendingReply pending) {
    std::string size = textArg(args, "size", "letter");
    std::string orientation = textArg(args, "orientation", "portrait");
    // An unknown size falls back to letter, and an unknown orientation falls back to portrait.
    const char* paperName = size == "a4" ? GTK_PAPER_NAME_A4 : size == "legal" ? GTK_PAPER_NAME_LEGAL : GTK_PAPER_NAME_LETTER;
    GtkPaperSize* paper = gtk_paper_size_new(paperName);
    GtkPageSetup* setup = gtk_page_setup_new();
    gtk_page_setup_set_paper_size(setup, paper);
    gtk_page_setup_set_orientation(
        setup, orientation == "landscape" ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
    for (auto side : {&gtk_page_setup_set_top_margin, &gtk_page_setup_set_bottom_margin, &gtk_page_setup_set_left_margin,
                      &gtk_page_setup_set_right_margin})
      side(setup, 0.5, GTK_UNIT_INCH);
    GtkPrintSettings* settings = gtk_print_settings_new();
    // Paper and orientation are written into the print settings as well, so the dialog starts from
    // them.
    gtk_print_settings_set_paper_size(settings, paper);
    gtk_print_settings_set_orientation(
        settings, orientation == "landscape" ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
    const char* toFile = std::getenv("LEDGERLOFT_PRINT_TO_FILE");
    if (toFile && *toFile) {
      GFile* file = g_file_new_for_path(toFile);
      char* uri = g_file_get_uri(file);
      // The file printer writes a PDF to the output URI, so no printer needs to be chosen.
      gtk_print_settings_set_printer(settings, "Print to File");
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
      gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
      g_free(uri);
      g_object_unref(file);
    }
    WebKitPrintOperation* op = webkit_print_operation_new(w.view);
    webkit_print_operation_set_page_setup(op, setup);
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    g_object_unref(setup);
    gtk_paper_size_free(paper);

    // The reply waits for the end of printing.
    auto* waiting = new PendingReply(pending);
    g_signal_connect(op, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
                       auto* p = static_cast<PendingReply*>(data);
                       if (p->reply) sendReply(*p, Reply::failure(error ? error->message : "printing failed"));
                       p->reply = nullptr;
                     }),
                     waiting);
    g_signal_connect(op, "finished", G_CALLBACK(+[](WebKitPrintOperation* self, gpointer data) {
                       auto* p = static_cast<PendingReply*>(data);
                       if (p->reply) sendReply(*p, Reply::success(true));
                       delete p;
                       g_object_unref(self);
                     }),
                     waiting);
    // Printing to a file starts at once without a dialog, and the answer comes from finished or
    // failed.
    if (toFile && *toFile) {
      webkit_print_operation_print(op);
      return;
    }
    WebKitPrintOperationResponse response = webkit_print_operation_run_dialog(op, GTK_WINDOW(w.window));
    // For any other response, the signal handlers above give the answer.
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
      // No printing follows: answer now and let go of the operation.
      if (waiting->reply) sendReply(*waiting, Reply::success(false));
      // The handlers are disconnected before waiting is freed, so no later signal can reach it.
      waiting->reply = nullptr;
      g_signal_handlers_disconnect_by_data(op, waiting);
      delete waiting;
      g_object_unref(op);
    }
  }

  // Answers null on success, or the launcher's error message on failure.
  static void launchUri(const std::string& uri, PendingReply pending) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      sendReply(pending, Reply::success(nullptr));
    } else {
      sendReply(pending, Reply::failure(error->message));
      g_error_free(error);
    }
  }

  // Asks the file manager to show the item selected; without one, opens the
  // folder that holds it.
  static void revealItem(const std::string& path, PendingReply pending) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    GError* error = nullptr;
    // The ShowItems call over the session bus waits at most 2000 ms. No bus, an error or a timeout
    // falls back to opening the folder that holds the item.
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    bool shown = false;
    if (bus) {
      const char* uris[] = {uri, nullptr};
      GVariant* result = g_dbus_connection_call_sync(
          bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
          "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (result) {
        shown = true;
        g_variant_unref(result);
      }
      g_object_unref(bus);
    }
    if (shown) {
      sendReply(pending, Reply::success(nullptr));
    } else {
      GFile* parent = g_file_get_parent(file);
      // A path with no parent, such as /, opens the item itself.
      char* parentUri = parent ? g_file_get_uri(parent) : g_strdup(uri);
      if (g_app_info_launch_default_for_uri(parentUri, nullptr, &error)) {
        sendReply(pending, Reply::success(nullptr));
      } else {
        sendReply(pending, Reply::failure(error->message));
        g_error_free(error);
      }
      g_free(parentUri);
      if (parent) g_object_unref(parent);
    }
    g_free(uri);
    g_object_unref(file);
  }

  void messageDialog(ShellWindow& w, const Json& args) {
    std::string kind = textArg(args, "kind", "info");
    GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    // The message is passed as a "%s" argument, so percent signs in it appear as written.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(w.window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s",
                                               textArg(args, "message").c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), textArg(args, "title", config_.productName).c_str());
    // Any response, including closing the dialog window, destroys the dialog.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
  }

  struct DialogRequest {
    PendingReply pending;
    bool multiple;
  };

  // Accept answers the chosen path, or a list of paths when multiple is set; cancel, or an accept
  // with no file, answers null. The dialog's own reference from gtk_file_chooser_native_new is
  // released here.
  static void onDialogResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
    auto* request = static_cast<DialogRequest*>(data);
    Json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
      Json paths = Json::array();
      for (GSList* f = files; f; f = f->next) {
        paths.push_back(static_cast<char*>(f->data));
        g_free(f->data);
      }
      g_slist_free(files);
      if (!paths.empty()) result = request->multiple ? paths : paths[0];
    }
    sendReply(request->pending, Reply::success(result));
    delete request;
    g_object_unref(dialog);
  }

  void fileDialog(ShellWindow& w, bool save, const Json& args, PendingReply pending) {
    bool directory = flagArg(args, "directory");
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                       : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    std::string title = textArg(args, "title", save ? "Save" : "Open");
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(w.window), action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    // Multiple selection applies only to opening; saving always answers a single path.
    bool multiple = !save && flagArg(args, "multiple");
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    // Replacing an existing file asks for confirmation first.
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);

    if (args.contains("filters") && args["filters"].is_array()) {
      for (const Json& f : args["filters"]) {
        if (!f.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, textArg(f, "name").c_str());
        if (f.contains("extensions") && f["extensions"].is_array()) {
          for (const Json& ext : f["extensions"]) {
            if (!ext.is_string()) continue;
            std::string e = ext.get<std::string>();
            // Patterns are case-sensitive here; files named Book.XLSX count too.
            std::string pattern = "*.";
            for (char c : e) {
              char lo = static_cast<char>(g_ascii_tolower(c)), up = static_cast<char>(g_ascii_toupper(c));
              // Each letter becomes a bracket pair, so "xlsx" gives "*.[xX][lL][sS][xX]"; digits
              // and other characters stay as written.
              pattern += lo == up ? std::string(1, c) : std::string("[") + lo + up + "]";
            }
            gtk_file_filter_add_pattern(filter, pattern.c_str());
          }
        }
        gtk_file_chooser_add_filter(chooser, filter);
      }
    }
    std::string defaultPath = textArg(args, "defaultPath");
    if (!defaultPath.empty()) {
      // A defaultPath that contains a slash sets the folder, and sets the file name only when
      // saving. A bare name is used only as the save name, and opening ignores it.
      if (defaultPath.find('/') != std::string::npos) {
        char* folder = g_path_get_dirname(defaultPath.c_str());
        char* base = g_path_get_basename(defaultPath.c_str());
        gtk_file_chooser_set_current_folder(chooser, folder);
        if (save) gtk_file_chooser_set_current_name(chooser, base);
        g_free(folder);
        g_free(base);
      } else if (save) {
        gtk_file_chooser_set_current_name(chooser, defaultPath.c_str());
      }
    }

    // The request is freed in onDialogResponse, and the page's answer waits for the dialog's
    // response.
    auto* request = new DialogRequest{pending, multiple};
    g_signal_connect(dialog, "response", G_CALLBACK(&GtkShell::onDialogResponse), request);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  }

  ShellConfig config_;
  // Every window's view shares this context; the destructor releases it after all windows are
  // gone.
  WebKitWebContext* context_ = nullptr;
  bool automation_ = false;
  // Owns the window records; onDestroy erases a record when its window is destroyed.
  std::vector<std::unique_ptr<ShellWindow>> windows_;
  std::vector<Menu> menus_;
  std::function<void(const std::string&)> onMenu_;
  CommandHandler commandHandler_;
  FileHandler fileHandler_;
  ExitGuard exitGuard_;
  // Changed only by an exit request that the guard accepted.
  int exitCode_ = 0;
  // running_ is true while gtk_main runs; quitting_ marks an accepted exit, so run() can skip the
  // loop; shuttingDown_ is set only by the destructor.
  bool running_ = false;
  bool quitting_ = false;
  bool shuttingDown_ = false;
};

}  // namespace

// Builds the GTK shell behind the WindowShell interface, and throws when the display cannot be
// opened.
std::unique_ptr<WindowShell> createWindowShell(const ShellConfig& config) { return std::make_unique<GtkShell>(config); }

}  // namespace ll::host
