// Names shown on the console as visible text: control characters and bytes that are no UTF-8 as
// escapes.
#include "platform/printable.h"

namespace platform {

namespace {

const char kDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kDigits[(value >> shift) & 0xF];
}

// The length of the UTF-8 sequence at text[at] and the code point it encodes; 0 where the bytes
// there are no UTF-8 (a stray continuation byte, a sequence cut short, an overlong form, a
// surrogate, a code point past U+10FFFF).
std::size_t Decode(const std::string& text, std::size_t at, unsigned& code) {
  const unsigned lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead < 0xE0) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead < 0xF0) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead < 0xF5) {
    length = 4;
    code = lead & 0x07;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned next = static_cast<unsigned char>(text[at + k]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
      (length == 4 && (code < 0x10000 || code > 0x10FFFF))) {
    return 0;
  }
  return length;
}

// Characters that a terminal or a viewer acts on rather than shows: C0 and C1 controls and DEL;
// the line and paragraph separators, which some viewers break lines at; and the marks that embed,
// override or isolate the direction of text, which can show a line's words in another order.
bool ActedOn(unsigned code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
         code == 0x200E || code == 0x200F || code == 0x061C;
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    unsigned code = 0;
    const std::size_t length = Decode(text, at, code);
    if (length == 0) {
      AppendHex(shown, "\\x", static_cast<unsigned char>(text[at]), 2);
      ++at;
      continue;
    }
    if (!ActedOn(code)) {
      shown.append(text, at, length);
    } else if (code == '\t') {
      shown += "\\t";
    } else if (code == '\n') {
      shown += "\\n";
    } else if (code == '\r') {
      shown += "\\r";
    } else if (code < 0x80) {
      AppendHex(shown, "\\x", code, 2);
    } else {
      AppendHex(shown, "\\u", code, 4);
    }
    at += length;
  }
  return shown;
}

}  // namespace platform
