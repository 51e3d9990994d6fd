// The audio energy monitor's window: samples every turn, averages after a
// full window, reports the loudest user with hysteresis.
#include <gtest/gtest.h>

#include "clientcommon/meetingcore/tests/container/container_fixture.h"

namespace containertest {
namespace {

struct Report {
  uint32_t user;
  int energy;
  int last;
};
std::vector<Report> g_reports;
void Collect(uint32_t user, int energy, int last) { g_reports.push_back({user, energy, last}); }

class EnergyTest : public ContainerTest {
 protected:
  void SetUp() override {
    Start();
    ASSERT_TRUE(data_.CreateComponent());
    g_reports.clear();
    energy_.SetCallback(&Collect);
    energy_.SetSource(data_.GetAudioDevice(), 7);
  }
  void TearDown() override {
    energy_.Stop();
    ContainerTest::TearDown();
  }
  void Turns(int n) {
    for (int i = 0; i < n; ++i) energy_.Tick();
  }
  AudioEnergy energy_;
};

TEST_F(EnergyTest, TheFirstWindowHoldsElevenTurnsAndLaterOnesTen) {
  energy_.AddUser({8, 501});
  fakes::settings().source_energy[501] = 60;
  Turns(10);
  EXPECT_TRUE(g_reports.empty());
  Turns(1);
  ASSERT_EQ(g_reports.size(), 1u);
  Turns(9);
  EXPECT_EQ(g_reports.size(), 1u);
  Turns(1);
  EXPECT_EQ(g_reports.size(), 2u);
}

TEST_F(EnergyTest, AveragesCountOnlyLoudSamplesOfUsersHeardOftenEnough) {
  energy_.AddUser({8, 501});
  energy_.AddUser({9, 502});
  energy_.AddUser({10, 503});
  fakes::settings().cap_energy = 75;  // the local user: 55 after the offset
  Turns(11);
  // 8: only two loud turns of eleven; 9: exactly the threshold every turn;
  // 10: loud all the time.
  fakes::settings().source_energy = {{501, 0}, {502, 40}, {503, 50}};
  Turns(2);
  fakes::settings().source_energy[501] = 90;
  Turns(2);
  fakes::settings().source_energy[501] = 0;
  Turns(6);
  const std::map<uint32_t, int> averages = energy_.Averages();
  EXPECT_EQ(averages.count(8), 0u);
  EXPECT_EQ(averages.count(9), 0u);
  EXPECT_EQ(averages.at(10), 50);
  EXPECT_EQ(averages.at(7), 55);
  ASSERT_FALSE(g_reports.empty());
  EXPECT_EQ(g_reports.back().user, 7u);
}

TEST_F(EnergyTest, ASmallRiseIsReportedWithoutMovingTheLastEnergy) {
  energy_.AddUser({8, 501});
  const struct {
    int energy;
    int last_before;
    int last_after;
  } steps[] = {{50, 0, 50}, {54, 50, 50}, {55, 50, 55}, {45, 55, 55}};
  fakes::settings().source_energy[501] = steps[0].energy;
  Turns(11);
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE(steps[i].energy);
    if (i > 0) {
      fakes::settings().source_energy[501] = steps[i].energy;
      Turns(10);
    }
    ASSERT_EQ(g_reports.size(), i + 1);
    EXPECT_EQ(g_reports.back().energy, steps[i].energy);
    EXPECT_EQ(g_reports.back().last, steps[i].last_before);
    EXPECT_EQ(energy_.LastEnergy(), steps[i].last_after);
  }
}

TEST_F(EnergyTest, TheListKeepsOneRecordPerUser) {
  energy_.AddUser({8, 1});
  energy_.AddUser({8, 2});
  ASSERT_EQ(energy_.Users().size(), 2u);  // the local user and 8
  EXPECT_EQ(energy_.Users()[1].dwSourceID, 2u);
  energy_.RemoveUser(8);
  EXPECT_EQ(energy_.Users().size(), 1u);
  energy_.ClearUser();
  EXPECT_TRUE(energy_.Users().empty());
}

TEST_F(EnergyTest, TheThreadReportsAndStopsPromptly) {
  energy_.AddUser({8, 501});
  fakes::settings().source_energy[501] = 70;
  ASSERT_TRUE(energy_.Start(1000));
  // The main thread keeps changing the list while the monitor samples it:
  // one change per energy the monitor reads, woken by that read (taken
  // with the list's lock held), until the first report. A report is due
  // within a window of reads; a thousand are many windows.
  for (uint32_t u = 100; energy_.LastEnergy() == 0 && u < 1100; ++u) {
    const uint64_t reads = fakes::EnergyReads();
    energy_.AddUser({u, 0});
    energy_.RemoveUser(u);
    ASSERT_TRUE(fakes::WaitForEnergyReads(reads + 1)) << "the monitor stopped sampling";
  }
  energy_.Stop();
  EXPECT_EQ(energy_.LastEnergy(), 70);
}

}  // namespace
}  // namespace containertest
