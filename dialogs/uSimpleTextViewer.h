#pragma once
// A read-only text window ("Simple text viewer"), reused for every showing; the
// window fills it and shows it modally. Its Close button (and Escape) ends it, so it never
// stays over the terminal where no window manager gives it a close box.
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/buttonbox.h>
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
  Gtk::Button CloseBtn;

 private:
  Gtk::Box FColumn{Gtk::ORIENTATION_VERTICAL};
  Gtk::ButtonBox FButtons{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::ScrolledWindow FScroller;
  std::size_t FLineCount = 0;
};
