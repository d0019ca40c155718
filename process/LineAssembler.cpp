#include "process/LineAssembler.h"

#include "process/LineText.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lumenkite {
namespace {

constexpr std::size_t kKeptLines = 1500;
constexpr std::size_t kSizeLimit = std::size_t{1} << 24;
constexpr std::string_view kSizeLimitMessage = "ERROR: 解析结果超出大小限制。";
// The most one read brings: a good part of the enlarged pipe a run reads
// from, so that a fast writer wakes its reader seldom.
constexpr std::size_t kReadSize = std::size_t{256} * 1024;
// No slot: a protected kind of line that has not been seen among the kept.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Stores the offsets of the line feeds in `bytes` into `feeds` (which has
// room for one per byte) and returns how many there are; `ascii` tells
// whether every byte is below 0x80. One pass over the read instead of a
// memchr per line and a separate ASCII test: with short lines the calls,
// not the bytes, were most of the reading's cost.
std::size_t scanLineFeeds(std::string_view bytes, std::uint32_t* feeds, bool& ascii) {
    const char* const data = bytes.data();
    const std::size_t size = bytes.size();
    std::size_t found = 0;
    std::size_t i = 0;
    unsigned char high = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    __m128i seen = _mm_setzero_si128();
    const auto feedMask = [&feed](__m128i block, unsigned shift) {
        const auto bits =
            static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, feed)));
        return static_cast<std::uint64_t>(bits) << shift;
    };
    for (; i + 64 <= size; i += 64) {
        const auto* block = reinterpret_cast<const __m128i*>(data + i);
        const __m128i a = _mm_loadu_si128(block);
        const __m128i b = _mm_loadu_si128(block + 1);
        const __m128i c = _mm_loadu_si128(block + 2);
        const __m128i d = _mm_loadu_si128(block + 3);
        seen = _mm_or_si128(seen, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
        std::uint64_t mask = feedMask(a, 0) | feedMask(b, 16) | feedMask(c, 32) | feedMask(d, 48);
        while (mask != 0) {
            feeds[found++] =
                static_cast<std::uint32_t>(i + static_cast<std::size_t>(std::countr_zero(mask)));
            mask &= mask - 1;
        }
    }
    high = _mm_movemask_epi8(seen) != 0 ? 0x80 : 0;
#endif
    for (; i < size; ++i) {
        high |= static_cast<unsigned char>(data[i]);
        if (data[i] == '\n')
            feeds[found++] = static_cast<std::uint32_t>(i);
    }
    ascii = (high & 0x80U) == 0;
    return found;
}

// Decodes one line's bytes into `line`. `ascii` says they are known to be
// ASCII, which spares the decoder.
void decode(std::string_view bytes, bool trim, bool ascii, std::string& line) {
    if (trim)
        bytes = trimNewlines(bytes);
    if (ascii)
        line.assign(bytes);
    else
        decodeUtf8Lossy(bytes, line);
}

} // namespace

LineAssembler::KeptLines::KeptLines(LineKeeping keeping)
    : keeping_(std::move(keeping)), lastOf_(keeping_.protect.size(), kNone) {}

std::string& LineAssembler::KeptLines::nextSlot() {
    if (ring_.size() < kKeptLines) {
        newest_ = ring_.size();
        return ring_.emplace_back().text;
    }
    newest_ = oldest_;
    if (++oldest_ == kKeptLines)
        oldest_ = 0;
    Slot& slot = ring_[newest_];
    // The line it held leaves the last 1500, protected or not.
    for (std::size_t& last : lastOf_) {
        if (last == newest_) {
            last = kNone;
        }
    }
    if (!slot.dropped) {
        bytes_ -= slot.text.capacity();
    }
    // Reused as it stands, a slot that once held a long line would keep its
    // room for every short line after it, unaccounted.
    if (slot.text.capacity() > kReadSize) {
        std::string().swap(slot.text);
    }
    slot.every = false;
    slot.dropped = false;
    return slot.text;
}

void LineAssembler::KeptLines::add() {
    Slot& slot = ring_[newest_];
    bytes_ += slot.text.capacity();
    for (std::size_t i = 0; i < keeping_.protect.size(); ++i) {
        const LinePattern& pattern = keeping_.protect[i];
        if (!pattern.matches(slot.text)) {
            continue;
        }
        if (pattern.keep == LinePattern::Keep::last) {
            lastOf_[i] = newest_;
        } else {
            slot.every = true;
        }
    }
    if (bytes_ > keeping_.byteBudget) {
        makeRoom();
    }
}

bool LineAssembler::KeptLines::isLast(std::size_t slot) const {
    return std::find(lastOf_.begin(), lastOf_.end(), slot) != lastOf_.end();
}

void LineAssembler::KeptLines::drop(Slot& slot) {
    bytes_ -= slot.text.capacity();
    std::string().swap(slot.text);
    slot.dropped = true;
}

// Lets go of the oldest ordinary lines, then of the oldest `every` lines,
// until the rest fit the budget. Only ever needed once lines are long, so a
// walk over the ring costs little next to the bytes that made it necessary.
void LineAssembler::KeptLines::makeRoom() {
    for (const bool every : {false, true}) {
        for (std::size_t i = 0; i < ring_.size() && bytes_ > keeping_.byteBudget; ++i) {
            const std::size_t index = (oldest_ + i) % ring_.size();
            Slot& slot = ring_[index];
            if (!slot.dropped && slot.every == every && !isLast(index)) {
                drop(slot);
            }
        }
    }
}

