#include "TStatusBar.h"

namespace quillon {

TStatusBar::TStatusBar(Gtk::Box& bar) : FBar(bar) {
  for (Gtk::Widget* child : FBar.get_children())
    if (auto* label = dynamic_cast<Gtk::Label*>(child)) FPanels.push_back(label);
}

std::string TStatusBar::PanelText(std::size_t index) const {
  return index < FPanels.size() ? std::string(FPanels[index]->get_text()) : std::string();
}

void TStatusBar::SetPanelText(std::size_t index, const std::string& text) {
  if (index >= FPanels.size()) return;
  FPanels[index]->set_text(text);
  // A panel too narrow for its text (a fixed width that ellipsizes) still shows all of it.
  FPanels[index]->set_tooltip_text(text);
}

}  // namespace quillon
