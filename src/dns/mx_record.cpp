#include "dns/mx_record.h"

#include <vector>

#include "util/text.h"

namespace quorvane::dns {

MxRecord parse_mx(std::string_view text) {
    const std::vector<std::string> fields = util::split_whitespace(text);
    MxRecord mx;
    if (!fields.empty()) {
        mx.exchange = util::strip_trailing_dots(fields.back());
        mx.two_fields = fields.size() == 2;
    }
    return mx;
}

} // namespace quorvane::dns
