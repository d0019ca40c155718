#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace lumenkite {

// The task log: the tools' output, one entry per line, kept small however
// long a run prints. An entry is the first 2000 characters of its line and a
// line feed. Once the log passes 24,000 characters it keeps its last 20,000;
// the cut may fall inside an entry. Characters are user-perceived characters
// (grapheme clusters, see commands/Text.h), not bytes.
//
// A plain value; the model raises its change signal around it.
class TaskLog {
public:
    TaskLog() = default;
    // A log that starts with `text` as it is: not cut, not trimmed. It need
    // not end with a line feed.
    explicit TaskLog(std::string text);

    // Whether `line` is meant for the log at all: the metadata document (a
    // line starting with "{") and the output markers never are.
    static bool takes(std::string_view line);

    // The part of `line` that makes its entry: its first 2000 characters (all
    // of it when shorter). The log makes the same entry of this part as of
    // the whole line, so a line may be cut to it before it reaches the log.
    static std::string_view entryText(std::string_view line);

    // Adds `line` as one entry, then trims. Lines the log does not take are
    // ignored.
    void append(std::string_view line);

    const std::string& text() const { return text_; }
    // In characters, kept as the log grows rather than counted.
    std::size_t length() const { return length_; }

private:
    void trim();

    std::string text_;
    std::size_t length_ = 0;

    // The log as consecutive pieces (one per entry, or one for the text the
    // log started with), with their lengths in bytes and characters, so
    // that trimming only segments the one piece the cut falls into.
    struct Piece {
        std::size_t bytes;
        std::size_t length;
    };
    std::deque<Piece> pieces_;
};

} // namespace lumenkite
