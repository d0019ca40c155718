/*
 * Decides which subtitle tracks a download takes for the chosen languages, turns that choice into
 * yt-dlp options, and reads back the SRT files the download leaves. languageOf sorts tags by their
 * first subtag. plan keeps, for each language, the written tags or else the automatic ones, and
 * arguments, availability and the log line all read that Plan. After the download, sidecarsBeside
 * finds "<stem>.<tag>.srt" files by name, readSrt turns one into cues, and textAt picks the cues
 * that cover a moment. Only sidecarsBeside touches the file system.
 */
#include "commands/Subtitles.h"

#include "commands/Text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace lumenkite::subtitles {
namespace {

// The tag up to its first "-" or "_", or all of it.
std::string_view primarySubtag(std::string_view tag) {
    // With neither separator, find_first_of gives npos and substr keeps the whole tag; "zh_Hans"
    // gives "zh".
    return tag.substr(0, tag.find_first_of("-_"));
}

// The subtags after the first, lower-cased, each set off by "-".
std::string lowerRest(std::string_view tag) {
    const std::size_t cut = tag.find_first_of("-_");
    if (cut == std::string_view::npos) {
        return {};
    }
    std::string rest;
    for (char c : tag.substr(cut)) {
        // Underscores become hyphens and ASCII letters become lower-case, so "zh_Hans_CN" becomes
        // "-hans-cn".
        rest.push_back(c == '_' ? '-' : static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
    }
    // The closing hyphen lets hasSubtag match the last subtag too: "-hans-cn-" contains "-cn-".
    return rest + "-";
}

bool hasSubtag(const std::string& rest, std::string_view subtag) {
    std::string needle = "-";
    // Wrapping the subtag in hyphens matches whole subtags only: "cn" is found in "-hans-cn-" but
    // not in "-cnx-".
    needle.append(subtag).push_back('-');
    return rest.find(needle) != std::string::npos;
}

std::string_view languageName(Language language) {
    // Any value other than chinese gets the English name.
    return language == Language::chinese ? "中文" : "英文";
}

std::vector<Language> languagesOf(SubtitleChoice choice) {
    switch (choice) {
    case SubtitleChoice::none:
        return {};
    case SubtitleChoice::chinese:
        return {Language::chinese};
    case SubtitleChoice::english:
        return {Language::english};
    case SubtitleChoice::chineseAndEnglish:
        return {Language::chinese, Language::english};
    }
    // Reached only for a value that none of the cases names; it plans no language.
    return {};
}

std::vector<std::string> tagsIn(const std::vector<std::string>& tags, Language language) {
    std::vector<std::string> matching;
    // Keeps the input order; a tag of no known language gives nullopt, which never equals
    // `language`.
    for (const std::string& tag : tags) {
        // A comma would split the tag in two on the command line.
        if (languageOf(tag) == language && tag.find(',') == std::string::npos) {
            matching.push_back(tag);
        }
    }
    return matching;
}

// yt-dlp reads each language of --sub-langs as a regular expression that
// must match the whole tag: the tag's own characters are escaped.
std::string asPattern(std::string_view tag) {
    std::string pattern;
    for (char c : tag) {
        // Letters and "-" pass as written, so "zh-Hans" is unchanged while "a+b" becomes "a\+b".
        if (std::string_view(R"(\.^$*+?()[]{}|)").find(c) != std::string_view::npos) {
            pattern.push_back('\\');
        }
        pattern.push_back(c);
    }
    return pattern;
}

bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    // The size check keeps substr from starting before the text.
    return text.size() >= suffix.size() &&
           text::equalsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

// "HH:MM:SS,mmm" (hours of any length, a dot or a comma before the
// milliseconds).
std::optional<std::chrono::milliseconds> readTime(std::string_view text) {
    // The fields hold hours, minutes, seconds and milliseconds. `field` can reach 3 at most, since
    // no separator is accepted after the seconds.
    std::array<std::int64_t, 4> fields{};
    std::size_t field = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // At most nine digits per field keeps the total well inside 64 bits.
            if (++digits > 9) {
                return std::nullopt;
            }
            fields[field] = fields[field] * 10 + (c - '0');
            continue;
        }
        // A colon is accepted only after the hours or minutes, and a comma or dot only after the
        // seconds; each needs a digit before it.
        const bool separator = (field < 2 && c == ':') || (field == 2 && (c == ',' || c == '.'));
        if (!separator || digits == 0) {
            return std::nullopt;
        }
        ++field;
        digits = 0;
    }
    // Hours and milliseconds take any value. The milliseconds are used as written, so ",5" adds 5.
    if (field != 3 || digits == 0 || fields[1] > 59 || fields[2] > 59) {
        return std::nullopt;
    }
    // "01:02:03,500" gives ((1*60+2)*60+3)*1000+500 = 3723500.
    return std::chrono::milliseconds(((fields[0] * 60 + fields[1]) * 60 + fields[2]) * 1000 +
                                     fields[3]);
}

