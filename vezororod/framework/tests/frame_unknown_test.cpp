#include "vezororod/framework/frame_unknown.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "vezororod/framework/com_ptr.h"
#include "vezororod/framework/tests/test_components.h"

namespace fwtest {
namespace {

using FRAMEWORKSDK::CFrameBaseObject;
using FRAMEWORKSDK::ComPtr;

class FrameUnknownTest : public ::testing::Test {
 protected:
  void SetUp() override {
    counters().created = 0;
    counters().destroyed = 0;
    counters().create_calls = 0;
    baseline_ = LiveObjects();
  }
  void TearDown() override { EXPECT_EQ(LiveObjects(), baseline_) << "a test left component objects alive"; }

  int32_t baseline_ = 0;
};

TEST_F(FrameUnknownTest, CountsReportNeverZeroUntilTheObjectEnds) {
  auto* widget = new CTestWidget(nullptr, nullptr);
  EXPECT_EQ(widget->GetReferenceCount(), 0);
  EXPECT_EQ(LiveObjects(), baseline_ + 1);
  ITestWidget* face = widget;
  EXPECT_EQ(face->AddRef(), 1u);
  EXPECT_EQ(face->AddRef(), 2u);
  EXPECT_EQ(face->Release(), 1u);
  EXPECT_EQ(counters().destroyed, 0);
  EXPECT_EQ(face->Release(), 0u);
  EXPECT_EQ(counters().destroyed, 1);
}

TEST_F(FrameUnknownTest, QueryInterfaceAnswers) {
  ComPtr<ITestWidget> widget(new CTestWidget(nullptr, nullptr));
  ASSERT_EQ(static_cast<CTestWidget*>(widget.Get())->GetReferenceCount(), 1);
  auto* object = static_cast<CTestWidget*>(widget.Get());

  // A null out pointer changes no count.
  EXPECT_EQ(widget->QueryInterface(IID_ITestWidget, nullptr), E_POINTER);
  EXPECT_EQ(object->GetReferenceCount(), 1);

  // An unknown id stores null.
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(widget->QueryInterface(IID_ITestGadget, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(object->GetReferenceCount(), 1);

  // The IUnknown id gives the non-delegating interface: its QueryInterface
  // is the object's NonDelegatingQueryInterface and it counts on the object.
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(widget->QueryInterface(IID_IUnknown, unknown.PutVoid()), S_OK);
  EXPECT_EQ(object->GetReferenceCount(), 2);
  EXPECT_EQ(unknown.Get(), object->GetOwner());
  ComPtr<ITestWidget> again;
  ASSERT_EQ(unknown->QueryInterface(IID_ITestWidget, again.PutVoid()), S_OK);
  EXPECT_EQ(again.Get(), widget.Get());
  EXPECT_EQ(again->Value(), 7);
  EXPECT_EQ(object->GetReferenceCount(), 3);
}

TEST_F(FrameUnknownTest, BothBaseOrdersCountAndAnswerAlike) {
  ComPtr<ITestGadget> gadget(new CTestGadget(nullptr, nullptr));
  EXPECT_EQ(gadget->Twice(21), 42);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(gadget.As(IID_IUnknown, &unknown), S_OK);
  ComPtr<ITestGadget> back;
  ASSERT_EQ(unknown.As(IID_ITestGadget, &back), S_OK);
  EXPECT_EQ(back.Get(), gadget.Get());
  EXPECT_EQ(static_cast<CTestGadget*>(gadget.Get())->GetReferenceCount(), 3);
}

// A destructor that takes and drops a reference on its own object must not
// end the object a second time.
TEST_F(FrameUnknownTest, ReferencesTakenDuringDestructionDoNotEndTheObjectTwice) {
  auto* widget = new CTestWidget(nullptr, nullptr);
  widget->reenter_on_destroy = true;
  widget->NonDelegatingAddRef();
  EXPECT_EQ(widget->NonDelegatingRelease(), 0u);
  EXPECT_EQ(counters().destroyed, 1);
}

TEST_F(FrameUnknownTest, GetComponentInterfaceChecksItsArguments) {
  ComPtr<ITestWidget> widget(new CTestWidget(nullptr, nullptr));
  auto* object = static_cast<CTestWidget*>(widget.Get());
  EXPECT_EQ(GetComponentInterface(widget.Get(), nullptr), E_POINTER);
  EXPECT_EQ(object->GetReferenceCount(), 1);
  void* out = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(GetComponentInterface(nullptr, &out), E_POINTER);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(GetComponentInterface(widget.Get(), &out), S_OK);
  EXPECT_EQ(out, widget.Get());
  EXPECT_EQ(object->GetReferenceCount(), 2);
  widget->Release();
}

TEST_F(FrameUnknownTest, ComPtrHoldsExactlyOneReferencePerHolder) {
  auto* object = new CTestWidget(nullptr, nullptr);
  {
    ComPtr<ITestWidget> a(object);
    EXPECT_EQ(object->GetReferenceCount(), 1);
    ComPtr<ITestWidget> b = a;  // copy shares
    EXPECT_EQ(object->GetReferenceCount(), 2);
    ComPtr<ITestWidget> c = std::move(b);  // move hands over
    EXPECT_FALSE(b);
    EXPECT_EQ(object->GetReferenceCount(), 2);
    c = a;  // self-equal assignment keeps the count right
    EXPECT_EQ(object->GetReferenceCount(), 2);
    c = nullptr;
    EXPECT_EQ(object->GetReferenceCount(), 1);

    // Put adopts the reference the callee adds, after dropping the old one.
    ComPtr<ITestWidget> d(object);
    ASSERT_EQ(a->QueryInterface(IID_ITestWidget, d.PutVoid()), S_OK);
    EXPECT_EQ(object->GetReferenceCount(), 2);

    ITestWidget* raw = d.Detach();
    EXPECT_EQ(object->GetReferenceCount(), 2);
    auto adopted = ComPtr<ITestWidget>::Adopt(raw);
    EXPECT_EQ(object->GetReferenceCount(), 2);
    EXPECT_EQ(counters().destroyed, 0);
  }
  EXPECT_EQ(counters().destroyed, 1);

  ComPtr<ITestWidget> empty;
  ComPtr<ITestGadget> gadget;
  EXPECT_EQ(empty.As(IID_ITestGadget, &gadget), E_POINTER);
}

// Many threads counting on one object: every reference is accounted for and
// the last release ends the object once.
TEST_F(FrameUnknownTest, CountingFromManyThreads) {
  auto* object = new CTestWidget(nullptr, nullptr);
  ITestWidget* face = object;
  face->AddRef();
  constexpr int kThreads = 8;
  constexpr int kRounds = 5000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([face] {
      for (int i = 0; i < kRounds; ++i) {
        face->AddRef();
        ComPtr<ITestWidget> copy(face);
        face->Release();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(object->GetReferenceCount(), 1);
  EXPECT_EQ(counters().destroyed, 0);
  EXPECT_EQ(face->Release(), 0u);
  EXPECT_EQ(counters().destroyed, 1);
}

// The live-object count is changed by every thread that makes or ends a
// component; no change may be lost.
TEST_F(FrameUnknownTest, LiveObjectCountFromManyThreads) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kRounds; ++i) {
        ComPtr<ITestWidget> w(new CTestWidget(nullptr, nullptr));
        ComPtr<ITestGadget> g(new CTestGadget(nullptr, nullptr));
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counters().created, 2 * kThreads * kRounds);
  EXPECT_EQ(counters().destroyed, 2 * kThreads * kRounds);
  EXPECT_EQ(LiveObjects(), baseline_);
}

}  // namespace
}  // namespace fwtest
