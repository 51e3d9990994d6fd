/*
 * Checks the GUID text form in both directions: eleven comma-separated hexadecimal fields of 8, 4,
 * 4 and eight times 2 digits. Writing appends to a string, and reading accepts exactly that form
 * or leaves its target as it was.
 */
#include "app/models/guid_text.h"

#include <gtest/gtest.h>

namespace {

TEST(GuidTextTest, WritesElevenLowerCaseFieldsAndReadsThemBack) {
  const _GUID guid = {0x0F1E2D3C, 0x4B5A, 0x6978, {0x87, 0x96, 0xA5, 0xB4, 0xC3, 0xD2, 0xE1, 0xF0}};
  // Text already present must survive, since appendGuidString adds to the end. The substr(2) below
  // takes the two characters off again before reading.
  std::string text = "x:";
  zvmodels::appendGuidString(guid, text);
  EXPECT_EQ(text, "x:0f1e2d3c,4b5a,6978,87,96,a5,b4,c3,d2,e1,f0");
  EXPECT_EQ(zvmodels::guidString(_GUID{}), "00000000,0000,0000,00,00,00,00,00,00,00,00");
  _GUID back{};
  ASSERT_TRUE(zvmodels::guidFromString(text.substr(2), &back));
  EXPECT_TRUE(back == guid);
}

TEST(GuidTextTest, RefusesTextsThatAreNotElevenHexadecimalFieldsOfTheirWidths) {
  const _GUID before = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  for (const char* text : {"", "0f1e2d3c,4b5a,6978,87,96,a5,b4,c3,d2,e1",         // ten fields
                           "0f1e2d3c,4b5a,6978,87,96,a5,b4,c3,d2,e1,f0,00",      // twelve
                           "10f1e2d3c,4b5a,6978,87,96,a5,b4,c3,d2,e1,f0",        // 9 digits
                           "0f1e2d3c,4b5a,6978,187,96,a5,b4,c3,d2,e1,f0",        // byte of 3 digits
                           "0f1e2d3c,4b5a,6978,87,96,a5,b4,c3,d2,e1,",           // empty field
                           "0f1e2d3c,4b5a,6978,87,96,a5,b4,c3,d2,e1,g0",         // not hexadecimal
                           "{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"}) {
    // Reset for each text, so a field written before the refusal would show as a difference.
    _GUID guid = before;
    EXPECT_FALSE(zvmodels::guidFromString(text, &guid)) << text;
    EXPECT_TRUE(guid == before) << text;
  }
  // The text is valid here, so the missing target alone causes the refusal.
  EXPECT_FALSE(zvmodels::guidFromString("00000000,0000,0000,00,00,00,00,00,00,00,00", nullptr));
}

}  // namespace
