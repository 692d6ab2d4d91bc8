#include "dns/health/syntax/names.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace quorvane::dns::health::syntax {

namespace {

// The labels of a presented name, split at unescaped dots, escapes kept.
std::vector<std::string> labels_of(const std::string& name) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 1 < name.size()) {
            out.back() += name.substr(i, 2);
            ++i;
        } else if (name[i] == '.') {
            out.emplace_back();
        } else {
            out.back() += name[i];
        }
    }
    return out;
}

bool ldh(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
}

// The text of a presented label with its escapes undone ("\." is ".",
// "\064" is "@").
std::string unescaped(const std::string& label) {
    std::string out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] != '\\' || i + 1 >= label.size()) {
            out += label[i];
        } else if (i + 3 < label.size() && std::isdigit(static_cast<unsigned char>(label[i + 1])) &&
                   std::isdigit(static_cast<unsigned char>(label[i + 2])) &&
                   std::isdigit(static_cast<unsigned char>(label[i + 3]))) {
            out += static_cast<char>(std::stoi(label.substr(i + 1, 3)));
            i += 3;
        } else {
            out += label[++i];
        }
    }
    return out;
}

// RFC 5322 3.2.3's atext.
bool atext(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("!#$%&'*+/=?^_`{|}~-", c);
}

} // namespace

HostProblem host_problem(const std::string& name, bool underscore_labels) {
    if (name.empty()) {
        return {};
    }
    const auto labels = labels_of(name);
    for (const auto& whole : labels) {
        const bool underscored = underscore_labels && whole.size() > 1 && whole.front() == '_';
        const std::string label = underscored ? whole.substr(1) : whole;
        if (label.empty() || !std::all_of(label.begin(), label.end(), ldh)) {
            return {HostFault::IllegalChar, whole};
        }
        if (label.front() == '-' || label.back() == '-') {
            return {HostFault::HyphenEdge, whole};
        }
    }
    const std::string& top = labels.back();
    if (labels.size() > 1 && std::all_of(top.begin(), top.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        })) {
        return {HostFault::NumericTopLabel, top};
    }
    for (const auto& label : labels) {
        if (label.size() >= 4 && label.compare(2, 2, "--") == 0 &&
            !(std::tolower(static_cast<unsigned char>(label[0])) == 'x' &&
              std::tolower(static_cast<unsigned char>(label[1])) == 'n')) {
            return {HostFault::DoubleDash, label};
        }
    }
    return {};
}

bool rname_has_at(const std::string& rname) {
    return unescaped(rname).find('@') != std::string::npos;
}

std::string rname_problem(const std::string& rname) {
    const auto labels = labels_of(rname);
    if (rname.empty() || labels.size() < 2) {
        return "it has no mail domain after its first label";
    }
    const std::string local = unescaped(labels.front());
    if (local.empty() || local.front() == '.' || local.back() == '.' ||
        local.find("..") != std::string::npos ||
        !std::all_of(local.begin(), local.end(), [](char c) { return c == '.' || atext(c); })) {
        return "its local part \"" + local + "\" is no dot-atom (RFC 5322 3.2.3)";
    }
    const std::string domain = rname.substr(labels.front().size() + 1);
    if (host_problem(domain).fault != HostFault::None &&
        host_problem(domain).fault != HostFault::DoubleDash) {
        return "its mail domain " + domain + " is no host name";
    }
    return {};
}

std::string rname_mailbox(const std::string& rname) {
    const auto labels = labels_of(rname);
    if (labels.size() < 2) {
        return unescaped(rname);
    }
    return unescaped(labels.front()) + "@" + rname.substr(labels.front().size() + 1);
}

} // namespace quorvane::dns::health::syntax
