// The launch sequence and the link path, against recording windows: what
// the login window is handed, when, and which step is left first.
#include "app/shell/app_delegate.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/login/meeting_front_manager.h"
#include "clientcommon/meetingcore/config/config_writer.h"
#include "platform/one_shot_timers.h"
#include "platform/user_defaults.h"

namespace zvshell {
namespace {

namespace fs = std::filesystem;

// Every call of every window, in order, as one list.
struct Journal {
  std::vector<std::string> calls;
  std::vector<UrlLoginParam> params;
};

class RecordingLogin : public LoginWindow {
 public:
  explicit RecordingLogin(Journal* j) : j_(j) {}
  void initAction() override { j_->calls.push_back("login.initAction"); }
  void showZVWindow() override { j_->calls.push_back("login.show"); }
  void onLoginWithParam(UrlLoginParam p) override {
    j_->calls.push_back("login.onLoginWithParam");
    j_->params.push_back(std::move(p));
  }
  void quitLogin() override { j_->calls.push_back("login.quit"); }
  void languageChanged() override { j_->calls.push_back("login.languageChanged"); }
  void orderFront() override { j_->calls.push_back("login.front"); }

 private:
  Journal* j_;
};

class RecordingMeeting : public MeetingWindow {
 public:
  explicit RecordingMeeting(Journal* j) : j_(j) {}
  void quitMeetingRoom() override { j_->calls.push_back("meeting.quit"); }
  void close() override { j_->calls.push_back("meeting.close"); }
  void destroyMainFrame() override { j_->calls.push_back("meeting.destroy"); }
  void languageChanged() override { j_->calls.push_back("meeting.languageChanged"); }
  void orderFront() override { j_->calls.push_back("meeting.front"); }

 private:
  Journal* j_;
};

class RecordingAnalytics : public AnalyticsAgent {
 public:
  std::string getUMSUUID() override { return "device-1"; }
  void startWithAppKey(const std::string& key, int, const std::string& url, const std::string&, bool) override {
    started_url = url;
  }
  void postEvent(const std::string& event) override { events.push_back(event); }
  std::string started_url;
  std::vector<std::string> events;
};

class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zorvex-delegate-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    defaults_ = std::make_unique<platform::UserDefaults>(folder_ + "/defaults.json");
  }
  void TearDown() override {
    app_.reset();
    defaults_.reset();
    fs::remove_all(folder_);
  }

  AppDelegate& Make(LaunchOptions options = {}) {
    AppDelegate::Env env;
    env.defaults = defaults_.get();
    env.options = options;
    env.dataFolder = folder_ + "/data";
    fs::create_directories(env.dataFolder);
    env.urlSchemes = {"zorvex://", "launcher.zvent://"};
    env.setDataFolder = [this](const std::string& f) { data_folder_seen_ = f; };
    env.initDataContainer = [this] {
      journal_.calls.push_back("core.start");
      config_present_at_core_start_ = fs::exists(folder_ + "/data/configData.xml");
      return true;
    };
    env.startLoginServer = [this] {
      journal_.calls.push_back("core.StartLoginServer");
      app_->enterIntoLoginView();  // the none state's call back
    };
    env.getAppStep = [this] { return step_; };
    env.analysisUrl = [] { return std::string("http://collector.invalid"); };
    env.openPath = [this](const std::string& p) { journal_.calls.push_back("open " + p); };
    env.analytics = &analytics_;
    env.setDeviceID = [this](const std::string& id) {
      device_ids_.push_back(id);
      if (journal_device_ids_) journal_.calls.push_back("core.SetDeviceID " + id);
    };
    if (hold_after_first_window_) {
      env.afterFirstWindow = [this](std::function<void()> task) { after_first_window_.push_back(std::move(task)); };
    }
    env.tellUser = [this](const std::string& key, const std::string& detail) {
      told_.push_back(detail.empty() ? key : key + " " + detail);
    };
    env.loginWindow = [this]() -> LoginWindow* { return &login_; };
    env.meetingWindow = [this]() -> MeetingWindow* { return meeting_alive_ ? &meeting_ : nullptr; };
    app_ = std::make_unique<AppDelegate>(std::move(env));
    return *app_;
  }

