#include "host/app.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <thread>

#include "host/commands/file_commands.h"
#include "host/platform/secret_service_store.h"
#include "host/shell/app_menu.h"
#include "host/shell/exit_guard.h"
#include "host/shell/startup_paths.h"
#include "host/shell/window_shell.h"
#include "host/updater/build_config.h"
#include "host/updater/update_service.h"

namespace ll::host {

namespace {

constexpr const char* kProductName = "Ledgerloft";
constexpr size_t kContextStackSize = 8 * 1024 * 1024;
constexpr auto kOpenPathDelay = std::chrono::milliseconds(400);

// Everything fixed before the first window opens.
struct AppContext {
  ShellConfig shell;
  WindowOptions mainWindow;
  std::vector<std::string> startupPaths;
  std::optional<updater::Installation> installation;  // none when run from a build folder
};

AppContext buildContext(int argc, char** argv) {
  AppContext context;
  context.shell.productName = kProductName;
  context.shell.version = LL_VERSION;
  context.shell.identifier = kApplicationIdentifier;
  context.shell.assets = embeddedAssets();
  for (int i = 1; i < argc; ++i) context.shell.arguments.push_back(argv[i]);
  context.mainWindow = WindowOptions{"main", "index.html", kProductName, 1400, 900, 900, 600};
  context.startupPaths = startupPaths(context.shell.arguments);
  context.installation = updater::findRunningInstallation();
  if (context.installation) context.shell.relaunchExecutable = updater::launcherPath(*context.installation);
  return context;
}

// Builds the context on its own thread with a large stack and waits for it.
bool buildContextOnLargeStack(int argc, char** argv, AppContext& out, std::string& error) {
  struct Job {
    int argc;
    char** argv;
    AppContext* out;
    std::string* error;
    bool ok = false;
  } job{argc, argv, &out, &error};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackSize);
  pthread_t thread;
  int started = pthread_create(
      &thread, &attributes,
      [](void* data) -> void* {
        auto* j = static_cast<Job*>(data);
        try {
          *j->out = buildContext(j->argc, j->argv);
          j->ok = true;
        } catch (const std::exception& e) {
          *j->error = e.what();
        }
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    error = "could not start the context thread";
    return false;
  }
  pthread_join(thread, nullptr);
  return job.ok;
}

}  // namespace

int runApplication(int argc, char** argv) {
  // A file-size limit must turn into a failed write, not a killed process.
  signal(SIGXFSZ, SIG_IGN);

  AppContext app;
  std::string error;
  if (!buildContextOnLargeStack(argc, argv, app, error)) {
    std::fprintf(stderr, "%s: could not start: %s\n", kProductName, error.c_str());
    return 1;
  }

  HostContext host;
  if (auto origin = accountOrigin(host.env); origin.ok()) {
    host.accountOrigin = origin.value;
  } else {
    std::fprintf(stderr, "%s: could not start: %s\n", kProductName, origin.error.c_str());
    return 1;
  }
  app.shell.accountOrigin = host.accountOrigin;

  std::unique_ptr<WindowShell> shell;
  try {
    shell = createWindowShell(app.shell);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: could not start: %s\n", kProductName, e.what());
    return 1;
  }
  WindowShell* s = shell.get();

  host.requestExit = [s](int code) { s->requestExit(code); };
  host.emitEvent = [s](const std::string& event, const Json& payload) {
    s->runOnMainThread([s, event, payload] { s->emit(event, payload); });
  };
  host.secrets = createSecretServiceStore();

  auto updates = std::make_shared<updater::UpdateService>(
      std::make_shared<updater::Updater>(updater::builtInUpdaterConfig(), app.installation),
      [s](std::function<void()> task) { s->runOnMainThread(std::move(task)); },
      [s](const std::string& event, const Json& payload) { s->emit(event, payload); });

  shell->setCommandHandler([&host, updates](const std::string&, const std::string& command, const Json& args,
                                            WindowShell::ReplyFn reply) {
    if (updater::UpdateService::handles(command)) updates->call(command, args, std::move(reply));
    else reply(callHostCommand(host, command, args));
  });
  shell->setFileHandler([](WindowShell::FileTransfer t) { return transferFile(t.op, t.path, t.params, t.body); });
  shell->setMenu(applicationMenu(kProductName), [s](const std::string& id) { s->emit("app-menu", id); });
  shell->setExitGuard([&host, s](int code) {
    ExitDecision decision = decideExit(host.flags, code);
    if (decision.notifyInterface) s->emit("app-exit-requested", nullptr);
    return decision.proceed;
  });

  if (!shell->createWindow(app.mainWindow, error)) {
    std::fprintf(stderr, "%s: could not open the main window: %s\n", kProductName, error.c_str());
    return 1;
  }

  if (app.installation) {
    // The page loaded: this version starts, so the one it replaced can go.
    shell->whenPageLoaded("main", [installation = *app.installation] { updater::finishUpdate(installation); });
  }

  if (!app.startupPaths.empty()) {
    // Sent once, a little after the page has loaded, so that it has subscribed
    // by then: counted from process start, the web view is often still loading
    // after 400 ms and the paths would be lost.
    shell->whenPageLoaded("main", [s, paths = app.startupPaths] {
      std::thread([s, paths] {
        std::this_thread::sleep_for(kOpenPathDelay);
        s->runOnMainThread([s, paths] { s->emit("app-open-path", paths); });
      }).detach();
    });
  }

  int code = shell->run();
  // The open-path thread may still hold the shell; the process ends now anyway.
  shell.release();
  return code;
}

}  // namespace ll::host
