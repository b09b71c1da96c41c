// The customer's two outputs from one reading of each amount: the pole's bytes and the screen's
// view always agree, each call says what the pole did, and either output failing spares the
// other.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CustomerOutput.h"
#include "PseudoTerminal.h"

using quillon::TCustomerDisplay;
using quillon::TCustomerOutput;
using quillon::TCustomerView;
using quillon::TDisplayWrite;

namespace {

std::string Shown(const std::string& text) {
  return "\x1b"
         "QA" +
         text + "\r";
}

class TCustomerOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FPty.Ok()) << "no pseudo-terminal available";
    ASSERT_TRUE(FDisplay.OpenCustomerDisplay(3));
    ASSERT_EQ(FPty.Take(Shown("0.00").size()), Shown("0.00"));
  }

  TPseudoTerminal FPty;
  TCustomerDisplay FDisplay{[this](int n) -> std::optional<std::string> {
                              if (n == 3) return FPty.Path();
                              return std::nullopt;
                            },
                            [] { return u','; }};
  std::vector<TCustomerView> FViews;
  bool FScreenFails = false;
  TCustomerOutput FOutput{FDisplay, [this](TCustomerView view) {
                            if (FScreenFails) throw std::runtime_error("screen broke");
                            FViews.push_back(std::move(view));
                          }};
};

TEST_F(TCustomerOutputTest, PoleAndScreenShowTheSameReading) {
  struct TCase {
    const char* Text;
    std::string Pole;  // "" for nothing written
    std::optional<TCustomerView> View;
  };
  const std::vector<TCase> cases = {
      {"12,5", Shown("12,50"), TCustomerView{false, "12,50"}},
      {"12.5", Shown("0,00"), TCustomerView{}},  // not a number under a decimal comma
      {"0", Shown("0,00"), TCustomerView{}},
      {"-3", Shown("-3,00"), TCustomerView{false, "-3,00"}},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    FViews.clear();
    const auto result = FOutput.ShowAmount(c.Text);
    EXPECT_EQ(result.Pole, c.Pole.empty() ? TDisplayWrite::Off : TDisplayWrite::Written);
    EXPECT_EQ(result.Port, 3);
    EXPECT_EQ(FPty.TakeAfterQuiet(), c.Pole);
    EXPECT_EQ(FViews, c.View ? std::vector<TCustomerView>{*c.View} : std::vector<TCustomerView>{});
  }
  FViews.clear();
  EXPECT_EQ(FOutput.Clear().Pole, TDisplayWrite::Written);
  EXPECT_EQ(FPty.Take(Shown("0.00").size()), Shown("0.00"));
  EXPECT_EQ(FViews, std::vector<TCustomerView>{TCustomerView{}});
}

TEST_F(TCustomerOutputTest, EitherOutputFailingSparesTheOther) {
  FScreenFails = true;
  auto result = FOutput.ShowAmount("4");
  EXPECT_EQ(result.ScreenError, "screen broke");
  EXPECT_EQ(result.Pole, TDisplayWrite::Written);
  EXPECT_EQ(FPty.Take(Shown("4,00").size()), Shown("4,00"));

  FScreenFails = false;
  FPty.Unplug();
  result = FOutput.ShowAmount("5");
  EXPECT_EQ(result.Pole, TDisplayWrite::Failed) << "the failed write is told by its result";
  EXPECT_EQ(result.Port, 3);
  result = FOutput.ShowAmount("6");
  EXPECT_EQ(result.Pole, TDisplayWrite::Off);
  EXPECT_EQ(result.Port, 0);
  EXPECT_EQ(FViews, (std::vector<TCustomerView>{{false, "5,00"}, {false, "6,00"}}));
}

}  // namespace
