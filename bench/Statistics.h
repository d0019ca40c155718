#pragma once

// Summaries of a benchmark's rounds.

#include <algorithm>
#include <vector>

namespace lumenkite::bench {

// The middle value; for an even count, the mean of the two middle ones.
inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace lumenkite::bench
