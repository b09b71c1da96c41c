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
  if (GtkWidget* child = FirstChild()) gtk_widget_queue_resize(child);
}

}  // namespace quillon
