/*
 * Checks time texts, millisecond stamps, signatures and record serialisation against fixed values.
 * The time tests share a fixture that pins the zone to UTC and replaces the clock that CommonUtil
 * reads, then undoes both. Signatures are compared with the system's md5sum tool, so the expected
 * digest does not come from the code under test. The record tests write to and read from rapidjson
 * documents to tell absent fields from empty ones.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "app/analytics/common_util.h"
#include "app/analytics/records.h"

namespace analytics {
namespace {

class PinnedZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    // The value is copied because the setenv below may invalidate the pointer from getenv. had_
    // keeps an unset TZ apart from one set to an empty text.
    if (tz) old_ = tz, had_ = true;
    setenv("TZ", "UTC", 1);
    // Makes the C library take up the changed TZ; local time conversions may otherwise go on using
    // the old zone.
    tzset();
  }
  void TearDown() override {
    // Replaces the test's lambda with an empty clock, so that the fixed time does not leak into
    // later tests.
    CommonUtil::SetClock({});
    if (had_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static std::chrono::system_clock::time_point Utc(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so February 2021 becomes 121 and 1.
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    // timegm reads the fields as UTC whatever TZ says, unlike mktime.
    return std::chrono::system_clock::from_time_t(timegm(&t));
  }
  std::string old_;
  bool had_ = false;
};

TEST_F(PinnedZone, TimeTextsUseTheCalendarYearWithLeadingZeros) {
  struct Case {
    int y, mo, d, h, mi, s;
    const char* text;
  } cases[] = {
      {2021, 2, 3, 9, 5, 7, "2021-02-03 09:05:07"},
      // 30 December 2024 already lies in week 1 of 2025: the calendar year stays.
      {2024, 12, 30, 23, 59, 59, "2024-12-30 23:59:59"},
      {2027, 1, 1, 0, 0, 0, "2027-01-01 00:00:00"},
  };
  for (const Case& c : cases) {
    auto when = Utc(c.y, c.mo, c.d, c.h, c.mi, c.s);
    // Captured by value: the clock stays installed after this pass of the loop, when the local
    // variable is gone.
    CommonUtil::SetClock([when] { return when; });
    EXPECT_EQ(CommonUtil::getCurrentTime(), c.text);
  }
}

TEST_F(PinnedZone, TimeStampIsMillisecondsSince1970) {
  // 09:05:07 on that day is 1612343107 s since 1970; the added 123 ms must appear as the last
  // three digits.
  auto when = Utc(2021, 2, 3, 9, 5, 7) + std::chrono::milliseconds(123);
  CommonUtil::SetClock([when] { return when; });
  EXPECT_EQ(static_cast<int64_t>(CommonUtil::currentTimeStamp()), 1612343107123LL);
}

// Returns the digest in upper case, or an empty text if no temporary file can be made or md5sum
// prints nothing.
std::string Md5sumOf(const std::string& text) {
  // A writable array, since mkstemp replaces the X characters in place.
  char path[] = "/tmp/zorvex_sign_XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return {};
  FILE* f = fdopen(fd, "w");
  fwrite(text.data(), 1, text.size(), f);
  // Flushes the text and closes the descriptor too; md5sum must not run before this.
  fclose(f);
  std::string cmd = std::string("md5sum ") + path;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[128] = {0};
  std::string out;
  // The output line is the digest followed by the file name, so only its first 32 characters are
  // kept.
  if (p && fgets(buf, sizeof buf, p)) out.assign(buf, 32);
  if (p) pclose(p);
  unlink(path);
  // md5sum prints lower-case hex, while the signatures are upper case.
  for (char& c : out) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

TEST(Signature, AgreesWithMd5sumAndFollowsEveryMillisecond) {
  const std::string sign = CommonUtil::creatSignWithAppKey("k3y", "5.2.1", 1612343107123LL);
  // The digested text is the key twice, then the version, then the stamp: "k3y" + "k3y" + "5.2.1"
  // + "1612343107123".
  EXPECT_EQ(sign, Md5sumOf("k3yk3y5.2.11612343107123"));
  EXPECT_EQ(sign.size(), 32u);
  EXPECT_EQ(sign, CommonUtil::creatSignWithAppKey("k3y", "5.2.1", 1612343107123LL));
  EXPECT_NE(sign, CommonUtil::creatSignWithAppKey("k3y", "5.2.1", 1612343107124LL));
  // UTF-8 bytes are what is digested.
  EXPECT_EQ(CommonUtil::md5("设备"), Md5sumOf("设备"));
}

TEST(Records, RoundTripKeepsAbsentFieldsAbsentAndAccAsInteger) {
  Event e;
  e.event_id = "launch_Mac";
  e.acc = -7;
  // An empty text is a set value, unlike time, which is left unassigned and must not be written at
  // all.
  e.label = "";
  rapidjson::Document d;
  e.Write(d, d.GetAllocator());
  EXPECT_FALSE(d.HasMember("time"));
  ASSERT_TRUE(d["acc"].IsInt());
  EXPECT_EQ(Event::Read(d), e);

  // Wrong types in a stored object read as absent.
  rapidjson::Document bad;
  // No conversion takes place here: "3" is not accepted as the integer 3 for acc.
  bad.Parse(R"({"event_id":5,"acc":"3","time":"t"})");
  Event r = Event::Read(bad);
  EXPECT_FALSE(r.event_id);
  EXPECT_FALSE(r.acc);
  EXPECT_EQ(r.time, "t");
}

TEST(Records, ClientDataWithoutUseridGivesEmptyUseridInItsBatchDictionary) {
  ClientData c = CommonUtil::getDeviceInfo("1.0", "id", "en", "", 2880, 1800);
  EXPECT_EQ(c.resolution, "2880x1800");
  EXPECT_EQ(CommonUtil::getDeviceInfo("1.0", "id", "en", "", 0, 0).resolution, "0x0");
  // Makes userid absent, not just empty, so the empty text found below has to be supplied by
  // BatchDictionary.
  c.userid.reset();
  rapidjson::Document d;
  c.BatchDictionary("APPKEY", d, d.GetAllocator());
  EXPECT_STREQ(d["userid"].GetString(), "");
  EXPECT_STREQ(d["appkey"].GetString(), "APPKEY");
  // The spelling is part of the expected output; the comparison is exact.
  EXPECT_STREQ(d["latitude"].GetString(), "unknow");
}

}  // namespace
}  // namespace analytics