std::vector<std::string> LineAssembler::KeptLines::take() && {
    std::vector<std::string> lines;
    lines.reserve(ring_.size());
    for (std::size_t i = 0; i < ring_.size(); ++i) {
        Slot& slot = ring_[(oldest_ + i) % ring_.size()];
        if (!slot.dropped) {
            lines.push_back(std::move(slot.text));
        }
    }
    return lines;
}

LineAssembler::LineAssembler(LineHandler onLine, LineKeeping keeping)
    // NOLINTNEXTLINE(modernize-avoid-c-arrays): uninitialised room, see the members
    : onLine_(std::move(onLine)), buffers_(std::make_unique_for_overwrite<char[]>(2 * kReadSize)),
      // NOLINTNEXTLINE(modernize-avoid-c-arrays)
      feeds_(std::make_unique_for_overwrite<std::uint32_t[]>(kReadSize)),
      kept_(std::move(keeping)) {
    unsettled_.reserve(kKeptLines);
}

LineAssembler::~LineAssembler() = default;

std::span<char> LineAssembler::buffer() {
    assert(!oversized_ && "dropOversizedLine() must follow Appended::pastSizeLimit");
    return {buffers_.get() + turn_ * kReadSize, kReadSize};
}

// Only the last 1500 lines of a read can be among the run's last, and
// whether they are depends on the reads after it. They stay where they are,
// in the read buffer, and are copied into `kept_` only when the next read
// turns out too short to push them out; reads take turns between two
// buffers so that one read's lines outlast the next read. Under a flood of
// output nothing is copied at all.
void LineAssembler::settle(std::size_t later) {
    const std::size_t keep =
        later >= kKeptLines ? 0 : std::min(unsettled_.size(), kKeptLines - later);
    for (std::size_t i = unsettled_.size() - keep; i < unsettled_.size(); ++i) {
        decode(unsettled_[i], true, unsettledAscii_, kept_.nextSlot());
        kept_.add();
    }
    unsettled_.clear();
}

// Hands over the line gathered in `pending_` and empties it; with `keep`,
// among the kept lines. A long line's bytes are let go before the handler,
// which may copy the line again, sees it: a line near the size limit is not
// held three times at once. Nor is it held on to once handed over, unless
// kept.
void LineAssembler::deliverPending(bool trim, bool keep) {
    std::string& line = keep ? kept_.nextSlot() : passing_;
    decode(pending_, trim, false, line);
    if (pending_.capacity() > kReadSize)
        std::string().swap(pending_);
    else
        pending_.clear();
    onLine_(line);
    if (keep) {
        kept_.add();
    } else if (passing_.capacity() > kReadSize) {
        std::string().swap(passing_);
    }
}

LineAssembler::Appended LineAssembler::append(std::size_t count) {
    assert(!oversized_ && "dropOversizedLine() must follow Appended::pastSizeLimit");
    assert(count <= kReadSize && "more bytes than buffer() has room for");
    if (ended_) {
        return Appended::lines;
    }
    const char* const data = buffers_.get() + turn_ * kReadSize;
    turn_ ^= 1;
    // One ASCII test for the whole read instead of one per line: tool output
    // is nearly always plain ASCII.
    bool ascii = false;
    const std::size_t lineCount = scanLineFeeds(std::string_view(data, count), feeds_.get(), ascii);
    settle(lineCount);
    const std::size_t firstKept = lineCount > kKeptLines ? lineCount - kKeptLines : 0;
    std::size_t next = 0;
    std::size_t k = 0;
    if (!pending_.empty() && lineCount > 0) {
        // The end of a line that began in an earlier read.
        pending_.append(data, feeds_[0]);
        deliverPending(true, firstKept == 0);
        next = feeds_[0] + 1;
        k = 1;
    }
    for (; k < lineCount; ++k) {
        const std::string_view bytes(data + next, feeds_[k] - next);
        next = feeds_[k] + 1;
        if (k >= firstKept)
            unsettled_.push_back(bytes);
        if (ascii) {
            onLine_(trimNewlines(bytes));
        } else {
            decode(bytes, true, false, passing_);
            onLine_(passing_);
        }
    }
    unsettledAscii_ = ascii;
    if (next == count)
        return Appended::lines;

    const std::size_t rest = count - next;
    if (pending_.size() + rest > kSizeLimit) {
        // The rest of this read is left where it is, not joined to the open
        // line: growing the line past the limit would, for a moment, hold the
        // old copy and the new one, twice the limit.
        oversized_ = true;
        return Appended::pastSizeLimit;
    }
    // A line longer than a read gets room for the longest line there can be
    // (the limit, then the end of a read) at once. The room is only address
    // space until written, and growing step by step would copy the line into
    // ever larger buffers, each copy for a moment resident next to the one
    // before.
    if (pending_.size() + rest > std::max(pending_.capacity(), kReadSize))
        pending_.reserve(kSizeLimit + kReadSize);
    pending_.append(data + next, rest);
    return Appended::lines;
}

void LineAssembler::dropOversizedLine() {
    assert(oversized_ && "only a line past the size limit is dropped");
    oversized_ = false;
    ended_ = true;
    std::string().swap(pending_);
    settle(1);
    std::string& message = kept_.nextSlot();
    message.assign(kSizeLimitMessage);
    onLine_(message);
    kept_.add();
}

std::vector<std::string> LineAssembler::finish() && {
    assert(!oversized_ && "dropOversizedLine() must follow Appended::pastSizeLimit");
    settle(pending_.empty() ? 0 : 1);
    if (!pending_.empty())
        deliverPending(false, true);
    return std::move(kept_).take();
}

} // namespace lumenkite
