/*
 * Maps each of the four input errors to its fixed user-facing message, returned as a view of a
 * string literal.
 */
#include "commands/InputError.h"

namespace lumenkite {

std::string_view errorDescription(InputError error) {
    switch (error) {
    case InputError::invalidURL:
        return "请输入完整的 http:// 或 https:// 视频链接（不包含账号密码）。";
    case InputError::live:
        return "当前版本只下载点播视频，不支持正在直播的内容。";
    case InputError::missingTools:
        return "应用组件不完整，请从下载站重新安装。";
    case InputError::invalidOutput:
        return "未找到下载完成的文件，请查看任务日志。";
    }
    // Reached only by a value outside the four cases, which yields an empty text.
    return {};
}

} // namespace lumenkite
