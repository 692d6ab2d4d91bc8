#pragma once
// Findings that every server may give alike: kept by tag and arguments with
// the servers that give each, then added once each, with a "served_by"
// argument ("every server", or the servers), naming the one server when only
// one of several gives it.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "dns/health/dnssec/tags.h"
#include "dns/health/judge.h"

namespace quorvane::dns::health::dnssec_checks {

class Alike {
public:
    void add(const std::string& tag, Args args, std::size_t server) {
        for (auto& item : items_) {
            if (item.tag == tag && item.args == args) {
                item.servers.push_back(server);
                return;
            }
        }
        items_.push_back({tag, std::move(args), {server}});
    }

    bool empty() const { return items_.empty(); }
    // Whether any has a tag other than remark.
    bool any_but(const std::string& remark) const {
        return std::any_of(items_.begin(), items_.end(),
                           [&](const Item& item) { return item.tag != remark; });
    }

    // answered: how many servers were judged.
    void report(const Evidence& e, std::size_t answered, Report& report) const {
        for (const auto& item : items_) {
            Args args = item.args;
            std::vector<std::string> names;
            for (const std::size_t i : item.servers) {
                names.push_back(e.servers[i].text());
            }
            args.emplace_back("served_by",
                              item.servers.size() == answered ? "every server" : joined(names));
            const Server* one = item.servers.size() == 1 && answered > 1
                                    ? &e.servers[item.servers.front()]
                                    : nullptr;
            report.add(spec(item.tag), std::move(args), one);
        }
    }

private:
    struct Item {
        std::string tag;
        Args args;
        std::vector<std::size_t> servers;
    };
    std::vector<Item> items_;
};

} // namespace quorvane::dns::health::dnssec_checks
