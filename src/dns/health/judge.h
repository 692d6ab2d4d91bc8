#pragma once
// What a judge is: a function that reads the evidence and adds the findings
// of one check, each naming the server it concerns where one does.

#include <string>
#include <vector>

#include "dns/health/evidence.h"
#include "dns/health/zone_health.h"

namespace quorvane::dns::health {

// The findings of a report, in the order they are added.
class Report {
public:
    void add(const std::string& id, Grade grade, std::string message,
             const Server* server = nullptr) {
        findings_.push_back({id, grade, std::move(message), server ? server->name : "",
                             server ? server->address : ""});
    }
    std::vector<Finding> take() { return std::move(findings_); }

private:
    std::vector<Finding> findings_;
};

using Judge = void (*)(const Evidence&, Report&);

// "2 servers", "1 server".
std::string plural(std::size_t n, const std::string& word);
// "a, b, c".
std::string joined(const std::vector<std::string>& items);
// "the root", or the parent zone's name.
std::string parent_name(const Evidence& evidence);
// A check that needs the parent's delegation, when there is none to read:
// adds its ERROR and gives true.
bool without_delegation(const Evidence& evidence, Report& report, const char* id);

} // namespace quorvane::dns::health
