#pragma once

#include "commands/Options.h"
#include "commands/VideoInfo.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Subtitles: which of a video's tracks a choice takes, what the parse says
// about them, their names in the window, and the SRT files a download leaves
// beside the video. Pure functions; nothing here reads a file.
namespace lumenkite::subtitles {

// The languages the window offers.
enum class Language { chinese, english };

// The language of a site's tag, compared without regard to case: "zh" and
// every "zh-…" or "zh_…" (zh-Hans, zh-Hant, zh-CN, zh-TW, zh-HK, zh-Hans-CN),
// "zho", "chi" and "cmn…" are Chinese; "en", "en-…", "en_…" and "eng" are
// English; anything else is neither.
std::optional<Language> languageOf(std::string_view tag);

// The tag's name in the window: "简体中文" for Simplified tags (zh-Hans,
// zh-CN, zh-SG), "繁体中文" for Traditional ones (zh-Hant, zh-TW, zh-HK,
// zh-MO), "中文" for other Chinese tags, "英文" for English ones; any other
// tag as it is.
std::string displayName(std::string_view tag);

// What a download takes for one wanted language.
struct Part {
    enum class Source { written, automatic, none };
    Language language = Language::chinese;
    // The site's written tracks in the language when there are any, else its
    // automatic captions in the language, else nothing.
    Source source = Source::none;
    // The site's tags of the tracks taken, in the document's order.
    std::vector<std::string> tags;
};

// One part per language of the choice, Chinese before English; none for
// SubtitleChoice::none.
struct Plan {
    std::vector<Part> parts;

    // Every tag taken, in order.
    std::vector<std::string> tags() const;
    // Whether any part takes automatic captions.
    bool automatic() const;
};

Plan plan(const VideoInfo& info, SubtitleChoice choice);

// The subtitle options of the download command line: nothing when the plan
// takes no track; otherwise the written tracks (and the automatic captions
// when a part takes them) of exactly the planned tags, converted to SRT,
// saved beside the file and embedded into it where its container holds text
// tracks (yt-dlp leaves them beside only in one that does not).
std::vector<std::string> arguments(const Plan& plan);

// Whether a saved file of this extension ("m4a" or ".m4a", in any case)
// holds the text tracks a download embeds: MP4, M4A, MOV, Matroska and WebM
// do; Opus and Ogg, among others, do not.
bool holdsTextTracks(std::string_view extension);

// The sentence for a saved file of this extension that could not take its
// subtitles: that they are only beside it ("Opus 文件不能内嵌字幕，字幕已另存在
// 同一文件夹的 .srt 文件中"). The status adds it in brackets after the file's
// name; the task log follows it with the files' names.
std::string besideOnlyNote(std::string_view extension);

// What the window says after a parse about the chosen languages, one
// sentence per language: "有中文字幕", "中文只有自动字幕" or "没有中文字幕",
// joined by "，". Nothing for SubtitleChoice::none.
std::optional<std::string> availability(const Plan& plan);

// The task-log line for a part that falls back on automatic captions.
std::string automaticCaptionsLogLine(const Part& part);

// The tag of `fileName` when it is the SRT file of a tag beside the file
// whose stem (name without its extension) is `stem`; nothing otherwise.
// sidecarTag("Talk [x1].m4a" stem "Talk [x1]", "Talk [x1].zh-Hans.srt")
// gives "zh-Hans".
std::optional<std::string> sidecarTag(std::string_view stem, std::string_view fileName);

// One SRT file beside a saved file: "<stem>.<tag>.srt".
struct Sidecar {
    std::string tag;
    std::filesystem::path file;
};

// The subtitle files a download left beside `file`: the SRT files of one
// language tag each (see sidecarTag), sorted by name. Empty when there are
// none or the folder cannot be read.
std::vector<Sidecar> sidecarsBeside(const std::filesystem::path& file);

// One subtitle of an SRT file.
struct Cue {
    std::chrono::milliseconds start{0};
    std::chrono::milliseconds end{0};
    // Its lines, joined by line feeds; formatting tags ("<i>", "{\an8}") removed.
    std::string text;
};

// The cues of an SRT document, in the file's order. A block whose timing
// line does not read as "HH:MM:SS,mmm --> HH:MM:SS,mmm" (a dot for the comma
// is taken too) is skipped; the numbering lines are not checked. Carriage
// returns and a byte-order mark are ignored.
std::vector<Cue> readSrt(std::string_view document);

// The text shown at `at`: the cues that cover it ([start, end)), joined by
// line feeds; empty when none does.
std::string textAt(const std::vector<Cue>& cues, std::chrono::milliseconds at);

} // namespace lumenkite::subtitles
