#pragma once
#include <string>

namespace quorvane::testing {

// Absolute path of a file in tests/fixtures.
std::string fixture_path(const std::string& name);

} // namespace quorvane::testing
