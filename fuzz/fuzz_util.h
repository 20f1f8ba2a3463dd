// Shared by the fuzz targets: a property check that stops the run, and ways to cut one
// fuzzer input into the pieces a target needs.
#ifndef UPLINKER_FUZZ_FUZZ_UTIL_H_
#define UPLINKER_FUZZ_FUZZ_UTIL_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// A broken property is a finding like a crash: libFuzzer keeps the input that caused it.
#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

// Takes pieces off the front of the input. Every piece is well defined for every input, so
// that the mutator's small changes stay small changes of the pieces.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size)
      : data_(reinterpret_cast<const char*>(data)), size_(size) {}

  // The bytes up to the next |delimiter| (which is consumed) or the end.
  std::string Until(char delimiter) {
    const void* found = pos_ < size_ ? std::memchr(data_ + pos_, delimiter, size_ - pos_) : nullptr;
    const size_t end = found ? static_cast<const char*>(found) - data_ : size_;
    std::string piece(data_ + pos_, end - pos_);
    pos_ = found ? end + 1 : end;
    return piece;
  }

  // A piece whose length is the next two bytes (little-endian), cut to what is left.
  std::string Sized() {
    const size_t wanted = Number(2);
    const size_t length = std::min(wanted, size_ - pos_);
    std::string piece(data_ + pos_, length);
    pos_ += length;
    return piece;
  }

  uint8_t Byte() { return pos_ < size_ ? static_cast<uint8_t>(data_[pos_++]) : 0; }

  // The next |n| <= 8 bytes as a little-endian number (missing bytes count as zero).
  uint64_t Number(size_t n) {
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) value |= static_cast<uint64_t>(Byte()) << (8 * i);
    return value;
  }

  std::string Rest() {
    std::string piece(data_ + pos_, size_ - pos_);
    pos_ = size_;
    return piece;
  }

 private:
  const char* data_;
  size_t size_;
  size_t pos_ = 0;
};

// |text| cut at every |delimiter|; n delimiters give n + 1 pieces.
inline std::vector<std::string> SplitAt(const std::string& text, char delimiter) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == delimiter) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(c);
    }
  }
  return pieces;
}

// True when every lead byte is followed by as many continuation bytes as it announces and no
// continuation byte stands alone (the structure only: overlong forms are not looked at).
inline bool IsUtf8Structure(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length;
    if (c < 0x80) {
      length = 1;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

inline bool IsAscii(const std::string& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

#endif  // UPLINKER_FUZZ_FUZZ_UTIL_H_
