/*
 * Collects the program's log in three lists that last as long as the process and are guarded by
 * one mutex. GLib calls the writer on the thread that logs; it files the record and then passes it
 * to the default writer. The readers return copies made under the lock, so a test can go through
 * them while other threads log. The lists are not emptied between tests, so a test notes the count
 * first and later asks for the lines from there.
 */
#include "LogCapture.h"

#include <glib.h>

#include <cctype>
#include <cstring>
#include <mutex>

namespace quillon::test {

namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

// Gives out the bare list; callers hold Lock() while they use it.
std::vector<std::string>& Store() {
  static std::vector<std::string> lines;
  return lines;
}

// The message of each stored line, without the prefix (level, time stamp).
std::vector<std::string>& MessageStore() {
  static std::vector<std::string> messages;
  return messages;
}

std::vector<TLogCapture::TFields>& RecordStore() {
  static std::vector<TLogCapture::TFields> records;
  return records;
}

TLogCapture::TFields FieldsOf(const GLogField* fields, gsize count) {
  TLogCapture::TFields out;
  for (gsize i = 0; i < count; ++i) {
    const auto* value = static_cast<const char*>(fields[i].value);
    // A negative length means the value ends with a NUL; otherwise exactly that many bytes count,
    // with no NUL needed. If a key comes twice, the later value wins.
    out[fields[i].key] = fields[i].length < 0
                             ? std::string(value)
                             : std::string(value, static_cast<std::size_t>(fields[i].length));
  }
  return out;
}

std::string MessageOf(const GLogField* fields, gsize count) {
  for (gsize i = 0; i < count; ++i) {
    if (std::strcmp(fields[i].key, "MESSAGE") != 0) continue;
    const auto* value = static_cast<const char*>(fields[i].value);
    return fields[i].length < 0 ? std::string(value)
                                : std::string(value, static_cast<std::size_t>(fields[i].length));
  }
  return {};
}

GLogWriterOutput Record(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer data) {
  for (gsize i = 0; i < count; ++i) {
    // The length is tested first because strcmp needs a value that ends with a NUL.
    if (std::strcmp(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0 &&
        std::strcmp(static_cast<const char*>(fields[i].value), "quillon") == 0) {
      {
        // The inner block releases the mutex before it is taken again below; locking it twice on
        // one thread could hang.
        std::lock_guard guard(Lock());
        RecordStore().push_back(FieldsOf(fields, count));
      }
      // Only what standard error shows: debug lines only with G_MESSAGES_DEBUG.
      if (g_log_writer_default_would_drop(level, "quillon")) break;
      // FALSE leaves out colour codes, so the stored text is plain.
      gchar* line = g_log_writer_format_fields(level, fields, count, FALSE);
      std::lock_guard guard(Lock());
      Store().emplace_back(line);
      // Added under the same lock as the line, so equal positions in both lists belong to the same
      // record.
      MessageStore().push_back(MessageOf(fields, count));
      g_free(line);
      break;
    }
  }
  return g_log_writer_default(level, fields, count, data);
}

}  // namespace

void TLogCapture::Install() {
  static std::once_flag once;
  // GLib allows the writer function to be set only once per process.
  std::call_once(once, [] { g_log_set_writer_func(Record, nullptr, nullptr); });
}

std::vector<std::string> TLogCapture::Lines() {
  return LinesFrom(0);
}

std::vector<std::string> TLogCapture::LinesFrom(std::size_t from) {
  std::lock_guard guard(Lock());
  const auto& lines = Store();
  // With three lines, 1 gives the last two, and 3 or more gives none.
  if (from >= lines.size()) return {};
  return {lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end()};
}

std::vector<std::string> TLogCapture::Messages() {
  std::lock_guard guard(Lock());
  return MessageStore();
}

std::size_t TLogCapture::Count() {
  std::lock_guard guard(Lock());
  return Store().size();
}

std::vector<TLogCapture::TFields> TLogCapture::Records() {
  std::lock_guard guard(Lock());
  return RecordStore();
}

std::vector<TLogCapture::TFields> TLogCapture::RecordsWithId(const std::string& id) {
  std::vector<TFields> found;
  // Records() returns a copy, so the lock is not held during the search.
  for (auto& record : Records())
    if (record.count("MESSAGE_ID") && record.at("MESSAGE_ID") == id) found.push_back(record);
  return found;
}

bool ContainsWord(const std::string& text, const std::string& word) {
  if (word.empty()) return false;
  const auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  // Each occurrence is tried: in "port80 80" the first "80" follows a letter and is passed over,
  // the second counts. An edge of the word that is no letter or digit accepts any neighbour, so
  // ":80" is found in "host:80".
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool before = at > 0 && isWordChar(text[at - 1]) && isWordChar(word.front());
    const std::size_t end = at + word.size();
    const bool after = end < text.size() && isWordChar(text[end]) && isWordChar(word.back());
    if (!before && !after) return true;
  }
  return false;
}

}  // namespace quillon::test
