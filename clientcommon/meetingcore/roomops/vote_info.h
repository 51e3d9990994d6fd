// CVoteInfo: the record of one poll. What its creator asks (items with
// their options) and, once counted, how many chose each option.
//
// The record holds counts only; nothing here counts answers. The poll
// commands write it and fill it from received polls; the user interface
// builds it and gets it back in the poll notifications.
//
// Poll ids must differ between polls of one client and, as far as can be
// helped, between clients: the low 16 bits come from a process-wide counter
// (so two polls made in the same millisecond still differ), the high bits
// from the clock plus a random number drawn from the record's own
// generator, seeded from the system's random source.
//
// Threads: a record is plain data for one thread at a time; creating
// records on several threads at once is safe (the counter is atomic).
#pragma once

#include <cstdint>
#include <list>
#include <random>
#include <string>
#include <vector>

class CVoteInfo {
 public:
  struct Option {
    std::string strText;
    uint32_t dwSelectUserCount = 0;
    bool operator==(const Option&) const = default;
  };
  struct Item {
    int32_t nType = 0;
    std::string strContent;
    std::vector<Option> lsOption;
    bool operator==(const Item&) const = default;
  };

  CVoteInfo();
  virtual ~CVoteInfo() = default;
  CVoteInfo(const CVoteInfo&) = default;
  CVoteInfo& operator=(const CVoteInfo&) = default;

  // Counts, duration, flags and creator back to their start values and a
  // new poll id; name, description, items and user lists are kept.
  void Initialize();

  uint32_t GetAllUserCount() const { return m_dwAllUserCount; }
  uint32_t GetVotedUserCount() const { return m_dwVotedUserCount; }
  uint32_t GetGiveupUserCount() const { return m_dwGiveupUserCount; }

  // Compares what a poll says (not the generator).
  bool SameContent(const CVoteInfo& other) const;

  uint32_t m_dwAllUserCount = 0;
  uint32_t m_dwCreatorID = 0;
  uint32_t m_dwVoteID = 0;
  std::string m_strName;
  std::string m_strDesc;
  int32_t m_nDura = 15;
  uint8_t m_bRemember = 0;
  std::vector<Item> m_lsItem;
  uint8_t m_bFlag = 0;
  uint32_t m_dwValue = 0;
  uint32_t m_dwVotedUserCount = 0;
  std::list<uint32_t> m_lsUser;
  uint32_t m_dwGiveupUserCount = 0;
  std::list<uint32_t> m_lsUser2;

 private:
  uint32_t NewVoteID();

  std::minstd_rand m_Random;
};
