#include "commands/Options.h"

namespace lumenkite {

std::string_view rawValue(Quality quality) {
    switch (quality) {
    case Quality::standard:
        return "720p";
    case Quality::high:
        return "1080p";
    case Quality::best:
        return "最佳画质";
    }
    return {};
}

std::optional<Quality> qualityFromRawValue(std::string_view raw) {
    for (Quality quality : kAllQualities) {
        if (rawValue(quality) == raw) {
            return quality;
        }
    }
    return std::nullopt;
}

namespace {

std::string_view heightCap(Quality quality) {
    switch (quality) {
    case Quality::standard:
        return "[height<=?720]";
    case Quality::high:
        return "[height<=?1080]";
    case Quality::best:
        return "";
    }
    return "";
}

} // namespace

std::string format(Quality quality) {
    const std::string cap(heightCap(quality));
    return "bv" + cap + "[ext=mp4][vcodec^=avc1]+ba[ext=m4a]/b" + cap + "[ext=mp4]/bv" + cap +
           "+ba/b" + cap;
}

std::string_view rawValue(BrowserSession session) {
    switch (session) {
    case BrowserSession::none:
        return "不读取登录状态";
    case BrowserSession::chrome:
        return "Chrome";
    case BrowserSession::safari:
        return "Safari";
    case BrowserSession::firefox:
        return "Firefox";
    }
    return {};
}

std::optional<BrowserSession> browserSessionFromRawValue(std::string_view raw) {
    for (BrowserSession session : kAllBrowserSessions) {
        if (rawValue(session) == raw) {
            return session;
        }
    }
    return std::nullopt;
}

std::vector<std::string> arguments(BrowserSession session) {
    switch (session) {
    case BrowserSession::none:
        return {};
    case BrowserSession::chrome:
        return {"--cookies-from-browser", "chrome"};
    case BrowserSession::safari:
        return {"--cookies-from-browser", "safari"};
    case BrowserSession::firefox:
        return {"--cookies-from-browser", "firefox"};
    }
    return {};
}

} // namespace lumenkite
