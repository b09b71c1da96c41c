#pragma once
// Plain types of the program's modal dialogs: the kind of a message box and the state of a
// file dialog object, which code without a window system prepares too.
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

}  // namespace quillon
