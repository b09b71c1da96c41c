#include "uSimpleTextViewer.h"

#include "Translation.h"

TSimpleTextViewerFrm::TSimpleTextViewerFrm() {
  set_title(_("Simple text viewer"));
  scroller_.set_size_request(694, 572);
  // Both bars always shown; long lines wrap, at word boundaries where there are some.
  scroller_.set_policy(Gtk::POLICY_ALWAYS, Gtk::POLICY_ALWAYS);
  scroller_.set_overlay_scrolling(false);
  Memo1.set_editable(false);
  Memo1.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  scroller_.add(Memo1);
  add(scroller_);
  scroller_.show_all();
  UseFormFont();
}

void TSimpleTextViewerFrm::ClearLines() {
  Memo1.get_buffer()->set_text("");
  lineCount_ = 0;
}

void TSimpleTextViewerFrm::AddLine(const std::string& line) {
  auto buffer = Memo1.get_buffer();
  buffer->insert(buffer->end(), lineCount_ ? "\n" + line : line);
  ++lineCount_;
}

void TSimpleTextViewerFrm::SetLines(const std::vector<std::string>& lines) {
  ClearLines();
  for (const auto& line : lines) AddLine(line);
}

std::string TSimpleTextViewerFrm::Text() const {
  return Memo1.get_buffer()->get_text(true);
}
