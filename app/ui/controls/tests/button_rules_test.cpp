/*
 * Checks the button logic that needs no window: the press and hover states, the image chosen for a
 * state, the cutting and placing of titles, and the list of state images. Title fitting takes its
 * measuring as a callback, so the tests feed it plain arithmetic instead of a font and can count
 * what it measures. The image list is a template, tried here with a struct that holds just a name,
 * so results compare as text.
 */
#include "app/ui/controls/button_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using zvcontrols::ImageButtonRules;

TEST(ImageButtonRulesTest, PressFiresOnceAndReturnsToNormal) {
  ImageButtonRules rules;
  rules.MouseEntered();
  ImageButtonRules::Step step;
  ASSERT_TRUE(rules.MouseDown(&step));
  EXPECT_TRUE(step.fire);
  // The state is back at 0 within the press itself, though the pointer has entered and not left.
  EXPECT_EQ(rules.state(), 0);
  // The release after it changes nothing and fires nothing.
  const ImageButtonRules::Step up = rules.MouseUp();
  EXPECT_FALSE(up.fire);
  EXPECT_FALSE(up.changed);
}

TEST(ImageButtonRulesTest, SettingTheCurrentStateDoesNothing) {
  ImageButtonRules rules;
  rules.SetState(1);
  const ImageButtonRules::Step again = rules.SetState(1);
  EXPECT_FALSE(again.changed);
  EXPECT_FALSE(again.fire);
}

TEST(ImageButtonRulesTest, DisabledButtonIgnoresPressHoverAndLeave) {
  ImageButtonRules rules;
  rules.SetEnabled(false);
  ASSERT_TRUE(rules.disabled());
  ImageButtonRules::Step step;
  EXPECT_FALSE(rules.MouseDown(&step));
  EXPECT_FALSE(step.fire);
  EXPECT_FALSE(rules.MouseEntered().changed);
  EXPECT_FALSE(rules.MouseExited().changed);
  EXPECT_EQ(rules.state(), 3);
  rules.SetEnabled(true);
  EXPECT_TRUE(rules.MouseDown(&step));
  EXPECT_TRUE(step.fire);
}

TEST(ImageButtonRulesTest, ImageOfEachState) {
  const struct {
    int32_t state;
    zvcontrols::ImageButtonState image;
  } cases[] = {{0, zvcontrols::ImageButtonState::kNormal},  {1, zvcontrols::ImageButtonState::kHot},
               {2, zvcontrols::ImageButtonState::kPress},   {3, zvcontrols::ImageButtonState::kDisable},
               {-7, zvcontrols::ImageButtonState::kNormal}, {42, zvcontrols::ImageButtonState::kNormal}};
  for (const auto& c : cases) EXPECT_EQ(ImageButtonRules::ImageFor(c.state), c.image) << c.state;
}

TEST(FourStateImageTest, DisabledThenPressedThenHover) {
  using zvcontrols::FourStateImage;
  // The rows keep lower-ranked flags set where they can, so they pin the precedence: disabled
  // beats pressed and hover, and pressed beats hover.
  const struct {
    bool enabled, highlighted, over;
    FourStateImage image;
  } cases[] = {
      {false, true, true, FourStateImage::kDisable}, {true, true, true, FourStateImage::kPress},
      {true, false, true, FourStateImage::kHot},     {true, false, false, FourStateImage::kNormal},
  };
  for (const auto& c : cases) EXPECT_EQ(zvcontrols::FourStateImageFor(c.enabled, c.highlighted, c.over), c.image);
}

// Widths of a title whose characters are 10 points each and "..." 9.
double Measure(int units, int k) { return k == units ? units * 10.0 : k * 10.0 + 9.0; }

TEST(FitTitleTest, WholeTitleWhenItFitsTheRoom) {
  // 100 wide: the room is 55; 5 characters are 50.
  const zvcontrols::FittedTitle fitted = zvcontrols::FitTitle(5, 100, [](int k) { return Measure(5, k); });
  EXPECT_TRUE(fitted.whole);
}

TEST(FitTitleTest, TakesTheLongestCandidateThatFits) {
  // Room 55: "xxxx..." is 49, "xxxxx..." 59 would overflow.
  const zvcontrols::FittedTitle fitted = zvcontrols::FitTitle(20, 100, [](int k) { return Measure(20, k); });
  ASSERT_FALSE(fitted.whole);
  EXPECT_FALSE(fitted.empty);
  EXPECT_EQ(fitted.prefix_units, 4);
}

