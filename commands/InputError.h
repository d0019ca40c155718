#pragma once

#include <string_view>

namespace lumenkite {

// The four user-facing failures, each with one fixed message.
enum class InputError { invalidURL, live, missingTools, invalidOutput };

// The whole user-facing text of the error, shown unchanged.
std::string_view errorDescription(InputError error);

} // namespace lumenkite
