/*
 * Exercises a pooled buffer allocator through its public calls, with a log sink that keeps its
 * messages for comparison. Init2 lays out size classes, each twice the one before; Alloc takes a
 * buffer from the class's free list or makes a new block, and the last Release puts the buffer
 * back on that list. The fixture gives every test a fresh allocator with classes from 128 bytes to
 * 8 MiB. Class sizes, free counts and block counts show where buffers went, and the last test
 * repeats the cycle from eight threads.
 */
#include "vezororod/framework/memory_allocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vezororod/framework/com_ptr.h"
#include "vezororod/framework/framework_log.h"

namespace {

using FRAMEWORKSDK::CFrameBaseObject;
using FRAMEWORKSDK::ComPtr;

constexpr uint32_t kMiB = 1024 * 1024;
constexpr uint32_t kMaxSize = 8 * kMiB;

// The sink is a plain function with no context argument, so the lines live in a static. They
// outlast a test, which is why SetUp clears them.
std::vector<std::string>& AllocatorLogLines() {
  static std::vector<std::string> lines;
  return lines;
}
void CaptureAllocatorLine(Zorvex::LogLevel, const char*, int, const char* text) { AllocatorLogLines().push_back(text); }

uint32_t Capacity(IWBuffer* b) {
  uint32_t n = 0;
  EXPECT_EQ(b->GetBufferSize(&n), S_OK);
  return n;
}
uint32_t DataLen(IWBuffer* b) {
  uint32_t n = 0;
  EXPECT_EQ(b->GetDataLen(&n), S_OK);
  return n;
}
uint8_t* Data(IWBuffer* b) {
  uint8_t* p = nullptr;
  EXPECT_EQ(b->GetBuffer(&p), S_OK);
  return p;
}
// Starts from a non-null value, so a call that returned S_OK without writing could not pass for a
// cleared user value.
void* UserData(IWBuffer* b) {
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(b->GetUserData(&p), S_OK);
  return p;
}
// Looks at the whole capacity, not the data length or requested size: a 200-byte request must have
// all 256 bytes clear.
bool AllZero(IWBuffer* b) {
  const uint8_t* p = Data(b);
  const uint32_t n = Capacity(b);
  return std::all_of(p, p + n, [](uint8_t c) { return c == 0; });
}

class MemoryAllocatorTest : public ::testing::Test {
 protected:
  // The sink goes in before Init2, so the log already holds the initialisation line when a test
  // body starts.
  void SetUp() override {
    AllocatorLogLines().clear();
    FRAMEWORKSDK::SetFrameworkLogSink(CaptureAllocatorLine);
    ASSERT_TRUE(allocator_.Init2(128, kMaxSize, 10));
  }
  void TearDown() override { FRAMEWORKSDK::SetFrameworkLogSink(nullptr); }

  ComPtr<IWBuffer> Alloc(uint32_t size) {
    ComPtr<IWBuffer> b;
    EXPECT_EQ(allocator_.Alloc(size, b.Put()), S_OK) << size;
    return b;
  }

  CMemoryAllocator allocator_{nullptr};
};

// Class i holds align << i bytes, and classes are added until one reaches max_size. With align 100
// the alignment becomes 64, and 64 << 11 = 131072 is the first size not below 100000, which makes
// 12 classes. An alignment of zero counts as 1, and a max_size of zero still gives one class.
TEST_F(MemoryAllocatorTest, InitBuildsTheClasses) {
  struct Case {
    uint32_t align, max_size;
    bool ok;
    uint32_t expected_align, shift, count, largest;
  } cases[] = {
      {128, kMaxSize, true, 128, 7, 17, kMaxSize},
      {100, 100000, true, 64, 6, 12, 131072},  // rounded down to a power of two
      {0, 1000, true, 1, 0, 11, 1024},
      {1, 1, true, 1, 0, 1, 1},
      {256, 0, true, 256, 8, 1, 256},
      {0x80000000u, 0x80000000u, true, 0x80000000u, 31, 1, 0x80000000u},
      // The largest class would not fit in 32 bits.
      {1, UINT32_MAX, false, 1, 0, 0, 0},
      {0x80000000u, 0x80000001u, false, 0x80000000u, 31, 0, 0},
  };
  // The cases share one allocator, so each Init2 must replace the classes of the one before. A
  // refused Init2 leaves no classes but still reports the new alignment and shift.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.align << " " << c.max_size);
    EXPECT_EQ(allocator_.Init2(c.align, c.max_size, 10), c.ok);
    EXPECT_EQ(allocator_.GetAlign(), c.expected_align);
    EXPECT_EQ(allocator_.GetShift(), c.shift);
    ASSERT_EQ(allocator_.GetClassCount(), c.count);
    for (uint32_t i = 0; i < c.count; ++i) EXPECT_EQ(allocator_.GetClassSize(i), c.expected_align << i) << i;
    if (c.count > 0) {
      EXPECT_EQ(allocator_.GetClassSize(c.count - 1), c.largest);
    }
    EXPECT_EQ(allocator_.GetClassSize(c.count), 0u);
  }
  ASSERT_TRUE(allocator_.Init2(128, kMaxSize, 10));
  ASSERT_FALSE(AllocatorLogLines().empty());
  EXPECT_EQ(AllocatorLogLines().back(),
            "Int memory allocator,cbAlign = 128,MaxSize = 8388608,IncCount = 10,ArraySize = 17,Shift = 7.\n");
}

