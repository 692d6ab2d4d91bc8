#pragma once
// Zone health's evidence arranged for a reader: the delegation as the parent
// gives it (its servers, the NS names, their addresses, each address graded
// by the findings that concern it), and what one server answered to each
// question it was asked. Read from the typed evidence and findings alone.
// Pure; may run on any thread.

#include <cstddef>
#include <string>
#include <vector>

#include "dns/health/evidence.h"
#include "findings/finding.h"

namespace quorvane::dns::health {

// One address of an NS name, as the picture shows it.
struct DelegatedServer {
    std::string address;
    std::size_t server = 0;                        // index in Evidence::servers and probes
    findings::Level grade = findings::Level::Pass; // the worst finding about it; Pass: none
    std::vector<std::string> findings;             // "GRADE id: message" of each about it
};

struct DelegatedName {
    std::string name;
    bool at_parent = false; // the parent's NS set names it
    bool glued = false;     // the parent gives its addresses
    std::string problem;    // an address lookup that got no answer, or no address at all
    std::vector<DelegatedServer> servers;
};

struct DelegationView {
    std::string domain;
    std::string parent_zone;                 // "" is the root
    std::vector<std::string> parent_servers; // "a.root-servers.test (127.0.0.1)"
    std::string parent_error;
    std::vector<DelegatedName> names;
};

// findings: the report's, each naming its server and address where it
// concerns one.
DelegationView delegation_of(const Evidence& evidence,
                             const std::vector<findings::Finding>& findings);

// What a server answered to one question.
struct EvidenceAnswer {
    std::string question;  // "example.test. SOA"
    std::string transport; // "UDP, EDNS", "UDP, no EDNS", "TCP"
    std::string status;    // "reply", "no answer in time", "failed: ...", "stopped"
    std::string rcode;     // "NOERROR"; empty without a reply
    std::string flags;     // "aa ra edns tc"; empty without a reply
    // The answer's records, then the authority's: "owner TYPE data".
    std::vector<std::string> records;
};

// The questions servers[index] was asked and what it answered, in the
// order the evidence lists them; empty for an index without probes.
std::vector<EvidenceAnswer> server_answers(const Evidence& evidence, std::size_t index);

// The same answers as lines of text, for a table row that opens onto them:
// "z.test. SOA over UDP, EDNS: reply, NOERROR, flags aa edns", then each
// record indented.
std::vector<std::string> server_answer_lines(const Evidence& evidence, std::size_t index);

// The index in Evidence::servers of the server named so, or of the only one
// at that address; npos when none.
std::size_t server_index(const Evidence& evidence, const std::string& name,
                         const std::string& address);

} // namespace quorvane::dns::health

namespace quorvane::dns::health {

// What the health entry keeps beside its report for a front end's picture:
// the evidence, and the delegation read from it with the report's findings.
struct HealthPicture {
    Evidence evidence;
    DelegationView delegation;
};

} // namespace quorvane::dns::health
