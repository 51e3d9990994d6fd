/*
 * Checks CAddrConfig from outside: tests change its entries with SetAddr and SetIPList, then
 * compare the semicolon-terminated text that GetAddrList and GetIPList write. In the fixture the
 * machine's addresses come from a lambda over system_ and system_ok_, so a test changes the
 * "machine" by assigning those members. Log lines arrive through a sink that is installed before
 * each fixture test and removed after it, and they collect in a global vector. Two tests outside
 * the fixture use the real interfaces and several threads.
 */
#include "vezororod/framework/addr_config.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/framework/com_ptr.h"
#include "vezororod/framework/framework_log.h"

namespace {

using FRAMEWORKSDK::ComPtr;

std::mutex g_addr_log_mutex;
std::vector<std::string> g_addr_log_lines;
// The sink is a plain function with no context argument, so the lines go to a global. push_back
// copies the text into a string, so the pointer need not outlive the call, and the lock covers
// logging from more than one thread.
void CaptureAddrLine(Zorvex::LogLevel, const char*, int, const char* text) {
  std::lock_guard<std::mutex> hold(g_addr_log_mutex);
  g_addr_log_lines.push_back(text);
}

class AddrConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Clearing comes before the sink is installed, so no capture can be adding lines at that
    // moment and the lock is not needed.
    g_addr_log_lines.clear();
    FRAMEWORKSDK::SetFrameworkLogSink(CaptureAddrLine);
  }
  void TearDown() override { FRAMEWORKSDK::SetFrameworkLogSink(nullptr); }

  std::string AddrList(uint32_t size = 256) {
    // Filled with 'x' rather than zeros, so the returned string ends where the call itself put a
    // terminator and not at a byte that happened to be 0.
    std::vector<char> buffer(size + 1, 'x');
    EXPECT_EQ(config_.GetAddrList(buffer.data(), size), S_OK);
    return buffer.data();
  }
  std::string IPList(uint32_t size = 256) {
    std::vector<char> buffer(size + 1, 'x');
    EXPECT_EQ(config_.GetIPList(buffer.data(), size), S_OK);
    return buffer.data();
  }

  std::vector<std::string> system_;
  bool system_ok_ = true;
  // The lambda reads system_ and system_ok_ through this. Both are declared before config_, so
  // they are built before it and outlive it; keep that order.
  CAddrConfig config_{nullptr, [this](std::vector<std::string>* out) {
                        if (!system_ok_) {
                          // The failure log line prints errno, so the lambda must set it for the
                          // expected "error = 13" to appear.
                          errno = EACCES;
                          return false;
                        }
                        *out = system_;
                        return true;
                      }};
};

TEST_F(AddrConfigTest, AnswersBothInterfaces) {
  config_.NonDelegatingAddRef();  // held by the fixture, never released to 0
  ComPtr<IIPConfig> ip;
  ComPtr<IAddrConfig> addr;
  EXPECT_EQ(config_.NonDelegatingQueryInterface(IID_IIPConfig, ip.PutVoid()), S_OK);
  EXPECT_EQ(config_.NonDelegatingQueryInterface(IID_IAddrConfig, addr.PutVoid()), S_OK);
  ASSERT_TRUE(ip && addr);
  // Writing through one interface and reading through the other shows that both reach the same
  // entries. Port 80 is missing from the text because GetIPList gives addresses only.
  EXPECT_EQ(addr->SetAddr("10.0.0.9", 80, ADDRCONFIG_OP_ADD), S_OK);
  char text[64];
  EXPECT_EQ(ip->GetIPList(text, sizeof text), S_OK);
  EXPECT_STREQ(text, "10.0.0.9;");
}

