/*
 * Builds the menu bar as plain data: a list of titled menus, each a list of MenuEntry values made
 * by three small helpers. Entries with an id are application commands whose choice is reported by
 * id. Separators and platform items have an empty id and a PlatformItem kind that the window shell
 * acts on itself. The product name is the only input and appears only in the Help menu's About
 * label; every other title, id, label and accelerator is fixed here.
 */
#include "host/shell/app_menu.h"

namespace ll::host {

namespace {

// An application command: always PlatformItem::None, with an accelerator in the "CmdOrCtrl+..."
// form or empty when the entry has no shortcut. Ids must be unique across the whole bar, because a
// choice reaches onChoice as the id alone.
MenuEntry item(std::string id, std::string label, std::string accelerator = {}) {
  return MenuEntry{std::move(id), std::move(label), std::move(accelerator), PlatformItem::None};
}
// A separator carries nothing but its kind; its empty id keeps it from ever being reported as a
// choice.
MenuEntry separator() { return MenuEntry{{}, {}, {}, PlatformItem::Separator}; }
// A shell-handled item has no id and no accelerator; its label may mark the access key with '&',
// as in "Cu&t".
MenuEntry platform(PlatformItem kind, std::string label) { return MenuEntry{{}, std::move(label), {}, kind}; }

}  // namespace

// Returns a new vector on each call; productName is joined into the About label, so "Ledgerloft"
// gives "About Ledgerloft". Entry order within a menu is the order shown, so inserting an entry
// shifts later indexes, such as Save As at index 6 of File.
std::vector<Menu> applicationMenu(const std::string& productName) {
  // The outer order is the menu bar from left to right. Close appears in both File and Window as
  // the same platform item, which cannot clash because platform items carry no id.
  return {
      {"File",
       {
           item("file-new", "New", "CmdOrCtrl+N"),
           item("file-new-template", "New from Template…"),
           item("file-open", "Open…", "CmdOrCtrl+O"),
           item("file-open-recent", "Open Recent…"),
           separator(),
           item("file-save", "Save", "CmdOrCtrl+S"),
           item("file-save-as", "Save As…", "CmdOrCtrl+Shift+S"),
           item("file-print", "Print…", "CmdOrCtrl+P"),
           item("file-page-setup", "Page Setup…"),
           separator(),
           platform(PlatformItem::CloseWindow, "Close"),
       }},
      {"Edit",
       {
           item("edit-undo", "Undo", "CmdOrCtrl+Z"),
           item("edit-redo", "Redo", "CmdOrCtrl+Shift+Z"),
           separator(),
           platform(PlatformItem::Cut, "Cu&t"),
           platform(PlatformItem::Copy, "&Copy"),
           platform(PlatformItem::Paste, "&Paste"),
           platform(PlatformItem::SelectAll, "Select &All"),
           separator(),
           item("edit-find", "Find…", "CmdOrCtrl+F"),
           item("edit-replace", "Find and Replace…", "CmdOrCtrl+H"),
           item("edit-goto", "Go To…", "CmdOrCtrl+G"),
       }},
      {"View",
       {
           item("view-zoom-in", "Zoom In", "CmdOrCtrl+Plus"),
           item("view-zoom-out", "Zoom Out", "CmdOrCtrl+-"),
           item("view-zoom-0", "Actual Size", "CmdOrCtrl+0"),
           separator(),
           item("view-freeze", "Freeze Panes"),
           item("view-freeze-row", "Freeze First Row"),
           item("view-freeze-col", "Freeze First Column"),
           item("view-unfreeze", "Unfreeze Panes"),
           item("view-banded", "Banded Rows"),
           separator(),
           item("view-appearance-light", "Light Appearance"),
           item("view-appearance-dark", "Dark Appearance"),
           item("view-appearance-system", "System Appearance"),
           separator(),
           item("view-palette-talvora", "Theme: Talvora"),
           item("view-palette-warm", "Theme: Warm"),
           item("view-palette-windows", "Theme: Windows"),
           item("view-palette-mac", "Theme: Mac"),
           item("view-palette-pineapple", "Theme: Pineapple"),
           item("view-palette-matrix", "Theme: Matrix"),
           item("view-palette-miami", "Theme: Miami"),
       }},
      {"Format",
       {
           item("format-bold", "Bold", "CmdOrCtrl+B"),
           item("format-italic", "Italic", "CmdOrCtrl+I"),
           item("format-underline", "Underline", "CmdOrCtrl+U"),
           separator(),
           item("format-scale-2", "2-Color Scale"),
           item("format-scale-3", "3-Color Scale"),
           item("format-scale-clear", "Clear Color Scale"),
       }},
      {"Data",
       {
           item("data-edit-links", "Edit Links…"),
           separator(),
           item("data-import-csv", "Import CSV…"),
           item("data-pivot", "Pivot Summary…"),
           item("data-validation", "Data Validation…"),
       }},
      {"Insert", {item("insert-quick-chart", "Quick Chart")}},
      {"Window",
       {
           item("window-new", "New Window", "CmdOrCtrl+Shift+N"),
           separator(),
           platform(PlatformItem::Minimize, "&Minimize"),
           platform(PlatformItem::Maximize, "Ma&ximize"),
           separator(),
           platform(PlatformItem::CloseWindow, "Close"),
       }},
      {"Help",
       {
           item("help-tips", "Show Tips"),
           item("help-account", "Kivo Works Account…"),
           item("help-about", "About " + productName),
       }},
  };
}

}  // namespace ll::host
