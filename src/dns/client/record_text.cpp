#include "dns/client/record_text.h"

#include <cstdio>

#include "dns/client/ldns_ptr.h"

namespace quorvane::dns {

namespace {

// One character-string: the length octet followed by its bytes. Written by
// hand rather than through ldns so that tab and other control bytes are
// escaped too, independent of the process locale.
void append_character_string(std::string& out, const ldns_rdf* rdf) {
    const uint8_t* data = ldns_rdf_data(rdf);
    const std::size_t size = ldns_rdf_size(rdf);
    std::size_t length = size > 0 ? data[0] : 0;
    if (length + 1 > size) {
        length = size > 0 ? size - 1 : 0;
    }
    out += '"';
    for (std::size_t i = 1; i <= length; ++i) {
        const uint8_t byte = data[i];
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte >= 0x20 && byte < 0x7f) {
            out += static_cast<char>(byte);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\%03u", static_cast<unsigned>(byte));
            out += escaped;
        }
    }
    out += '"';
}

} // namespace

std::string record_text(const ldns_rr* rr) {
    const ldns_rr_type type = ldns_rr_get_type(rr);
    const bool character_strings = type == LDNS_RR_TYPE_TXT || type == LDNS_RR_TYPE_SPF;
    std::string out;
    for (std::size_t i = 0; i < ldns_rr_rd_count(rr); ++i) {
        const ldns_rdf* rdf = ldns_rr_rdf(rr, i);
        if (i > 0) {
            out += ' ';
        }
        if (character_strings && ldns_rdf_get_type(rdf) == LDNS_RDF_TYPE_STR) {
            append_character_string(out, rdf);
        } else {
            out += take_string(ldns_rdf2str(rdf));
        }
    }
    return out;
}

std::string type_name(ldns_rr_type type) {
    return take_string(ldns_rr_type2str(type));
}

} // namespace quorvane::dns
