/*
 * Dispatches the page's bridge calls by name through a static table of handlers, each taking the
 * shared HostContext and an Args view of the call's JSON arguments. Args fetches and type-checks
 * members and throws ArgumentError with a fixed message shape when one is missing or mistyped.
 * callHostCommand catches that, and any std::exception, and turns both into a failure Reply, so
 * handlers can read arguments without checking results. Handlers convert the outcomes of the file,
 * recent-file, folder and account functions into JSON, with null standing for success without a
 * value and for absent results.
 */
#include "host/commands/host_commands.h"

#include <map>
#include <stdexcept>

#include "host/commands/callback_listener.h"
#include "host/commands/file_commands.h"
#include "host/commands/kivo_apps_roots.h"
#include "host/commands/recent_files.h"

namespace ll::host {

using json = Json;

namespace {

// A refused argument; becomes the bridge's "invalid args" text.
struct ArgumentError {
  // The full message, already built by Args::refuse.
  std::string text;
};

// Names a JSON value for type errors; strings and scalars include their dump, so 5 becomes integer
// `5`. The default case covers both signed and unsigned integers.
std::string describeValue(const json& value) {
  switch (value.type()) {
    case json::value_t::object: return "map";
    case json::value_t::array: return "sequence";
    case json::value_t::string: return "string " + value.dump();
    case json::value_t::boolean: return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case json::value_t::null: return "null";
    case json::value_t::number_float: return "floating point `" + value.dump() + "`";
    default: return "integer `" + value.dump() + "`";
  }
}

class Args {
 public:
  // Only a reference to the arguments is kept, so an Args must not outlive the JSON it was built
  // on; callHostCommand builds one for the span of a single call.
  Args(std::string_view command, const json& args) : command_(command), args_(args) {}

  const json& member(const char* key) const {
    // Arguments that are not an object, such as null, count as missing every key; keys match
    // case-sensitively, so Path does not satisfy path.
    if (!args_.is_object() || !args_.contains(key)) {
      refuse(key, "command " + command_ + " missing required key " + key);
    }
    return args_.at(key);
  }

  std::string text(const char* key) const {
    const json& v = member(key);
    if (!v.is_string()) refuse(key, "invalid type: " + describeValue(v) + ", expected a string");
    return v.get<std::string>();
  }

  bool flag(const char* key) const {
    const json& v = member(key);
    if (!v.is_boolean()) refuse(key, "invalid type: " + describeValue(v) + ", expected a boolean");
    return v.get<bool>();
  }

  // An optional member: none when absent or null, else a FileStat.
  std::optional<FileStat> optionalStat(const char* key) const {
    // Absent and null both mean no state was given, so the caller may leave the member out.
    if (!args_.is_object() || !args_.contains(key) || args_.at(key).is_null()) return std::nullopt;
    const json& v = args_.at(key);
    if (!v.is_object()) refuse(key, "invalid type: " + describeValue(v) + ", expected struct FileStat");
    const json* mtime = v.contains("mtime_ms") ? &v.at("mtime_ms") : nullptr;
    const json* size = v.contains("size") ? &v.at("size") : nullptr;
    // Any JSON number is accepted as the time, integer or fraction.
    if (!mtime || !mtime->is_number()) refuse(key, "missing or invalid field `mtime_ms`");
    // Only unsigned integers pass here, so a negative or fractional size is refused.
    if (!size || !size->is_number_unsigned()) refuse(key, "missing or invalid field `size`");
    return FileStat{mtime->get<double>(), size->get<uint64_t>()};
  }

  Bytes bytes(const char* key) const {
    const json& v = member(key);
    if (!v.is_array()) refuse(key, "invalid type: " + describeValue(v) + ", expected a sequence");
    Bytes out;
    out.reserve(v.size());
    for (const json& item : v) {
      // Each element must be an integer from 0 to 255: 1.5 fails the type check, 256 and -1 the
      // range check, and the first bad element ends the parse.
      if (!item.is_number_integer()) refuse(key, "invalid type: " + describeValue(item) + ", expected u8");
      auto n = item.get<int64_t>();
      if (n < 0 || n > 255) refuse(key, "invalid value: integer `" + item.dump() + "`, expected u8");
      out.push_back(static_cast<uint8_t>(n));
    }
    return out;
  }

 private:
  // Never returns: it always throws, which lets each accessor carry on after calling it as if the
  // value were good.
  [[noreturn]] void refuse(const char* key, const std::string& why) const {
    throw ArgumentError{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + why};
  }

