#include "base/text_line.h"

namespace {

// The code point of the UTF-8 sequence at |text[i]| and its length in |len|; -1 (length 1)
// for a byte that starts no valid sequence.
long DecodeAt(const std::string& text, size_t i, size_t& len) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  len = 1;
  if (lead < 0x80) return lead;
  size_t count;
  long cp;
  if (lead >= 0xc2 && lead <= 0xdf) {
    count = 2;
    cp = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    count = 3;
    cp = lead & 0x0f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    count = 4;
    cp = lead & 0x07;
  } else {
    return -1;
  }
  if (i + count > text.size()) return -1;
  for (size_t k = 1; k < count; ++k) {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xc0) != 0x80) return -1;
    cp = (cp << 6) | (next & 0x3f);
  }
  // Overlong forms, surrogates and values past U+10FFFF are no characters.
  static const long kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[count] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return -1;
  len = count;
  return cp;
}

// The blocks of the right-to-left scripts, and the explicit right-to-left format characters.
struct Range {
  long first, last;
};
const Range kRightToLeft[] = {
    {0x0590, 0x08ff},    // Hebrew, Arabic, Syriac, Thaana, NKo, Samaritan, Mandaic
    {0x200f, 0x200f},    // right-to-left mark
    {0x202b, 0x202b},    // right-to-left embedding
    {0x202e, 0x202e},    // right-to-left override
    {0x2067, 0x2067},    // right-to-left isolate
    {0xfb1d, 0xfdff},    // Hebrew and Arabic presentation forms A
    {0xfe70, 0xfeff},    // Arabic presentation forms B
    {0x10800, 0x10fff},  // the historic right-to-left scripts
    {0x1e800, 0x1efff},  // Mende Kikakui, Adlam, Arabic mathematical symbols
};

}  // namespace

std::string BlankControls(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7f) {
      out += ' ';
    } else if (u == 0xc2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      out += ' ';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool HasRightToLeft(const std::string& text) {
  for (size_t i = 0, len = 1; i < text.size(); i += len) {
    const long cp = DecodeAt(text, i, len);
    for (const Range& range : kRightToLeft) {
      if (cp >= range.first && cp <= range.last) return true;
    }
  }
  return false;
}

std::string WithCount(const std::string& text, int n) {
  const std::string count = std::to_string(n);
  if (!HasRightToLeft(text)) return text + " " + count;
  return text + " \u2068" + count + "\u2069";
}
