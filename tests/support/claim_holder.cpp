// Holds named mutexes, as any process may hold those that name a sweep's claims on matches: it
// creates and owns each mutex its command line names after the first argument, then waits as many
// seconds as the first argument says, and ends.
#include <windows.h>

#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::vector<HANDLE> held;
  for (int i = 2; i < argc; ++i) {
    HANDLE mutex = CreateMutexA(nullptr, TRUE, argv[i]);
    if (mutex == nullptr || GetLastError() == ERROR_ALREADY_EXISTS) return 1;
    held.push_back(mutex);
  }
  Sleep(static_cast<DWORD>(std::atoi(argv[1])) * 1000);
  return 0;
}
