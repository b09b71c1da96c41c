/*
 * Sets up a server with the suite's pages, has the base class create the program for it, and
 * drives the main view to a URL. Server must be filled before CreateProgramIn, which reads it.
 */
#include "WindowFixture.h"

#include "WindowParts.h"
#include "WindowSystem.h"

namespace quillon::test {

void TWindowFixture::CreateProgram(
    const char* startPage, const std::vector<std::pair<std::string, std::string>>& pages,
    const std::function<void(const std::filesystem::path& folder)>& prepare) {
  ASSERT_TRUE(InitWindowSystem());
  SetApplicationTitle("Vellumo");
  Server = std::make_unique<TLoopbackHttpServer>();
  Server->Serve(kStartPath, startPage);
  for (const auto& [path, body] : pages) Server->Serve(path, body);
  CreateProgramIn(prepare);
}

bool TWindowFixture::Loaded(const std::string& url) {
  return Parts(*Window).Chromium1.Initialized() && Parts(*Window).Chromium1.DocumentURL() == url &&
         !webkit_web_view_is_loading(View());
}

void TWindowFixture::Load(const std::string& url) {
  Parts(*Window).Chromium1.LoadURL(url);
  // A failed ASSERT_TRUE returns from this function only, so the calling test goes on unless it
  // checks for the failure.
  ASSERT_TRUE(RunUntil([&] { return Loaded(url); })) << url;
}

}  // namespace quillon::test
