/*
 * Drives the program's window from within the test process, so that waiting means running the main
 * loop through RunUntil rather than blocking. Scripts and commands share one pattern: an
 * asynchronous call gets a record, its callback fills the record and sets Done, and RunUntil
 * watches that flag. Scripted dialogs reply from queues the test has filled; an empty queue means
 * cancel or No, not a wait.
 */
#include "E2eSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "GObjectRef.h"
#include "HelperProcesses.h"

namespace quillon::test {

std::string StartPageUrl(const TLoopbackHttpServer& server) {
  return server.Url(kStartPath);
}

// Same server and port as the start page, but the host is written as localhost instead of
// 127.0.0.1. Browsers compare origins by host text, so the two pages count as different origins.
std::string LoginPageUrl(const TLoopbackHttpServer& server) {
  return "http://localhost:" + std::to_string(server.Port()) + kLoginPath;
}

// Both ini files are truncated when opened, so laying out the same folder again resets them. The
// streams are temporaries that close at the end of their statements, so the files are complete on
// return.
void LayOutProgramFolder(const std::filesystem::path& folder, const TLoopbackHttpServer& server,
                         bool withExtension) {
  if (withExtension) {
    std::filesystem::create_directories(folder / "extensions");
    // Without overwrite_existing, copy_file fails when the library is already there from an
    // earlier layout.
    std::filesystem::copy_file(QUILLON_TEST_EXTENSION,
                               folder / "extensions" / "libquillonbridge.so",
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::ofstream(folder / "Deployment.ini")
      << "[Service]\nStartPageUrl=" << StartPageUrl(server)
      << "\nLoginPageUrl=" << LoginPageUrl(server) << "\n[Security]\nPasswordKey=20180611\n";
  std::ofstream(folder / "Softconfig.ini") << "[ClientShow]\nCom=0\n";
}

namespace {

// Done and Result are separate because a script that fails is finished too, with Result left
// empty.
struct TScriptCall {
  bool Done = false;
  std::optional<std::string> Result;
};

// One callback serves both WebKit calls. The finish function is a template argument because the
// user data pointer already carries the record.
template <JSCValue* (*Finish)(WebKitWebView*, GAsyncResult*, GError**)>
void ScriptFinished(GObject* source, GAsyncResult* result, gpointer data) {
  auto* call = static_cast<TScriptCall*>(data);
  GError* error = nullptr;
  JSCValue* value = Finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (value) {
    // The value is converted as JavaScript's String() would do it: 3 becomes "3" and undefined
    // becomes "undefined". An empty optional therefore means an error or no answer, not an
    // undefined result.
    char* text = jsc_value_to_string(value);
    call->Result = text ? text : "";
    g_free(text);
    g_object_unref(value);
  }
  if (error) g_error_free(error);
  // Set on failure as well, so that the waiter returns at once instead of running into its
  // timeout.
  call->Done = true;
}

std::optional<std::string> WaitForScript(TScriptCall* call) {
  const bool done = RunUntil([call] { return call->Done; });
  std::optional<std::string> result = call->Result;
  if (done) delete call;  // after a timeout a late answer still writes to the record
  return result;
}

}  // namespace

std::optional<std::string> RunScript(WebKitWebView* view, const std::string& script) {
  auto* call = new TScriptCall;
  // The null world name runs the script in the page's own world, where it sees the page's globals.
  // The result is the value of the last expression, so "1 + 2" gives "3".
  webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      ScriptFinished<webkit_web_view_evaluate_javascript_finish>,
                                      call);
  return WaitForScript(call);
}

std::optional<std::string> RunAsyncScript(WebKitWebView* view, const std::string& body) {
  auto* call = new TScriptCall;
  // The text is a function body here, so it needs a return to yield a value, as in "return await
  // f()". WebKit waits for a returned promise to settle before it calls back.
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      ScriptFinished<webkit_web_view_call_async_javascript_function_finish>, call);
  return WaitForScript(call);
}

// The toplevel must be realized, since the display and keymap are reached through its GdkWindow.
// The event goes straight into GTK's dispatcher, so its handlers have run when this returns. The
// modifier state stays zero.
void SendKey(GtkWidget* toplevel, guint keyval, bool press) {
  GdkWindow* window = gtk_widget_get_window(toplevel);
  GdkEvent* event = gdk_event_new(press ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
  // gdk_event_free drops a reference to the window, so the event needs one of its own.
  event->key.window = GDK_WINDOW(g_object_ref(window));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  GdkDisplay* display = gdk_window_get_display(window);
  // A keyval can sit on several keys; the first entry is used. If the layout has no key for it,
  // the hardware keycode stays 0 and only keyval identifies the key.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys,
                                        &count) &&
      count > 0)
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
  g_free(keys);
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
  gtk_main_do_event(event);
  gdk_event_free(event);
}

namespace {

// Searches depth first and stops at the first view. The children list is freed but its widgets are
// not, as they are borrowed; the returned view is borrowed too.
WebKitWebView* FindView(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* c = children; c && !found; c = c->next) found = FindView(GTK_WIDGET(c->data));
  g_list_free(children);
  return found;
}

}  // namespace