  std::string folder_;
  std::unique_ptr<platform::UserDefaults> defaults_;
  Journal journal_;
  RecordingLogin login_{&journal_};
  RecordingMeeting meeting_{&journal_};
  RecordingAnalytics analytics_;
  bool meeting_alive_ = false;
  int32_t step_ = 0;
  std::string data_folder_seen_;
  bool config_present_at_core_start_ = true;
  std::vector<std::string> device_ids_;
  bool journal_device_ids_ = false;
  bool hold_after_first_window_ = false;
  std::vector<std::function<void()>> after_first_window_;  // what waits for the first paint
  std::vector<std::string> told_;  // the messages to the person: key [detail]
  std::unique_ptr<AppDelegate> app_;
};

TEST_F(AppDelegateTest, OrdinaryLaunchOpensTheLoginThroughTheCore) {
  AppDelegate& app = Make();
  app.applicationDidFinishLaunching();
  const std::vector<std::string> expected = {"core.start", "core.StartLoginServer", "login.initAction", "login.show"};
  EXPECT_EQ(journal_.calls, expected);
  EXPECT_TRUE(journal_.params.empty());
  EXPECT_EQ(data_folder_seen_, folder_ + "/data/");
  EXPECT_FALSE(defaults_->BoolForKey("openByLink", true));
  EXPECT_EQ(analytics_.started_url, "http://collector.invalid");
  EXPECT_EQ(analytics_.events, std::vector<std::string>{"launch_Mac"});
}

