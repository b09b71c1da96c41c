/*
 * Turns a TOutage into the outage page and the matching status-bar texts; nothing is kept between
 * calls. Kind picks the heading, the explanation and the status text, while PauseSeconds alone
 * decides whether the page gets a countdown and its script. The helpers return plain translated
 * text, and OfflinePageHtml escapes it once as it goes into the markup, so a helper that escaped
 * as well would show entities to the operator.
 */
#include "OfflinePage.h"

#include "HtmlEscape.h"
#include "TextFormat.h"
#include "Translation.h"

namespace quillon {

namespace {

// N_ only marks the text for translation; _() looks it up at each use. One text serves both the
// first display and the pattern the script fills in, which keeps the wording the same.
const char* kNextTry = N_("Next try in %d s.");

std::string Title(TOutageKind kind) {
  switch (kind) {
    case TOutageKind::NotSafe:
      return _("The connection is not safe");
    case TOutageKind::FormNotSent:
      return _("The form could not be sent");
    case TOutageKind::Stopped:
      return _("The page stopped working");
    case TOutageKind::Unreachable:
      // Leaves the switch for the return below, which also covers a value outside the enumeration.
      break;
  }
  return _("The service cannot be reached");
}

std::string Explanation(const TOutage& outage) {
  switch (outage.Kind) {
    case TOutageKind::Unreachable:
      return _(
          "The terminal tries again by itself and shows the page as soon as the service "
          "answers.");
    case TOutageKind::NotSafe:
      return _(
          "This is not tried again by itself. Please tell the person who looks after this "
          "terminal.");
    case TOutageKind::FormNotSent:
      // The address goes in raw here; the caller escapes the finished sentence as a whole.
      return FormatText(
          _("The form is not sent again by itself, so nothing is paid or saved twice. "
            "Check in the service whether it arrived before you send it again. "
            "Retry now opens %s."),
          outage.RetryAddress.c_str());
    case TOutageKind::Stopped:
      return FormatText(_("It stopped several times within a minute and was not loaded again by "
                          "itself. Retry now loads %s."),
                        outage.RetryAddress.c_str());
  }
  return "";
}

// Put into the style element without escaping, so it must not contain a closing style tag.
constexpr const char* kStyle = R"(
html { height: 100%; }
body { margin: 0; min-height: 100%; display: flex; align-items: center; justify-content: center;
  background: #f3f4f6; color: #1f2937; font-family: sans-serif; font-size: 18px; }
main { max-width: 44em; margin: 2em; padding: 2em 2.5em; background: #fff;
  border-top: 6px solid #d97706; border-radius: 8px; box-shadow: 0 2px 12px rgba(0,0,0,.12); }
h1 { margin: 0 0 .8em; font-size: 1.6em; }
.address { font-family: monospace; font-size: 1.05em; word-break: break-all; background: #f3f4f6;
  padding: .4em .6em; border-radius: 4px; }
#countdown { font-weight: bold; }
button { margin-top: 1em; font-size: 1.1em; padding: .6em 1.6em; border-radius: 6px;
  border: 0; background: #2563eb; color: #fff; cursor: pointer; }
)";

// Counts the seconds down on the page; the program does the trying.
constexpr const char* kCountdownScript = R"(
(function () {
  var p = document.getElementById('countdown');
  if (!p) return;
  var left = Number(p.dataset.seconds);
  var timer = setInterval(function () {
    left -= 1;
    if (left <= 0) {
      clearInterval(timer);
      p.textContent = p.dataset.trying;
      return;
    }
    p.textContent = p.dataset.text.replace(/%(1\$)?d/, String(left));
  }, 1000);
})();
)";

}  // namespace

std::string OfflinePageHtml(const TOutage& outage) {
  const std::string title = HtmlEscape(Title(outage.Kind));
  std::string html = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
                     "</title><style>" + kStyle + "</style></head>\n<body><main>\n<h1>" + title +
                     "</h1>\n<p class=\"address\" id=\"address\">" + HtmlEscape(outage.Address) +
                     "</p>\n";
  // An empty reason text leaves the whole paragraph out.
  const std::string reason = ReasonText(outage.Reason);
  if (!reason.empty()) html += "<p id=\"reason\">" + HtmlEscape(reason) + "</p>\n";
  html += "<p>" + HtmlEscape(Explanation(outage)) + "</p>\n";
  // data-text keeps its %d unfilled for the script, while the visible text is filled here and
  // stands even without the script. With PauseSeconds 4 the page opens with 4, shows 3, 2 and 1 at
  // one-second steps, and at the fourth step switches to the data-trying text. The script also
  // replaces %1$d, the numbered form a translation may use.
  if (outage.PauseSeconds > 0)
    html += "<p id=\"countdown\" data-seconds=\"" + std::to_string(outage.PauseSeconds) +
            "\" data-text=\"" + HtmlEscape(_(kNextTry)) + "\" data-trying=\"" +
            HtmlEscape(_("Trying again...")) + "\">" +
            HtmlEscape(FormatText(_(kNextTry), outage.PauseSeconds)) + "</p>\n";
  // A plain form: the button works without the script too.
  html += std::string("<form action=\"") + kOwnPageActionPrefix + kOwnPageRetryAction +
          "\" method=\"get\"><button id=\"retry\" type=\"submit\" autofocus>" +
          HtmlEscape(_("Retry now")) + "</button></form>\n</main>\n";
  // Follows the paragraph in the document because the script looks the element up as soon as it
  // runs.
  if (outage.PauseSeconds > 0) html += std::string("<script>") + kCountdownScript + "</script>\n";
  html += "</body></html>\n";
  return html;
}

// secondsLeft is used for Unreachable alone; the other kinds have no next try to count down to.
// The result is plain text, with the address unescaped.
std::string OfflineStatusText(const TOutage& outage, int secondsLeft) {
  switch (outage.Kind) {
    case TOutageKind::Unreachable:
      return FormatText(_("Cannot reach %s. Next try in %d s."), outage.Address.c_str(),
                        secondsLeft);
    case TOutageKind::NotSafe:
      return FormatText(_("The connection to %s is not safe; it is not tried again by itself."),
                        outage.Address.c_str());
    case TOutageKind::FormNotSent:
      return FormatText(_("The form could not be sent to %s and is not sent again by itself."),
                        outage.Address.c_str());
    case TOutageKind::Stopped:
      return _("The page keeps stopping and was not reloaded again. Press Retry now to load it.");
  }
  return "";
}

std::string RetryingStatusText(const std::string& address) {
  return FormatText(_("Trying to reach %s again..."), address.c_str());
}

}  // namespace quillon
