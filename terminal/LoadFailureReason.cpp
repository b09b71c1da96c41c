/*
 * Sorts a failed load into a small set of reasons and derives from the reason whether to retry and
 * what to say. ClassifyLoadFailure looks at the error domain first and then at the code; its
 * result is what RetriedByItself, ReasonText and UnreachableLogText take. Nothing is stored
 * between calls, so the functions can be used in any order once a reason is known.
 */
#include "LoadFailureReason.h"

#include <gio/gio.h>

#include "Translation.h"

namespace quillon {

namespace {

// GLib's error domains by name, so no quark has to be registered to compare them.
constexpr const char* kIoDomain = "g-io-error-quark";
constexpr const char* kResolverDomain = "g-resolver-error-quark";
constexpr const char* kTlsDomain = "g-tls-error-quark";

TLoadFailureReason IoReason(int code) {
  switch (code) {
    case G_IO_ERROR_CONNECTION_REFUSED:
      return TLoadFailureReason::Refused;
    case G_IO_ERROR_CONNECTION_CLOSED:  // also "broken pipe"
    case G_IO_ERROR_PARTIAL_INPUT:      // the answer stopped half way
    case G_IO_ERROR_NOT_CONNECTED:
      return TLoadFailureReason::Reset;
    case G_IO_ERROR_HOST_NOT_FOUND:
      return TLoadFailureReason::HostNotFound;
    case G_IO_ERROR_TIMED_OUT:
      return TLoadFailureReason::TimedOut;
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE:
    case G_IO_ERROR_PROXY_FAILED:
      return TLoadFailureReason::Unreachable;
    // Every other I/O error lands here, a cancelled load among them, and is left to the engine.
    default:
      return TLoadFailureReason::NotNetwork;
  }
}

}  // namespace

// The domain has to be matched before the code, because each domain numbers its codes from zero:
// code 1 is a missing file in the I/O domain but a temporary lookup failure in the resolver's.
TLoadFailureReason ClassifyLoadFailure(const std::string& domain, int code) {
  if (domain == kIoDomain) return IoReason(code);
  if (domain == kResolverDomain)
    return code == G_RESOLVER_ERROR_NOT_FOUND || code == G_RESOLVER_ERROR_TEMPORARY_FAILURE
               ? TLoadFailureReason::HostNotFound
               : TLoadFailureReason::NotNetwork;
  if (domain == kTlsDomain) {
    if (code == G_TLS_ERROR_BAD_CERTIFICATE || code == G_TLS_ERROR_CERTIFICATE_REQUIRED)
      return TLoadFailureReason::Certificate;
    // Closed without a proper end: the connection broke off.
    if (code == G_TLS_ERROR_EOF) return TLoadFailureReason::Reset;
    // The remaining TLS errors, such as a failed handshake or a peer that does not speak TLS.
    return TLoadFailureReason::Insecure;
  }
  return TLoadFailureReason::NotNetwork;
}

// Written as a list of exceptions: a reason added to the enum counts as retried unless it is also
// named here.
bool RetriedByItself(TLoadFailureReason reason) {
  return reason != TLoadFailureReason::NotNetwork && reason != TLoadFailureReason::Certificate &&
         reason != TLoadFailureReason::Insecure;
}

std::string ReasonText(TLoadFailureReason reason, TTranslator tr) {
  switch (reason) {
    case TLoadFailureReason::Refused:
      return tr(
          "The service's computer refused the connection: the service is not running "
          "or is starting.");
    case TLoadFailureReason::Reset:
      return tr("The connection to the service broke off before its answer was complete.");
    case TLoadFailureReason::HostNotFound:
      return tr(
          "The name of the service's computer could not be found: the network or its "
          "name service is down.");
    case TLoadFailureReason::TimedOut:
      return tr("The service did not answer in time.");
    case TLoadFailureReason::Unreachable:
      return tr(
          "The network cannot be reached: check the network cable or the wireless "
          "connection.");
    case TLoadFailureReason::Certificate:
      return tr(
          "The service's security certificate was not accepted, so the connection is "
          "not safe.");
    case TLoadFailureReason::Insecure:
      return tr("No secure connection with the service could be set up.");
    case TLoadFailureReason::NotNetwork:
      // There is no default case, so a compiler that checks switches over enums can point out a
      // reason without a text.
      break;
  }
  return "";
}

std::string UnreachableLogText(const TLoadFailure& failure, TLoadFailureReason reason) {
  // LogDetail wins over the standard sentence when it is set. The domain and code follow in either
  // case, so a refused connection ends in "(g-io-error-quark 39)".
  const std::string cause =
      failure.LogDetail.empty() ? std::string(ReasonText(reason, SourceText)) : failure.LogDetail;
  return failure.Address + " cannot be reached: " + cause + " (" + failure.Domain + " " +
         std::to_string(failure.Code) + ")";
}

}  // namespace quillon
