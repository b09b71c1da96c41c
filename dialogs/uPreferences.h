#pragma once
// The preferences dialog: the browser view's proxy and one custom request header, for
// the run. The window loads it from the browser component's values, shows it modally
// and, on "Ok", stores the values back.
#include <gtkmm/button.h>
#include <gtkmm/comboboxtext.h>
#include <gtkmm/entry.h>
#include <gtkmm/fixed.h>
#include <gtkmm/frame.h>
#include <gtkmm/label.h>

#include <functional>
#include <string>

#include "BrowserTypes.h"
#include "IntegerText.h"
#include "ModalForm.h"

class TPreferencesFrm : public quillon::TModalForm {
 public:
  TPreferencesFrm();

  // Fills the controls from the values (scheme list: 1 SOCKS4, 2 SOCKS5, else 0).
  void LoadFrom(const quillon::TProxyPreferences& prefs);
  // Stores the controls into the values: type, server, port, user name, password, script
  // URL, bypass list, header name, header value, scheme. All or nothing: a port text that
  // is not an integer throws EConvertError and every value keeps what it had.
  void StoreTo(quillon::TProxyPreferences& prefs) const;
  // Plain words under the type list when the engine cannot honour the chosen type (the
  // window hands in the engine's answer); none when unset or empty.
  std::function<std::string(int type)> TypeNote;

  // Controls, public so that the window and tests can read and set them.
  Gtk::ComboBoxText ProxyTypeCbx;
  Gtk::ComboBoxText ProxySchemeCb;
  Gtk::Entry ProxyServerEdt;
  Gtk::Entry ProxyPortEdt;
  Gtk::Entry ProxyUsernameEdt;
  Gtk::Entry ProxyPasswordEdt;
  Gtk::Entry ProxyScriptURLEdt;
  Gtk::Entry ProxyByPassListEdt;
  Gtk::Entry HeaderNameEdt;
  Gtk::Entry HeaderValueEdt;
  Gtk::Button OkBtn;
  Gtk::Button CancelBtn;
  // Says plainly when the chosen proxy type cannot be honoured by the engine.
  Gtk::Label ProxyTypeNoteLbl;

 private:
  bool PortKeyPress(GdkEventKey* event);

  Gtk::Fixed FClient;
  Gtk::Frame FProxyGrp;
  Gtk::Frame FHeaderGrp;
  Gtk::Label FLabels[9];
};
