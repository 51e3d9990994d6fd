// Texts and lists of texts between the core's records and the data objects.
//
// The core keeps its texts as UTF-8 std::string, as wide std::wstring (one
// wchar_t, UTF-32, a character), or in fixed char / wchar_t arrays; lists as
// std::list. A data object keeps every text as a UTF-8 std::string and every
// list as a std::vector. The rules:
//
//  - Record text into an object's text: an empty record text, or one that
//    does not decode (bad UTF-8, a wide value that is no Unicode character),
//    leaves the object's text as it was; anything else replaces it.
//  - An object's text into a record text replaces the record text.
//  - Into a fixed array: the text is cut, never in the middle of a
//    character, so that it fits with its terminating zero (at most N - 1
//    bytes or wide characters in an array of N); the rest of the array is
//    zeroed. The writers say whether the whole text fitted.
//  - Out of a fixed array: read up to its terminating zero, never past the
//    array; an array without a zero is refused and logged.
//
// A missing (null) object, text or list is refused with false, never
// dereferenced. The record's arrays are taken by reference to their type
// (char[N], wchar_t[N]) so that the bound comes from the array itself.
//
// Threads: any thread; no state.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/models_log.h"

namespace zvmodels {

// ---- Single texts ---------------------------------------------------------

// Narrow record text into an object's text. False only when `text` is null.
bool utf8ToMutableString(std::string_view utf8, std::string* text);
// A char array must go through fixedUtf8ToMutableString, which stays inside
// the array; this overload only catches the mistake at compile time.
template <size_t N>
bool utf8ToMutableString(const char (&)[N], std::string*) = delete;

// An object's text into a narrow record text. False, record untouched, when
// either is null.
bool stringToUtf8(const std::string* text, std::string* utf8);

// Wide record text, over its whole length, into an object's text. True only
// when the text was replaced (a non-empty text that decodes).
bool wideToMutableString(std::wstring_view wide, std::string* text);
template <size_t N>
bool wideToMutableString(const wchar_t (&)[N], std::string*) = delete;

// UTF-8 of an object's text as wide text; `ok` (optional) false, and the
// result empty, when the text is not UTF-8.
std::wstring utf8ToWide(std::string_view utf8, bool* ok = nullptr);

// True when `utf8` is well-formed UTF-8 (no stray, cut-short or overlong
// bytes, no surrogates, nothing past U+10FFFF).
bool isValidUtf8(std::string_view utf8);

// ---- Fixed arrays ---------------------------------------------------------

enum class FixedCopy {
  kCopied,     // the whole text, then zeros to the end of the array
  kTruncated,  // the text's longest whole-character prefix that fits
  kRefused,    // no text, no array, or a text that is not UTF-8: array untouched
};

// An object's text into a char field of `capacity` bytes, terminator
// included. Also for buffers the caller allocates (the configuration
// channel's condition texts).
FixedCopy stringToUtf8Buffer(const std::string* text, char* field, size_t capacity);
// An object's text into a wchar_t field of `capacity` characters.
FixedCopy stringToWideBuffer(const std::string* text, wchar_t* field, size_t capacity);

template <size_t N>
FixedCopy stringToFixedUtf8(const std::string* text, char (&field)[N]) {
  return stringToUtf8Buffer(text, field, N);
}
template <size_t N>
FixedCopy stringToFixedWide(const std::string* text, wchar_t (&field)[N]) {
  return stringToWideBuffer(text, field, N);
}

// A char field of `capacity` bytes into an object's text, as
// utf8ToMutableString. False, text untouched and a line logged, when the
// field has no terminating zero; false when `text` or `field` is null.
bool utf8BufferToMutableString(const char* field, size_t capacity, std::string* text);
// A wchar_t field into an object's text, as wideToMutableString; an
// unterminated field is refused and logged.
bool wideBufferToMutableString(const wchar_t* field, size_t capacity, std::string* text);

template <size_t N>
bool fixedUtf8ToMutableString(const char (&field)[N], std::string* text) {
  return utf8BufferToMutableString(field, N, text);
}
template <size_t N>
bool fixedWideToMutableString(const wchar_t (&field)[N], std::string* text) {
  return wideBufferToMutableString(field, N, text);
}

// ---- Lists ----------------------------------------------------------------

// Narrow record list into an object's array: the array is emptied, then gets
// one text per element in order (an empty or undecodable element gives an
// empty text, so positions are kept). False when either is null.
template <typename List>
bool utf8ListToArray(const List* list, std::vector<std::string>* array) {
  if (list == nullptr || array == nullptr) return false;
  array->clear();
  array->reserve(list->size());
  for (const auto& element : *list) {
    std::string text;
    utf8ToMutableString(std::string_view(element), &text);
    array->push_back(std::move(text));
  }
  return true;
}

// An object's array appended, in order, to a narrow record list (which is
// not emptied first). False when either is null.
template <typename List>
bool arrayToUtf8List(const std::vector<std::string>* array, List* list) {
  if (array == nullptr || list == nullptr) return false;
  for (const std::string& text : *array) list->push_back(text);
  return true;
}

// Wide record list into an object's array: the array is emptied, then gets
// the elements that give a non-empty text, in order; empty and undecodable
// elements are dropped. False when either is null.
template <typename List>
bool wideListToArray(const List* list, std::vector<std::string>* array) {
  if (list == nullptr || array == nullptr) return false;
  array->clear();
  for (const auto& element : *list) {
    std::string text;
    if (wideToMutableString(std::wstring_view(element), &text)) array->push_back(std::move(text));
  }
  return true;
}

// An object's array appended to a wide record list; a text that is not UTF-8
// is skipped and logged. False when either is null.
template <typename List>
bool arrayToWideList(const std::vector<std::string>* array, List* list) {
  if (array == nullptr || list == nullptr) return false;
  for (const std::string& text : *array) {
    bool ok = false;
    std::wstring wide = utf8ToWide(text, &ok);
    if (ok) {
      list->push_back(std::move(wide));
    } else {
      ModelsLog("arrayToWideList: skipped a text that is not UTF-8 (%zu bytes)", text.size());
    }
  }
  return true;
}

}  // namespace zvmodels