TEST_F(AddrConfigTest, SystemListFirstThenConfiguredEntries) {
  system_ = {"192.168.1.20", "127.0.0.1", "10.0.0.5", "255.255.255.255"};
  ASSERT_EQ(config_.SetIPList("10.1.2.3", ADDRCONFIG_OP_ADD), S_OK);
  ASSERT_EQ(config_.SetAddr("203.0.113.9", 8080, ADDRCONFIG_OP_ADD), S_OK);
  EXPECT_EQ(AddrList(), "192.168.1.20;10.0.0.5;10.1.2.3;203.0.113.9:8080;");
  EXPECT_EQ(IPList(), "192.168.1.20;10.0.0.5;10.1.2.3;203.0.113.9;");
  // Loopback is left out of the system list, not out of the configured one;
  // the two lists are not merged.
  ASSERT_EQ(config_.SetIPList("127.0.0.1;10.0.0.5", ADDRCONFIG_OP_ADD), S_OK);
  EXPECT_EQ(IPList(), "192.168.1.20;10.0.0.5;10.1.2.3;203.0.113.9;127.0.0.1;10.0.0.5;");
  // The system list is read again on every request.
  system_ = {"172.16.0.1"};
  EXPECT_EQ(IPList(), "172.16.0.1;10.1.2.3;203.0.113.9;127.0.0.1;10.0.0.5;");
  std::lock_guard<std::mutex> hold(g_addr_log_mutex);
  ASSERT_GE(g_addr_log_lines.size(), 2u);
  // Earlier requests logged lines as well, so only the last two are compared: the count for the
  // one-address list, then that address.
  EXPECT_EQ(g_addr_log_lines[g_addr_log_lines.size() - 2], "CAddrConfig::InitIPList,intrface count = 1.\n");
  EXPECT_EQ(g_addr_log_lines.back(), "CAddrConfig::InitIPList,get ip : 172.16.0.1.\n");
}

TEST_F(AddrConfigTest, SetIPListOperations) {
  struct Step {
    const char* list;
    int op;
    HRESULT result;
    const char* after;  // GetAddrList afterwards
  } steps[] = {
      {"10.0.0.1;;foo;10.0.0.2;", ADDRCONFIG_OP_REPLACE, S_OK, "10.0.0.1;10.0.0.2;"},
      {"foo", ADDRCONFIG_OP_ADD, E_INVALIDARG, "10.0.0.1;10.0.0.2;"},
      {";;", ADDRCONFIG_OP_REPLACE, E_INVALIDARG, "10.0.0.1;10.0.0.2;"},
      {"10.0.0.3", 4, E_INVALIDARG, "10.0.0.1;10.0.0.2;"},
      {"10.0.0.3", 0, E_INVALIDARG, "10.0.0.1;10.0.0.2;"},
      // Added once each, existing ones left alone, a bare number accepted.
      {"10.0.0.2;10.0.0.3;10.0.0.3;123;host.example", ADDRCONFIG_OP_ADD, S_OK,
       "10.0.0.1;10.0.0.2;10.0.0.3;123;host.example;"},
      {"10.0.0.1;192.0.2.99;host.example", ADDRCONFIG_OP_REMOVE, S_OK, "10.0.0.2;10.0.0.3;123;"},
      {"192.0.2.99", ADDRCONFIG_OP_REMOVE, S_OK, "10.0.0.2;10.0.0.3;123;"},
      // Replace keeps repeats.
      {"10.9.9.9;10.9.9.9", ADDRCONFIG_OP_REPLACE, S_OK, "10.9.9.9;10.9.9.9;"},
      {"10.9.9.9", ADDRCONFIG_OP_REMOVE, S_OK, "10.9.9.9;"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.list << " op " << s.op);
    EXPECT_EQ(config_.SetIPList(s.list, s.op), s.result);
    EXPECT_EQ(AddrList(), s.after);
  }
  EXPECT_EQ(config_.SetIPList(nullptr, ADDRCONFIG_OP_ADD), E_POINTER);
}

