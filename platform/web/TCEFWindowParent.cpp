#include "TCEFWindowParent.h"

#include "GObjectRef.h"

namespace quillon {

TCEFWindowParent::TCEFWindowParent(Gtk::Box& panel) : FPanel(panel) {
  FPanel.set_can_focus(false);
  FPanel.signal_focus_in_event().connect(
      [this](GdkEventFocus*) {
        if (GtkWidget* child = FirstChild()) gtk_widget_grab_focus(child);
        return false;
      },
      false);
}

TCEFWindowParent::~TCEFWindowParent() {
  if (FSettledSource) g_source_remove(FSettledSource);
}

void TCEFWindowParent::Host(GtkWidget* child) {
  gtk_box_pack_start(GTK_BOX(FPanel.gobj()), child, TRUE, TRUE, 0);
  gtk_widget_show(child);
}

GtkWidget* TCEFWindowParent::FirstChild() const {
  const GOwned<GList, g_list_free> children(
      gtk_container_get_children(GTK_CONTAINER(FPanel.gobj())));
  return children ? GTK_WIDGET(children->data) : nullptr;
}

void TCEFWindowParent::DetachFirstChild() {
  if (GtkWidget* child = FirstChild()) gtk_container_remove(GTK_CONTAINER(FPanel.gobj()), child);
}

void TCEFWindowParent::UpdateSize() {
  GtkWidget* child = FirstChild();
  if (!child) return;
  gtk_widget_queue_resize(child);
  gtk_widget_queue_draw(child);
}

// Idle sources run after GTK's layout and drawing of the frame in which the change was made,
// so the view is sized for the window as it ends up, not as it was in between.
void TCEFWindowParent::UpdateSizeWhenSettled() {
  if (!FSettledSource) FSettledSource = g_idle_add(&TCEFWindowParent::SettledUpdate, this);
}

gboolean TCEFWindowParent::SettledUpdate(gpointer self) {
  auto* parent = static_cast<TCEFWindowParent*>(self);
  parent->FSettledSource = 0;
  parent->UpdateSize();
  return G_SOURCE_REMOVE;
}

}  // namespace quillon
