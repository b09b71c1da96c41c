#pragma once
// Which failed main-frame loads are the network's fault, told apart by the engine's error
// domain and code, and why in plain words. Cancelled loads, refused navigations and the like
// are not: the engine handles them as before.
#include <string>

#include "OwnPageTypes.h"
#include "Translation.h"

namespace quillon {

enum class TLoadFailureReason {
  NotNetwork,    // not a network fault: left to the engine
  Refused,       // nothing listens at the service's address
  Reset,         // the connection broke off before the answer was complete
  HostNotFound,  // the service's host name could not be resolved
  TimedOut,      // no answer in time
  Unreachable,   // no route to the network or the host (or to the proxy)
  Certificate,   // the service's TLS certificate was not accepted
  Insecure,      // no secure connection could be set up (no TLS there, handshake refused)
};

TLoadFailureReason ClassifyLoadFailure(const std::string& domain, int code);
inline TLoadFailureReason ClassifyLoadFailure(const TLoadFailure& failure) {
  return ClassifyLoadFailure(failure.Domain, failure.Code);
}

// Network faults that pass by themselves are tried again without the operator; a certificate
// that was not accepted, or a secure connection that cannot be set up, stays so until someone
// changes the service.
bool RetriedByItself(TLoadFailureReason reason);

// One sentence in tr's language: the operator's by default, SourceText for the support log
// ("" for NotNetwork).
std::string ReasonText(TLoadFailureReason reason, TTranslator tr = Translate);

// The support log's line for a failed load: address, the reason as written (or the program's
// own account, LogDetail) and the error domain and code; never the engine's own message, which
// follows the desktop's language.
std::string UnreachableLogText(const TLoadFailure& failure, TLoadFailureReason reason);

}  // namespace quillon