TEST_F(AddrConfigTest, SetAddrOperations) {
  struct Step {
    const char* addr;
    uint32_t port;
    int op;
    HRESULT result;
    const char* after;
  } steps[] = {
      {"10.0.0.1", 5000, ADDRCONFIG_OP_ADD, S_OK, "10.0.0.1:5000;"},
      {"10.0.0.2", 0, ADDRCONFIG_OP_ADD, S_OK, "10.0.0.1:5000;10.0.0.2;"},
      {"10.0.0.1", 6000, ADDRCONFIG_OP_ADD, S_OK, "10.0.0.1:6000;10.0.0.2;"},  // port only, order kept
      {"10.0.0.7", 1, ADDRCONFIG_OP_REMOVE, S_OK, "10.0.0.1:6000;10.0.0.2;"},
      {"", 1, ADDRCONFIG_OP_ADD, E_INVALIDARG, "10.0.0.1:6000;10.0.0.2;"},
      {"nodot", 1, ADDRCONFIG_OP_ADD, E_INVALIDARG, "10.0.0.1:6000;10.0.0.2;"},
      {"10.0.0.3", 1, 7, E_INVALIDARG, "10.0.0.1:6000;10.0.0.2;"},
      {"10.0.0.1", 0, ADDRCONFIG_OP_REMOVE, S_OK, "10.0.0.2;"},
      {"10.0.0.4", 443, ADDRCONFIG_OP_REPLACE, S_OK, "10.0.0.4:443;"},
      {"10.0.0.4", 4294967295u, ADDRCONFIG_OP_ADD, S_OK, "10.0.0.4:4294967295;"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.addr << " op " << s.op);
    EXPECT_EQ(config_.SetAddr(s.addr, s.port, s.op), s.result);
    EXPECT_EQ(AddrList(), s.after);
  }
  EXPECT_EQ(config_.SetAddr(nullptr, 1, ADDRCONFIG_OP_ADD), E_POINTER);
}

TEST_F(AddrConfigTest, AddingByListKeepsThePortOfAnExistingEntry) {
  ASSERT_EQ(config_.SetAddr("10.0.0.1", 5000, ADDRCONFIG_OP_ADD), S_OK);
  ASSERT_EQ(config_.SetIPList("10.0.0.1;10.0.0.2", ADDRCONFIG_OP_ADD), S_OK);
  EXPECT_EQ(AddrList(), "10.0.0.1:5000;10.0.0.2;");
  EXPECT_EQ(IPList(), "10.0.0.1;10.0.0.2;");
}

// Every size from 0 up: an exactly sized heap buffer (so a write past it is
// caught), entries whole or left out, always terminated.
TEST_F(AddrConfigTest, SmallBuffersHoldWholeEntriesOnly) {
  system_ = {"192.168.100.200", "10.0.0.5"};
  ASSERT_EQ(config_.SetAddr("1.2.3.4", 0, ADDRCONFIG_OP_ADD), S_OK);
  ASSERT_EQ(config_.SetAddr("203.0.113.9", 8080, ADDRCONFIG_OP_ADD), S_OK);
  const std::string full = "192.168.100.200;10.0.0.5;1.2.3.4;203.0.113.9:8080;";
  EXPECT_EQ(AddrList(), full);
  const std::vector<std::string> entries = {"192.168.100.200;", "10.0.0.5;", "1.2.3.4;", "203.0.113.9:8080;"};
  // The four entries take 16 + 9 + 8 + 17 = 50 characters, so the full text first fits at size 51,
  // with one byte for the terminator. The sizes run from 1 to 52.
  for (uint32_t size = 1; size <= full.size() + 2; ++size) {
    SCOPED_TRACE(size);
    auto buffer = std::make_unique<char[]>(size);
    std::memset(buffer.get(), 'x', size);
    ASSERT_EQ(config_.GetAddrList(buffer.get(), size), S_OK);
    const std::string got(buffer.get());  // terminated within the buffer, or ASan says so
    ASSERT_LT(got.size(), size);
    // Expected: each entry taken when its length + 1 is below what is left.
    std::string expected;
    uint32_t remaining = size;
    for (const std::string& e : entries) {
      if (e.size() < remaining) {  // entry length (without ';') + 1 < remaining
        expected += e;
        remaining -= static_cast<uint32_t>(e.size());
      }
    }
    EXPECT_EQ(got, expected);
  }
  // 16 bytes: a first address of 15 characters is skipped, a
  // later, shorter one still written.
  char sixteen[16];
  ASSERT_EQ(config_.GetAddrList(sixteen, sizeof sixteen), S_OK);
  EXPECT_STREQ(sixteen, "10.0.0.5;");

  char untouched = 'q';
  // Size 0 leaves no room even for a terminator, so the call succeeds and must write nothing.
  EXPECT_EQ(config_.GetAddrList(&untouched, 0), S_OK);
  EXPECT_EQ(untouched, 'q');
  EXPECT_EQ(config_.GetAddrList(nullptr, 16), E_POINTER);
  EXPECT_EQ(config_.GetIPList(nullptr, 16), E_POINTER);
}

