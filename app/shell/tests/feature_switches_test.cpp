// Feature switches against the framework's real configuration center:
// what the channel holds after a reply, that a new network set never
// leaves readers with an emptied store, and that hostile texts are refused
// within their buffers.
#include "app/shell/feature_switches.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>
#include <vector>

#include "clientcommon/meetingcore/config/config_channel.h"
#include "platform/user_defaults.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace zvshell {
namespace {

// A feature model whose queries complete on a worker thread of its own,
// as the real one's do.
class ThreadedModel : public FeatureModel {
 public:
  ~ThreadedModel() override { Join(); }
  // Waits for every completion started so far.
  void Join() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  LocalFeatureReply obtainLocalFeature() override { return cached; }
  void setLocalFeatureVersion(int32_t version) override { asked_version = version; }
  void obtainLocalFeatureWith(const LocalFeatureJSONModel& model, LocalDone done) override {
    last_model = model;
    threads_.emplace_back([this, done] { done(local_reply, local_reply ? "" : "offline"); });
  }
  void saveFeatureToLocal() override { saved = true; }
  void obtainNetworkFeatureWith(const LocalFeatureJSONModel& model, NetworkDone done) override {
    last_model = model;
    NetworkFeatures reply = network_reply;
    threads_.emplace_back([reply, done] { done(reply, ""); });
  }
  NetworkFeatures obtainNetworkFeature() override { return network_reply; }
  void clearFeature() override {}
  std::map<std::string, std::string> getDeviceParamsDic() override { return device; }

  LocalFeatureReply cached;
  std::optional<LocalFeatureReply> local_reply;
  NetworkFeatures network_reply;
  std::map<std::string, std::string> device{{"os", "Linux"}, {"osVersion", "Debian 12"}};
  LocalFeatureJSONModel last_model;
  int32_t asked_version = -1;
  std::atomic<bool> saved{false};

 private:
  std::vector<std::thread> threads_;
};

class FeatureSwitchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zvfeat-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    defaults_ = std::make_unique<platform::UserDefaults>(folder_ + "/defaults.json");
    defaults_->SetInteger("localFeatureVersion", 4);
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), 0);
    ASSERT_TRUE(channel_.Init(factory_));
    channel_.Clear();
    adapter_ = std::make_unique<ConfigChannelAdapter>(&channel_, &model_);
  }
  void TearDown() override {
    manager_.reset();
    adapter_.reset();
    channel_.Release();
    if (factory_) factory_->Release();
    FWReleaseFrameWork();
    defaults_.reset();
    std::filesystem::remove_all(folder_);
  }
  // Runs what the feature writes posted to the main thread.
  void RunMainTasks() {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard<std::mutex> hold(main_lock_);
      tasks.swap(main_tasks_);
    }
    for (auto& task : tasks) task();
  }
  FeatureManager& Manager(bool is_public = true) {
    FeatureManager::Env env;
    env.adapter = adapter_.get();
    env.model = &model_;
    env.defaults = defaults_.get();
    env.isPublicLoginType = [is_public] { return is_public; };
    env.serverAddressByUrlKey = [](const std::string& key) { return "/" + key; };
    env.configUrl = [] { return std::string("http://private.invalid"); };
    env.postToMain = [this](std::function<void()> task) {
      std::lock_guard<std::mutex> hold(main_lock_);
      main_tasks_.push_back(std::move(task));
    };
    manager_ = std::make_unique<FeatureManager>(std::move(env));
    return *manager_;
  }

  std::string folder_;
  std::unique_ptr<platform::UserDefaults> defaults_;
  IComponentFactory* factory_ = nullptr;
  ConfigChannel channel_;
  ThreadedModel model_;
  std::unique_ptr<ConfigChannelAdapter> adapter_;
  std::unique_ptr<FeatureManager> manager_;
  std::mutex main_lock_;
  std::deque<std::function<void()>> main_tasks_;
};

TEST_F(FeatureSwitchesTest, NetworkReplyWritesTrueFalseAndForces48kOff) {
  model_.network_reply = {{"feature.on", std::string("1")},
                          {"feature.off", std::string("0")},
                          {"feature.number", int64_t{1}},
                          {"zodivi.audio.sample.48k", std::string("1")}};
  FeatureManager& manager = Manager(false);
  manager.obtainNetworkFeatureWithCompanyID(77);
  model_.Join();
  manager.Flush();
  EXPECT_EQ(adapter_->get("feature.on"), "True");
  EXPECT_EQ(adapter_->get("feature.off"), "False");
  EXPECT_EQ(adapter_->get("feature.number"), "True");
  EXPECT_EQ(adapter_->get("zodivi.audio.sample.48k"), "False");
}

