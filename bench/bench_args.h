#pragma once
// The reply delays a benchmark runs at: one a command-line argument, in
// milliseconds, else the benchmark's own.

#include <cstdlib>
#include <vector>

namespace quorvane::bench {

inline std::vector<int> delays_from(int argc, char** argv, std::vector<int> defaults) {
    std::vector<int> delays;
    for (int i = 1; i < argc; ++i) {
        delays.push_back(std::atoi(argv[i]));
    }
    return delays.empty() ? defaults : delays;
}

} // namespace quorvane::bench
