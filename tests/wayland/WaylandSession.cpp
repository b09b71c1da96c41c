/*
 * Looks at and drives a sway session by running command-line tools that find it through the
 * environment. SwayWindow and SwayWindowCount each fetch a fresh tree with Tree() and walk it with
 * ForEachWindow, so a result is a snapshot and a change has to be polled for.
 */
#include "WaylandSession.h"

#include <functional>
#include <nlohmann/json.hpp>

#include "E2eSupport.h"

namespace quillon::test {
namespace {

using nlohmann::json;

// Each window (a node with a pid) with the output it is on.
void ForEachWindow(const json& node, const std::string& output,
                   const std::function<void(const json&, const std::string&)>& visit) {
  // An output's name is handed down to everything below it: a window in a workspace of WL-1 is
  // visited with "WL-1".
  const std::string here =
      node.value("type", "") == "output" ? node.value("name", std::string()) : output;
  if (node.contains("pid") && node.value("type", "") != "output") visit(node, here);
  // Sway keeps floating windows in a list of their own.
  for (const char* list : {"nodes", "floating_nodes"})
    if (node.contains(list))
      for (const auto& child : node.at(list)) ForEachWindow(child, here, visit);
}

std::optional<json> Tree() {
  const TCommandResult result = RunCommand({"swaymsg", "-r", "-t", "get_tree"});
  if (result.Status != 0) return std::nullopt;
  try {
    return json::parse(result.Output);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

}  // namespace

std::optional<TSwayWindow> SwayWindow(const std::string& title) {
  const auto tree = Tree();
  if (!tree) return std::nullopt;
  std::optional<TSwayWindow> found;
  ForEachWindow(*tree, "", [&](const json& node, const std::string& output) {
    // The walk cannot be stopped, so the first match is kept and later windows of that title are
    // skipped.
    if (node.value("name", std::string()) != title || found) return;
    TSwayWindow w;
    w.Output = output;
    const json& rect = node.at("rect");
    w.X = rect.value("x", 0);
    w.Y = rect.value("y", 0);
    w.Width = rect.value("width", 0);
    w.Height = rect.value("height", 0);
    w.Fullscreen = node.value("fullscreen_mode", 0) != 0;
    w.Focused = node.value("focused", false);
    found = w;
  });
  return found;
}

// Gives 0 also when the tree could not be fetched.
int SwayWindowCount() {
  const auto tree = Tree();
  int count = 0;
  if (tree) ForEachWindow(*tree, "", [&](const json&, const std::string&) { ++count; });
  return count;
}

bool SwayCommand(const std::string& command) {
  return RunCommand({"swaymsg", command}).Status == 0;
}

GRef<GdkPixbuf> OutputPicture(const std::string& output, const std::string& file) {
  if (RunCommand({"grim", "-o", output, file}).Status != 0) return {};
  return GRef<GdkPixbuf>::Adopt(gdk_pixbuf_new_from_file(file.c_str(), nullptr));
}

// wtype's first keys can be lost while the compositor sets up its keyboard: it waits first.
bool TypeText(const std::string& text) {
  // After -- a text that begins with a dash is typed, not read as an option.
  return RunCommand({"wtype", "-s", "300", "--", text}).Status == 0;
}

bool TypeKey(const std::string& key, const std::string& modifier) {
  if (modifier.empty()) return RunCommand({"wtype", "-s", "300", "-k", key}).Status == 0;
  // wtype acts in argument order: press the modifier, tap the key, release the modifier.
  return RunCommand({"wtype", "-s", "300", "-M", modifier, "-k", key, "-m", modifier}).Status == 0;
}

}  // namespace quillon::test
