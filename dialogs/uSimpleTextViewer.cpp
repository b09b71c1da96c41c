#include "uSimpleTextViewer.h"

#include "Translation.h"

TSimpleTextViewerFrm::TSimpleTextViewerFrm() {
  set_title(_("Simple text viewer"));
  // Both bars always shown; long lines wrap, at word boundaries where there are some.
  FScroller.set_policy(Gtk::POLICY_ALWAYS, Gtk::POLICY_ALWAYS);
  FScroller.set_overlay_scrolling(false);
  Memo1.set_editable(false);
  Memo1.set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  FScroller.add(Memo1);
  CloseBtn.set_label(_("_Close"));
  CloseBtn.set_use_underline(true);
  CloseBtn.signal_clicked().connect([this] { CloseWith(quillon::TModalResult::Cancel); });
  FButtons.set_layout(Gtk::BUTTONBOX_END);
  FButtons.set_border_width(4);
  FButtons.pack_start(CloseBtn, Gtk::PACK_SHRINK);
  // The memo and the button row share the client area of 694 by 572 pixels.
  FColumn.set_size_request(694, 572);
  FColumn.pack_start(FScroller, Gtk::PACK_EXPAND_WIDGET);
  FColumn.pack_start(FButtons, Gtk::PACK_SHRINK);
  add(FColumn);
  FColumn.show_all();
  UseFormFont();
}

void TSimpleTextViewerFrm::ClearLines() {
  Memo1.get_buffer()->set_text("");
  FLineCount = 0;
}

void TSimpleTextViewerFrm::AddLine(const std::string& line) {
  auto buffer = Memo1.get_buffer();
  buffer->insert(buffer->end(), FLineCount ? "\n" + line : line);
  ++FLineCount;
}

void TSimpleTextViewerFrm::SetLines(const std::vector<std::string>& lines) {
  ClearLines();
  for (const auto& line : lines) AddLine(line);
}

std::string TSimpleTextViewerFrm::Text() const {
  return Memo1.get_buffer()->get_text(true);
}