// The device id (the keyring) and the analytics agent (the HTTP client)
// wait for the first window's paint, and start once: the launch itself
// opens the login window without them. A link login takes them first, as
// the core sends the device id when it enters the room.
TEST_F(AppDelegateTest, TheDeviceIdAndTheAgentWaitForTheFirstWindowUnlessALinkLogsIn) {
  struct Case {
    const char* name;
    const char* link;  // "" : an ordinary launch
    std::vector<std::string> journal_at_launch;
  };
  const Case cases[] = {
      {"ordinary", "", {"core.start", "core.StartLoginServer", "login.initAction", "login.show"}},
      {"link",
       "zorvex://roomID(7)nickName(Ann)",
       {"core.start", "core.SetDeviceID device-1", "login.initAction", "login.show", "login.onLoginWithParam"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    journal_ = Journal{};
    device_ids_.clear();
    analytics_ = RecordingAnalytics{};
    after_first_window_.clear();
    hold_after_first_window_ = true;
    journal_device_ids_ = true;
    AppDelegate& app = Make();
    if (*c.link != '\0') app.handleURLEvent(c.link);
    app.applicationDidFinishLaunching();
    EXPECT_EQ(journal_.calls, c.journal_at_launch);
    ASSERT_EQ(after_first_window_.size(), 1u);
    const bool link = *c.link != '\0';
    EXPECT_EQ(device_ids_.size(), link ? 1u : 0u);
    EXPECT_EQ(analytics_.started_url, link ? "http://collector.invalid" : "");
    EXPECT_EQ(analytics_.events.size(), link ? 1u : 0u);
    // The first paint: now (or still) once each.
    after_first_window_[0]();
    EXPECT_EQ(device_ids_, std::vector<std::string>{"device-1"});
    EXPECT_EQ(analytics_.started_url, "http://collector.invalid");
    EXPECT_EQ(analytics_.events, std::vector<std::string>{"launch_Mac"});
    // A later link logs in without starting them again.
    app.handleURLEvent("zorvex://roomID(8)nickName(Bob)");
    EXPECT_EQ(device_ids_.size(), 1u);
    EXPECT_EQ(analytics_.events.size(), 1u);
  }
}

// A link received while launching is only stored; a second one replaces it,
// and the launch's end acts on the last one, once, instead of the core's
// ordinary path.
TEST_F(AppDelegateTest, LinksDuringLaunchActOnceAtItsEndAndTheLastWins) {
  AppDelegate& app = Make();
  app.handleURLEvent("zorvex://roomID(1)nickName(first)");
  app.handleURLEvent("zorvex://roomID(2)nickName(second)userType(0)");
  EXPECT_TRUE(journal_.calls.empty());
  EXPECT_TRUE(app.isHaveUrlLaunchAction());
  app.applicationDidFinishLaunching();
  ASSERT_EQ(journal_.params.size(), 1u);
  EXPECT_EQ(journal_.params[0].roomID, "2");
  EXPECT_EQ(journal_.params[0].nickName, "second");
  EXPECT_EQ(journal_.params[0].loginKind, 1u);
  EXPECT_EQ(std::count(journal_.calls.begin(), journal_.calls.end(), "core.StartLoginServer"), 0);
  EXPECT_FALSE(app.isHaveUrlLaunchAction());
  EXPECT_TRUE(defaults_->BoolForKey("openByLink"));
  EXPECT_EQ(defaults_->IntegerForKey("localFeatureVersion", -1), 0);
}

// During a meeting a link leaves the meeting, closes and releases its
// window, then opens the login window with the link's values, in that order.
TEST_F(AppDelegateTest, LinkDuringAMeetingLeavesItFirst) {
  AppDelegate& app = Make();
  app.applicationDidFinishLaunching();
  journal_.calls.clear();
  step_ = 4;
  meeting_alive_ = true;
  app.handleURLEvent("launcher.zvent://userType(1)userName(ann)userPwd(pw)svrAddress(10.0.0.1,10.0.0.2)svrPort(8000)");
  const std::vector<std::string> expected = {"meeting.quit", "meeting.close", "meeting.destroy",
                                             "login.initAction", "login.show", "login.onLoginWithParam"};
  EXPECT_EQ(journal_.calls, expected);
  ASSERT_EQ(journal_.params.size(), 1u);
  const UrlLoginParam& p = journal_.params[0];
  EXPECT_EQ(p.loginKind, 0u);
  EXPECT_EQ(p.userName, "ann");
  EXPECT_EQ(p.userPwd, "pw");
  EXPECT_EQ(p.svrAddress, "10.0.0.1");
  EXPECT_EQ(p.svrPort, 8000);
  EXPECT_EQ(p.sType, 1);  // the raw link began with "launcher.zvent"
}

TEST_F(AppDelegateTest, LinkAtTheLoginStepQuitsTheRunningLogin) {
  AppDelegate& app = Make();
  app.applicationDidFinishLaunching();
  journal_.calls.clear();
  step_ = 1;
  app.handleURLEvent("zorvex://roomID(5)sType(1)");
  ASSERT_FALSE(journal_.calls.empty());
  EXPECT_EQ(journal_.calls.front(), "login.quit");
  ASSERT_EQ(journal_.params.size(), 1u);
  EXPECT_EQ(journal_.params[0].sType, 0) << "sType comes from the client, never from the link";
}

TEST_F(AppDelegateTest, LinkWithoutPairsStillOpensAnEmptyRoomLogin) {
  AppDelegate& app = Make();
  app.applicationDidFinishLaunching();
  app.handleURLEvent("zorvex://roomID(5");
  ASSERT_EQ(journal_.params.size(), 1u);
  EXPECT_EQ(journal_.params[0].loginKind, 1u);
  EXPECT_EQ(journal_.params[0].roomID, "");
  EXPECT_EQ(journal_.params[0].svrPort, 0);
}

// Links that cannot be decoded, or hold nothing after the scheme, change
// nothing: no pending link, no login.
TEST_F(AppDelegateTest, UnusableLinksAreIgnored) {
  AppDelegate& app = Make();
  app.applicationDidFinishLaunching();
  journal_.calls.clear();
  for (const char* link : {"zorvex://", "zorvex://roomID(1)%zz", "zorvex://roomID(%00)", ""}) {
    SCOPED_TRACE(link);
    app.handleURLEvent(link);
    EXPECT_FALSE(app.isHaveUrlLaunchAction());
  }
  EXPECT_TRUE(journal_.calls.empty());
}

// A link that cannot be decoded (an escape of a zero byte, a byte that is
// not UTF-8, a broken escape, escapes nested past the decoding passes) is
// not silently dropped: the person is told, once, after the launch, so in
// the chosen language. A link with nothing after the scheme is a plain
// start and says nothing.
TEST_F(AppDelegateTest, AnUndecodableLinkIsToldToThePersonAfterTheLaunch) {
  std::string nested = "zorvex://roomID(%";
  for (int i = 0; i < kMaxDecodePasses + 4; ++i) nested += "25";
  nested += "41)";
  struct Case {
    std::string link;
    bool told;
  };
  const std::vector<Case> cases = {
      {"zorvex://roomID(%00)", true}, {"zorvex://roomID(1)nickName(%FF)", true}, {"zorvex://roomID(1)%zz", true},
      {nested, true},                 {"zorvex://", false},                      {"", false},
      {"zorvex://roomID(7)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link.substr(0, 60));
    told_.clear();
    journal_ = Journal{};
    AppDelegate& app = Make();
    app.handleURLEvent(c.link);
    EXPECT_TRUE(told_.empty()) << "told before the launch ended";
    app.applicationDidFinishLaunching();
    EXPECT_EQ(told_, c.told ? std::vector<std::string>{"launchLink_msg_Unreadable"} : std::vector<std::string>{});
    // After the launch a link is answered at once.
    told_.clear();
    app.handleURLEvent(c.link);
    EXPECT_EQ(told_.size(), c.told ? 1u : 0u);
  }
}

// A settings file that could not be read was kept aside: the person is told
// where, once, at the end of the launch; a good file says nothing.
TEST_F(AppDelegateTest, ADamagedSettingsFileIsToldWithWhereItWasKept) {
  for (const char* contents : {R"({"configLastUserName": "ann", "privateNet)", R"({"configLastUserName": "ann"})"}) {
    SCOPED_TRACE(contents);
    const bool damaged = std::string(contents).back() != '}';
    told_.clear();
    app_.reset();
    defaults_.reset();
    fs::remove(folder_ + "/defaults.json.bad");
    std::ofstream(folder_ + "/defaults.json") << contents;
    defaults_ = std::make_unique<platform::UserDefaults>(folder_ + "/defaults.json");
    Make().applicationDidFinishLaunching();
    if (damaged) {
      EXPECT_EQ(told_, std::vector<std::string>{"userDefaults_msg_KeptAside " + folder_ + "/defaults.json.bad"});
      std::ifstream kept(folder_ + "/defaults.json.bad");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), contents);
    } else {
      EXPECT_TRUE(told_.empty());
      EXPECT_EQ(defaults_->StringForKey("configLastUserName"), "ann");
    }
  }
}

// Damaged again, or damaged where it cannot be moved: the person is told in
// every case where the file is, and only once the first window is on the
// screen (a message opened before it would lie under it).
TEST_F(AppDelegateTest, EveryDamagedSettingsFileIsToldAfterTheFirstWindow) {
  const std::string path = folder_ + "/defaults.json";
  struct Case {
    const char* what;
    std::function<void()> before;
    std::string told;
  };
  const std::vector<Case> cases = {
      {"a first damage", [] {}, "userDefaults_msg_KeptAside " + path + ".bad"},
      {"a second damage", [] {}, "userDefaults_msg_KeptAside " + path + ".bad.2"},
      {"every spare name taken",
       [&] {
         for (int n = 3; n <= 100; ++n) std::ofstream(path + ".bad." + std::to_string(n)) << "taken";
       },
       "userDefaults_msg_LeftInPlace " + path},
  };
  const std::string damaged = R"({"configLastUserName": "ann", "privateNet)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    told_.clear();
    app_.reset();
    defaults_.reset();
    after_first_window_.clear();
    hold_after_first_window_ = true;
    c.before();
    std::ofstream(path) << damaged;
    defaults_ = std::make_unique<platform::UserDefaults>(path);
    Make().applicationDidFinishLaunching();
    EXPECT_TRUE(told_.empty()) << "told before the first window";
    ASSERT_EQ(after_first_window_.size(), 1u);
    after_first_window_[0]();
    EXPECT_EQ(told_, std::vector<std::string>{c.told});
  }
  // The file that could not be moved is still the person's, byte for byte.
  app_.reset();
  defaults_.reset();
  std::ifstream kept(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>()), damaged);
}

