#pragma once
// Small types of the browser component's operator tools: the context menu as the window's
// handler sees it.
#include <webkit2/webkit2.h>

namespace quillon {

// The context menu the engine is about to open over a view. A menu left empty is not opened.
class TCefMenuModel {
 public:
  explicit TCefMenuModel(WebKitContextMenu* menu) : FMenu(menu) {}
  int GetCount() const { return static_cast<int>(webkit_context_menu_get_n_items(FMenu)); }
  // Removes all items.
  void Clear() { webkit_context_menu_remove_all(FMenu); }

 private:
  WebKitContextMenu* FMenu;
};

}  // namespace quillon
