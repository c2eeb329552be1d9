// Print settings of a sheet: what the page setup dialog stores.
#include "engine/session/commands/args.h"
#include "engine/session/commands/commands.h"

namespace ll {

namespace {

// Starts from the sheet's setup (or the defaults) and takes the fields given.
PageSetup pageSetupFromArgs(const Sheet& sheet, const json& a) {
  // Starting from the current setup keeps every field the arguments leave out. A sheet with no
  // setup yet starts from the PageSetup defaults.
  PageSetup p = sheet.pageSetup ? *sheet.pageSetup : PageSetup{};
  // An absent name leaves the field as it is. A present one must equal an allowed word exactly,
  // case included: "A4" is rejected where "a4" passes.
  auto oneOf = [&](const char* name, std::initializer_list<const char*> allowed, std::string& into) {
    if (!a.contains(name)) return;
    std::string v = argString(a, name);
    for (const char* ok : allowed)
      if (v == ok) {
        into = v;
        return;
      }
    throw CommandError(std::string("`") + name + "` cannot be \"" + v + "\"");
  };
  oneOf("size", {"letter", "legal", "a4"}, p.size);
  oneOf("orientation", {"portrait", "landscape"}, p.orientation);
  oneOf("fit", {"width", "page", "actual"}, p.fit);
  if (a.contains("printGridlines")) p.printGridlines = argBool(a, "printGridlines");
  if (a.contains("header")) p.header = argString(a, "header");
  if (a.contains("footer")) p.footer = argString(a, "footer");
  if (a.contains("margins")) {
    const json& m = arg(a, "margins");
    if (!m.is_object()) throw CommandError("`margins` must be an object");
    // Each margin is optional on its own. Listed margins overwrite the copy in p.
    for (auto [name, field] : {std::pair{"top", &p.margins.top}, std::pair{"bottom", &p.margins.bottom},
                               std::pair{"left", &p.margins.left}, std::pair{"right", &p.margins.right},
                               std::pair{"header", &p.margins.header}, std::pair{"footer", &p.margins.footer}}) {
      if (!m.contains(name)) continue;
      double v = argNumber(m, name);
      // The negated form also rejects NaN. For example 0.75 is stored and 50 throws. A throw here
      // comes before setPageSetup, so no margin of this call is applied.
      if (!(v >= 0 && v <= 49)) throw CommandError(std::string("margin `") + name + "` must be 0 to 49 inches");
      *field = v;
    }
  }
  return p;
}

}  // namespace

void registerPageSetupCommands(CommandTable& t) {
  t.edit("setPageSetup", [](Workbook& wb, const json& a) {
    Sheet& s = argSheet(wb, a);
    // The whole setup is built and validated first, so setPageSetup only ever sees a complete,
    // accepted value.
    setPageSetup(s, pageSetupFromArgs(s, a));
  });
}

}  // namespace ll
