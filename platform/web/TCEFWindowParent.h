#pragma once
// A panel of the window that hosts a view of the engine (the browser view or the developer
// tools). The hosted view fills the panel and follows its size; focus given to the panel goes
// on to the view.
#include <gtk/gtk.h>
#include <gtkmm/box.h>

namespace quillon {

class TCEFWindowParent {
 public:
  explicit TCEFWindowParent(Gtk::Box& panel);
  ~TCEFWindowParent();
  TCEFWindowParent(const TCEFWindowParent&) = delete;
  TCEFWindowParent& operator=(const TCEFWindowParent&) = delete;

  Gtk::Box& Panel() const { return FPanel; }

  // Makes child the panel's hosted view (added after any existing child).
  void Host(GtkWidget* child);
  GtkWidget* FirstChild() const;
  // Takes the first child out of the panel; the child stays alive as long as its owner keeps
  // it.
  void DetachFirstChild();
  // Fits the hosted view to the panel's client area and has it drawn again.
  void UpdateSize();
  // As UpdateSize, once the window's pending changes (frame, size, panels shown or hidden)
  // have been laid out: after full screen is entered or left, or a neighbouring panel goes.
  void UpdateSizeWhenSettled();

 private:
  static gboolean SettledUpdate(gpointer self);

  Gtk::Box& FPanel;
  guint FSettledSource = 0;
};

}  // namespace quillon
