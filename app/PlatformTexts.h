#pragma once

// The texts of the window that name the desktop the application runs on:
// the Mac's own products on a macOS build, this desktop's plain words
// elsewhere. Chosen when the program is built, so each build speaks of one
// desktop only.

namespace lumenkite::app {

struct PlatformTexts {
    // The header's tagline.
    const char* tagline;
    // The player card's placeholder once the video is saved.
    const char* savedPlaceholder;
    // The button that shows the saved file in the file browser.
    const char* reveal;
    // The note beside the cookie-source picker.
    const char* cookieNote;
};

#if defined(__APPLE__)
inline constexpr PlatformTexts kPlatformTexts{
    .tagline = "一个链接，把视频留在 Mac。",
    .savedPlaceholder = "视频已保存到 Mac",
    .reveal = "在 Finder 中显示",
    .cookieNote = "可选；仅在手动选择后读取本机 Cookie，可能请求钥匙串授权。",
};
#else
inline constexpr PlatformTexts kPlatformTexts{
    .tagline = "一个链接，把视频留在本机。",
    .savedPlaceholder = "视频已保存到本机",
    .reveal = "在文件管理器中显示",
    .cookieNote = "可选；仅在手动选择后读取本机 Cookie，可能请求系统密钥环授权。",
};
#endif

} // namespace lumenkite::app
