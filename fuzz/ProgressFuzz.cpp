// Progress lines: whatever the tool prints, a percent is a finite number,
// read exactly as the C library reads it, and speed and time are their
// fields, trimmed, or empty where the tool did not know them.
#include "commands/OutputMarkers.h"
#include "commands/Text.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

using lumenkite::fuzz::require;
namespace markers = lumenkite::markers;

// The percent field read by strtod itself, in the C locale the process
// starts in: the whole field or nothing, and only a finite value.
std::optional<double> strtodPercent(std::string_view field) {
    std::string number(field);
    number.erase(std::remove(number.begin(), number.end(), '%'), number.end());
    if (number.empty() || std::isspace(static_cast<unsigned char>(number.front())) != 0 ||
        number.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    if (end != number.c_str() + number.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

bool within(std::string_view part, std::string_view whole) {
    return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

// `value` as read from `field` of `line`: the field itself, blanks trimmed,
// or nothing for a value the tool did not know.
bool isFieldOrUnknown(std::string_view value, std::string_view field, std::string_view line) {
    return value.empty() || (within(value, line) && value == lumenkite::text::trimBlanks(field));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = lumenkite::fuzz::asText(data, size);
    // Most inputs are made progress lines, so that the fields get the work.
    const std::string marked = std::string(markers::kProgress).append(input);
    for (const std::string_view line : {input, std::string_view(marked)}) {
        const std::optional<markers::Progress> progress = markers::readProgress(line);
        require(progress.has_value() == line.starts_with(markers::kProgress),
                "exactly the marked lines are progress lines");
        if (!progress) {
            continue;
        }
        const std::string_view fields = line.substr(markers::kProgress.size());
        const std::string_view first = fields.substr(0, fields.find('|'));

        const std::optional<double> expected = strtodPercent(lumenkite::text::trimBlanks(first));
        require(progress->percent.has_value() == expected.has_value(),
                "a percent is there exactly when strtod reads the field");
        if (const std::optional<double> percent = progress->percent) {
            require(std::isfinite(*percent), "a percent is finite");
            require(std::memcmp(&*percent, &*expected, sizeof(double)) == 0,
                    "a percent is strtod's value, to the bit");
            const double fraction = std::clamp(*percent / 100, 0.0, 1.0);
            require(fraction >= 0.0 && fraction <= 1.0, "the shown fraction is within [0, 1]");
        }

        const bool threeFields = std::count(fields.begin(), fields.end(), '|') == 2;
        require(progress->transfer.has_value() == threeFields,
                "speed and time come exactly with three fields");
        if (const auto& transfer = progress->transfer) {
            const std::size_t second = fields.find('|') + 1;
            const std::size_t third = fields.find('|', second) + 1;
            require(isFieldOrUnknown(transfer->speed, fields.substr(second, third - 1 - second),
                                     line) &&
                        isFieldOrUnknown(transfer->eta, fields.substr(third), line),
                    "speed and time are their fields, trimmed, or empty");
        }
    }
    return 0;
}