// The old way cleared the store and then wrote the new set from a worker
// queue, so the engines reading a key in between found it missing and fell
// back to their defaults. A key present in both sets must stay readable
// through every replacement; a key the new set lacks goes.
TEST_F(FeatureSwitchesTest, ReplacingTheSetNeverEmptiesItForReaders) {
  NetworkFeatures first, second;
  for (int i = 0; i < 200; ++i) {
    first["k" + std::to_string(i)] = std::string("1");
    second["k" + std::to_string(i)] = std::string("0");
  }
  first["only.first"] = std::string("1");
  ASSERT_TRUE(adapter_->replaceNetworkFeatures(first));

  std::atomic<bool> stop{false};
  std::atomic<int> missing{0};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      char buffer[32] = {};
      uint32_t size = sizeof buffer;
      if (channel_.Get("k199", buffer, &size) == 0) missing.fetch_add(1);
      reads.fetch_add(1);
    }
  });
  for (int round = 0; round < 50; ++round) {
    ASSERT_TRUE(adapter_->replaceNetworkFeatures(round % 2 ? first : second));
  }
  ASSERT_TRUE(adapter_->replaceNetworkFeatures(second));
  stop = true;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(missing.load(), 0);
  EXPECT_EQ(adapter_->get("only.first"), std::nullopt);
  EXPECT_EQ(adapter_->get("k0"), "False");
  EXPECT_EQ(adapter_->networkSnapshot().count("only.first"), 0u);
}

TEST_F(FeatureSwitchesTest, LocalReplyIsWrittenWithConditionsAndItsVersionKept) {
  LocalFeatureReply reply;
  reply.featureVersion = 9;
  reply.features["feat.linux"] = {{{{"os", "Linux"}}, int64_t{5}}, {{{"os", "Windows"}}, std::string("7")}};
  reply.features["feat.flag"] = {{{}, true}};
  model_.local_reply = reply;
  FeatureManager& manager = Manager(true);
  manager.localFeatureSet();
  EXPECT_EQ(model_.last_model.url, "/CONFIG_QUERY_LOCALFEATURES");
  model_.Join();
  manager.Flush();
  EXPECT_EQ(adapter_->localGet("feat.linux"), "5");
  EXPECT_EQ(adapter_->localGet("feat.flag"), "True");
  EXPECT_EQ(model_.asked_version, 4) << "the cached version goes with the query";
  EXPECT_TRUE(model_.saved.load()) << "a new set is cached";
  // The version reaches the user defaults on the main thread only.
  EXPECT_EQ(defaults_->IntegerForKey("localFeatureVersion"), 4);
  RunMainTasks();
  EXPECT_EQ(defaults_->IntegerForKey("localFeatureVersion"), 9);
}

TEST_F(FeatureSwitchesTest, PrivateLoginAsksTheConfigurationServer) {
  FeatureManager& manager = Manager(false);
  manager.localFeatureSet();
  EXPECT_EQ(model_.last_model.url, "http://private.invalid/PRIVATE_CONFIG_LOCALFEATURES");
}

// A condition over 1,023 bytes would overflow its record or, cut, test a
// different value: the whole entry is refused.
TEST_F(FeatureSwitchesTest, OverlongConditionIsRefusedWhole) {
  const std::string fits(1023, 'a');
  const std::string too_long(1024, 'a');
  EXPECT_TRUE(adapter_->localSet("fits", {{"os", fits}}, 1, "v"));
  EXPECT_FALSE(adapter_->localSet("long.value", {{"os", too_long}}, 1, "v"));
  EXPECT_FALSE(adapter_->localSet("long.property", {{too_long, "Linux"}}, 1, "v"));
  EXPECT_EQ(adapter_->localGet("long.value"), std::nullopt);
  EXPECT_EQ(adapter_->localGet("long.property"), std::nullopt);
}

// The center passes a 512-byte buffer; the sink must stay inside the
// buffer it is given and say no for names it does not know.
TEST_F(FeatureSwitchesTest, PropertySinkAnswersWithinItsBuffer) {
  model_.device["deviceName"] = std::string(600, 'd');
  IGetClientPropertyAdaptor& sink = *adapter_->getClientProperty();
  struct Case {
    const char* name;
    uint32_t capacity;
    bool answers;
    std::string value;
  };
  const Case cases[] = {
      {"osVersion", 512, true, "Debian 12"},
      {"osVersion", 10, true, "Debian 12"},
      {"osVersion", 9, false, ""},  // no room for the terminator
      {"color", 512, false, ""},
      {"deviceName", 512, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + std::to_string(c.capacity));
    auto buffer = std::make_unique<char[]>(c.capacity);  // exact size: ASan sees any overrun
    std::memset(buffer.get(), 0, c.capacity);
    uint32_t length = c.capacity;
    EXPECT_EQ(sink.GetPropertyValue(c.name, buffer.get(), &length) != 0, c.answers);
    if (c.answers) {
      EXPECT_EQ(std::string(buffer.get()), c.value);
      EXPECT_EQ(length, c.value.size());
    }
  }
  uint32_t length = 8;
  EXPECT_FALSE(sink.GetPropertyValue(nullptr, nullptr, &length));
}

}  // namespace
}  // namespace zvshell
