#pragma once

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
// last 1500 lines are ever stored.
//
// A line still open when more than 16 MiB (2^24 bytes) of it are waiting is
// not assembled any further: append() says so, and the owner, after reacting
// (a run stops its child), calls dropOversizedLine(), which discards the
// line and hands over "ERROR: 解析结果超出大小限制。" in its place. Output
// that arrives after that starts a new line.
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

    explicit LineAssembler(LineHandler onLine);
    ~LineAssembler();
    LineAssembler(const LineAssembler&) = delete;
    LineAssembler& operator=(const LineAssembler&) = delete;

    // Where the next bytes go: read (at most) its size into it. Taking turns
    // between two buffers, so that the lines of one read stay valid while
    // the next read arrives.
    std::span<char> buffer();

    // The first `count` bytes of buffer() have arrived: hands over every line
    // they complete, in order.
    Appended append(std::size_t count);

    // Discards the open line that passed the size limit, then hands over the
    // size-limit message as a line of its own.
    void dropOversizedLine();

    // End of output: hands over what follows the last line feed, if
    // anything, and returns the last (at most 1500) lines handed over, oldest
    // first.
    std::vector<std::string> finish() &&;

private:
    // The last 1500 lines, as a ring whose slots are reused: once it is
    // full, a new line is decoded into the storage of the line it replaces,
    // so steady output costs no allocation per line.
    class KeptLines {
    public:
        std::string& nextSlot();
        std::vector<std::string> take() &&;

    private:
        std::vector<std::string> ring_;
        std::size_t oldest_ = 0;
    };

    void settle(std::size_t later);
    void deliverPending(bool trim, std::string& line);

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
};

} // namespace lumenkite
