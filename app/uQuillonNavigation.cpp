// The navigation bar and the status bar of the main window.
#include "Translation.h"
#include "uQuillon.h"

void TQuillonFrm::GoBtnClick() {
  Chromium1.LoadURL(URLCbx->get_entry()->get_text());
}

// RemoveAt is a row position, so the rows of the box and FAddressHistory must stay in step; a row
// added or removed elsewhere would make it point at the wrong address.
void TQuillonFrm::SetAddressText(const std::string& url) {
  const auto change = FAddressHistory.Show(url);
  if (change.RemoveAt) URLCbx->remove_text(static_cast<int>(*change.RemoveAt));
  if (change.Append) URLCbx->append(url);
  URLCbx->get_entry()->set_text(url);
}

// Column 0 holds the text of a row in this kind of combo box; the list keeps the order of the
// rows.
std::vector<std::string> TQuillonFrm::AddressList() const {
  std::vector<std::string> list;
  auto model = URLCbx->get_model();
  for (const auto& row : model->children()) {
    Glib::ustring text;
    row.get_value(0, text);
    list.emplace_back(text);
  }
  return list;
}

void TQuillonFrm::ShowStatusText(const std::string& aText) {
  // Texts from other threads still on their way go first, so texts show in call order.
  if (FMessages.IsWindowThread() && FPendingStatusTexts.load() == 0) {
    StatusBar1->SetPanelText(1, aText);
    return;
  }
  // Counted before posting, so a later call sees it. If another thread has posted A and the window
  // thread then shows B, the count is 1, B is queued as well, and A still shows first. The task
  // copies the text, as the caller's string may be gone by then.
  ++FPendingStatusTexts;
  FMessages.PostTask([this, aText] {
    --FPendingStatusTexts;
    StatusBar1->SetPanelText(1, aText);
  });
}

void TQuillonFrm::BackBtnClick() {
  Chromium1.GoBack();
}
void TQuillonFrm::ForwardBtnClick() {
  Chromium1.GoForward();
}
void TQuillonFrm::ReloadBtnClick() {
  Chromium1.Reload();
}
void TQuillonFrm::StopBtnClick() {
  Chromium1.StopLoad();
}

void TQuillonFrm::Chromium1AddressChange(quillon::TChromium&, quillon::TBrowser browser,
                                         quillon::TFrame, const std::string& url) {
  // Addresses of other views, such as pop-ups, are left out of the box and its history.
  if (Chromium1.IsSameBrowser(browser)) SetAddressText(url);
}

void TQuillonFrm::Chromium1LoadingStateChange(quillon::TChromium&, quillon::TBrowser browser,
                                              bool isLoading, bool canGoBack, bool canGoForward) {
  if (!Chromium1.IsSameBrowser(browser)) return;
  BackBtn->set_sensitive(canGoBack);
  ForwardBtn->set_sensitive(canGoForward);
  StatusBar1->SetPanelText(0, isLoading ? _("Loading...") : _("Finished"));
  if (isLoading)
    ProgressLine1->LoadStarted();
  else
    ProgressLine1->LoadEnded();
  ReloadBtn->set_sensitive(!isLoading);
  StopBtn->set_sensitive(isLoading);
  if (!isLoading) FTerminal.MainViewLoaded();
}

void TQuillonFrm::Chromium1StatusMessage(quillon::TChromium&, quillon::TBrowser browser,
                                         const std::string& value) {
  if (Chromium1.IsSameBrowser(browser)) ShowStatusText(value);
}

void TQuillonFrm::Chromium1LoadProgressChange(quillon::TChromium&, quillon::TBrowser browser,
                                              double progress) {
  if (Chromium1.IsSameBrowser(browser)) ProgressLine1->SetProgress(progress);
}
