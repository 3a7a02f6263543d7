// A removal's checks around rd: the match's identity against its listing before, one sweep at a
// time on one folder, and the folder's identity after.
#include "platform/win32/removal_check_win32.h"

namespace platform {

namespace {

std::wstring Hex(ULONGLONG value) {
  const wchar_t digits[] = L"0123456789abcdef";
  std::wstring text;
  do {
    text.insert(text.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return text;
}

bool Gone(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// How long one run waits in all, over every claim, for claims that others hold. A claim's name
// follows from the match's identity, so any process may create that mutex and hold it: past this
// budget a claim that is not free at once is given up, and the removal goes on without it.
constexpr DWORD kClaimWaitBudget = 30000;  // milliseconds
volatile LONG claim_wait_spent = 0;

DWORD ClaimWaitLeft() {
  const LONG spent = InterlockedCompareExchange(&claim_wait_spent, 0, 0);
  if (spent >= static_cast<LONG>(kClaimWaitBudget)) return 0;
  return kClaimWaitBudget - static_cast<DWORD>(spent);
}

}  // namespace

// In the global namespace, so that sweeps of other sessions wait for each other too; in the
// session's own where that is refused.
RemovalClaim::RemovalClaim(const Identity& folder) {
  const std::wstring name = L"Vantrim-removal-" + Hex(folder.volume) + L"-" + Hex(folder.file);
  mutex_ = CreateMutexW(nullptr, FALSE, (L"Global\\" + name).c_str());
  if (mutex_ == nullptr) mutex_ = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
  if (mutex_ == nullptr) return;
  // A sweep that ended while it held the claim has left the folder as rd left it.
  const DWORD taken = WaitForSingleObject(mutex_, 0);
  owned_ = taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
}

void RemovalClaim::Wait() {
  if (!HeldElsewhere()) return;
  const DWORD start = GetTickCount();
  const DWORD waited = WaitForSingleObject(mutex_, ClaimWaitLeft());
  InterlockedExchangeAdd(&claim_wait_spent, static_cast<LONG>(GetTickCount() - start));
  owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

RemovalClaim::~RemovalClaim() {
  if (owned_) ReleaseMutex(mutex_);
  if (mutex_ != nullptr) CloseHandle(mutex_);
}

BeforeRemoval CheckBeforeRemoval(const std::wstring& exact, const Identity& listed) {
  HANDLE handle = OpenAsItIs(exact);
  if (handle == INVALID_HANDLE_VALUE) {
    return Gone(GetLastError()) ? BeforeRemoval::kGone : BeforeRemoval::kUnopened;
  }
  Identity opened;
  bool same = IdentityOf(handle, opened) && opened == listed;
  CloseHandle(handle);
  return same ? BeforeRemoval::kListed : BeforeRemoval::kChanged;
}

// A folder that cannot be opened for another reason than that it is gone is taken to be there.
bool StillInPlace(const std::wstring& exact, const Identity& before) {
  HANDLE handle = OpenAsItIs(exact);
  if (handle == INVALID_HANDLE_VALUE) return !Gone(GetLastError());
  Identity after;
  bool same = !IdentityOf(handle, after) || after == before;
  CloseHandle(handle);
  return same;
}

}  // namespace platform
