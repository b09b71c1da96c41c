/*
 * Runs a reusable dialog window in a nested main loop and gives it a compact style. Buttons, the
 * close box and close keys all end in CloseWith, which stores the result and hides the window; the
 * hide signal then quits the loop in ShowModal.
 */
#include "ModalForm.h"

#include <glibmm/main.h>
#include <gtkmm/cssprovider.h>

namespace quillon {
namespace {

// Compact controls so that rows laid out 27 pixels apart do not overlap.
constexpr const char* kFormCss =
    "* { font-family: Tahoma, \"DejaVu Sans\", sans-serif; font-size: 11px; }\n"
    "entry { min-height: 17px; padding-top: 1px; padding-bottom: 1px; }\n"
    "button { min-height: 17px; padding: 1px 4px; }\n"
    "combobox button { min-height: 15px; padding: 1px 2px 0px 4px; }\n"
    "combobox arrow { min-width: 10px; min-height: 10px; }\n";

// Calls itself for each child, internal ones included, since a provider does not pass down to
// children.
void AddProvider(GtkWidget* widget, gpointer provider) {
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(provider),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), AddProvider, provider);
}

}  // namespace

bool IsCloseKey(const GdkEventKey* event) {
  // Drops Caps Lock and Num Lock, so Ctrl+W works with either on; Ctrl+Shift+W does not match.
  const guint mods = event->state & gtk_accelerator_get_default_mod_mask();
  switch (gdk_keyval_to_lower(event->keyval)) {
    case GDK_KEY_Escape:
      return mods == 0;
    case GDK_KEY_w:
      return mods == GDK_CONTROL_MASK;
    case GDK_KEY_F4:
      return mods == GDK_MOD1_MASK;
    default:
      return false;
  }
}

TModalForm::TModalForm() {
  set_position(Gtk::WIN_POS_CENTER);
  set_resizable(false);
  set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
  set_skip_taskbar_hint(true);
}

TModalResult TModalForm::ShowModal(Gtk::Window* owner) {
  // Clears the result of the previous showing.
  FResult = TModalResult::None;
  if (owner) set_transient_for(*owner);
  set_modal(true);
  show_all();
  present();
  auto loop = Glib::MainLoop::create();
  auto hidden = signal_hide().connect([&loop] { loop->quit(); });
  // A quit before run would be lost, so the loop is skipped if the dialog was already closed while
  // being shown.
  if (FResult == TModalResult::None && get_visible()) loop->run();
  hidden.disconnect();
  // Hidden by some other way than CloseWith: counts as cancelled.
  if (FResult == TModalResult::None) FResult = TModalResult::Cancel;
  hide();
  return FResult;
}

void TModalForm::CloseWith(TModalResult result) {
  FResult = result;
  hide();
}

bool TModalForm::on_delete_event(GdkEventAny*) {
  CloseWith(TModalResult::Cancel);
  return true;  // keep the window for the next opening
}

bool TModalForm::on_key_press_event(GdkEventKey* event) {
  // Checked before the focused control gets the key.
  if (IsCloseKey(event)) {
    CloseWith(TModalResult::Cancel);
    return true;
  }
  return Gtk::Window::on_key_press_event(event);
}

void TModalForm::UseFormFont() {
  auto css = Gtk::CssProvider::create();
  css->load_from_data(kFormCss);
  AddProvider(GTK_WIDGET(gobj()), css->gobj());
}

}  // namespace quillon
