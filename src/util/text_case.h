// Lower-casing of names and texts, shared by every part of the engine.
#pragma once

#include <string>
#include <string_view>

namespace quorvane::util {

// The text lower-cased by the full Unicode case rules (so "BÜCHER.Test"
// becomes "bücher.test"). Text that is not valid UTF-8 has only its ASCII
// letters lower-cased; every other byte stays as it is.
std::string lower(std::string_view text);

} // namespace quorvane::util
