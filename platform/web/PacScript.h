#pragma once
// A proxy auto-config script in a JavaScriptCore context of its own, with the standard helper
// functions (isPlainHostName, dnsDomainIs, localHostOrDomainIs, isResolvable, isInNet,
// dnsResolve, myIpAddress, dnsDomainLevels, shExpMatch, weekdayRange, dateRange, timeRange).
// Every run of script code, the top level included, is cut off after a time bound, so a
// script that loops answers nothing instead of holding a request. The context lives on a
// thread of its own, which runs every call: JavaScriptCore cuts code off only on the thread
// the context was made on.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace quillon {

enum class TPacFailure {
  None,
  Throws,      // an exception, a syntax error included
  TooLong,     // cut off at the time bound
  NoFunction,  // no FindProxyForURL after the top level ran
  NotText,     // FindProxyForURL answered something other than a text
  NoThread,    // the system had no thread for the script's context
};

// Plain words for the support log: "threw an exception", ...
const char* PacFailureText(TPacFailure failure);

class TPacScript {
 public:
  struct TAnswer {
    std::optional<std::string> Text;  // set when Failure is None
    TPacFailure Failure = TPacFailure::None;
  };

  // Runs the script's top level; Failure() says when the script cannot be used.
  TPacScript(const std::string& source, std::chrono::milliseconds bound);
  ~TPacScript();
  TPacScript(const TPacScript&) = delete;
  TPacScript& operator=(const TPacScript&) = delete;

  TPacFailure Failure() const { return FFailure; }

  // FindProxyForURL(url, host). Any thread; calls run one at a time, in order.
  TAnswer FindProxy(const std::string& url, const std::string& host);

 private:
  struct TEngine;
  struct TWorker;
  std::shared_ptr<TWorker> FWorker;
  std::chrono::milliseconds FBound;
  TPacFailure FFailure = TPacFailure::None;
};

}  // namespace quillon
