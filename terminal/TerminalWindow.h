#pragma once
// What the terminal (TTerminal) needs of the window that shows it: the main view's state as
// the window saw it, a few actions on the view, and the status bar, the customer screen and
// the plain message box. The main window implements it; the terminal's tests use a fake.
#include <functional>
#include <string>

#include "BridgeInbox.h"
#include "CustomerView.h"

namespace quillon {

class TTerminalWindow {
 public:
  virtual ~TTerminalWindow() = default;

  // ---- Any thread; never waits ----
  // Runs task on the window thread after everything posted before it.
  virtual void Post(std::function<void()> task) = 0;
  // Panel 1 of the status bar; texts show in call order.
  virtual void ShowStatusText(const std::string& text) = 0;

  // ---- Window thread ----
  // The main view (null before it exists), the address its main frame last committed to as
  // the window saw it, and the address of the document it shows (the program's own page
  // stands for an address of the service).
  virtual TViewKey MainView() const = 0;
  virtual std::string MainViewCommittedUri() const = 0;
  virtual std::string MainViewDocumentUri() const = 0;
  // Whether the main view is loading, and whether it shows or loads a page of the program's
  // own.
  virtual bool MainViewLoading() const = 0;
  virtual bool OwnPageWanted() const = 0;
  virtual void LoadAddress(const std::string& address) = 0;
  virtual void ReloadPage() = 0;
  // Shows html, a page of the program's own, in place of standsFor (reloading loads that).
  virtual void ShowOwnPage(const std::string& html, const std::string& standsFor) = 0;
  // Runs the login script in the main view's main frame; finished (optional) once it has
  // run. The script holds the remembered login: nothing else may see it.
  virtual void RunLoginScript(std::string script, std::function<void()> finished) = 0;
  // The customer's screen, when the deployment has one.
  virtual bool HasCustomerScreen() const = 0;
  virtual void ShowCustomerView(const TCustomerView& view) = 0;
  // Why the customer screen cannot be shown now ("" while it is, or without one).
  virtual std::string CustomerScreenProblem() const = 0;
  // The plain message box.
  virtual void ShowPlainMessage(const std::string& text) = 0;
};

}  // namespace quillon