// Takes a snapshot of all live processes first, then climbs from each name match through its
// parents. If this process is 100, with child 140 and grandchild 150, then 150 is found by way of
// 140.
std::vector<int> DescendantProcesses(const std::string& name) {
  std::map<int, std::pair<std::string, int>> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string dir = entry.path().filename().string();
    // /proc also holds entries such as "self" and "meminfo"; only the numeric ones are processes.
    if (dir.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string comm;
    char state = 0;
    pid_t parent = 0;
    if (ReadProcessStat(std::stoi(dir), comm, state, parent) && state != 'Z')
      all[std::stoi(dir)] = {comm, parent};
  }
  std::vector<int> found;
  const int self = getpid();
  for (const auto& [pid, info] : all) {
    // A prefix match is needed because the kernel keeps just 15 characters of a command name.
    if (info.first.rfind(name, 0) != 0) continue;
    // Starts at the parent, so this process never lists itself. The climb ends at pid 1 or at a
    // parent absent from the snapshot, such as one that had already exited.
    for (int p = info.second; p > 1;) {
      if (p == self) {
        found.push_back(pid);
        break;
      }
      auto up = all.find(p);
      if (up == all.end()) break;
      p = up->second.second;
    }
  }
  return found;
}

std::vector<std::pair<GtkWindow*, WebKitWebView*>> OtherBrowserWindows(GtkWindow* except) {
  std::vector<std::pair<GtkWindow*, WebKitWebView*>> windows;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* t = toplevels; t; t = t->next) {
    auto* window = GTK_WINDOW(t->data);
    if (window == except) continue;
    if (WebKitWebView* view = FindView(GTK_WIDGET(window))) windows.emplace_back(window, view);
  }
  g_list_free(toplevels);
  return windows;
}

// No window is shown and no nested loop runs: the step fills in the form and its result is
// returned directly.
TModalResult TScriptedDialogs::ShowModal(TModalForm& form, Gtk::Window&) {
  if (OnForm) OnForm(form);
  if (FormSteps.empty()) return TModalResult::Cancel;
  // The step leaves the queue before it runs, so a step that opens another form gets the next
  // entry and not itself.
  auto step = std::move(FormSteps.front());
  FormSteps.pop_front();
  return step(form);
}

void TScriptedDialogs::ShowMessage(const std::string& text, TMessageKind kind) {
  Messages.push_back({text, kind});
}

bool TScriptedDialogs::AskYesNo(const std::string& text) {
  Questions.push_back(text);
  if (Ended || YesNoAnswers.empty()) return false;
  const bool yes = YesNoAnswers.front();
  YesNoAnswers.pop_front();
  return yes;
}

// Serves both save and open. The dialog is recorded before FileName changes, and a cancel leaves
// FileName untouched. A queued empty answer is used up as one cancel.
bool TScriptedDialogs::AnswerFile(TFileDialog& dialog) {
  FileDialogs.push_back(dialog);
  if (Ended) return false;
  if (WhileFileDialogOpen) {
    auto answer = WhileFileDialogOpen(dialog);
    // Ended is checked again because the callback may run the main loop, during which EndAll can
    // be called.
    if (!answer || Ended) return false;
    dialog.FileName = *answer;
    return true;
  }
  if (FileAnswers.empty()) return false;
  auto answer = FileAnswers.front();
  FileAnswers.pop_front();
  if (!answer) return false;
  dialog.FileName = *answer;
  return true;
}

bool TScriptedDialogs::ExecuteSave(TFileDialog& dialog) {
  return AnswerFile(dialog);
}
bool TScriptedDialogs::ExecuteOpen(TFileDialog& dialog) {
  return AnswerFile(dialog);
}

std::optional<std::string> TScriptedDialogs::InputQuery(const std::string& caption,
                                                        const std::string& prompt,
                                                        const std::string& initial) {
  InputDefaults.push_back(caption + "|" + prompt + "|" + initial);
  if (InputAnswers.empty()) return std::nullopt;
  auto answer = InputAnswers.front();
  InputAnswers.pop_front();
  return answer;
}

// The argument array borrows the strings of argv and must end with a null pointer.
TCommandResult RunCommand(const std::vector<std::string>& argv) {
  std::vector<const char*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  GError* raw = nullptr;
  GRef<GSubprocess> process = GRef<GSubprocess>::Adopt(g_subprocess_newv(
      args.data(),
      GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE), &raw));
  GErrorPtr error(raw);
  TCommandResult result;
  if (!process) {
    // A command that cannot start keeps Status -1 and reports the reason as its output.
    result.Output = error ? error->message : "cannot start";
    return result;
  }
  struct TState {
    bool Done = false;
    std::string Output;
  } state;
  g_subprocess_communicate_utf8_async(
      process.get(), nullptr, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* s = static_cast<TState*>(data);
        gchar* out = nullptr;
        g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), res, &out, nullptr, nullptr);
        // GLib hands back no text when the output is not valid UTF-8; Output then stays empty.
        if (out) s->Output = out;
        g_free(out);
        s->Done = true;
      },
      &state);
  EXPECT_TRUE(RunUntil([&] { return state.Done; }));
  // The exit queries below may be made only after a wait has seen the process end.
  g_subprocess_wait(process.get(), nullptr, nullptr);
  result.Output = state.Output;
  // An exit code of 3 gives Status 3, while a command killed by a signal keeps -1.
  if (g_subprocess_get_if_exited(process.get()))
    result.Status = g_subprocess_get_exit_status(process.get());
  return result;
}

}  // namespace quillon::test
