#include "commands/Commands.h"

#include "commands/OutputMarkers.h"
#include "commands/Paths.h"
#include "commands/Text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <uriparser/Uri.h>

#include <climits>
#include <cstdint>

namespace lumenkite::Commands {
namespace {

constexpr std::size_t kMaxAddressCharacters = 8192;

// Four at a time took a third of the time one at a time did against a
// server that limits every connection, eight a quarter, and more hardly
// less, while asking the server for twice as many connections again.
constexpr std::string_view kConcurrentFragments = "8";

// Every code point is tested, not only the first of each character: a
// prepended mark (U+0600 and the like) would otherwise hide an ideographic
// space behind it, and the parser would then accept it percent-encoded.
// Malformed UTF-8 counts as white space: it cannot be a typed address.
bool containsWhiteSpaceOrMalformed(std::string_view s) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto length = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || u_isUWhiteSpace(c) || c == 0x2028 || c == 0x2029 || c == 0x85 ||
            (c >= 0x0A && c <= 0x0D)) {
            return true;
        }
    }
    return false;
}

// Browsers hand out addresses with Chinese in the query or an
// internationalised host as typed. RFC 3986 has no room for those bytes, so
// the parser is shown a copy with every byte of 0x80 and above
// percent-encoded; the address itself is returned untouched.
std::string percentEncodedNonAscii(std::string_view s) {
    constexpr std::string_view kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size() * 3);
    for (char c : s) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
            continue;
        }
        out.push_back('%');
        out.push_back(kHex[byte >> 4U]);
        out.push_back(kHex[byte & 0x0FU]);
    }
    return out;
}

std::string_view rangeText(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr) {
        return {};
    }
    return {range.first, static_cast<std::size_t>(range.afterLast - range.first)};
}

// An absolute http(s) address with a non-empty host and no userinfo at all.
bool isWebAddress(std::string_view address) {
    const std::string encoded = percentEncodedNonAscii(address);
    UriUriA uri{};
    const char* errorPosition = nullptr;
    if (uriParseSingleUriExA(&uri, encoded.data(), encoded.data() + encoded.size(),
                             &errorPosition) != URI_SUCCESS) {
        return false;
    }
    struct Release {
        UriUriA* uri;
        ~Release() { uriFreeUriMembersA(uri); }
    } release{&uri};

    const std::string_view scheme = rangeText(uri.scheme);
    if (uri.scheme.first == nullptr || !(text::equalsIgnoringAsciiCase(scheme, "https") ||
                                         text::equalsIgnoringAsciiCase(scheme, "http"))) {
        return false;
    }
    // uriparser leaves the host null when there is no authority ("http:/x")
    // and empty when the authority is empty ("http:///x", "http://:80/").
    if (uri.hostText.first == nullptr || rangeText(uri.hostText).empty()) {
        return false;
    }
    // Any "@" before the host counts, even with nothing in front of it.
    return uri.userInfo.first == nullptr;
}

std::vector<std::string> withBrowser(const std::filesystem::path& toolDirectory,
                                     BrowserSession browser) {
    std::vector<std::string> args = base(toolDirectory);
    const std::vector<std::string> cookies = arguments(browser);
    args.insert(args.end(), cookies.begin(), cookies.end());
    return args;
}

} // namespace

std::optional<std::string> validatedURL(std::string_view raw) {
    // Far beyond any address, and beyond the 32-bit offsets of ICU's walks.
    if (raw.size() > static_cast<std::size_t>(INT32_MAX)) {
        return std::nullopt;
    }
    const std::string_view address = text::trimWhiteSpace(raw);
    if (text::exceeds(address, kMaxAddressCharacters)) {
        return std::nullopt;
    }
    if (containsWhiteSpaceOrMalformed(address)) {
        return std::nullopt;
    }
    if (!isWebAddress(address)) {
        return std::nullopt;
    }
    return std::string(address);
}

std::vector<std::string> base(const std::filesystem::path& toolDirectory) {
    const std::string tools = paths::withoutTrailingSeparators(toolDirectory);
    const std::string deno = paths::withTrailingSeparator(toolDirectory) + "deno";
    return {
        "--ignore-config",
        "--no-plugin-dirs",
        "--no-remote-components",
        "--no-playlist",
        "--playlist-items",
        "1",
        "--no-cache-dir",
        "--no-colors",
        "--socket-timeout",
        "25",
        "--retries",
        "3",
        "--fragment-retries",
        "3",
        "--js-runtimes",
        "deno:" + deno,
        "--ffmpeg-location",
        tools,
    };
}

std::vector<std::string> info(const std::string& url, const std::filesystem::path& toolDirectory,
                              BrowserSession browser) {
    std::vector<std::string> args = withBrowser(toolDirectory, browser);
    args.insert(args.end(), {"--skip-download", "--dump-single-json", "--", url});
    return args;
}

std::vector<std::string> download(const std::string& url,
                                  const std::filesystem::path& toolDirectory,
                                  BrowserSession browser, Quality quality,
                                  const std::filesystem::path& runFolder,
                                  const subtitles::Plan& subtitlePlan) {
    std::vector<std::string> args = withBrowser(toolDirectory, browser);
    const std::vector<std::string> command = {
        "--newline",
        "--progress",
        "--downloader",
        "native",
        // Sites limit each connection, so a stream cut into fragments comes
        // several times faster with several fetched at once; a single file
        // is fetched as before.
        "--concurrent-fragments",
        std::string(kConcurrentFragments),
        // yt-dlp would leave out a fragment that never comes and report the
        // file saved, with a hole in it.
        "--abort-on-unavailable-fragments",
        "--no-overwrites",
        "--windows-filenames",
        "--max-filesize",
        "20G",
        "--format",
        format(quality),
        "--merge-output-format",
        "mp4/mkv",
        "--paths",
        runFolder.string(),
        "--output",
        "%(title).150B [%(id).60B].%(ext)s",
    };
    args.insert(args.end(), command.begin(), command.end());
    if (quality == Quality::audioOnly) {
        args.insert(args.end(), {
                                    "--extract-audio",
                                    // AAC is only moved into M4A; Opus (a WebM stream's sound, or
                                    // an Opus file) stays Opus, since encoding it again as AAC
                                    // would lose quality; anything else becomes AAC in M4A.
                                    "--audio-format",
                                    "webm>opus/opus>opus/m4a",
                                    "--embed-thumbnail",
                                    "--embed-metadata",
                                });
    }
    const std::vector<std::string> subtitleOptions = subtitles::arguments(subtitlePlan);
    args.insert(args.end(), subtitleOptions.begin(), subtitleOptions.end());
    if (quality == Quality::audioOnly && !subtitleOptions.empty()) {
        // yt-dlp's metadata step writes an M4A again with its sound alone
        // copied ("-vn -acodec copy"): the text tracks embedded just before
        // are left without an encoder, and ffmpeg stops. Copied as they are,
        // they stay beside the sound (and the cover, embedded after).
        args.insert(args.end(), {"--postprocessor-args", "Metadata+ffmpeg_o:-c:s copy"});
    }
    args.insert(args.end(), {
                                "--print",
                                markers::filePrintTemplate(),
                                "--progress-template",
                                markers::progressTemplate(),
                                "--",
                                url,
                            });
    return args;
}

} // namespace lumenkite::Commands
