// The address box's list: each address once, in first-seen order, bounded to the recent ones.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AddressHistory.h"

namespace {

using quillon::TAddressHistory;

std::string Order(int n) {
  return "http://shop.example/pay.html?order=" + std::to_string(n);
}

TEST(AddressHistory, ManyNewAddressesKeepTheListBoundedAndTheRecentOnesInOrder) {
  TAddressHistory history;
  std::vector<std::string> shown;  // what a list box applying each change holds
  const std::string start = "http://shop.example/index.html";
  const int orders = 1000;
  for (int n = 0; n < orders; ++n) {
    for (const auto& url : {start, Order(n)}) {
      const auto change = history.Show(url);
      if (change.RemoveAt) {
        ASSERT_LT(*change.RemoveAt, shown.size());
        shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(*change.RemoveAt));
      }
      if (change.Append) shown.push_back(url);
      ASSERT_LE(shown.size(), TAddressHistory::kMaxAddresses);
    }
  }
  EXPECT_EQ(shown, history.Addresses());
  // The start page, shown in every cycle, keeps its first place; then the latest orders, oldest
  // first, as they came.
  std::vector<std::string> expected{start};
  for (int n = orders - static_cast<int>(TAddressHistory::kMaxAddresses) + 1; n < orders; ++n)
    expected.push_back(Order(n));
  EXPECT_EQ(shown, expected);
}

TEST(AddressHistory, AnAddressShownAgainStaysInItsPlaceWhateverItsCase) {
  TAddressHistory history(3);
  const std::vector<std::string> urls{"http://a.example/", "http://b.example/",
                                      "http://c.example/"};
  for (const auto& url : urls) EXPECT_TRUE(history.Show(url).Append);

  const auto again = history.Show("HTTP://A.EXAMPLE/");
  EXPECT_FALSE(again.Append);
  EXPECT_FALSE(again.RemoveAt);
  EXPECT_EQ(history.Addresses(), urls) << "the list keeps the text first shown";

  // b is now the one shown longest ago, so the fourth address takes its entry.
  const auto fourth = history.Show("http://d.example/");
  EXPECT_TRUE(fourth.Append);
  ASSERT_TRUE(fourth.RemoveAt);
  EXPECT_EQ(*fourth.RemoveAt, 1u);
  EXPECT_EQ(history.Addresses(), (std::vector<std::string>{"http://a.example/", "http://c.example/",
                                                           "http://d.example/"}));
}

}  // namespace
