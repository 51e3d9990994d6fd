// The media transport adaptor over the real media transport component.
#include "app/adaptors/media/multi_avmp_adaptor.h"

#include <gtest/gtest.h>

#include "app/adaptors/media/audio_data_sinks.h"
#include "Client/public_zodivi/ZODivi/wmultiavmp/multiavmp_impl.h"
#include "vezororod/framework/com_ptr.h"
#include "vezororod/frameworkobject/framework_object.h"

namespace zvadaptors {
namespace {

// Runs the adaptor against a real transport component that the framework creates afresh for each
// test. The adaptor gets a lookup instead of a pointer, so its calls depend on what meeting_ holds
// at that moment, and a test ends the meeting by clearing that field. The tests check values
// written back, arguments wider than 32 bits and calls made once the meeting is gone.
class MultiAVMPAdaptorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FWAddComponentEntry(ZVDll_WMultiAVMP);
    ASSERT_EQ(FWInitFrameWorkFromPath(FALSE, nullptr, nullptr, &factory_), S_OK);
    ASSERT_EQ(factory_->CreateComponent(CLSID_MultiAVMP, IID_IMultiAVMP, nullptr, transport_.PutVoid()), S_OK);
    meeting_ = transport_.Get();
    adaptor_ = MultiAVMPAdaptor::Create([this] { return meeting_; });
    ASSERT_NE(adaptor_, nullptr);
  }
  // Undoes SetUp in reverse order. GoogleTest runs this even when an ASSERT in SetUp failed, so
  // factory_ may still be null here.
  void TearDown() override {
    adaptor_.reset();
    transport_.Reset();
    if (factory_ != nullptr) factory_->Release();
    FWReleaseFrameWork();
    FWRemoveComponentEntry(ZVDll_WMultiAVMP);
  }
  IComponentFactory* factory_ = nullptr;
  FRAMEWORKSDK::ComPtr<IMultiAVMP> transport_;
  IMultiAVMP* meeting_ = nullptr;
  std::unique_ptr<MultiAVMPAdaptor> adaptor_;
};

TEST_F(MultiAVMPAdaptorTest, RecordsComeBackWhole) {
  MultiavQosStateObj qos{1, 2, 3, 4, 5, 6};
  ASSERT_EQ(adaptor_->getQosState(&qos), S_OK);
  const MultiavQosStateObj zero{};
  EXPECT_EQ(std::memcmp(&qos, &zero, sizeof(qos)), 0) << "all six overwritten";
  // The high half starts out set, so an answer written only into the low 32 bits would leave a
  // value above 0xFFFFFFFF and fail the check below.
  uint64_t mixer = 0xFFFF'FFFF'0000'0001ull;
  ASSERT_EQ(adaptor_->getMixerUserID(&mixer), S_OK);
  EXPECT_LE(mixer, 0xFFFF'FFFFull) << "zero-extended";
  EXPECT_EQ(adaptor_->enableReuseUdpPort(true), S_OK);
}

// Cut to 32 bits, 0x100000005 would become 5 and act on that user. In the second call the user id
// is a plain 5 and the last argument is the one too wide; it would be cut to 0.
TEST_F(MultiAVMPAdaptorTest, UserIdsBeyondThirtyTwoBitsAreRefusedNotCutToAnotherUser) {
  const int64_t refused = static_cast<int64_t>(E_INVALIDARG);
  EXPECT_EQ(adaptor_->startRecvMedia(0x1'0000'0005ull, MULTIAV_MEDIATYPE_AUDIO, kSharingSoundMediaID, 1), refused);
  EXPECT_EQ(adaptor_->startRecvMedia(5, MULTIAV_MEDIATYPE_VIDEO, 0, 0x1'0000'0000ull), refused);
  EXPECT_EQ(adaptor_->stopRecvMedia(0x1'0000'0005ull, 1, 0), refused);
  EXPECT_EQ(adaptor_->pauseRecvMedia(0x1'0000'0005ull, 1, 0, true), refused);
  EXPECT_EQ(adaptor_->setDataSink(0x1'0000'0005ull, 0, 1, 0, nullptr), refused);
}

TEST_F(MultiAVMPAdaptorTest, EveryCallAfterTheMeetingLetTheTransportGoIsRefused) {
  meeting_ = nullptr;
  transport_.Reset();
  MultiavQosStateObj qos{1, 2, 3, 4, 5, 6};
  uint64_t mixer = 77;
  const int64_t results[] = {
      adaptor_->getQosState(&qos),          adaptor_->getMixerUserID(&mixer),
      adaptor_->startRecvMedia(5, 1, 0, 1), adaptor_->removeAllSource(),
      adaptor_->enableSend(1, 0, true),     adaptor_->setVideoSource(0, VideoMaxParamObj{640, 360, 15, 500000}),
  };
  // 0 is also the value of S_OK, so the results alone do not show a refusal; the untouched qos and
  // mixer values do.
  for (int64_t r : results) EXPECT_EQ(r, 0);
  EXPECT_EQ(qos.nUpMaxLostRate, 1);
  EXPECT_EQ(mixer, 77u);
  EXPECT_EQ(MultiAVMPAdaptor::Create([] { return static_cast<IMultiAVMP*>(nullptr); }), nullptr);
}

}  // namespace
}  // namespace zvadaptors
