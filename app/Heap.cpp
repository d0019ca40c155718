#include "app/Heap.h"

#include <cstdlib> // defines __GLIBC__ where the C library is glibc

#if defined(__linux__) && defined(__GLIBC__)

#include <cstdint>
#include <fstream>
#include <string>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace lumenkite::app {

namespace {

// Blocks below this come from the heap during start-up rather than from
// mappings of their own: the backing store is about 3 MiB at the default size.
constexpr int kStartUpMappedBlockMinimum = 8 << 20;
// The heap grows in one step of this much, so that it spans whole huge pages
// from the start; only what is touched becomes resident.
constexpr int kStartUpHeapGrowth = 32 << 20;
// Nor does it give memory back and regrow while starting.
constexpr int kStartUpTrimThreshold = 64 << 20;
// The C library's documented defaults, for after the start.
constexpr int kDefaultMappedBlockMinimum = 128 << 10;
constexpr int kDefaultTrimThreshold = 128 << 10;
constexpr int kDefaultTopPad = 128 << 10;

bool tuned = false;

std::uintptr_t hugePageSize() {
    std::ifstream enabled("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    if (!std::getline(enabled, modes) || modes.find("[never]") != std::string::npos) {
        return 0;
    }
    std::ifstream size("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size");
    std::uintptr_t bytes = 0;
    if (!(size >> bytes) || bytes == 0 || (bytes & (bytes - 1)) != 0 ||
        bytes > kStartUpHeapGrowth / 4) {
        return 0;
    }
    return bytes;
}

} // namespace

void beginStartUpHeap() {
    const std::uintptr_t huge = hugePageSize();
    if (huge == 0) {
        return;
    }
    tuned = true;
    mallopt(M_MMAP_THRESHOLD, kStartUpMappedBlockMinimum);
    mallopt(M_TRIM_THRESHOLD, kStartUpTrimThreshold);
    mallopt(M_TOP_PAD, kStartUpHeapGrowth);
    // A block larger than what is left at the top makes the heap grow now, by
    // the block and the growth step; freed, it stays with the heap.
    void* block = std::malloc(1 << 20);
    if (block == nullptr) {
        return;
    }
    const auto first = (reinterpret_cast<std::uintptr_t>(block) + huge - 1) & ~(huge - 1);
    std::free(block);
    const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
    if (end > first + huge) {
        // An address computed from the heap's own, handed to the kernel only.
        (void)madvise(reinterpret_cast<void*>(first), // NOLINT(performance-no-int-to-ptr)
                      (end - first) & ~(huge - 1), MADV_HUGEPAGE);
    }
}

void endStartUpHeap() {
    if (!tuned) {
        return;
    }
    tuned = false;
    mallopt(M_MMAP_THRESHOLD, kDefaultMappedBlockMinimum);
    mallopt(M_TRIM_THRESHOLD, kDefaultTrimThreshold);
    mallopt(M_TOP_PAD, kDefaultTopPad);
}

} // namespace lumenkite::app

#else

namespace lumenkite::app {

void beginStartUpHeap() {}
void endStartUpHeap() {}

} // namespace lumenkite::app

#endif
