// The page the program shows during an outage. Input: fields address, retry address (the
// addresses come from outside: typed, or from a page's links and redirects). Nothing of them
// becomes markup: the page has as many tags and quoted attributes as with plain addresses.
#include <algorithm>

#include "FuzzSupport.h"
#include "HtmlEscape.h"
#include "OfflinePage.h"

namespace {

std::size_t Markup(const std::string& html) {
  return static_cast<std::size_t>(std::count(html.begin(), html.end(), '<') +
                                  std::count(html.begin(), html.end(), '"'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto fields = fuzz::Fields(data, size, 2);
  const std::string escaped = quillon::HtmlEscape(fields[0]);
  FUZZ_CHECK(escaped.find_first_of("<>\"'") == std::string::npos);
  for (auto kind : {quillon::TOutageKind::Unreachable, quillon::TOutageKind::NotSafe,
                    quillon::TOutageKind::FormNotSent, quillon::TOutageKind::Stopped}) {
    quillon::TOutage outage{kind, fields[0], quillon::TLoadFailureReason::Refused, fields[1],
                            kind == quillon::TOutageKind::Unreachable ? 4 : 0};
    quillon::TOutage plain{kind, "http://a/", quillon::TLoadFailureReason::Refused, "http://b/",
                           outage.PauseSeconds};
    FUZZ_CHECK(Markup(quillon::OfflinePageHtml(outage)) == Markup(quillon::OfflinePageHtml(plain)));
  }
  return 0;
}
