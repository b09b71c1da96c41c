// The browser component's events and the window's handler of each, in one table: connected
// when the window is built, disconnected when it goes.
#include "uQuillon.h"

namespace {

// The generic lambdas take their parameter types from the event they are assigned to, so one
// template fits handlers of different signatures. Connecting assigns the handler instead of adding
// one, so connecting twice still runs it once. Disconnecting assigns nullptr, and the lambda built
// for that call is dropped without being run.
template <typename TEvent, typename THandler>
void Wire(TEvent& event, bool connect, THandler handler) {
  if (connect)
    event = std::move(handler);
  else
    event = nullptr;
}

}  // namespace

// Each lambda holds a bare pointer to the window, so the call with false has to come while the
// window and Chromium1 still exist. Both directions walk the same list, so an event added here is
// disconnected too.
void TQuillonFrm::WireChromium(bool connect) {
  Wire(Chromium1.OnAfterCreated, connect, [this](auto& s, auto b) { Chromium1AfterCreated(s, b); });
  Wire(Chromium1.OnTitleChange, connect,
       [this](auto& s, auto b, auto& t) { Chromium1TitleChange(s, b, t); });
  Wire(Chromium1.OnAddressChange, connect,
       [this](auto& s, auto b, auto f, auto& u) { Chromium1AddressChange(s, b, f, u); });
  Wire(Chromium1.OnLoadingStateChange, connect,
       [this](auto& s, auto b, bool l, bool back, bool fwd) {
         Chromium1LoadingStateChange(s, b, l, back, fwd);
       });
  Wire(Chromium1.OnStatusMessage, connect,
       [this](auto& s, auto b, auto& v) { Chromium1StatusMessage(s, b, v); });
  Wire(Chromium1.OnLoadProgressChange, connect,
       [this](auto& s, auto b, double p) { Chromium1LoadProgressChange(s, b, p); });
  // k and r are references, so what the handler writes reaches whoever raised the event; taken by
  // value, its answer would stay in the lambda's copy.
  Wire(Chromium1.OnPreKeyEvent, connect,
       [this](auto& s, auto b, auto e, auto os, bool& k, bool& r) {
         Chromium1PreKeyEvent(s, b, e, os, k, r);
       });
  Wire(Chromium1.OnKeyEvent, connect,
       [this](auto& s, auto b, auto e, auto os, bool& r) { Chromium1KeyEvent(s, b, e, os, r); });
  Wire(Chromium1.OnFullScreenModeChange, connect,
       [this](auto& s, auto b, bool f) { Chromium1FullScreenModeChange(s, b, f); });
  Wire(Chromium1.OnProcessMessageReceived, connect,
       [this](auto& s, auto b, auto p, auto& m, bool& r) {
         Chromium1ProcessMessageReceived(s, b, p, m, r);
       });
  Wire(Chromium1.OnDevToolsClosed, connect, [this](auto& s) { Chromium1DevToolsClosed(s); });
  Wire(Chromium1.OnRenderProcessTerminated, connect,
       [this](auto& s, auto b, auto st) { Chromium1RenderProcessTerminated(s, b, st); });
  Wire(Chromium1.OnLoadCommitted, connect,
       [this](auto& s, auto b, auto& u, bool get) { Chromium1LoadCommitted(s, b, u, get); });
  // The pages' channels judge their messages by the address each view has committed to.
  Wire(Chromium1.OnCommittedURLChange, connect,
       [this](auto&, auto b, auto& u) { BridgeCommitted(b, u); });
  // decide is moved along because the handler answers later, from the window's queue, when this
  // call's parameters are gone.
  Wire(Chromium1.OnFormResubmission, connect, [this](auto& s, auto b, auto decide) {
    Chromium1FormResubmission(s, b, std::move(decide));
  });
  // h is the handler's reply: it is set to true only once an outage page has been put up. Failures
  // of another view, or without a network cause, leave it as it came.
  Wire(Chromium1.OnLoadFailed, connect,
       [this](auto& s, auto b, auto& f, bool& h) { Chromium1LoadFailed(s, b, f, h); });
  Wire(Chromium1.OnOwnPageAction, connect,
       [this](auto& s, auto& a) { Chromium1OwnPageAction(s, a); });
  Wire(Chromium1.OnBeforeContextMenu, connect,
       [this](auto& s, auto b, auto f, auto& m) { Chromium1BeforeContextMenu(s, b, f, m); });
  Wire(Chromium1.OnTextResultAvailable, connect,
       [this](auto& s, auto& t) { Chromium1TextResultAvailable(s, t); });
  Wire(Chromium1.OnPrefsAvailable, connect,
       [this](auto& s, bool r) { Chromium1PrefsAvailable(s, r); });
  // f and r are pointers that can be null; the handler tests both before it reads headers.
  Wire(Chromium1.OnBeforeResourceLoad, connect,
       [this](auto& s, auto b, auto f, auto r) { Chromium1BeforeResourceLoad(s, b, f, r); });
  Wire(Chromium1.OnResourceResponse, connect,
       [this](auto& s, auto b, auto f, auto r) { Chromium1ResourceResponse(s, b, f, r); });
  // c is shared with the task that runs the save dialog, so the pending download lives until the
  // operator has answered.
  Wire(Chromium1.OnBeforeDownload, connect, [this](auto& s, auto b, auto& n, auto c) {
    Chromium1BeforeDownload(s, b, n, std::move(c));
  });
  Wire(Chromium1.OnDownloadUpdated, connect,
       [this](auto& s, auto b, auto& i) { Chromium1DownloadUpdated(s, b, i); });
  Wire(Chromium1.OnPdfPrintFinished, connect,
       [this](auto& s, bool r) { Chromium1PdfPrintFinished(s, r); });
  Wire(Chromium1.OnResolvedHostAvailable, connect,
       [this](auto& s, int r, auto& a) { Chromium1ResolvedHostAvailable(s, r, a); });
}
