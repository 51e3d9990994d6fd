// Base64 (RFC 4648 alphabet, "=" padding, no line breaks) for the Basic
// credentials of HTTP proxies and the NTLM messages carried in HTTP headers.
//
// Stateless: callers create an object where they need one; any number may be
// used on any threads at once.
#pragma once

class CBase64 {
 public:
  CBase64() = default;
  virtual ~CBase64() = default;

  // 4 * ceil(length / 3): the encoded length, no terminating zero counted.
  // 0 for a length of 0 or less, -1 when the result would not fit an int.
  int GetEncodeLen(int length);

  // Encodes `source_length` bytes into `output`. Returns the number of
  // characters written (no terminating zero is written), 0 for a source
  // length of 0 or less, or -1 (writing nothing) when `output_size` is below
  // GetEncodeLen(source_length) or a pointer is null. An output of exactly the
  // encoded length receives every group.
  int EncodeBase64(const unsigned char* source, int source_length, char* output, int output_size);

  // Decodes padded Base64 text. Returns the number of bytes written, 0 for a
  // source length of 0 or less, or -1 (writing nothing) when `output_size` is
  // below source_length * 3 / 4, a pointer is null, or the text is not
  // well-formed Base64: a character outside the alphabet (line breaks and
  // spaces included), a length that is not a multiple of four, or padding
  // anywhere but at the end of the last group.
  int DecodeBase64(const char* source, int source_length, unsigned char* output, int output_size);
};
