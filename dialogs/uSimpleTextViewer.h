#pragma once
// A read-only text window ("Simple text viewer"), reused for every showing; the
// window fills it and shows it modally.
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <string>
#include <vector>

#include "ModalForm.h"

class TSimpleTextViewerFrm : public quillon::TModalForm {
 public:
  TSimpleTextViewerFrm();

  // The memo's lines, like a memo's line list: Clear, then Add one line at a time.
  void ClearLines();
  void AddLine(const std::string& line);
  void SetLines(const std::vector<std::string>& lines);
  // The memo's whole text, lines joined by "\n".
  std::string Text() const;

  Gtk::TextView Memo1;

 private:
  Gtk::ScrolledWindow scroller_;
  std::size_t lineCount_ = 0;
};
