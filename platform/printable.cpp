// Names shown on the console as visible text: control characters and bytes that are no UTF-8 as
// escapes.
#include "platform/printable.h"

namespace platform {

namespace {

const char kDigits[] = "0123456789abcdef";

// Writes prefix, then the lowest digits hex digits of value, into out; returns how many bytes.
std::size_t Escape(char* out, const char* prefix, unsigned value, int digits) {
  std::size_t length = 0;
  for (; *prefix != '\0'; ++prefix) out[length++] = *prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out[length++] = kDigits[(value >> shift) & 0xF];
  }
  return length;
}

// The length of the UTF-8 sequence at text[at] and the code point it encodes; 0 where the bytes
// there are no UTF-8 (a stray continuation byte, a sequence cut short, an overlong form, a
// surrogate, a code point past U+10FFFF).
std::size_t Decode(std::string_view text, std::size_t at, unsigned& code) {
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
// override or isolate the direction of text, which can show a line's words in another order; and
// the characters that show nothing at all (a zero-width space, word joiners, a byte order mark,
// tags), by which two different paths would look the same.
bool ActedOn(unsigned code) {
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069) ||
         code == 0x200E || code == 0x200F || code == 0x061C || code == 0x200B ||
         (code >= 0x2060 && code <= 0x2064) || code == 0xFEFF ||
         (code >= 0xE0000 && code <= 0xE007F);
}

}  // namespace

std::size_t ShowNext(std::string_view text, std::size_t& at, char* shown) {
  unsigned code = 0;
  const std::size_t length = Decode(text, at, code);
  if (length == 0) return Escape(shown, "\\x", static_cast<unsigned char>(text[at++]), 2);
  const std::size_t start = at;
  at += length;
  if (!ActedOn(code)) {
    for (std::size_t k = 0; k < length; ++k) shown[k] = text[start + k];
    return length;
  }
  if (code == '\t') return Escape(shown, "\\t", 0, 0);
  if (code == '\n') return Escape(shown, "\\n", 0, 0);
  if (code == '\r') return Escape(shown, "\\r", 0, 0);
  if (code < 0x80) return Escape(shown, "\\x", code, 2);
  return code <= 0xFFFF ? Escape(shown, "\\u", code, 4) : Escape(shown, "\\U", code, 8);
}

std::string Printable(const std::string& text) {
  std::string shown;
  shown.reserve(text.size());
  char piece[kMostShown];
  for (std::size_t at = 0; at < text.size();) shown.append(piece, ShowNext(text, at, piece));
  return shown;
}

}  // namespace platform
