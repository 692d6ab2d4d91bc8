#pragma once
// Owning handles for ldns objects. Every ldns object the engine makes lives in
// one of these, so no exit path has to remember a free call.

#include <ldns/ldns.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace quorvane::dns {

struct PktDeleter {
    void operator()(ldns_pkt* p) const { ldns_pkt_free(p); }
};
struct RdfDeleter {
    void operator()(ldns_rdf* r) const { ldns_rdf_deep_free(r); }
};
struct RrDeleter {
    void operator()(ldns_rr* r) const { ldns_rr_free(r); }
};
struct RrListDeleter {
    void operator()(ldns_rr_list* l) const { ldns_rr_list_deep_free(l); }
};
struct MallocDeleter {
    void operator()(void* p) const { std::free(p); }
};

using PacketPtr = std::unique_ptr<ldns_pkt, PktDeleter>;
using RdfPtr = std::unique_ptr<ldns_rdf, RdfDeleter>;
using RrPtr = std::unique_ptr<ldns_rr, RrDeleter>;
using RrListPtr = std::unique_ptr<ldns_rr_list, RrListDeleter>;
template <typename T> using MallocPtr = std::unique_ptr<T, MallocDeleter>;

// Takes ownership of a malloc'd C string from ldns and returns it as a
// std::string ("" for null).
inline std::string take_string(char* s) {
    MallocPtr<char> owned(s);
    return owned ? std::string(owned.get()) : std::string();
}

} // namespace quorvane::dns
