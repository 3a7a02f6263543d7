// Conversion at the boundary with Windows, whose names are UTF-16: inside the program every
// string holds UTF-8. A name may hold a lone surrogate, which UTF-8 proper cannot carry; such a
// unit is encoded as its own three bytes (as WTF-8 does), so that every name converts back to
// exactly itself and never to another name.
#pragma once

#include <string>

namespace platform {

std::string Narrow(const std::wstring& wide);

// Bytes that are no UTF-8 (none that Narrow made) become U+FFFD.
std::wstring Widen(const std::string& narrow);

}  // namespace platform
