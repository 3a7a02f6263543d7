// A descriptor that its scope closes, whatever ends the scope, unless it is handed on.
#pragma once

#include <unistd.h>

namespace platform {

class OwnedFd {
 public:
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() {
    if (fd_ >= 0) close(fd_);
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const { return fd_; }

  // Hands the descriptor on: the scope no longer closes it.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

  // Takes fd over, where none is held yet.
  void Own(int fd) { fd_ = fd; }

 private:
  int fd_;
};

}  // namespace platform
