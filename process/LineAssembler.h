#pragma once

#include "process/LineKeeping.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumenkite {

// Turns a child's output, read by read, into text lines.
//
// A line ends at a line feed (0x0A) and nowhere else: a carriage return
// inside a line stays in it. Each line is decoded as UTF-8 with every
// invalid sequence replaced by U+FFFD, and line-break characters are trimmed
// from both of its ends; empty lines count. What follows the last line feed
// is handed over at finish() as it is, untrimmed.
//
//     "a\r\n\nb\r" -> "a", "", "b\r"
//
// The assembler owns the buffers the output is read into: buffer() says
// where the next read goes, append() that it has arrived. Most lines are
// handed to the handler as views straight from that buffer, and only the
// last 1500 lines are ever stored, within the byte budget of a LineKeeping.
//
// A line still open when more than 16 MiB (2^24 bytes) of it are waiting is
// not assembled any further: append() says so, and the owner, after reacting
// (a run stops its child), calls dropOversizedLine(), which discards the
// line and hands over "ERROR: 解析结果超出大小限制。" in its place. That is
// the end of the output as far as lines go: whatever arrives afterwards is
// taken (so a writer is never left blocked) and thrown away.
//
// Threads: one thread at a time; the handler is called on the caller's.
class LineAssembler {
public:
    // Takes each line as a view that is valid only during the call.
    using LineHandler = std::function<void(std::string_view)>;

    enum class Appended {
        // Every line the bytes completed has been handed over.
        lines,
        // As `lines`, but the line still open has grown past the size limit:
        // dropOversizedLine() must come next.
        pastSizeLimit,
    };

    explicit LineAssembler(LineHandler onLine, LineKeeping keeping = {});
    ~LineAssembler();
    LineAssembler(const LineAssembler&) = delete;
    LineAssembler& operator=(const LineAssembler&) = delete;

    // Where the next bytes go: read (at most) its size into it. Taking turns
    // between two buffers, so that the lines of one read stay valid while
    // the next read arrives.
    std::span<char> buffer();

    // The first `count` bytes of buffer() have arrived: hands over every line
    // they complete, in order. After dropOversizedLine() it only lets them go.
    Appended append(std::size_t count);

    // Discards the open line that passed the size limit, then hands over the
    // size-limit message as the last line of all.
    void dropOversizedLine();

    // End of output: hands over what follows the last line feed, if
    // anything (and the size limit has not ended the lines), and returns the
    // kept lines, oldest first (see LineKeeping).
    std::vector<std::string> finish() &&;

private:
    // The last 1500 lines, as a ring whose slots are reused: once it is
    // full, a new line is decoded into the storage of the line it replaces,
    // so steady output costs no allocation per line. Lines are let go, oldest
    // first, to stay within the byte budget, except those the keeping
    // protects (see LineKeeping).
    class KeptLines {
    public:
        explicit KeptLines(LineKeeping keeping);
        // Where the next line goes; add() follows once it is there.
        std::string& nextSlot();
        // The line in nextSlot() is complete: it counts against the budget
        // from now on, and may be let go at once if it does not fit.
        void add();
        std::vector<std::string> take() &&;

    private:
        struct Slot {
            std::string text;
            bool every = false;
            bool dropped = false;
        };
        bool isLast(std::size_t slot) const;
        void drop(Slot& slot);
        void makeRoom();

        LineKeeping keeping_;
        std::vector<Slot> ring_;
        std::size_t oldest_ = 0;
        std::size_t newest_ = 0;
        // What the lines not let go hold, by capacity.
        std::size_t bytes_ = 0;
        // For each pattern of keeping_.protect: the slot of its newest line
        // when it keeps only the last, else (and before any) kNone.
        std::vector<std::size_t> lastOf_;
    };

    void settle(std::size_t later);
    void deliverPending(bool trim, bool keep);

    LineHandler onLine_;
    // Left uninitialised until read into (neither std::array nor
    // std::vector can be): half a megabyte per run that is never zeroed.
    std::unique_ptr<char[]> buffers_;        // NOLINT(modernize-avoid-c-arrays)
    std::unique_ptr<std::uint32_t[]> feeds_; // NOLINT(modernize-avoid-c-arrays)
    std::size_t turn_ = 0;
    // The open line's bytes, gathered across reads.
    std::string pending_;
    // The line being handed over when it cannot be a view of the buffer.
    std::string passing_;
    KeptLines kept_;
    // The lines of the latest read that may still be among the last 1500:
    // views into its buffer, stored only once the next read shows whether
    // they are (see settle()).
    std::vector<std::string_view> unsettled_;
    bool unsettledAscii_ = false;
    bool oversized_ = false;
    // The size limit has ended the lines; what arrives is thrown away.
    bool ended_ = false;
};

} // namespace lumenkite
