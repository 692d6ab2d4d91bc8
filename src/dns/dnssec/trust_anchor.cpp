#include "dns/dnssec/trust_anchor.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

#include "dns/dnssec/chain.h"
#include "util/text.h"

namespace quorvane::dns::dnssec {

namespace {

// The root zone's key-signing keys as IANA publishes them in its trust-anchor
// file (root-anchors.xml): KSK-2017 and KSK-2024, as SHA-256 digests.
constexpr std::array<std::string_view, 2> BUILT_IN_ROOT_DS = {
    ". IN DS 20326 8 2 E06D44B80B8F1D39A95C0B0D7C65D08458E880409BBC683457104237C7F8EC8D",
    ". IN DS 38696 8 2 683D2D0ACB8C9B712A1948B27F741219298D0A450D612C483AF444A4C0FB2B16",
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

std::string key_tags(const ldns_rr_list* ds) {
    std::string tags;
    for (std::size_t i = 0; i < ldns_rr_list_rr_count(ds); ++i) {
        const ldns_rr* rr = ldns_rr_list_rr(ds, i);
        tags += (i ? ", " : "") + std::to_string(ldns_rdf2native_int16(ldns_rr_rdf(rr, 0)));
    }
    return tags;
}

bool is_root(const ldns_rr* rr) {
    const RdfPtr root(ldns_dname_new_frm_str("."));
    return ldns_dname_compare(ldns_rr_owner(rr), root.get()) == 0;
}

// The root DS records of a file, each DNSKEY turned into its SHA-256 DS;
// an empty list with error set when the file can't be read or holds none.
RrListPtr read_anchor_file(const std::string& path, std::string& error) {
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file) {
        error = "cannot read " + path + ": " + util::errno_text(errno);
        return RrListPtr(ldns_rr_list_new());
    }
    RrListPtr ds(ldns_rr_list_new());
    uint32_t ttl = 3600;
    ldns_rdf* origin_raw = nullptr;
    ldns_rdf* previous_raw = nullptr;
    int line = 0;
    while (!std::feof(file.get())) {
        ldns_rr* raw = nullptr;
        const ldns_status status =
            ldns_rr_new_frm_fp(&raw, file.get(), &ttl, &origin_raw, &previous_raw);
        RrPtr rr(raw);
        ++line;
        if (status == LDNS_STATUS_SYNTAX_EMPTY || status == LDNS_STATUS_SYNTAX_TTL ||
            status == LDNS_STATUS_SYNTAX_ORIGIN || status == LDNS_STATUS_SYNTAX_INCLUDE) {
            continue;
        }
        if (status != LDNS_STATUS_OK || !rr) {
            if (std::feof(file.get())) {
                break;
            }
            error = path + ": record " + std::to_string(line) + " does not parse (" +
                    ldns_get_errorstr_by_id(status) + ")";
            break;
        }
        if (!is_root(rr.get())) {
            continue;
        }
        if (ldns_rr_get_type(rr.get()) == LDNS_RR_TYPE_DS) {
            ldns_rr_list_push_rr(ds.get(), rr.release());
        } else if (ldns_rr_get_type(rr.get()) == LDNS_RR_TYPE_DNSKEY) {
            if (ldns_rr* digest = ldns_key_rr2ds(rr.get(), LDNS_SHA256)) {
                ldns_rr_list_push_rr(ds.get(), digest);
            }
        }
    }
    const RdfPtr origin(origin_raw);
    const RdfPtr previous(previous_raw);
    if (error.empty() && ldns_rr_list_rr_count(ds.get()) == 0) {
        error = path + " holds no DS or DNSKEY record of the root";
    }
    if (!error.empty()) {
        return RrListPtr(ldns_rr_list_new());
    }
    return ds;
}

RrListPtr built_in() {
    RrListPtr ds(ldns_rr_list_new());
    for (const auto text : BUILT_IN_ROOT_DS) {
        ldns_rr* rr = nullptr;
        if (ldns_rr_new_frm_str(&rr, std::string(text).c_str(), 3600, nullptr, nullptr) ==
            LDNS_STATUS_OK) {
            ldns_rr_list_push_rr(ds.get(), rr);
        }
    }
    return ds;
}

} // namespace

TrustAnchor load_trust_anchor(const std::string& path, const std::string& system_path) {
    TrustAnchor anchor;
    std::string error;
    if (!path.empty()) {
        anchor.ds = read_anchor_file(path, error);
        if (!error.empty()) {
            anchor.error = "Trust anchor: " + error;
            return anchor;
        }
        anchor.description = path + " (key tags " + key_tags(anchor.ds.get()) + ")";
        return anchor;
    }
    anchor.ds = read_anchor_file(system_path, error);
    if (error.empty()) {
        anchor.description = system_path + " (key tags " + key_tags(anchor.ds.get()) + ")";
        return anchor;
    }
    anchor.ds = built_in();
    anchor.description = "the built-in IANA root key-signing keys (key tags " +
                         key_tags(anchor.ds.get()) + "), since " + error;
    return anchor;
}

std::string trust_anchor_problem(const std::string& path) {
    std::string error;
    read_anchor_file(path, error);
    return error;
}

} // namespace quorvane::dns::dnssec
