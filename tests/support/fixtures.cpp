#include "support/fixtures.h"

namespace quorvane::testing {

std::string fixture_path(const std::string& name) {
    return std::string(QUORVANE_FIXTURE_DIR) + "/" + name;
}

} // namespace quorvane::testing
