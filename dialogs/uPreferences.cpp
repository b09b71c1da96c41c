/*
 * Builds the preferences form at fixed pixel positions and copies proxy and header values between
 * its controls and a TProxyPreferences. The constructor fills the lists, places every control and
 * connects the handlers; LoadFrom and StoreTo then carry the values in and out. Both rely on the
 * row order of the two lists, because a choice travels as a row number. The buttons only set the
 * modal result, so storing is left to the caller.
 */
#include "uPreferences.h"

#include <glib.h>

#include <utility>

#include "Translation.h"

namespace {

// Group origins within the client area. The header group starts 6 pixels below the proxy group: 8
// + 223 + 6 = 237.
constexpr int kProxyGroupX = 8, kProxyGroupY = 8;
constexpr int kHeaderGroupX = 8, kHeaderGroupY = 237;

}  // namespace

TPreferencesFrm::TPreferencesFrm() {
  set_title(_("Preferences"));
  OkBtn.set_label(_("Ok"));
  CancelBtn.set_label(_("Cancel"));
  FProxyGrp.set_label(_(" Proxy "));
  FHeaderGrp.set_label(_(" Custom header "));
  set_keep_above(true);
  FClient.set_size_request(428, 363);
  add(FClient);

  FProxyGrp.set_size_request(412, 223);
  FClient.put(FProxyGrp, kProxyGroupX, kProxyGroupY);
  FHeaderGrp.set_size_request(412, 84);
  FClient.put(FHeaderGrp, kHeaderGroupX, kHeaderGroupY);

  // Controls sit in the client area at the group's origin plus their place in the group.
  struct TRow {
    // N_ only marks the caption for translation; _ looks it up when the label is filled.
    const char* Caption;
    int LabelY;
  };
  const TRow proxyRows[] = {{N_("Type"), 27},        {N_("Server"), 56},    {N_("Port"), 83},
                            {N_("Username"), 110},   {N_("Password"), 137}, {N_("Script URL"), 164},
                            {N_("ByPass list"), 191}};
  const TRow headerRows[] = {{N_("Name"), 26}, {N_("Value"), 53}};
  // Runs on through both loops: seven proxy rows and two header rows use up exactly the nine
  // FLabels, so a new row needs a larger array.
  int n = 0;
  for (const TRow& r : proxyRows) {
    FLabels[n].set_text(_(r.Caption));
    FClient.put(FLabels[n++], kProxyGroupX + 12, kProxyGroupY + r.LabelY);
  }
  for (const TRow& r : headerRows) {
    FLabels[n].set_text(_(r.Caption));
    FClient.put(FLabels[n++], kHeaderGroupX + 12, kHeaderGroupY + r.LabelY);
  }

  // Controls become children of FClient, not of the frames, so group offsets are added here. Rows
  // 27 pixels apart leave a gap of 6 at this height of 21.
  auto place = [this](Gtk::Widget& w, int groupX, int groupY, int x, int y, int width) {
    w.set_size_request(width, 21);
    FClient.put(w, groupX + x, groupY + y);
  };
  for (const char* item :
       {N_("Direct"), N_("Autodetect"), N_("System"), N_("Fixed servers"), N_("PAC script")})
    ProxyTypeCbx.append(_(item));
  // LoadFrom and StoreTo map these rows by position: 0 HTTP, 1 SOCKS4, 2 SOCKS5. Reordering them
  // means changing both.
  for (const char* item : {"HTTP", "SOCKS4", "SOCKS5"}) ProxySchemeCb.append(item);
  // Selected before the changed handler is connected, so this first choice asks for no note.
  ProxyTypeCbx.set_active(0);
  ProxySchemeCb.set_active(0);
  ProxyPortEdt.set_max_length(5);
  ProxyPortEdt.set_text("80");
  ProxyPasswordEdt.set_visibility(false);
  ProxyPasswordEdt.set_invisible_char('*');

  place(ProxyTypeCbx, kProxyGroupX, kProxyGroupY, 108, 24, 292);
  place(ProxySchemeCb, kProxyGroupX, kProxyGroupY, 108, 53, 70);
  // Shares its row with the scheme list: 108 + 70 + 6 = 184, and 184 + 216 = 400 meets the right
  // edge of the other fields.
  place(ProxyServerEdt, kProxyGroupX, kProxyGroupY, 184, 53, 216);
  place(ProxyPortEdt, kProxyGroupX, kProxyGroupY, 108, 80, 292);
  place(ProxyUsernameEdt, kProxyGroupX, kProxyGroupY, 108, 107, 292);
  place(ProxyPasswordEdt, kProxyGroupX, kProxyGroupY, 108, 134, 292);
  place(ProxyScriptURLEdt, kProxyGroupX, kProxyGroupY, 108, 161, 292);
  place(ProxyByPassListEdt, kProxyGroupX, kProxyGroupY, 108, 188, 292);
  place(HeaderNameEdt, kHeaderGroupX, kHeaderGroupY, 108, 23, 292);
  place(HeaderValueEdt, kHeaderGroupX, kHeaderGroupY, 108, 50, 292);
  OkBtn.set_size_request(75, 25);
  CancelBtn.set_size_request(75, 25);
  FClient.put(OkBtn, 232, 330);
  FClient.put(CancelBtn, 345, 330);

  ProxyTypeNoteLbl.set_line_wrap(true);
  ProxyTypeNoteLbl.set_max_width_chars(38);
  ProxyTypeNoteLbl.set_xalign(0);
  ProxyTypeNoteLbl.set_size_request(216, -1);
  FClient.put(ProxyTypeNoteLbl, 8, 326);

  // Digits only from the keyboard; pasted text is taken as it is.
  ProxyPortEdt.signal_key_press_event().connect(
      sigc::mem_fun(*this, &TPreferencesFrm::PortKeyPress), false);
  // Asks TypeNote again at each change of type; an unset callback clears the note.
  ProxyTypeCbx.signal_changed().connect([this] {
    const int type = ProxyTypeCbx.get_active_row_number();
    ProxyTypeNoteLbl.set_text(TypeNote ? TypeNote(type) : std::string());
  });
  OkBtn.signal_clicked().connect([this] { CloseWith(quillon::TModalResult::Ok); });
  CancelBtn.signal_clicked().connect([this] { CloseWith(quillon::TModalResult::Cancel); });
  // The tab order is the layout's, top to bottom and left to right, given explicitly so
  // that no theme's control heights can reorder the row of scheme and server.
  FClient.set_focus_chain({&ProxyTypeCbx, &ProxySchemeCb, &ProxyServerEdt, &ProxyPortEdt,
                           &ProxyUsernameEdt, &ProxyPasswordEdt, &ProxyScriptURLEdt,
                           &ProxyByPassListEdt, &HeaderNameEdt, &HeaderValueEdt, &OkBtn,
                           &CancelBtn});
  // Neither button is a default or cancel button: Enter and Escape press nothing.
  FClient.show_all();
  // Comes last because the font is applied only to widgets already in the tree.
  UseFormFont();
}

