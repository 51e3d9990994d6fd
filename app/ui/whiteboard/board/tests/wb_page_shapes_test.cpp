/*
 * Checks the per-page shape lists: where a drawn shape lands, how shapes with the same id are
 * replaced, and that calls for one page leave the others alone. Lists are mostly compared by their
 * ids in order.
 */
#include "app/ui/whiteboard/board/wb_page_shapes.h"

#include <gtest/gtest.h>

namespace {

using namespace wbui;

// A z index of 0 marks a background in these tests; the default of 1 makes an ordinary shape.
std::shared_ptr<WBGraphicsObj> Shape(uint32_t id, int32_t z = 1) {
  auto s = std::make_shared<WBRectGraphics>();
  s->m_id = id;
  s->m_zIndex = z;
  return s;
}
std::vector<uint32_t> Ids(const WBGraphicObjsMap::Shapes& list) {
  std::vector<uint32_t> ids;
  for (const auto& s : list) ids.push_back(s->m_id);
  return ids;
}

TEST(PageShapes, ABackgroundGoesFirstAndShapesOnTop) {
  WBGraphicObjsMap map;
  for (uint32_t id : {1u, 2u, 3u}) map.draw(1, Shape(id));
  map.draw(1, Shape(9, 0));
  EXPECT_EQ(Ids(map.shapes(1)), (std::vector<uint32_t>{9, 1, 2, 3}));
  map.draw(4, Shape(9, 0));  // a page without a list: the only entry
  EXPECT_EQ(Ids(map.shapes(4)), (std::vector<uint32_t>{9}));
}

TEST(PageShapes, ASameIdShapeReplacesEveryCopyAndEndsLast) {
  WBGraphicObjsMap map;
  map.draw(2, Shape(5));
  map.append(2, Shape(6));
  // append does not look for an equal id, so the list is now 5, 6, 5. The draw below has to remove
  // both copies.
  map.append(2, Shape(5));  // a duplicate made locally
  auto fresh = Shape(5);
  map.draw(2, fresh);
  EXPECT_EQ(Ids(map.shapes(2)), (std::vector<uint32_t>{6, 5}));
  // The ids alone cannot tell an old 5 from the new one, so the pointer is compared.
  EXPECT_EQ(map.shapes(2).back(), fresh);
}

TEST(PageShapes, RemovingAndReplacingOnlyTouchTheirPage) {
  WBGraphicObjsMap map;
  map.draw(1, Shape(5));
  map.draw(2, Shape(5));
  map.remove(1, 5);
  map.remove(3, 5);      // a page without a list
  map.removeFirst(7, 5);
  map.replaceFirst(7, Shape(5));
  EXPECT_TRUE(map.shapes(1).empty());
  EXPECT_EQ(Ids(map.shapes(2)), (std::vector<uint32_t>{5}));
  EXPECT_TRUE(map.shapes(7).empty());
  // Removing or replacing on an unknown page must not create a list for it.
  EXPECT_FALSE(map.hasPage(7));
}

TEST(PageShapes, CopiesAreIndependentOfTheList) {
  WBGraphicObjsMap map;
  auto s = Shape(5);
  map.draw(1, s);
  auto copies = map.copies(1);
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(copies[0], s);
  copies[0]->m_id = 77;
  EXPECT_EQ(map.shapes(1)[0]->m_id, 5u);
}

}  // namespace
