#pragma once
// Every modal dialog of the program goes through this interface: the plain message box, the
// save and open dialogs and the input box. The window owns one; tests install their own that
// answers without showing anything.
#include <optional>
#include <string>

namespace quillon {

enum class TMessageKind { Plain, Error };

// The state of one file dialog object. Each use sets what it needs; everything else keeps
// whatever the previous use left, and Execute stores the chosen file in FileName.
struct TFileDialog {
  std::string Title;
  // "Description|pattern[;pattern]|Description|pattern..." pairs, patterns like "*.txt".
  std::string Filter;
  // Added (with a dot) to a chosen name that has no extension; empty adds nothing.
  std::string DefaultExt;
  std::string FileName;
  std::string InitialDir;
};

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  // A modal box with the application title as caption and one OK button.
  virtual void ShowMessage(const std::string& text, TMessageKind kind) = 0;
  // True when the operator confirmed a file; FileName then holds its full path.
  virtual bool ExecuteSave(TFileDialog& dialog) = 0;
  virtual bool ExecuteOpen(TFileDialog& dialog) = 0;
  // The entered text, or nothing when cancelled.
  virtual std::optional<std::string> InputQuery(const std::string& caption,
                                                const std::string& prompt,
                                                const std::string& initial) = 0;
};

}  // namespace quillon
