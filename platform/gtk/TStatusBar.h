#pragma once
// A status bar of text panels; each panel's tooltip is its whole text. The layout decides
// whether a panel wraps (the main window's message panel does) or ellipsizes.
#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <string>
#include <vector>

namespace quillon {

class TStatusBar {
 public:
  // bar holds the panels as its label children, left to right.
  explicit TStatusBar(Gtk::Box& bar);

  Gtk::Box& Bar() const { return FBar; }
  std::size_t PanelCount() const { return FPanels.size(); }
  std::string PanelText(std::size_t index) const;
  void SetPanelText(std::size_t index, const std::string& text);

 private:
  Gtk::Box& FBar;
  std::vector<Gtk::Label*> FPanels;
};

}  // namespace quillon