// Present values survive a launch, also ones the windows changed; absent
// ones are written.
TEST_F(AppDelegateTest, LaunchKeepsPresentDefaultsAndWritesAbsentOnes) {
  defaults_->SetString("configRoomID", "4711");
  defaults_->SetInteger("privateNetworkLogin", 1);
  defaults_->Synchronize();
  Make().applicationDidFinishLaunching();
  platform::UserDefaults reread(folder_ + "/defaults.json");
  EXPECT_EQ(reread.StringForKey("configRoomID"), "4711");
  EXPECT_EQ(reread.IntegerForKey("privateNetworkLogin"), 1);
  EXPECT_EQ(reread.StringForKey("configRoomSrvAddr", "absent"), ";");
  EXPECT_EQ(reread.StringForKey("configLastUserName", "absent"), "");
  EXPECT_EQ(reread.StringForKey("ANALYSIS_HOMEPAGE"), "http://collector.invalid");
}

// Timers that never fire: the entrance manager's requests are not made here.
class NoTimers : public platform::OneShotTimers {
 public:
  double Now() override { return 0; }
  TimerId StartTimer(double, std::function<void()>) override { return ++last_; }
  void CancelTimer(TimerId) override {}

 private:
  TimerId last_ = 0;
};

// A fresh home's launch writes the ten defaults (only the absent ones) and
// its first login the login type, as the program saves them: handed to the
// writer thread, so neither save waits for the disk, and made one write of
// a whole file holding all of them. A quit right after a later change
// still has that change on disk.
TEST_F(AppDelegateTest, AFreshHomesLaunchAndFirstLoginWriteTheDefaultsOnceOffTheSavingThread) {
  const std::string path = folder_ + "/defaults.json";
  struct EndWriter {
    platform::UserDefaults* defaults;
    ~EndWriter() { WriteDefaultsAtOnce(defaults); }
  } end{defaults_.get()};
  // A window longer than the test: only a flush makes the writer write.
  WriteDefaultsInBackground(defaults_.get(), std::chrono::minutes(5));
  Make().applicationDidFinishLaunching();
  NoTimers clock;
  zvlogin::MeetingFrontManager::Services services;
  services.defaults = defaults_.get();
  services.clock = &clock;
  zvlogin::MeetingFrontManager front(std::move(services));
  front.setLoginType(1);  // the first login's type: a server of the person's own
  EXPECT_FALSE(fs::exists(path)) << "a save waited for the disk";

  ASSERT_TRUE(defaults_->Flush());
  EXPECT_EQ(meetingcore::BackgroundWriteCount(path), 1u) << "the launch and the login wrote separately";
  {
    platform::UserDefaults written(path);
    struct Expect {
      const char* key;
      const char* text;  // null: the key holds a true boolean
    };
    const Expect expected[] = {
        {"configRoomSrvAddr", ";"}, {"configLastloginSrvAddr", ";"}, {"configRoomName", ";"},
        {"configRoomID", "0"},      {"configDataState", "0"},        {"configUserRight", "0"},
        {"configLastUserID", ""},   {"configLastUserName", ""},      {"ANALYSIS_HOMEPAGE", "http://collector.invalid"},
        {"privateNetworkLogin", nullptr}, {"beforeUrlLoginType", nullptr},
    };
    for (const Expect& e : expected) {
      SCOPED_TRACE(e.key);
      ASSERT_NE(written.ObjectForKey(e.key), nullptr);
      if (e.text != nullptr) {
        EXPECT_EQ(written.StringForKey(e.key, "not a text"), e.text);
      } else {
        EXPECT_TRUE(written.BoolForKey(e.key));
      }
    }
    EXPECT_FALSE(written.BoolForKey("openByLink", true));
  }
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  // The quit right after a change: the change is on disk when the writer
  // has ended, and later saves are written before they return.
  defaults_->SetString("configRoomID", "101");
  ASSERT_TRUE(defaults_->Synchronize());
  WriteDefaultsAtOnce(defaults_.get());
  EXPECT_EQ(platform::UserDefaults(path).StringForKey("configRoomID"), "101");
  defaults_->SetString("configRoomID", "102");
  ASSERT_TRUE(defaults_->Synchronize());
  EXPECT_EQ(platform::UserDefaults(path).StringForKey("configRoomID"), "102");
}

