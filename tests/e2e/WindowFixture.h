#pragma once
// The base of the window test suites: the program under test made by the suite's
// SetUpTestSuite with CreateProgram and its own start-up steps (show the window, start the
// runtime, in the order the suite examines), and the helpers every suite uses to look at it.
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ProgramFixture.h"

namespace quillon::test {

class TWindowFixture : public TProgramFixture {
 public:
  // Initialises the window system, serves pages (path, body) and the start page body on a new
  // loopback server, lays out a program folder (which prepare, when given, may change) and
  // creates the runtime (not started) and the main window (not shown).
  static void CreateProgram(
      const char* startPage, const std::vector<std::pair<std::string, std::string>>& pages,
      const std::function<void(const std::filesystem::path& folder)>& prepare = {});

  // The main view shows url and has finished loading it.
  static bool Loaded(const std::string& url);
  // Loads url in the main view and waits until it has.
  static void Load(const std::string& url);
};

}  // namespace quillon::test
