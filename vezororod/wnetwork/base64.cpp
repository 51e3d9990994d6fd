/*
 * Converts bytes to padded Base64 text and back through two constant tables, one the inverse of
 * the other. Encoding sizes its result with GetEncodeLen before it works through 3-byte groups.
 * Decoding checks the whole text before it writes, so a rejected text leaves the output untouched.
 */
#include "vezororod/wnetwork/base64.h"

#include <climits>
#include <cstdint>

namespace {

// The padding character sits at index 64, right after the 64 digits, so one string serves for
// both.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
constexpr int kPad = 64;
constexpr int kInvalid = -1;

// Index of each character in the alphabet, or -1.
struct DecodeTable {
  int8_t value[256];
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = kInvalid;
    // Stopping at 65 keeps the string's terminating zero out of the table, so a zero byte in the
    // text stays invalid.
    for (int i = 0; i < 65; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = int8_t(i);
  }
};
constexpr DecodeTable kDecode;

}  // namespace

int CBase64::GetEncodeLen(int length) {
  if (length <= 0) return 0;
  // Widened to 64 bits because the result can outgrow an int. Four bytes give (4 + 2) / 3 * 4 = 8.
  int64_t encoded = (int64_t(length) + 2) / 3 * 4;
  return encoded > INT_MAX ? -1 : int(encoded);
}

int CBase64::EncodeBase64(const unsigned char* source, int source_length, char* output,
                          int output_size) {
  if (source_length <= 0) return 0;
  int needed = GetEncodeLen(source_length);
  if (source == nullptr || output == nullptr || needed < 0 || output_size < needed) return -1;
  int out = 0;
  int i = 0;
  for (; i + 3 <= source_length; i += 3) {
    uint32_t group = (uint32_t(source[i]) << 16) | (uint32_t(source[i + 1]) << 8) | source[i + 2];
    output[out++] = kAlphabet[(group >> 18) & 63];
    output[out++] = kAlphabet[(group >> 12) & 63];
    output[out++] = kAlphabet[(group >> 6) & 63];
    output[out++] = kAlphabet[group & 63];
  }
  int rest = source_length - i;
  if (rest > 0) {
    // Missing bytes count as zero bits. A lone 0x4D gives digits 19 and 16, then two pads: "TQ==".
    uint32_t group = uint32_t(source[i]) << 16;
    if (rest == 2) group |= uint32_t(source[i + 1]) << 8;
    output[out++] = kAlphabet[(group >> 18) & 63];
    output[out++] = kAlphabet[(group >> 12) & 63];
    output[out++] = rest == 2 ? kAlphabet[(group >> 6) & 63] : kAlphabet[kPad];
    output[out++] = kAlphabet[kPad];
  }
  return out;
}

int CBase64::DecodeBase64(const char* source, int source_length, unsigned char* output,
                          int output_size) {
  if (source_length <= 0) return 0;
  if (source == nullptr || output == nullptr) return -1;
  // Padding is not deducted: "TQ==" asks for room for 3 bytes although 1 is written.
  if (output_size < int(int64_t(source_length) * 3 / 4)) return -1;
  if (source_length % 4 != 0) return -1;

  // Validate everything before writing anything.
  int groups = source_length / 4;
  int pads = 0;
  for (int i = 0; i < source_length; ++i) {
    int v = kDecode.value[static_cast<unsigned char>(source[i])];
    if (v == kInvalid) return -1;
    if (v == kPad) {
      // Padding only closes the last group, in its last one or two places.
      if (i < source_length - 2) return -1;
      ++pads;
    } else if (pads > 0) {
      return -1;  // data after padding
    }
  }

  int out = 0;
  for (int g = 0; g < groups; ++g) {
    uint32_t group = 0;
    for (int k = 0; k < 4; ++k) {
      int v = kDecode.value[static_cast<unsigned char>(source[4 * g + k])];
      group = (group << 6) | uint32_t(v == kPad ? 0 : v);
    }
    // Validation has limited pads to 0, 1 or 2, so the last group yields 3, 2 or 1 bytes.
    int bytes = g == groups - 1 ? 3 - pads : 3;
    output[out++] = uint8_t(group >> 16);
    if (bytes > 1) output[out++] = uint8_t(group >> 8);
    if (bytes > 2) output[out++] = uint8_t(group);
  }
  return out;
}
