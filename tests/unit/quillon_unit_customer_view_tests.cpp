// What the customer screen shows for a page's amount: the pole's text, or idle where the pole
// would show nothing to pay.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "CustomerView.h"

using quillon::IdleView;
using quillon::TCustomerView;
using quillon::ViewOfAmount;

namespace quillon {
void PrintTo(const TCustomerView& v, std::ostream* os) {
  *os << (v.Idle ? "idle" : "amount") << " \"" << v.Amount << "\"";
}
}  // namespace quillon

namespace {

struct TViewCase {
  const char* Text;
  char16_t Separator;
  std::optional<TCustomerView> View;
};

TEST(CustomerView, ShowsTheAmountAsThePoleDoesAndIdleForNothingToPay) {
  const TCustomerView idle = IdleView();
  const TViewCase cases[] = {
      {"12.5", u'.', TCustomerView{false, "12.50"}},
      {" 7 ", u'.', TCustomerView{false, "7.00"}},
      {"1e3", u'.', TCustomerView{false, "1000.00"}},
      {"-3.456", u'.', TCustomerView{false, "-3.46"}},
      {"12,5", u',', TCustomerView{false, "12,50"}},
      {"12.5", u',', idle},  // does not read under a comma: the pole shows 0
      {"0", u'.', idle},
      {"0.004", u'.', idle},  // rounds to nothing to pay
      {"-0.001", u'.', idle},
      {"abc", u'.', idle},
      {"", u'.', std::nullopt},  // changes nothing, as on the pole
  };
  for (const TViewCase& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.Text + "\"");
    EXPECT_EQ(ViewOfAmount(c.Text, c.Separator), c.View);
  }
  EXPECT_TRUE(idle.Idle);
  EXPECT_EQ(idle.Amount, "");
}

}  // namespace
