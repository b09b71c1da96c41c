#pragma once
// The support log's lines as the program writes them on standard error, kept for the test to
// read: a GLib log writer that records each line of the "quillon" domain that GLib's default
// writer prints (debug lines only with G_MESSAGES_DEBUG), formatted as that writer formats
// it, and then hands it to that writer as usual.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace quillon::test {

class TLogCapture {
 public:
  // Installs the writer; later calls do nothing. Call before the program logs anything.
  static void Install();
  // Every recorded line so far.
  static std::vector<std::string> Lines();
  // The lines recorded after the first `from` lines.
  static std::vector<std::string> LinesFrom(std::size_t from);
  // The message of every recorded line, without the level and time stamp in front.
  static std::vector<std::string> Messages();
  static std::size_t Count();
  // The structured fields (key to value) of every record of the "quillon" domain, whether or
  // not standard error shows it, in logging order.
  using TFields = std::map<std::string, std::string>;
  static std::vector<TFields> Records();
  // The records whose MESSAGE_ID is id.
  static std::vector<TFields> RecordsWithId(const std::string& id);
};

// Whether text holds word as a whole word (no letter or digit right before or after it).
bool ContainsWord(const std::string& text, const std::string& word);

}  // namespace quillon::test