// Every room size of a long title against trying each prefix in turn; the
// measurements stay few and short when little fits.
TEST(FitTitleTest, AgreesWithTheLinearSearchAndMeasuresLittle) {
  for (int units : {1, 2, 3, 7, 64, 1000}) {
    for (double width = 40; width < 45 + units * 10 + 20; width += 3) {
      int longest_measured = 0;
      int calls = 0;
      const zvcontrols::FittedTitle fitted = zvcontrols::FitTitle(units, width, [&](int k) {
        ++calls;
        if (k < units) longest_measured = std::max(longest_measured, k);
        return Measure(units, k);
      });
      // -1 means that not even the dots fit; 0 means that the dots fit with no character before
      // them.
      int expected = -1;  // longest fitting prefix, by trying each
      for (int k = 0; k < units; ++k)
        if (std::floor(Measure(units, k)) <= std::floor(width - 45)) expected = k;
      if (std::floor(Measure(units, units)) <= std::floor(width - 45)) {
        EXPECT_TRUE(fitted.whole) << units << " " << width;
        continue;
      }
      if (expected < 0) {
        EXPECT_TRUE(fitted.empty) << units << " " << width;
        continue;
      }
      EXPECT_EQ(fitted.prefix_units, expected) << units << " " << width;
      // Both bounds grow with the answer, not with the title: when 4 characters fit, no prefix
      // longer than 10 may be measured and at most 9 calls are allowed, even for 1000 units.
      EXPECT_LE(longest_measured, std::max(1, 2 * (expected + 1))) << units << " " << width;
      EXPECT_LE(calls, 4 + 2 * static_cast<int>(std::log2(expected + 2)) + 1) << units << " " << width;
    }
  }
}

// With plain prefixes to try first, a title far wider than the room is
// never measured whole; one that fits still is.
TEST(FitTitleTest, PlainPrefixesSpareMeasuringTheWholeTitle) {
  int whole_measured = 0;
  auto measure = [&](int k) {
    if (k == 1000) ++whole_measured;
    return Measure(1000, k);
  };
  // The width of a prefix without dots, which the whole title cannot be narrower than. Once
  // plain(6) = 60 exceeds the room of 55, the whole title is ruled out without measuring it. In
  // the second call the room is exactly 10000, the title's full width, so it has to be measured
  // once.
  auto plain = [](int k) { return k * 10.0; };
  zvcontrols::FittedTitle fitted = zvcontrols::FitTitle(1000, 100, measure, plain);
  EXPECT_EQ(whole_measured, 0);
  EXPECT_EQ(fitted.prefix_units, 4);
  fitted = zvcontrols::FitTitle(1000, 45 + 10000, measure, plain);
  EXPECT_EQ(whole_measured, 1);
  EXPECT_TRUE(fitted.whole);
}

TEST(FitTitleTest, ExactRoomFitsAndFractionsAreCutDown) {
  // A candidate of exactly the room fits; 55.9 counts as 55.
  zvcontrols::FittedTitle fitted = zvcontrols::FitTitle(10, 100, [](int k) { return k == 10 ? 200.0 : k * 11.0 + 0.9; });
  EXPECT_EQ(fitted.prefix_units, 5);
  fitted = zvcontrols::FitTitle(10, 100, [](int k) { return k == 10 ? 55.9 : 0.0; });
  EXPECT_TRUE(fitted.whole);
}

TEST(FitTitleTest, NarrowOrNegativeWidthShowsNothing) {
  // At 50 the room is 5, less than the 9 the dots need; the other two leave a negative room.
  for (double width : {50.0, 0.0, -30.0}) {
    const zvcontrols::FittedTitle fitted = zvcontrols::FitTitle(3, width, [](int k) { return Measure(3, k); });
    EXPECT_FALSE(fitted.whole) << width;
    EXPECT_TRUE(fitted.empty) << width;
  }
  // A title without characters counts as whole even when the room is negative, here -75.
  EXPECT_TRUE(zvcontrols::FitTitle(0, -30, [](int) { return 0.0; }).whole);
}

