/*
 * Converts between the UTF-16 strings Windows uses and UTF-8. Narrow joins a high surrogate with a
 * following low one into a single code point. It encodes any other unit, a lone surrogate
 * included, on its own. Widen decodes one sequence at a time and turns each invalid byte into
 * U+FFFD. It splits code points past U+FFFF back into surrogate pairs, so a Narrow result widens
 * back unchanged.
 */
#include "platform/win32/wide_win32.h"

namespace platform {

namespace {

bool IsHighSurrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Takes one to four bytes by range. For example, U+00E9 gives 0xC0|(0xE9>>6) = 0xC3, then
// 0x80|0x29 = 0xA9.
void AppendUtf8(std::string& out, unsigned code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void AppendUtf16(std::wstring& out, unsigned code) {
  if (code < 0x10000) {
    out += static_cast<wchar_t>(code);
  } else {
    code -= 0x10000;
    // For example, U+1F600 minus 0x10000 is 0xF600. Its high ten bits give 0xD83D and its low ten
    // give 0xDE00.
    out += static_cast<wchar_t>(0xD800 + (code >> 10));
    out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
  }
}

// The length of the sequence that lead begins, 0 where it begins none.
std::size_t SequenceLength(unsigned lead) {
  if (lead < 0x80) return 1;
  // 0xC0 and 0xC1 could only begin overlong two-byte forms, and leads from 0xF5 up would pass
  // U+10FFFF.
  if (lead >= 0xC2 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0 && lead < 0xF5) return 4;
  return 0;
}

}  // namespace

std::string Narrow(const std::wstring& wide) {
  std::string out;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    // Masking keeps 16 bits where wchar_t is wider.
    unsigned unit = static_cast<unsigned>(wide[i]) & 0xFFFF;
    if (IsHighSurrogate(unit) && i + 1 < wide.size() &&
        IsLowSurrogate(static_cast<unsigned>(wide[i + 1]) & 0xFFFF)) {
      unsigned low = static_cast<unsigned>(wide[++i]) & 0xFFFF;
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

std::wstring Widen(const std::string& narrow) {
  // Indexed by sequence length: the bits of the lead byte that carry the code point.
  static const unsigned kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  std::wstring out;
  std::size_t i = 0;
  while (i < narrow.size()) {
    unsigned lead = static_cast<unsigned char>(narrow[i]);
    std::size_t length = SequenceLength(lead);
    bool valid = length != 0 && i + length <= narrow.size();
    unsigned code = valid ? lead & kLeadBits[length] : 0;
    for (std::size_t k = 1; valid && k < length; ++k) {
      unsigned next = static_cast<unsigned char>(narrow[i + k]);
      // Each continuation byte must have the form 10xxxxxx. A mismatch stops the loop, and the
      // partial code is then never used.
      valid = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms and code points past U+10FFFF are no UTF-8. Surrogates are let through:
    // they are the lone units that Narrow encodes.
    if (valid &&
        ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)))) {
      valid = false;
    }
    if (!valid) {
      out += static_cast<wchar_t>(0xFFFD);
      // Only one byte is skipped, so a valid sequence right after a bad byte is still decoded.
      ++i;
      continue;
    }
    AppendUtf16(out, code);
    i += length;
  }
  return out;
}

}  // namespace platform