// An exit() that skips the program's end (as Qt's on a lost display)
// still writes the user defaults: on the store's thread also a change not
// yet handed over, from another thread what was handed over. The writer's
// window is longer than the test, so only the exit can write the file.
TEST_F(AppDelegateTest, AnExitBeforeTheOrderlyEndWritesTheUserDefaultsFirst) {
  struct Case {
    const char* name;
    bool fromAnotherThread;
  };
  for (const Case c : {Case{"main", false}, Case{"thread", true}}) {
    SCOPED_TRACE(c.name);
    const std::string path = folder_ + "/exit-" + c.name + ".json";
    EXPECT_EXIT(
        {
          // A forked child of the test: the store lives until its exit.
          auto* defaults = new platform::UserDefaults(path);
          WriteDefaultsInBackground(defaults, std::chrono::hours(1));
          WriteDefaultsAtExit(defaults);
          defaults->SetString("configRoomID", "101");
          if (c.fromAnotherThread) {
            defaults->Synchronize();  // handed over: the store is not the exiting thread's
            std::thread([] { std::exit(3); }).join();
          }
          std::exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    EXPECT_EQ(platform::UserDefaults(path).StringForKey("configRoomID"), "101");
  }
}

TEST_F(AppDelegateTest, ResetRemovesTheUserConfigurationBeforeTheCoreReadsIt) {
  fs::create_directories(folder_ + "/data");
  std::ofstream(folder_ + "/data/configData.xml") << "<x/>";
  std::ofstream(folder_ + "/data/other.xml") << "<x/>";
  LaunchOptions options;
  options.resetConfigData = true;
  options.openConfigDataPath = true;
  Make(options).applicationDidFinishLaunching();
  EXPECT_FALSE(config_present_at_core_start_);
  EXPECT_TRUE(fs::exists(folder_ + "/data/other.xml"));
  EXPECT_NE(std::find(journal_.calls.begin(), journal_.calls.end(), "open " + folder_ + "/data/"), journal_.calls.end());
}

TEST_F(AppDelegateTest, ReopenBringsTheCurrentStepsWindowForward) {
  AppDelegate& app = Make();
  meeting_alive_ = true;
  step_ = 4;
  journal_.calls.clear();
  EXPECT_FALSE(app.applicationShouldHandleReopen(false));
  EXPECT_TRUE(journal_.calls.empty());
  EXPECT_TRUE(app.applicationShouldHandleReopen(true));
  EXPECT_EQ(journal_.calls, std::vector<std::string>{"meeting.front"});
}

TEST_F(AppDelegateTest, TerminationRemovesOnlyThisLaunchsCrashFiles) {
  AppDelegate& app = Make();
  fs::create_directories(folder_ + "/crash/inner");
  std::ofstream(folder_ + "/crash.zip") << "z";
  std::ofstream(folder_ + "/keep.txt") << "k";
  app.crashPath = folder_ + "/crash";
  app.zipPath = folder_ + "/crash.zip";
  app.applicationWillTerminate();
  EXPECT_FALSE(fs::exists(folder_ + "/crash"));
  EXPECT_FALSE(fs::exists(folder_ + "/crash.zip"));
  EXPECT_TRUE(fs::exists(folder_ + "/keep.txt"));
}

}  // namespace
}  // namespace zvshell