TEST(TextButtonTitleRectTest, OneLineCentredInsideTheFrame) {
  const zvcontrols::ControlRect line = zvcontrols::TextButtonTitleRect({0, 0, 80, 30}, 13);
  // (30 - 13) / 2 = 8.5.
  EXPECT_DOUBLE_EQ(line.y, 8.5);
  EXPECT_DOUBLE_EQ(line.height, 13);
  EXPECT_LE(line.MaxY(), 30);  // never below the frame
  // A line of 13 is taller than this frame; centring it would start it at -1.5, so it is cut to
  // the frame instead.
  const zvcontrols::ControlRect low = zvcontrols::TextButtonTitleRect({0, 0, 80, 10}, 13);
  EXPECT_EQ(low, (zvcontrols::ControlRect{0, 0, 80, 10}));
}

// ---- Indexed state images ----------------------------------------------

struct TestImage {
  std::string name;
  bool operator==(const TestImage&) const = default;
};
// An empty name counts as no image, so the {} passed in the tests below is the null image that the
// list turns away with -1.
bool IsNullImage(const TestImage& image) { return image.name.empty(); }

using List = zvcontrols::ImageStateList<TestImage>;

TEST(ImageStateListTest, FirstAddedImageIsAlsoTheDisabledOne) {
  List list;
  // The result is the new count. It is 2 after a single add because the image fills slot 0, the
  // disabled one, as well as slot 1.
  EXPECT_EQ(list.AddStateImage({"a"}), 2);
  EXPECT_EQ(list.images(), (std::vector<TestImage>{{"a"}, {"a"}}));
  EXPECT_EQ(list.image().name, "a");
  EXPECT_EQ(list.AddStateImage({}), -1);
  EXPECT_EQ(list.SetDisableImage({}), -1);
  EXPECT_EQ(list.images().size(), 2u);
}

TEST(ImageStateListTest, SetStateImageReplacesAppendsOrAdds) {
  List list;
  list.SetDisableImage({"off"});
  list.AddStateImage({"one"});
  EXPECT_EQ(list.SetStateImage(1, {"uno"}), 1);
  EXPECT_EQ(list.SetStateImage(2, {"two"}), 2);   // equal to the count: appended
  EXPECT_EQ(list.SetStateImage(9, {"three"}), 4);  // beyond: added, new count
  EXPECT_EQ(list.SetStateImage(-1, {"x"}), -1);
  EXPECT_EQ(list.SetStateImage(1, {}), -1);
  EXPECT_EQ(list.images(), (std::vector<TestImage>{{"off"}, {"uno"}, {"two"}, {"three"}}));
}

TEST(ImageStateListTest, StatesOfATypeTwoButton) {
  List list;
  EXPECT_EQ(list.SetButtonState(2), -1);  // no images yet
  list.SetType(2);
  list.SetDisableImage({"off"});
  list.AddStateImage({"one"});
  list.AddStateImage({"two"});
  // A successful call returns the state before it, 1 here, and not the one just set; state() gives
  // that.
  EXPECT_EQ(list.SetButtonState(2), 1);
  EXPECT_EQ(list.image().name, "two");
  EXPECT_EQ(list.SetButtonState(5), 2);  // above the type: state 1
  EXPECT_EQ(list.state(), 1);
  EXPECT_EQ(list.image().name, "one");
  list.SetButtonState(-1);
  EXPECT_EQ(list.state(), 0);
  EXPECT_FALSE(list.cell_enabled());
  EXPECT_EQ(list.image().name, "off");
  list.SetEnabled(true);
  EXPECT_EQ(list.state(), 1);
  EXPECT_TRUE(list.cell_enabled());
  // Enabling is not neutral for a list that is already enabled: it puts state 2 back to 1.
  list.SetButtonState(2);
  list.SetEnabled(true);
  EXPECT_EQ(list.state(), 1);
}

TEST(ImageStateListTest, StateWithoutImageShowsNothing) {
  List list;
  list.SetType(3);
  list.AddStateImage({"one"});  // images for 0 and 1 only
  // The state is accepted and changes to 3 although its slot has no image; what is shown becomes
  // null instead of staying at the previous image.
  EXPECT_EQ(list.SetButtonState(3), 1);
  EXPECT_EQ(list.state(), 3);
  EXPECT_TRUE(IsNullImage(list.image()));
}

}  // namespace
