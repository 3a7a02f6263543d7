// The system's own words for an error, for the lines the program writes on standard error.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

std::string Reason(DWORD error);

}  // namespace platform
