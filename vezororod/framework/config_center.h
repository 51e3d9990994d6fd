// The configuration center: the framework's process-wide store of named
// settings under dotted keys ("zodivi.trans.qos.nack").
//
// Three independent collections: net properties (key -> text), local
// properties (several variants per key, each tied to conditions on client
// properties that an installed IGetClientProperty answers at lookup time; the
// most specific variant that fits wins) and named signed 64-bit counters.
// The center holds no defaults: a missing key is a false result and every
// reader applies its own default. Results are truth values (1/0), counts and
// counter values, never result codes.
//
// A developer may pin the whole configuration with the test file
// "./__configcentertest.json", read once when the center is built; after it
// loaded, every change made through the interface is ignored and reported as
// success (test mode).
//
// Ownership: the framework object holds the center by value as its outer
// object; the center copies every key and value it stores. The property
// inquiry is not owned and holds no reference.
//
// Threads: every operation may be called from any thread. Lock order: the
// three locks (net, local, counter) are never held together. The local lock
// is held while the property inquiry runs, so an inquiry must not wait for a
// thread that is calling into the center's local operations or
// SetPropInquiryInterface.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "baselib/wlock.h"
#include "vezororod/framework/frame_unknown.h"

// {99df8337-2157-4758-8c09-6c085fef54ee}
inline constexpr _GUID IID_IConfigCenter = {
    0x99df8337, 0x2157, 0x4758, {0x8c, 0x09, 0x6c, 0x08, 0x5f, 0xef, 0x54, 0xee}};

// One condition of a conditional (local) property: the client property named
// `property` must have the text `value`. Both must be non-null; the center
// copies them.
struct Condition {
  const char* property;
  const char* value;
};

// Answers the client's current properties for conditional lookups. Installed
// on the center by the application, which keeps it alive until it installs
// another one (SetPropInquiryInterface returns only after lookups still using
// the old one have ended) or the center is destroyed.
class IGetClientProperty {
 public:
  // Writes the current value of `name` into `buffer` as NUL-terminated text
  // of fewer than *length bytes and returns true; false when it has no value
  // for the name. The center always offers a zeroed 512-byte buffer.
  virtual BOOL GetPropertyValue(const char* name, char* buffer, uint32_t* length) = 0;

 protected:
  // Never deleted through this interface.
  ~IGetClientProperty() = default;
};

// Texts are NUL-terminated UTF-8, compared byte for byte. Every BOOL result is
// 1 or 0. "length" arguments are in/out: in, the caller's buffer size; out,
// the value's size without its terminator.
class IConfigCenter : public IUnknown {
 public:
  // Net properties. Set stores (replacing) and returns true, also for null
  // arguments (then nothing is stored) and in test mode (nothing changes).
  virtual BOOL Set(const char* key, const char* value) = 0;
  // True with the value and its NUL copied when it is shorter than *length;
  // false with *length set to the needed size (without the NUL) when it is
  // not; false with *length untouched for null arguments or a missing key.
  virtual BOOL Get(const char* key, char* buffer, uint32_t* length) = 0;
  // True when a value was erased (test mode: true, nothing erased).
  virtual BOOL Remove(const char* key) = 0;
  virtual BOOL Clear() = 0;
  // Number of net keys; may be stale while other threads change the store.
  virtual uint32_t Size() = 0;

  // Local (conditional) properties.
  virtual BOOL LocalRemove(const char* key) = 0;
  virtual BOOL LocalClear() = 0;
  virtual uint32_t LocalSize() = 0;
  // Stores `value` under `key` for the `count` conditions (none: the
  // unconditional variant). False for a null key or value, a null array with
  // a non-zero count, or a condition with a null text.
  virtual BOOL LocalSet(const char* key, const Condition* conditions, uint32_t count, const char* value) = 0;
  // The most specific variant whose conditions the client fulfils; same
  // length rules as Get. A variant found but too long for the buffer ends the
  // lookup with false and the needed length.
  virtual BOOL LocalGet(const char* key, char* buffer, uint32_t* length) = 0;
  // Installs the client-property inquiry (null: no lookup succeeds). Returns
  // once no lookup on another thread still uses the previous inquiry.
  virtual BOOL SetPropInquiryInterface(IGetClientProperty* inquiry) = 0;
  // The current inquiry (possibly null), without a reference.
  virtual BOOL GetPropInquiryInterface(IGetClientProperty** out) = 0;

  // Typed net getters: false (out unchanged) for null arguments, a missing
  // key, or a text that is not of the kind or does not fit the type.
  virtual BOOL GetBool(const char* key, BOOL* out) = 0;
  virtual BOOL GetInt64(const char* key, int64_t* out) = 0;
  virtual BOOL GetDouble(const char* key, double* out) = 0;
  // Typed local getters: LocalGet with a 512-byte buffer, then as above.
  virtual BOOL LocalGetBool(const char* key, BOOL* out) = 0;
  virtual BOOL LocalGetInt64(const char* key, int64_t* out) = 0;
  virtual BOOL LocalGetDouble(const char* key, double* out) = 0;

  // Counters: add (subtract) `count` and return the new value; a missing
  // counter starts at 0. Wraps in two's complement. Null key: 0, no change.
  // Not affected by test mode or the Clear operations.
  virtual int64_t LocalUserInt64IncByCount(const char* key, int64_t count) = 0;
  virtual int64_t LocalUserInt64DecByCount(const char* key, int64_t count) = 0;
};

// Transparent hashing so look-ups by const char* do not build a std::string.
struct ConfigKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
};

