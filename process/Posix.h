#pragma once

// Two small helpers for system calls, shared by the process code and its
// test tools.

#include <cerrno>
#include <unistd.h>
#include <utility>

namespace lumenkite::posix {

// Calls `call` again for as long as it fails with EINTR.
template <typename Call> auto retryOnInterrupt(Call call) {
    decltype(call()) result;
    do {
        result = call();
    } while (result == -1 && errno == EINTR);
    return result;
}

// Owns one descriptor. close() is never retried: on Linux the descriptor is
// gone even when close reports EINTR, and a retry could close a descriptor
// another thread has just been given.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

} // namespace lumenkite::posix