// Returning true swallows the key before the entry sees it, as the handler is connected ahead of
// the default one. Ctrl and Alt combinations pass, which keeps Ctrl+V working. Arrows and other
// keys without a character yield 0 and pass too; "7" passes, "a" is stopped.
bool TPreferencesFrm::PortKeyPress(GdkEventKey* event) {
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return false;
  const gunichar c = gdk_keyval_to_unicode(event->keyval);
  return c >= 0x20 && c != 0x7f && !g_unichar_isdigit(c);
}

void TPreferencesFrm::LoadFrom(const quillon::TProxyPreferences& prefs) {
  ProxySchemeCb.set_active(prefs.ProxyScheme == psSOCKS4   ? 1
                           : prefs.ProxyScheme == psSOCKS5 ? 2
                                                           : 0);
  // When this changes the row, the changed handler runs and the note follows the loaded type.
  ProxyTypeCbx.set_active(prefs.ProxyType);
  ProxyServerEdt.set_text(prefs.ProxyServer);
  ProxyUsernameEdt.set_text(prefs.ProxyUsername);
  ProxyPasswordEdt.set_text(prefs.ProxyPassword);
  ProxyScriptURLEdt.set_text(prefs.ProxyScriptURL);
  ProxyByPassListEdt.set_text(prefs.ProxyByPassList);
  HeaderNameEdt.set_text(prefs.CustomHeaderName);
  HeaderValueEdt.set_text(prefs.CustomHeaderValue);
  ProxyPortEdt.set_text(std::to_string(prefs.ProxyPort));
}

void TPreferencesFrm::StoreTo(quillon::TProxyPreferences& prefs) const {
  // Read into a copy first, so that a refused entry leaves every stored value as it was.
  quillon::TProxyPreferences read = prefs;
  read.ProxyType = ProxyTypeCbx.get_active_row_number();
  read.ProxyServer = ProxyServerEdt.get_text();
  // Throws on text that is not an integer, an empty field included, before prefs has been touched.
  read.ProxyPort = quillon::StrToInt(ProxyPortEdt.get_text().raw());
  read.ProxyUsername = ProxyUsernameEdt.get_text();
  read.ProxyPassword = ProxyPasswordEdt.get_text();
  read.ProxyScriptURL = ProxyScriptURLEdt.get_text();
  read.ProxyByPassList = ProxyByPassListEdt.get_text();
  read.CustomHeaderName = HeaderNameEdt.get_text();
  read.CustomHeaderValue = HeaderValueEdt.get_text();
  // Any row other than 1 or 2 is stored as HTTP, also -1 when no row is active.
  const int scheme = ProxySchemeCb.get_active_row_number();
  read.ProxyScheme = scheme == 1 ? psSOCKS4 : scheme == 2 ? psSOCKS5 : psHTTP;
  // The only write to prefs, reached once the port has been converted.
  prefs = std::move(read);
}