// Orders the condition name lists of one local key: more names first; lists
// of equal length lexicographically by byte value. The unconditional (empty)
// list therefore comes last.
struct RelyPropCmp {
  bool operator()(const std::vector<std::string>& a, const std::vector<std::string>& b) const;
};

class CConfigCenter final : public IConfigCenter, public IGetClientProperty, public FRAMEWORKSDK::CFrameUnknown {
 public:
  // The test file a center reads unless told otherwise.
  static constexpr const char* kDefaultTestFile = "./__configcentertest.json";
  // Longest test file read; a larger one is refused as malformed.
  static constexpr size_t kMaxTestFileBytes = 16u * 1024 * 1024;
  // Conditions kept per variant of the test file; later ones are dropped.
  static constexpr uint32_t kMaxTestFileConditions = 20;
  // Buffer offered to the inquiry and used by the typed local getters.
  static constexpr uint32_t kValueBufferSize = 512;

  // Builds the center aggregated into `outer` (null: its own owner) and
  // loads the test file: `test_file` when given, else the process's test
  // file path (kDefaultTestFile unless SetTestFilePath changed it).
  explicit CConfigCenter(IUnknown* outer, const char* test_file = nullptr);
  ~CConfigCenter() override;

  // The path later centers read their test file from; null restores
  // kDefaultTestFile. Any thread; meant for tests and tools.
  static void SetTestFilePath(const char* path);
  static std::string TestFilePath();

  DECLARE_FRAME_IUNKNOWN

  BOOL Set(const char* key, const char* value) override;
  BOOL Get(const char* key, char* buffer, uint32_t* length) override;
  BOOL Remove(const char* key) override;
  BOOL Clear() override;
  uint32_t Size() override;
  BOOL LocalRemove(const char* key) override;
  BOOL LocalClear() override;
  uint32_t LocalSize() override;
  BOOL LocalSet(const char* key, const Condition* conditions, uint32_t count, const char* value) override;
  BOOL LocalGet(const char* key, char* buffer, uint32_t* length) override;
  BOOL SetPropInquiryInterface(IGetClientProperty* inquiry) override;
  BOOL GetPropInquiryInterface(IGetClientProperty** out) override;
  BOOL GetBool(const char* key, BOOL* out) override;
  BOOL GetInt64(const char* key, int64_t* out) override;
  BOOL GetDouble(const char* key, double* out) override;
  BOOL LocalGetBool(const char* key, BOOL* out) override;
  BOOL LocalGetInt64(const char* key, int64_t* out) override;
  BOOL LocalGetDouble(const char* key, double* out) override;
  int64_t LocalUserInt64IncByCount(const char* key, int64_t count) override;
  int64_t LocalUserInt64DecByCount(const char* key, int64_t count) override;

  // Answers IID_IConfigCenter; every other id goes to the base (IID_IUnknown
  // only). The IGetClientProperty view is never handed out by id.
  HRESULT NonDelegatingQueryInterface(const _GUID& iid, void** out) override;

  // The center's own inquiry, installed at construction: knows no property.
  BOOL GetPropertyValue(const char* name, char* buffer, uint32_t* length) override;

  // True once the test file was loaded; the center then ignores changes.
  bool IsTestMode() const { return test_file_loaded_.load(std::memory_order_acquire) != 0; }

  // Value conversions shared by the net and local getters. Texts are whole:
  // no blanks, no plus sign, no leading zeros, no exponent, no hexadecimal.
  // "-?(0|[1-9][0-9]*)"
  static bool IsInt64(std::string_view text);
  // "-?(0|[1-9][0-9]*)(\.[0-9]+)?"
  static bool IsDouble(std::string_view text);
  // "true"/"false" in any case, at most 5 characters.
  static bool ConvertBool(std::string_view text, BOOL* out);
  // False when the text is not an integer or does not fit in 64 bits.
  static bool ConvertInt64(std::string_view text, int64_t* out);
  // False when the text is not a number or its magnitude exceeds the largest
  // double; a value too small to represent becomes 0.
  static bool ConvertDouble(std::string_view text, double* out);

  // Whether a test-file line counts: not empty, not only blanks and tabs, and
  // not a comment (first non-blank character '#').
  static bool IsValidLine(std::string_view line);

 private:
  using TextMap = std::unordered_map<std::string, std::string, ConfigKeyHash, std::equal_to<>>;
  using NameList = std::vector<std::string>;
  using NameListSet = std::set<NameList, RelyPropCmp>;

  // Reads the test file into the stores through Set and LocalSet, then
  // enters test mode. Missing file: nothing happens. Unreadable, oversized
  // or malformed file: a log line, nothing stored, normal mode.
  void LoadTestFile(const std::string& path);
  void AddNetProperty(const void* net_object);
  void AddLocalProperty(const void* local_object);

  WBASELIB::WLock net_lock_;
  TextMap net_properties_;
  std::atomic<uint32_t> net_count_{0};

  WBASELIB::WLock local_lock_;
  std::unordered_map<std::string, NameListSet, ConfigKeyHash, std::equal_to<>> name_lists_;
  std::unordered_map<std::string, TextMap, ConfigKeyHash, std::equal_to<>> local_values_;
  std::atomic<uint32_t> local_count_{0};
  // Loaded once per lookup under the local lock; see SetPropInquiryInterface.
  std::atomic<IGetClientProperty*> property_inquiry_{nullptr};

  WBASELIB::WLock counter_lock_;
  std::unordered_map<std::string, int64_t, ConfigKeyHash, std::equal_to<>> counters_;

  std::atomic<uint8_t> test_file_loaded_{0};
};