TEST_F(MemoryAllocatorTest, RequestsMapToTheSmallestClassThatHoldsThem) {
  struct Case {
    uint32_t size, capacity;
  } cases[] = {
      {0, 128},         {1, 128},         {128, 128},        {129, 256},        {256, 256},
      {257, 512},       {4096, 4096},     {4097, 8192},      {65537, 131072},   {kMiB - 1, kMiB},
      {kMiB, kMiB},     {kMiB + 1, 2 * kMiB}, {kMaxSize - 1, kMaxSize}, {kMaxSize, kMaxSize},
  };
  for (const Case& c : cases) {
    ComPtr<IWBuffer> b = Alloc(c.size);
    ASSERT_TRUE(b) << c.size;
    EXPECT_EQ(Capacity(b.Get()), c.capacity) << c.size;
    EXPECT_EQ(DataLen(b.Get()), 0u);
    EXPECT_EQ(UserData(b.Get()), nullptr);
  }
}

TEST_F(MemoryAllocatorTest, OneByteAboveTheMaximumIsRefusedAndOutIsUntouched) {
  // A marker address that is compared but not dereferenced; it shows whether Alloc wrote to out.
  IWBuffer* const sentinel = reinterpret_cast<IWBuffer*>(0x5a5a5a5a);
  IWBuffer* out = sentinel;
  EXPECT_EQ(allocator_.Alloc(kMaxSize + 1, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(allocator_.GetDataBlockCount(), 0u);
  ASSERT_FALSE(AllocatorLogLines().empty());
  EXPECT_EQ(AllocatorLogLines().back(), "Alloc memory failed,size 8388609 out of maxsize 8388608.\n");

  // Within a class but above the maximum: refused as well.
  ASSERT_TRUE(allocator_.Init2(100, 100000, 10));
  EXPECT_EQ(allocator_.Alloc(100001, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, sentinel);
  // The limit is the max_size passed to Init2, yet a request at that limit gets the full capacity
  // of its class.
  EXPECT_EQ(allocator_.Alloc(100000, &out), S_OK);
  EXPECT_EQ(Capacity(out), 131072u);
  out->Release();

  EXPECT_EQ(allocator_.Alloc(1, nullptr), E_POINTER);
}

// Without classes Alloc fails with the same code as for an oversized request, but here it sets out
// to null. This holds both before the first Init2 and after Clear.
TEST_F(MemoryAllocatorTest, NoClassesNoBuffers) {
  CMemoryAllocator fresh(nullptr);
  IWBuffer* out = reinterpret_cast<IWBuffer*>(0x5a5a5a5a);
  EXPECT_EQ(fresh.Alloc(100, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);

  ComPtr<IWBuffer> held = Alloc(100);
  held = nullptr;
  allocator_.Clear();
  out = reinterpret_cast<IWBuffer*>(0x5a5a5a5a);
  EXPECT_EQ(allocator_.Alloc(100, &out), E_OUTOFMEMORY);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(AllocatorLogLines().back(), "Alloc memory failed,array index 0 out of array size 0.\n");
  EXPECT_EQ(allocator_.GetDataBlockCount(), 0u);
}

TEST_F(MemoryAllocatorTest, ClassesGrowByTenBelowOneMiB) {
  // The count covers framework objects of the whole process, so the checks compare against this
  // start value.
  const int32_t objects_before = CFrameBaseObject::m_cObjects.load();
  std::vector<ComPtr<IWBuffer>> held;
  held.push_back(Alloc(100));
  EXPECT_EQ(allocator_.GetFreeCount(0), 9u);
  EXPECT_EQ(allocator_.GetDataBlockCount(), 1u);
  EXPECT_EQ(CFrameBaseObject::m_cObjects.load(), objects_before + 10);  // pooled buffers are live objects
  // Sizes 1, 100 and 128 all fall in class 0, so these nine empty the first batch of ten and the
  // next request makes a second block.
  for (int i = 0; i < 9; ++i) held.push_back(Alloc(128));
  EXPECT_EQ(allocator_.GetFreeCount(0), 0u);
  EXPECT_EQ(allocator_.GetDataBlockCount(), 1u);
  held.push_back(Alloc(1));
  EXPECT_EQ(allocator_.GetFreeCount(0), 9u);
  EXPECT_EQ(allocator_.GetDataBlockCount(), 2u);
  held.clear();
  EXPECT_EQ(allocator_.GetFreeCount(0), 20u);
  allocator_.Clear();
  EXPECT_EQ(CFrameBaseObject::m_cObjects.load(), objects_before);
}

// The request's size decides the batch: below 1 MiB ten buffers, from
// 1 MiB on one, even within the same class.
TEST_F(MemoryAllocatorTest, ClassesGrowByOneFromOneMiB) {
  // Class 13 is 128 << 13 = 1 MiB, class 14 is 2 MiB and class 16 is 8 MiB. free_after is the
  // batch less the buffer handed out: 10 - 1 = 9 or 1 - 1 = 0.
  struct Case {
    uint32_t size;
    uint32_t class_index;
    uint32_t free_after;
  } cases[] = {
      {kMiB - 1, 13, 9},
      {kMiB, 13, 0},
      {kMiB + 1, 14, 0},
      {2 * kMiB, 14, 0},
      {kMaxSize, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // A pool per case keeps the counts apart: the nine buffers left by the first case would
    // otherwise serve the second, which also uses class 13. Declared before the pointers, it
    // outlives the buffers they hold.
    CMemoryAllocator pool(nullptr);
    ASSERT_TRUE(pool.Init2(128, kMaxSize, 10));
    ComPtr<IWBuffer> first;
    ASSERT_EQ(pool.Alloc(c.size, first.Put()), S_OK);
    EXPECT_EQ(pool.GetClassSize(c.class_index), Capacity(first.Get()));
    EXPECT_EQ(pool.GetFreeCount(c.class_index), c.free_after);
    EXPECT_TRUE(AllZero(first.Get()));
    // A second request of the same size makes one more block only when the
    // first step left nothing.
    ComPtr<IWBuffer> second;
    ASSERT_EQ(pool.Alloc(c.size, second.Put()), S_OK);
    EXPECT_EQ(pool.GetDataBlockCount(), c.free_after == 0 ? 2u : 1u);
    EXPECT_NE(Data(first.Get()), Data(second.Get()));
  }
}

// Free lists are last in, first out, and a fresh batch hands out its highest
// address first; every buffer handed out is cleared of its last holder's
// bytes, length and user value.
TEST_F(MemoryAllocatorTest, ReuseOrderAndZeroing) {
  // All three come from one batch in the 256-byte class, whose buffers lie side by side in a
  // block, hence the gaps of 256.
  ComPtr<IWBuffer> a = Alloc(200), b = Alloc(200), c = Alloc(200);
  EXPECT_EQ(Data(a.Get()) - Data(b.Get()), 256);
  EXPECT_EQ(Data(b.Get()) - Data(c.Get()), 256);

  const uint32_t capacity = Capacity(b.Get());
  // Dirties all 256 bytes, so clearing just the 200 requested would be noticed.
  std::memset(Data(b.Get()), 0xab, capacity);
  ASSERT_EQ(b->SetDataLen(capacity), S_OK);
  int marker = 0;
  ASSERT_EQ(b->SetUserData(&marker), S_OK);
  IWBuffer* b_raw = b.Get();
  b = nullptr;
  b = Alloc(200);
  EXPECT_EQ(b.Get(), b_raw);
  EXPECT_EQ(DataLen(b.Get()), 0u);
  EXPECT_EQ(UserData(b.Get()), nullptr);
  EXPECT_TRUE(AllZero(b.Get()));

  IWBuffer* a_raw = a.Get();
  IWBuffer* c_raw = c.Get();
  std::memset(Data(a.Get()), 0x11, capacity);
  std::memset(Data(c.Get()), 0x22, capacity);
  // a goes on the list first and c on top of it, so c comes off first.
  a = nullptr;
  c = nullptr;
  ComPtr<IWBuffer> first = Alloc(200), second = Alloc(200);
  EXPECT_EQ(first.Get(), c_raw);
  EXPECT_EQ(second.Get(), a_raw);
  EXPECT_TRUE(AllZero(first.Get()));
  EXPECT_TRUE(AllZero(second.Get()));
}

TEST_F(MemoryAllocatorTest, SharedBufferStaysOutOfThePoolUntilTheLastRelease) {
  IWBuffer* raw = nullptr;
  ASSERT_EQ(allocator_.Alloc(300, &raw), S_OK);
  const uint32_t free_before = allocator_.GetFreeCount(2);
  // The result of 2 shows that Alloc hands the buffer out with one reference already counted for
  // the caller.
  EXPECT_EQ(raw->AddRef(), 2u);
  EXPECT_EQ(raw->Release(), 1u);
  EXPECT_EQ(allocator_.GetFreeCount(2), free_before);
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(allocator_.GetFreeCount(2), free_before + 1);

  // A release too many must not put the buffer on the list twice, which
  // would hand one buffer to two holders.
  EXPECT_EQ(raw->Release(), 0u);
  EXPECT_EQ(allocator_.GetFreeCount(2), free_before + 1);
  ComPtr<IWBuffer> x = Alloc(300), y = Alloc(300);
  EXPECT_NE(x.Get(), y.Get());
}

TEST_F(MemoryAllocatorTest, QueriesCountOnTheBuffer) {
  ComPtr<IWBuffer> b = Alloc(10);
  auto* object = static_cast<CWBuffer*>(b.Get());
  ComPtr<IWBuffer> again;
  ASSERT_EQ(b.As(IID_IWBuffer, &again), S_OK);
  EXPECT_EQ(again.Get(), b.Get());
  EXPECT_EQ(object->GetReferenceCount(), 2);
  ComPtr<IMemoryAllocator> none;
  EXPECT_EQ(b.As(IID_IMemoryAllocator, &none), E_NOINTERFACE);

  // A stand-alone allocator counts for itself and ends with its last
  // reference.
  auto* pool = new CMemoryAllocator(nullptr);
  // face, unknown and back hold one reference each, which gives the final count of 3. The raw pool
  // pointer adds none and must not be deleted, since the last of the three ends the object.
  ComPtr<IMemoryAllocator> face(pool);
  ComPtr<IUnknown> unknown;
  ASSERT_EQ(face.As(IID_IUnknown, &unknown), S_OK);
  ComPtr<IMemoryAllocator> back;
  ASSERT_EQ(unknown.As(IID_IMemoryAllocator, &back), S_OK);
  EXPECT_EQ(back.Get(), face.Get());
  EXPECT_EQ(pool->GetReferenceCount(), 3);
}

TEST_F(MemoryAllocatorTest, SetDataLenStaysWithinTheCapacity) {
  ComPtr<IWBuffer> b = Alloc(128);
  struct Case {
    uint32_t length;
    HRESULT expected;
    uint32_t after;
  } cases[] = {{5, S_OK, 5}, {128, S_OK, 128}, {129, E_INVALIDARG, 128}, {UINT32_MAX, E_INVALIDARG, 128}, {0, S_OK, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(b->SetDataLen(c.length), c.expected) << c.length;
    EXPECT_EQ(DataLen(b.Get()), c.after) << c.length;
  }
}

TEST_F(MemoryAllocatorTest, SetAndAppendAtTheCapacityEdge) {
  ComPtr<IWBuffer> b = Alloc(128);
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i + 1);

  struct Step {
    const char* name;
    bool append;
    const uint8_t* source;
    uint32_t length;
    HRESULT expected;
    uint32_t len_after;
  } steps[] = {
      {"set 100", false, bytes.data(), 100, S_OK, 100},
      {"append to exactly full", true, bytes.data() + 100, 28, S_OK, 128},
      {"append one more", true, bytes.data(), 1, E_OUTOFMEMORY, 128},
      {"append nothing when full", true, bytes.data(), 0, S_OK, 128},
      {"set above capacity", false, bytes.data(), 129, E_OUTOFMEMORY, 128},
      {"append above capacity alone", true, bytes.data(), 129, E_OUTOFMEMORY, 128},
      {"append whose sum wraps", true, bytes.data(), UINT32_MAX, E_OUTOFMEMORY, 128},
      {"null source", false, nullptr, 1, E_POINTER, 128},
      {"null source append", true, nullptr, 1, E_POINTER, 128},
      {"set empty", false, bytes.data(), 0, S_OK, 0},
  };
  // The steps share one buffer, so their order matters: 100 + 28 fills it, and the refused calls
  // after that must leave length and contents alone. In the wrapping case 128 + UINT32_MAX is 127
  // in 32 bits, which would look like a fit if that sum were compared with the capacity.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    HRESULT hr = s.append ? b->AppendData(s.source, s.length) : b->SetData(s.source, s.length);
    EXPECT_EQ(hr, s.expected);
    EXPECT_EQ(DataLen(b.Get()), s.len_after);
    if (s.len_after == 128) {
      // The first 128 bytes are still what the two successful calls wrote.
      EXPECT_EQ(std::memcmp(Data(b.Get()), bytes.data(), 128), 0);
    }
  }

  // Moving data to the front from inside the buffer itself.
  ASSERT_EQ(b->SetData(bytes.data(), 128), S_OK);
  // Source bytes 10 to 109 overlap target bytes 0 to 99, so the copy must cope with overlap as
  // memmove does; memcpy would be undefined here.
  ASSERT_EQ(b->SetData(Data(b.Get()) + 10, 100), S_OK);
  EXPECT_EQ(std::memcmp(Data(b.Get()), bytes.data() + 10, 100), 0);
}

TEST_F(MemoryAllocatorTest, NullOutArgumentsChangeNothing) {
  ComPtr<IWBuffer> b = Alloc(64);
  EXPECT_EQ(b->GetUserData(nullptr), E_POINTER);
  EXPECT_EQ(b->GetDataLen(nullptr), E_POINTER);
  EXPECT_EQ(b->GetBufferSize(nullptr), E_POINTER);
  EXPECT_EQ(b->GetBuffer(nullptr), E_POINTER);
  EXPECT_EQ(b->QueryInterface(IID_IWBuffer, nullptr), E_POINTER);
}

// Threads allocate, fill, pass buffers to each other and release them at
// once. A buffer handed to two holders, a lost free-list entry or a buffer
// not cleared shows up as a changed pattern, a non-zero byte or a count
// that does not add up.
TEST_F(MemoryAllocatorTest, ManyThreadsAllocateAndReleaseAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 1500;
  // All sizes are below 1 MiB, so new blocks hold ten buffers; the closing counts depend on that.
  constexpr uint32_t kSizes[] = {1, 100, 200, 700, 3000, 20000, 70000};
  std::atomic<IWBuffer*> exchange{nullptr};
  std::atomic<int> failures{0};

  // The expected byte travels in the user value, so a thread can check a buffer filled by another.
  // Failures are counted, and the loop still goes on to release the buffer.
  auto check_pattern = [&](IWBuffer* buffer) {
    void* user = nullptr;
    buffer->GetUserData(&user);
    const uint8_t mark = static_cast<uint8_t>(reinterpret_cast<uintptr_t>(user));
    uint32_t len = 0;
    buffer->GetDataLen(&len);
    const uint8_t* p = Data(buffer);
    if (!std::all_of(p, p + len, [mark](uint8_t c) { return c == mark; })) ++failures;
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const uint32_t size = kSizes[(i + t) % std::size(kSizes)];
        IWBuffer* buffer = nullptr;
        if (allocator_.Alloc(size, &buffer) != S_OK) {
          ++failures;
          continue;
        }
        if (!AllZero(buffer)) ++failures;
        // Non-zero and distinct between threads: the seven values of one thread start 31 above
        // those of the thread before, and the largest is 7 * 31 + 6 + 1 = 224, which fits a byte.
        const uint8_t mark = static_cast<uint8_t>(t * 31 + i % 7 + 1);
        std::memset(Data(buffer), mark, size);
        buffer->SetDataLen(size);
        buffer->SetUserData(reinterpret_cast<void*>(uintptr_t{mark}));
        // Gives another thread a chance to write into the buffer if it was wrongly handed out
        // twice.
        std::this_thread::yield();
        check_pattern(buffer);
        if (i % 3 == 0) {
          // Share it with another thread: the exchange slot takes this
          // thread's reference; what comes out is checked and dropped here.
          IWBuffer* other = exchange.exchange(buffer, std::memory_order_acq_rel);
          if (other != nullptr) {
            check_pattern(other);
            other->Release();
          }
        } else if (i % 3 == 1) {
          buffer->AddRef();
          buffer->Release();
          buffer->Release();
        } else {
          buffer->Release();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // One buffer can still sit in the slot after the threads end; without this release the free
  // count would be one short.
  if (IWBuffer* last = exchange.exchange(nullptr)) last->Release();
  EXPECT_EQ(failures.load(), 0);

  // Every buffer made is back on a free list exactly once.
  uint64_t free_total = 0;
  for (uint32_t i = 0; i < allocator_.GetClassCount(); ++i) {
    const uint32_t n = allocator_.GetFreeCount(i);
    EXPECT_EQ(n % 10, 0u) << "class " << i;  // whole batches of ten
    free_total += n;
  }
  EXPECT_EQ(free_total, allocator_.GetDataBlockCount() * 10);
}

}  // namespace