// "00:00:01,000 --> 00:00:02,500", perhaps followed by position settings.
std::optional<std::pair<std::chrono::milliseconds, std::chrono::milliseconds>>
readTiming(std::string_view line) {
    const std::size_t arrow = line.find("-->");
    if (arrow == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view first = text::trimBlanks(line.substr(0, arrow));
    std::string_view second = text::trimBlanks(line.substr(arrow + 3));
    // After trimming, the end time stops at the first space, which drops settings such as "X1:40".
    second = second.substr(0, second.find(' '));
    const auto start = readTime(first);
    const auto end = readTime(second);
    // If either time fails, the line is not a timing line, so readSrt treats it as text or skips
    // it.
    if (!start || !end) {
        return std::nullopt;
    }
    return std::pair{*start, *end};
}

// The text without "<…>" tags and "{\…}" overrides.
std::string withoutMarkup(std::string_view line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // `close` is the character that ends the markup opened at i, or empty when i opens none.
        const std::string_view close = c == '<' ? ">"
                                       : (c == '{' && i + 1 < line.size() && line[i + 1] == '\\')
                                           ? "}"
                                           : "";
        if (!close.empty()) {
            const std::size_t end = line.find(close, i);
            if (end != std::string_view::npos) {
                // The loop's increment then steps past the closer. An opener with no closer stays
                // as text, so "<i>Hi</i>" gives "Hi", "{\an8}Top" gives "Top", and "a < b" and
                // "{x}" stay whole.
                i = end;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

} // namespace

std::optional<Language> languageOf(std::string_view tag) {
    const std::string_view primary = primarySubtag(tag);
    // Only the first subtag is compared, so "zh-Hant-TW" and "ZH" are Chinese but "zhx" is not.
    for (std::string_view chinese : {"zh", "zho", "chi", "cmn"}) {
        if (text::equalsIgnoringAsciiCase(primary, chinese)) {
            return Language::chinese;
        }
    }
    for (std::string_view english : {"en", "eng"}) {
        if (text::equalsIgnoringAsciiCase(primary, english)) {
            return Language::english;
        }
    }
    return std::nullopt;
}

std::string displayName(std::string_view tag) {
    const std::optional<Language> language = languageOf(tag);
    if (!language) {
        return std::string(tag);
    }
    // English tags get one name whatever their region.
    if (*language == Language::english) {
        return "英文";
    }
    const std::string rest = lowerRest(tag);
    // Simplified subtags are tested first, so a tag carrying both kinds, such as "zh-Hant-CN",
    // gets the Simplified name.
    if (hasSubtag(rest, "hans") || hasSubtag(rest, "cn") || hasSubtag(rest, "sg")) {
        return "简体中文";
    }
    if (hasSubtag(rest, "hant") || hasSubtag(rest, "tw") || hasSubtag(rest, "hk") ||
        hasSubtag(rest, "mo")) {
        return "繁体中文";
    }
    // Chinese tags with neither kind of subtag, such as "zh" or "cmn", get the plain name.
    return "中文";
}

std::vector<std::string> Plan::tags() const {
    std::vector<std::string> all;
    // Parts in order, and each part's tags in its own order; duplicates are kept.
    for (const Part& part : parts) {
        all.insert(all.end(), part.tags.begin(), part.tags.end());
    }
    return all;
}

bool Plan::automatic() const {
    return std::any_of(parts.begin(), parts.end(),
                       [](const Part& part) { return part.source == Part::Source::automatic; });
}

// A part is kept even when it takes nothing, so availability can name the missing language.
Plan plan(const VideoInfo& info, SubtitleChoice choice) {
    Plan result;
    for (const Language language : languagesOf(choice)) {
        Part part{.language = language, .source = Part::Source::none, .tags = {}};
        // Captions are consulted only when the language has no written tag, so a part never mixes
        // the two sources.
        if (std::vector<std::string> written = tagsIn(info.subtitleLanguages, language);
            !written.empty()) {
            part.source = Part::Source::written;
            part.tags = std::move(written);
        } else if (std::vector<std::string> captions = tagsIn(info.captionLanguages, language);
                   !captions.empty()) {
            part.source = Part::Source::automatic;
            part.tags = std::move(captions);
        }
        result.parts.push_back(std::move(part));
    }
    return result;
}

std::vector<std::string> arguments(const Plan& plan) {
    const std::vector<std::string> tags = plan.tags();
    if (tags.empty()) {
        return {};
    }
    std::string languages;
    // Joined by commas, each tag escaped, which is why tagsIn drops tags that hold a comma.
    for (const std::string& tag : tags) {
        if (!languages.empty()) {
            languages.push_back(',');
        }
        languages += asPattern(tag);
    }
    // --write-subs also keeps the files beside the video once they are
    // embedded; yt-dlp prefers a written track to a caption of the same tag.
    std::vector<std::string> args{"--write-subs"};
    // Automatic captions are requested only when some part takes them.
    if (plan.automatic()) {
        args.emplace_back("--write-auto-subs");
    }
    // For zh-Hans written and en automatic, this gives --write-subs --write-auto-subs --sub-langs
    // zh-Hans,en --convert-subs srt --embed-subs.
    args.insert(args.end(), {"--sub-langs", languages, "--convert-subs", "srt", "--embed-subs"});
    return args;
}

bool holdsTextTracks(std::string_view extension) {
    // Only one leading dot is removed, so "..mp4" matches nothing.
    if (extension.starts_with('.')) {
        extension.remove_prefix(1);
    }
    // The containers yt-dlp embeds subtitles into.
    constexpr std::array<std::string_view, 6> kHolding = {"mp4", "m4a", "mov",
                                                          "mkv", "mka", "webm"};
    return std::any_of(kHolding.begin(), kHolding.end(), [extension](std::string_view holds) {
        return text::equalsIgnoringAsciiCase(extension, holds);
    });
}

std::string besideOnlyNote(std::string_view extension) {
    if (extension.starts_with('.')) {
        extension.remove_prefix(1);
    }
    std::string name;
    // Every other extension is upper-cased in ASCII, so ".ogg" gives "OGG".
    if (text::equalsIgnoringAsciiCase(extension, "opus")) {
        name = "Opus";
    } else {
        for (char c : extension) {
            name.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c);
        }
    }
    return name + " 文件不能内嵌字幕，字幕已另存在同一文件夹的 .srt 文件中";
}

std::optional<std::string> availability(const Plan& plan) {
    if (plan.parts.empty()) {
        return std::nullopt;
    }
    std::string text;
    // One sentence per part, in the plan's order, so Chinese comes before English.
    for (const Part& part : plan.parts) {
        if (!text.empty()) {
            text += "，";
        }
        const std::string name(languageName(part.language));
        switch (part.source) {
        case Part::Source::written:
            text += "有" + name + "字幕";
            break;
        case Part::Source::automatic:
            text += name + "只有自动字幕";
            break;
        case Part::Source::none:
            text += "没有" + name + "字幕";
            break;
        }
    }
    return text;
}

std::string automaticCaptionsLogLine(const Part& part) {
    std::string tags;
    for (const std::string& tag : part.tags) {
        // Tags are joined by "、" in the part's order; with no tags the brackets stay empty.
        tags += (tags.empty() ? "" : "、") + tag;
    }
    return "没有" + std::string(languageName(part.language)) + "字幕，改用站点的自动字幕（" + tags +
           "）。";
}

std::optional<std::string> sidecarTag(std::string_view stem, std::string_view fileName) {
    constexpr std::string_view kExtension = ".srt";
    // The stem match is case-sensitive and the ".srt" ending is not, so "Talk.en.SRT" is taken for
    // stem "Talk".
    if (stem.empty() || !fileName.starts_with(stem) || fileName.size() <= stem.size() + 1 ||
        fileName[stem.size()] != '.' || !endsWithIgnoringCase(fileName, kExtension)) {
        return std::nullopt;
    }
    const std::size_t from = stem.size() + 1;
    // Refuses an empty tag: for stem "Talk", "Talk..srt" has size 9, which is 5 + 4.
    if (fileName.size() <= from + kExtension.size()) {
        return std::nullopt;
    }
    // For stem "Talk" and "Talk.en.srt", `from` is 5 and the tag is the 2 characters "en".
    const std::string_view tag = fileName.substr(from, fileName.size() - from - kExtension.size());
    // A tag holding a dot is refused, so "Talk.part2.en.srt" gives nothing for stem "Talk".
    if (tag.find('.') != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(tag);
}

std::vector<Sidecar> sidecarsBeside(const std::filesystem::path& file) {
    std::vector<Sidecar> found;
    const std::string stem = file.stem().string();
    std::error_code error;
    // The error-code overloads never throw. The first error, whether from opening, stepping or the
    // file check, ends the walk and keeps what was found so far.
    for (std::filesystem::directory_iterator it(file.parent_path(), error), end;
         !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::optional<std::string> tag = sidecarTag(stem, name);
        // The name test runs first, so only matching names cost a status check.
        if (tag && it->is_regular_file(error)) {
            found.push_back({std::move(*tag), it->path()});
        }
    }
    // Directory order is unspecified; sorting by path makes the result repeatable.
    std::sort(found.begin(), found.end(),
              [](const Sidecar& a, const Sidecar& b) { return a.file < b.file; });
    return found;
}

// "1\n00:00:01,000 --> 00:00:02,500\n<i>Hi</i>\nthere\n\n" gives one cue from 1000 to 2500 ms with
// the text "Hi\nthere".
std::vector<Cue> readSrt(std::string_view document) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    // The mark is removed only at the very start of the document.
    if (document.starts_with(kByteOrderMark)) {
        document.remove_prefix(kByteOrderMark.size());
    }
    std::vector<Cue> cues;
    // Whether the last cue still takes text lines: from its timing line to
    // the blank line after its text.
    bool open = false;
    while (!document.empty()) {
        const std::size_t end = document.find('\n');
        std::string_view line = document.substr(0, end);
        // On a last line with no newline, end is npos, so the whole rest is taken and the loop
        // ends.
        document.remove_prefix(end == std::string_view::npos ? document.size() : end + 1);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (text::trimBlanks(line).empty()) {
            open = false;
            continue;
        }
        // A timing line starts a new cue wherever it appears, even with no blank line or number
        // before it.
        if (const auto timing = readTiming(line)) {
            cues.push_back(Cue{.start = timing->first, .end = timing->second, .text = {}});
            open = true;
            continue;
        }
        // `open` is set only after a cue is pushed, so cues.back() below always exists.
        if (!open) {
            continue; // a number, or the rest of a block without timing
        }
        std::string& lines = cues.back().text;
        if (!lines.empty()) {
            lines.push_back('\n');
        }
        lines += withoutMarkup(line);
    }
    return cues;
}

std::string textAt(const std::vector<Cue>& cues, std::chrono::milliseconds at) {
    std::string text;
    for (const Cue& cue : cues) {
        // For a cue from 1000 to 2500 ms, `at` of 1000 or 2499 shows it and 2500 does not. Cues
        // without text are passed over, and overlapping cues are joined in the vector's order.
        if (cue.start <= at && at < cue.end && !cue.text.empty()) {
            if (!text.empty()) {
                text.push_back('\n');
            }
            text += cue.text;
        }
    }
    return text;
}

} // namespace lumenkite::subtitles
