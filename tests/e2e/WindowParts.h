#pragma once
// The main window's components and fields, for window tests that look inside.
#include "uQuillon.h"

struct TQuillonFrmParts {
  explicit TQuillonFrmParts(TQuillonFrm& w)
      : Window(w),
        Chromium1(w.Chromium1),
        StatusBar1(w.StatusBar1),
        ProgressLine1(w.ProgressLine1),
        DevTools(w.DevTools),
        NavControlPnl(w.NavControlPnl),
        URLCbx(w.URLCbx),
        BackBtn(w.BackBtn),
        ForwardBtn(w.ForwardBtn),
        ReloadBtn(w.ReloadBtn),
        StopBtn(w.StopBtn),
        Splitter1(w.Splitter1),
        PopupMenu1(w.PopupMenu1),
        DevTools1(w.DevTools1),
        ConfigBtn(w.ConfigBtn),
        Preferences1(w.Preferences1),
        PreferencesFrm(w.PreferencesFrm),
        Timer1(w.Timer1),
        FRequest(w.FRequest),
        FResponse(w.FResponse) {}

  // The window's handlers, as its own controls and the engine call them.
  void BackBtnClick() { Window.BackBtnClick(); }
  void ForwardBtnClick() { Window.ForwardBtnClick(); }
  void ReloadBtnClick() { Window.ReloadBtnClick(); }
  void ConfigBtnClick() { Window.ConfigBtnClick(); }
  void PopupMenu1Popup() { Window.PopupMenu1Popup(); }
  void DevTools1Click() { Window.DevTools1Click(); }
  void Openfile1Click() { Window.Openfile1Click(); }
  void Print1Click() { Window.Print1Click(); }
  void PrintinPDF1Click() { Window.PrintinPDF1Click(); }
  void Inczoom1Click() { Window.Inczoom1Click(); }
  void Deczoom1Click() { Window.Deczoom1Click(); }
  void Resetzoom1Click() { Window.Resetzoom1Click(); }
  void Preferences1Click() { Window.Preferences1Click(); }
  void Resolvehost1Click() { Window.Resolvehost1Click(); }
  // The window's own state and seams.
  bool DevToolsPanelOpen() const { return Window.DevToolsPanelOpen(); }
  std::vector<std::string> AddressList() const { return Window.AddressList(); }
  TWindowState WindowState() const { return Window.WindowState(); }
  quillon::TDialogs& Dialogs() const { return Window.Dialogs(); }
  void RunOnWindowThread(std::function<void()> task) { Window.RunOnWindowThread(std::move(task)); }
  const quillon::TSessionBusActions* BusActions() const { return Window.BusActions(); }
  quillon::TCustomerScreen* CustomerScreen() const { return Window.FCustomerScreen.get(); }
  void Chromium1RenderProcessTerminated(quillon::TChromium& sender, quillon::TBrowser browser,
                                        quillon::TCefTerminationStatus status) {
    Window.Chromium1RenderProcessTerminated(sender, browser, status);
  }

  TQuillonFrm& Window;
  quillon::TChromium& Chromium1;
  // Refers to the owning pointer, not to the object, so it follows the window when that pointer is
  // filled or reset later. Moving from it would take the component away from the window.
  std::unique_ptr<quillon::TStatusBar>& StatusBar1;
  std::unique_ptr<quillon::TProgressLine>& ProgressLine1;
  std::unique_ptr<quillon::TCEFWindowParent>& DevTools;
  // A reference to the window's raw pointer: a later assignment in the window is seen here too.
  Gtk::Box*& NavControlPnl;
  Gtk::ComboBoxText*& URLCbx;
  Gtk::Button*& BackBtn;
  Gtk::Button*& ForwardBtn;
  Gtk::Button*& ReloadBtn;
  Gtk::Button*& StopBtn;
  Gtk::EventBox*& Splitter1;
  Gtk::Menu*& PopupMenu1;
  Gtk::MenuItem*& DevTools1;
  Gtk::Button*& ConfigBtn;
  Gtk::MenuItem*& Preferences1;
  std::unique_ptr<TPreferencesFrm>& PreferencesFrm;
  quillon::TTimer& Timer1;
  std::unique_ptr<quillon::THeaderCapture>& FRequest;
  std::unique_ptr<quillon::THeaderCapture>& FResponse;
};

// The returned struct may be a temporary. A reference taken from one of its reference members
// stays valid afterwards, because it refers to the window's own field.
inline TQuillonFrmParts Parts(TQuillonFrm& w) {
  return TQuillonFrmParts(w);
}
