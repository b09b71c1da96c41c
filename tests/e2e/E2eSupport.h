#pragma once
// Support for the window tests: a temporary program folder laid out like the built one,
// scripted answers for modal dialogs, synthesised keys and page scripts, commands run beside
// the window.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "LoopbackHttpServer.h"
#include "MainLoop.h"
#include "TDialogs.h"
#include "TempFolder.h"
#include "TopLevels.h"

namespace quillon::test {

inline constexpr const char* kStartPath = "/wechat/mdbadmin/index.html";
inline constexpr const char* kLoginPath = "/wechat/memberAdmin/login.html";

// Lays out a program folder in folder: extensions/ with the built page extension (unless
// withExtension is false), Deployment.ini with the start page on server's 127.0.0.1 and the
// login page on "localhost" of the same server, and settings with the customer display off.
void LayOutProgramFolder(const std::filesystem::path& folder, const TLoopbackHttpServer& server,
                         bool withExtension = true);
std::string StartPageUrl(const TLoopbackHttpServer& server);
std::string LoginPageUrl(const TLoopbackHttpServer& server);

// Runs script in view and returns its result as text (nothing on error or timeout).
std::optional<std::string> RunScript(WebKitWebView* view, const std::string& script);
// Runs body as an async function (it may await) and returns its result as text.
std::optional<std::string> RunAsyncScript(WebKitWebView* view, const std::string& body);

// A key press or release of keyval, delivered to toplevel as the window system would.
void SendKey(GtkWidget* toplevel, guint keyval, bool press);

// Processes below this one whose command name starts with name (e.g. "WebKitWebProces").
std::vector<int> DescendantProcesses(const std::string& name);

// What a command printed (standard output and error) and its exit status (-1: it did not exit).
struct TCommandResult {
  int Status = -1;
  std::string Output;
};
// Runs a command while the window's main loop goes on (the terminal answers on it).
TCommandResult RunCommand(const std::vector<std::string>& argv);

// The top-level windows other than except that hold a WebKit view, with that view.
std::vector<std::pair<GtkWindow*, WebKitWebView*>> OtherBrowserWindows(GtkWindow* except);

// Answers modal dialogs from a script and records what they showed.
class TScriptedDialogs : public TDialogs {
 public:
  struct TShown {
    std::string Text;
    TMessageKind Kind;
  };
  std::vector<TShown> Messages;
  std::vector<TFileDialog> FileDialogs;  // each as it was when shown
  // Answers for file dialogs, first in first out; nothing = cancel.
  std::deque<std::optional<std::string>> FileAnswers;
  // "caption|prompt|initial" of each input query.
  std::vector<std::string> InputDefaults;
  std::deque<std::optional<std::string>> InputAnswers;
  // Answers for the program's dialog windows, first in first out: each fills in the form and
  // gives the result; none left = cancel. OnForm sees every form first.
  std::deque<std::function<TModalResult(TModalForm&)>> FormSteps;
  std::function<void(TModalForm&)> OnForm;
  // Texts of the yes/no questions asked; answers first in first out, none left = No.
  std::vector<std::string> Questions;
  std::deque<bool> YesNoAnswers;
  // When set, a file dialog stays open while this runs (it may run the main loop) and its
  // result is the answer; FileAnswers are not used then.
  std::function<std::optional<std::string>(TFileDialog&)> WhileFileDialogOpen;
  // Set by EndAll: every later dialog is answered as cancelled.
  bool Ended = false;

  void ShowMessage(const std::string& text, TMessageKind kind) override;
  bool AskYesNo(const std::string& text) override;
  void EndAll() override { Ended = true; }
  bool ExecuteSave(TFileDialog& dialog) override;
  bool ExecuteOpen(TFileDialog& dialog) override;
  std::optional<std::string> InputQuery(const std::string& caption, const std::string& prompt,
                                        const std::string& initial) override;
  TModalResult ShowModal(TModalForm& form, Gtk::Window& owner) override;

 private:
  bool AnswerFile(TFileDialog& dialog);
};

}  // namespace quillon::test