  std::string command_;
  const json& args_;
};

// Each entry is path then name; the ordered Json type keeps that order in the output.
json recentFilesJson(const std::vector<RecentFile>& files) {
  json list = json::array();
  for (auto& f : files) list.push_back(json{{"path", f.path}, {"name", f.name}});
  return list;
}

// mtime_ms is set before size, so the object dumps with mtime_ms first.
json statJson(const FileStat& st) {
  json result = json::object();
  result["mtime_ms"] = st.mtime_ms;
  result["size"] = st.size;
  return result;
}

// Bytes travel as an array of integers, one per byte, the same shape Args::bytes accepts.
json bytesJson(const Bytes& bytes) {
  json list = json::array();
  for (uint8_t b : bytes) list.push_back(b);
  return list;
}

SecretStore& secretStore(HostContext& c) {
  // The runtime_error reaches the std::exception handler in callHostCommand, so an account command
  // without a store answers this text as a failure.
  if (!c.secrets) throw std::runtime_error("Couldn't access platform secure storage: no credential store");
  return *c.secrets;
}

using Handler = Reply (*)(HostContext&, const Args&);

const std::map<std::string_view, Handler>& handlers() {
  // Built once on first use; the lambdas capture nothing, so each converts to the plain function
  // pointer Handler.
  static const std::map<std::string_view, Handler> table = {
      {"get_recent_files",
       [](HostContext& c, const Args&) {
         auto r = getRecentFiles(c.env);
         return r.ok() ? Reply::success(recentFilesJson(r.value)) : Reply::failure(r.error);
       }},
      {"add_recent_file",
       [](HostContext& c, const Args& a) {
         auto r = addRecentFile(c.env, a.text("path"));
         return r.ok() ? Reply::success(recentFilesJson(r.value)) : Reply::failure(r.error);
       }},
      {"read_file_bytes",
       [](HostContext&, const Args& a) {
         auto r = readFileBytes(a.text("path"));
         return r.ok() ? Reply::success(bytesJson(r.value)) : Reply::failure(r.error);
       }},
      {"write_file_bytes",
       [](HostContext&, const Args& a) {
         std::string path = a.text("path");
         // When unchangedSince is present its type is checked before contents, so a bad state is
         // reported first.
         if (auto since = a.optionalStat("unchangedSince")) {
           // Refused, with the file's present state, when another program
           // changed the file since the document was read or saved.
           auto r = writeFileBytesUnlessChanged(path, a.bytes("contents"), *since);
           if (!r.ok()) return Reply::failure(r.error);
           // Written answers null; not written because the file changed answers an object with the
           // file's present state under changed.
           if (!r.value) return Reply::success(nullptr);
           return Reply::success(json{{"changed", statJson(*r.value)}});
         }
         auto r = writeFileBytes(path, a.bytes("contents"));
         return r.ok() ? Reply::success(nullptr) : Reply::failure(r.error);
       }},
      {"file_stat",
       [](HostContext&, const Args& a) {
         auto st = fileStat(a.text("path"));
         // A path that cannot be stat'ed answers null rather than failing.
         if (!st) return Reply::success(nullptr);
         return Reply::success(statJson(*st));
       }},
      {"read_file_if_exists",
       [](HostContext&, const Args& a) {
         auto bytes = readFileIfExists(a.text("path"));
         return Reply::success(bytes ? bytesJson(*bytes) : json(nullptr));
       }},
      {"remove_file_quiet",
       [](HostContext&, const Args& a) {
         removeFileQuiet(a.text("path"));
         return Reply::success(nullptr);
       }},
      {"set_document_dirty",
       [](HostContext& c, const Args& a) {
         // The last report wins; earlier values are simply overwritten.
         c.flags.documentDirty = a.flag("dirty");
         return Reply::success(nullptr);
       }},
      {"permit_exit",
       [](HostContext& c, const Args&) {
         // Only sets the flag; no exit is requested here.
         c.flags.exitPermitted = true;
         return Reply::success(nullptr);
       }},
      {"allow_app_exit",
       [](HostContext& c, const Args&) {
         // The flag is set before the request so the exit guard, which reads it, lets the exit
         // through.
         c.flags.exitPermitted = true;
         c.requestExit(0);
         return Reply::success(nullptr);
       }},
      {"app_data_file",
       [](HostContext& c, const Args& a) {
         auto r = appDataFile(c.env, a.text("name"));
         return r.ok() ? Reply::success(r.value) : Reply::failure(r.error);
       }},
      {"kivo_apps_default_roots",
       [](HostContext& c, const Args&) { return Reply::success(kivoAppsDefaultRoots(c.env)); }},
      {"kivo_account_get_secret",
       [](HostContext& c, const Args& a) {
         auto r = getAccountSecret(secretStore(c), a.text("appId"));
         if (!r.ok()) return Reply::failure(r.error);
         return Reply::success(r.value ? json(*r.value) : json(nullptr));
       }},
      {"kivo_account_set_secret",
       [](HostContext& c, const Args& a) {
         // Reading appId into a local first makes it the first argument checked, since the order
         // in which the call's own arguments are evaluated is unspecified.
         std::string appId = a.text("appId");
         auto r = setAccountSecret(secretStore(c), appId, a.text("value"));
         return r.ok() ? Reply::success(nullptr) : Reply::failure(r.error);
       }},
      {"kivo_account_delete_secret",
       [](HostContext& c, const Args& a) {
         auto r = deleteAccountSecret(secretStore(c), a.text("appId"));
         return r.ok() ? Reply::success(nullptr) : Reply::failure(r.error);
       }},
      {"kivo_account_device_name",
       [](HostContext&, const Args&) { return Reply::success(accountDeviceName(systemHostName)); }},
      {"kivo_account_listen",
       [](HostContext& c, const Args&) {
         // The callback holds its own copy of the emitter, which is callable from any thread, so
         // events reach the windows without going through the context.
         auto emit = c.emitEvent;
         auto r = startCallbackListener([emit](const Json& payload) { emit(kAccountCallbackEvent, payload); });
         return r.ok() ? Reply::success(r.value) : Reply::failure(r.error);
       }},
      {"kivo_account_origin", [](HostContext& c, const Args&) { return Reply::success(c.accountOrigin); }},
  };
  return table;
}

}  // namespace

// The set of command names is exactly the table's keys.
bool isHostCommand(std::string_view name) { return handlers().count(name) > 0; }

Reply callHostCommand(HostContext& context, std::string_view name, const json& args) {
  auto it = handlers().find(name);
  // An unknown name fails before any argument is looked at.
  if (it == handlers().end()) return Reply::failure("command " + std::string(name) + " not found");
  try {
    return it->second(context, Args(name, args));
  } catch (const ArgumentError& e) {
    return Reply::failure(e.text);
  } catch (const std::exception& e) {
    return Reply::failure(e.what());
  }
}

}  // namespace ll::host