TEST_F(AddrConfigTest, UnreadableInterfacesLeaveTheConfiguredEntries) {
  system_ok_ = false;
  ASSERT_EQ(config_.SetAddr("10.0.0.1", 0, ADDRCONFIG_OP_ADD), S_OK);
  // IPList expects S_OK, so a failed interface query does not fail the request; it only empties
  // the system part and leaves a log line.
  EXPECT_EQ(IPList(), "10.0.0.1;");
  std::lock_guard<std::mutex> hold(g_addr_log_mutex);
  ASSERT_FALSE(g_addr_log_lines.empty());
  EXPECT_EQ(g_addr_log_lines.back(), "CAddrConfig::InitIPList,getifaddrs failed,error = 13.\n");
}

TEST(AddrConfigMachineTest, TheMachinesListLeavesOutLoopback) {
  // No list function is given here, so the addresses depend on the machine running the test and
  // only rules that hold for any of them are checked.
  CAddrConfig config(nullptr);
  char text[4096];
  ASSERT_EQ(config.GetIPList(text, sizeof text), S_OK);
  const std::string list = std::string(";") + text;
  EXPECT_EQ(list.find(";127.0.0.1;"), std::string::npos) << text;
  EXPECT_EQ(list.find(";255.255.255.255;"), std::string::npos) << text;
  ASSERT_EQ(config.SetIPList("127.0.0.1", ADDRCONFIG_OP_ADD), S_OK);
  ASSERT_EQ(config.GetIPList(text, sizeof text), S_OK);
  EXPECT_EQ(std::string(";") + text, list + "127.0.0.1;");
}

TEST(AddrConfigThreadTest, ReadersAndWritersOnSeveralThreads) {
  CAddrConfig config(nullptr, [](std::vector<std::string>* out) {
    *out = {"192.0.2.1"};
    return true;
  });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it; config can be captured by
    // reference because the threads are joined before it is destroyed.
    threads.emplace_back([&config, t] {
      char text[256];
      const std::string mine = "10.0.0." + std::to_string(t + 1);
      for (int i = 0; i < 200; ++i) {
        config.SetAddr(mine.c_str(), static_cast<uint32_t>(i), ADDRCONFIG_OP_ADD);
        config.GetAddrList(text, sizeof text);
        // Entries of the other threads may come and go between calls, so only the first 10
        // characters, the system entry, are certain.
        ASSERT_EQ(std::strncmp(text, "192.0.2.1;", 10), 0);
        config.SetIPList(mine.c_str(), ADDRCONFIG_OP_REMOVE);
      }
    });
  }
  for (auto& th : threads) th.join();
  char text[256];
  ASSERT_EQ(config.GetAddrList(text, sizeof text), S_OK);
  // The last act of each thread is to remove its own address, so after the joins only the system
  // entry may remain.
  EXPECT_STREQ(text, "192.0.2.1;");
}

}  // namespace
