// A registry-like store of named values in one XML file: the root element
// "Root" holds one element per key (group), each key one element per value
// whose text is the value. The whole document is kept in memory and written
// back when a changed key is closed.
//
//   CXmlPersist p;
//   p.Init("/data/configData.xml");        // loads, or starts a new file
//   p.CreateKey("Login");                  // opens (creates) one key
//   p.WriteValue("AutoLogin", uint8_t{1});
//   p.CloseKey();                          // writes the file when changed
//
// One key is open at a time; value operations act on it and fail when none
// is open. Names of keys and values and text values are at most 255 bytes.
// The file is always replaced whole through a temporary file and a rename
// (config_file.h), so it holds the old or the new document, never a torn
// one. A file that exists but cannot be read or parsed is kept beside as
// "<name>.bad" before a new document replaces it; a folder or other
// non-file in the file's place is never replaced. Every refusal is logged.
//
// Thread safety: none; one thread (the main thread) uses an instance.
#pragma once

#include <tinyxml.h>

#include <cstdint>
#include <string>

class CXmlPersist {
 public:
  // Longest name and text value, in bytes.
  static constexpr size_t kMaxText = 255;
  // Largest file read; a larger one is treated as unreadable.
  static constexpr size_t kMaxFileBytes = 8u * 1024 * 1024;

  CXmlPersist() = default;
  CXmlPersist(const CXmlPersist&) = delete;
  CXmlPersist& operator=(const CXmlPersist&) = delete;
  // Writes pending changes of an open key (Release).
  virtual ~CXmlPersist();

  // Forgets any previous document and loads the file at `path`. A missing
  // file starts a new document (declaration and an empty "Root") that is
  // written at once; so does a document without "Root" (appended to what
  // it holds). Answers whether a root element exists.
  bool Init(const char* path);
  // Writes the file when a key is open and the document changed, then
  // forgets the document. Answers 0.
  int Release();

  bool CreateKey(const char* name);
  bool OpenKey(const char* name);
  // 0 when no key is open or nothing changed; otherwise 1 when the file was
  // written, 0 when writing failed (the document keeps the values and the
  // next close or Release tries again).
  int CloseKey();

  // Copies the text into `buffer`, at most `length` - 1 bytes and always
  // terminated (nothing for a length of 0); `length` is left unchanged.
  bool ReadStringValueA(const char* name, char* buffer, uint32_t& length);
  // Replaces `value` with the text; on failure (no key open, value missing,
  // text over kMaxText bytes) `value` is unchanged.
  bool ReadStringValueA(const char* name, std::string& value);
  int WriteStringValueA(const char* name, const char* text);
  // Passwords are stored as plain text like any other value; the file is
  // readable by its owner only.
  bool ReadPassword(const char* name, std::string& value) { return ReadStringValueA(name, value); }
  int WritePassword(const char* name, const char* text) { return WriteStringValueA(name, text); }

  // Decimal integers. A text that is not a whole number of the target's
  // range leaves the target unchanged, logs, and answers false. 32-bit
  // targets take -2147483648 to 4294967295 (written signed, "-1" for all
  // bits set), 16-bit ones -32768 to 65535, 8-bit ones -128 to 255.
  bool ReadValue(const char* name, int8_t& value);
  bool ReadValue(const char* name, uint8_t& value);
  bool ReadValue(const char* name, int16_t& value);
  bool ReadValue(const char* name, uint16_t& value);
  bool ReadValue(const char* name, int32_t& value);
  bool ReadValue(const char* name, uint32_t& value);
  // Written with "%d": 8-bit values as signed bytes, 16-bit values as
  // unsigned, 32-bit values as signed.
  int WriteValue(const char* name, int8_t value);
  int WriteValue(const char* name, uint8_t value);
  int WriteValue(const char* name, int16_t value);
  int WriteValue(const char* name, uint16_t value);
  int WriteValue(const char* name, int32_t value);
  int WriteValue(const char* name, uint32_t value);

  // Between BeginBatch and EndBatch closing a changed key does not write;
  // EndBatch writes once when anything changed, so saving many keys costs
  // one file replacement. Answers as CloseKey.
  void BeginBatch();
  int EndBatch();

  bool HasDocument() const { return root_ != nullptr; }
  bool IsKeyOpen() const { return key_ != nullptr; }
  // Changes made in memory that are not in the file yet: inside a batch,
  // or after a write of the file failed (the next close tries again).
  bool HasUnsavedChanges() const { return changed_; }
  const std::string& Path() const { return path_; }
  // Number of times the file was replaced (tests and benchmarks).
  uint64_t WriteCount() const { return write_count_; }

 private:
  bool OpenOrCreate(const char* name, bool create);
  int CloseOpenKey();
  // The text of value `name` of the open key: null when missing.
  const char* ValueText(const char* name, bool* found);
  bool ReadWhole(const char* name, long long min, long long max, long long* out);
  int WriteNumber(const char* name, long long value);
  // Writes the document to the file; true on success.
  bool Save();

  TiXmlDocument doc_;
  std::string path_;
  TiXmlElement* root_ = nullptr;
  TiXmlElement* key_ = nullptr;
  bool changed_ = false;
  // Something that is not a regular file sits at the path: never replace it.
  bool blocked_ = false;
  int batch_depth_ = 0;
  uint64_t write_count_ = 0;
};
