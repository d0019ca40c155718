#pragma once

#include <cassert>
#include <thread>

namespace lumenkite {

// The thread an object belongs to: the one that made it. Objects that are
// used from their own thread only check every entry with check(), which
// asserts in builds with assertions and costs nothing in others.
class OwnerThread {
public:
    void check() const {
        assert(std::this_thread::get_id() == id_ && "used off the thread that made it");
    }

private:
    std::thread::id id_ = std::this_thread::get_id();
};

} // namespace lumenkite
