#include "cli/command_line.h"

#include <algorithm>
#include <sstream>

#include "dns/client/domain_input.h"
#include "dns/client/profile.h"
#include "dns/reports/dkim.h"
#include "findings/profile.h"
#include "util/text.h"

namespace quorvane::cli {

namespace {

using util::trim;

// Each query in flight is a thread of its own: a bound well below what a
// system allows a process.
constexpr unsigned long MAX_IN_FLIGHT = 256;
// A run over many domains keeps more questions in flight by default.
constexpr std::size_t FROM_MAX_IN_FLIGHT = 64;
// --help wraps its text to this width.
constexpr std::size_t HELP_WIDTH = 80;
// Where the descriptions start in --help; a longer name and value put the
// description on the next line.
constexpr std::size_t HELP_COLUMN = 31;

std::string join(const std::vector<std::string>& items, std::string_view separator) {
    std::string joined;
    for (const auto& item : items) {
        if (!joined.empty()) {
            joined += separator;
        }
        joined += item;
    }
    return joined;
}

// "a", "a or b", "a, b or c".
std::string either(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            text += i + 1 == items.size() ? " or " : ", ";
        }
        text += items[i];
    }
    return text;
}

// "; did you mean x?" when something is close to input, else nothing.
std::string did_you_mean(std::string_view input, const std::vector<std::string_view>& candidates) {
    const std::vector<std::string> close = suggestions(input, candidates);
    return close.empty() ? "" : "; did you mean " + either(close) + "?";
}

std::vector<std::string> server_list(const std::string& option, const std::string& value) {
    std::vector<std::string> servers;
    std::stringstream in(value);
    for (std::string item; std::getline(in, item, ',');) {
        item = trim(item);
        if (!dns::parse_server(item)) {
            throw UsageError(option + ": not an address or ADDR:PORT: '" + item + "'");
        }
        servers.push_back(item);
    }
    if (servers.empty()) {
        throw UsageError(option + " needs at least one server");
    }
    return servers;
}

// A decimal number from 1 to most, or a UsageError naming the option.
unsigned long number(const std::string& option, const std::string& v, unsigned long most) {
    const bool digits = !v.empty() && v.size() <= 9 && std::all_of(v.begin(), v.end(), [](char c) {
        return c >= '0' && c <= '9';
    });
    const unsigned long n = digits ? std::stoul(v) : 0;
    if (n == 0 || n > most) {
        throw UsageError(option + " needs a number from 1 to " + std::to_string(most));
    }
    return n;
}

uint16_t port_number(const std::string& option, const std::string& v) {
    return static_cast<uint16_t>(number(option, v, 65535));
}

// Breaks text into lines of at most width columns at spaces (a longer word
// stands alone); each line after the first starts with indent spaces.
std::string wrap(std::string_view text, std::size_t first_column, std::size_t indent) {
    std::string out;
    std::size_t column = first_column;
    std::istringstream words{std::string(text)};
    bool first = true;
    for (std::string word; words >> word;) {
        if (!first && column + 1 + word.size() > HELP_WIDTH) {
            out += '\n' + std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first = false;
    }
    return out;
}

// The option's help text with its default, as --help and the manual show it.
std::string described(const OptionSpec& option) {
    std::string text(option.help);
    if (option.default_text) {
        text += " (default " + option.default_text(Invocation{}) + ")";
    }
    return text;
}

// Text as roff prints it: backslashes and hyphens escaped, and a line never
// starting with a control character.
std::string roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

// text as one roff line ending in a full stop.
std::string sentence(std::string_view text) {
    return roff(text) + (text.ends_with('.') ? "\n" : ".\n");
}

// template_text with each line holding marker replaced by replacement.
std::string replace_marked_lines(std::string_view template_text, std::string_view marker,
                                 const std::function<std::string(std::string_view indent)>& lines) {
    std::string out;
    std::size_t pos = 0;
    while (pos < template_text.size()) {
        std::size_t end = template_text.find('\n', pos);
        end = end == std::string_view::npos ? template_text.size() : end + 1;
        const std::string_view line = template_text.substr(pos, end - pos);
        if (line.find(marker) != std::string_view::npos) {
            out += lines(line.substr(0, line.find_first_not_of(" \t")));
        } else {
            out += line;
        }
        pos = end;
    }
    return out;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

// The SPF test as the desktop's result window words it.
// Whether the option belongs to the invocation's command.
bool belongs(const OptionSpec& option, const Invocation& invocation) {
    if (option.commands.empty()) {
        return true;
    }
    const std::string with_kind = invocation.command + " " + invocation.kind;
    return std::any_of(option.commands.begin(), option.commands.end(), [&](std::string_view c) {
        return c == invocation.command || c == with_kind;
    });
}

std::vector<std::string_view> kind_names();
bool known_kind(std::string_view kind);

// The catalogue's entries, each with the tags of its id, then the tags of
// no entry grouped by their own id: every registered tag exactly once.
struct TagGroup {
    std::string id;
    std::string title; // the entry's; empty for a group of no entry
    bool graded = true;
    std::vector<const findings::TagSpec*> tags;
};

std::vector<TagGroup> tag_groups(const catalogue::Catalogue& catalogue) {
    std::vector<TagGroup> groups;
    for (const auto& entry : catalogue.entries()) {
        groups.push_back({std::string(entry.id), std::string(entry.title), entry.graded,
                          findings::tags_of(entry.id)});
    }
    for (const auto& spec : findings::tags()) {
        const auto in = std::find_if(groups.begin(), groups.end(),
                                     [&](const TagGroup& g) { return g.id == spec.id; });
        if (in == groups.end()) {
            groups.push_back({spec.id, "", true, findings::tags_of(spec.id)});
        }
    }
    return groups;
}

std::vector<OptionSpec> make_options() {
    // clang-format off
    return {
        {.name = "--format",
         .value_name = "FORMAT",
         .choices = {"text", "json", "csv", "zone", "dot"},
         .help = "text, json, csv, zone or dot: for scan the clipboard text of the desktop "
                 "program or one of its export formats (json, csv, zone); for a report its "
                 "lines, as text or as one JSON object; for report dnssec-chain also dot, the "
                 "chain of trust as a Graphviz graph",
         .details = "A report's JSON object is {\"domain\": DOMAIN, \"report\": KIND, "
                    "\"checks\": [...], \"lines\": [...]}, its strings ASCII only, as in the "
                    "JSON export; checks, in the reports that grade, holds one object per "
                    "finding: {\"id\", \"grade\", \"message\"}, with \"server\" and "
                    "\"address\" when it concerns a name server.",
         .completion = Completion::CHOICES,
         .apply = [](Invocation& i, const std::string& v) { i.format = v; },
         .default_text = [](const Invocation& i) { return i.format; }},
        {.name = "--primary",
         .value_name = "LIST",
         .help = "primary resolvers, comma-separated: ADDR, ADDR:PORT or, for IPv6 with a port, "
                 "[ADDR]:PORT",
         .apply = [](Invocation& i, const std::string& v) {
             i.scan.dns.primary = server_list("--primary", v);
         },
         .default_text = [](const Invocation& i) { return join(i.scan.dns.primary, ","); }},
        {.name = "--fallback",
         .value_name = "LIST",
         .help = "fallback resolvers, asked when the primary ones give no answer",
         .apply = [](Invocation& i, const std::string& v) {
             i.scan.dns.fallback = server_list("--fallback", v);
         },
         .default_text = [](const Invocation& i) { return join(i.scan.dns.fallback, ","); }},
        {.name = "--root",
         .value_name = "LIST",
         .help = "root servers, asked for the domain's name servers",
         .apply = [](Invocation& i, const std::string& v) {
             i.scan.dns.root_servers = server_list("--root", v);
         },
         .default_text = [](const Invocation& i) { return join(i.scan.dns.root_servers, ","); }},
        {.name = "--resolv-conf",
         .value_name = "PATH",
         .help = "system resolver configuration",
         .details = "Only its nameserver lines are read.",
         .completion = Completion::FILE,
         .apply = [](Invocation& i, const std::string& v) { i.scan.dns.resolv_conf = v; },
         .default_text = [](const Invocation& i) { return i.scan.dns.resolv_conf; }},
        {.name = "--discovered-port",
         .value_name = "N",
         .help = "port of the servers found at run time, the domain's authoritative servers",
         .apply = [](Invocation& i, const std::string& v) {
             i.scan.dns.discovered_port = port_number("--discovered-port", v);
         },
         .default_text = [](const Invocation& i) {
             return std::to_string(i.scan.dns.discovered_port);
         }},
        {.name = "--system-port",
         .value_name = "N",
         .help = "port of the servers the resolver configuration names",
         .apply = [](Invocation& i, const std::string& v) {
             i.scan.dns.system_port = port_number("--system-port", v);
         },
         .default_text = [](const Invocation& i) {
             return std::to_string(i.scan.dns.system_port);
         }},
        {.name = "--ca-file",
         .value_name = "FILE",
         .help = "PEM file of the certificate authorities the MTA-STS policy's certificate "
                 "must come from, instead of the system's store",
         .completion = Completion::FILE,
         .commands = {"report mta-sts", "report summary"},
         .apply = [](Invocation& i, const std::string& v) { i.scan.dns.ca_file = v; }},
        {.name = "--https-port",
         .value_name = "N",
         .help = "port the MTA-STS policy is fetched from",
         .commands = {"report mta-sts", "report summary"},
         .apply = [](Invocation& i, const std::string& v) {
             i.scan.dns.https_port = port_number("--https-port", v);
         },
         .default_text = [](const Invocation& i) {
             return std::to_string(i.scan.dns.https_port);
         }},
        {.name = "--trust-anchor",
         .value_name = "FILE",
         .help = "the root trust anchor of report dnssec-chain, of the DNSSEC line of "
                 "report summary and of the ds-match check of report health: DS or DNSKEY "
                 "records of the root in zone-file form",
         .details = "Without it the report reads /usr/share/dns/root.key (dns-root-data) and, "
                    "when that can't be read, uses the IANA root key-signing keys built in; "
                    "the report says which anchor it used. A FILE that can't be used (unreadable, "
                    "a record that does not parse, no root key in it) is a usage error: exit "
                    "status 2 with the reason, before anything is asked.",
         .completion = Completion::FILE,
         .commands = {"report dnssec-chain", "report summary", "report health"},
         .apply = [](Invocation& i, const std::string& v) { i.scan.dns.trust_anchor = v; }},
        {.name = "--no-pacing",
         .help = "no 50 ms pause between progress reports",
         .apply = [](Invocation& i, const std::string&) {
             i.scan.pause = std::chrono::milliseconds(0);
         }},
        {.name = "--max-in-flight",
         .value_name = "N",
         .help = "at most N (1 to 256) queries in flight at once over the whole scan, or over "
                 "the whole run with --from; every lookup starts as soon as what it depends on "
                 "is known",
         .apply = [](Invocation& i, const std::string& v) {
             i.scan.max_in_flight = number("--max-in-flight", v, MAX_IN_FLIGHT);
         },
         .default_text = [](const Invocation& i) {
             return std::to_string(i.scan.max_in_flight) + "; " +
                    std::to_string(FROM_MAX_IN_FLIGHT) + " with --from";
         }},
        {.name = "--sequential",
         .help = "the steps in order, one lookup at a time, each pause holding back the next "
                 "step (the same as --max-in-flight 1)",
         .apply = [](Invocation& i, const std::string&) { i.scan.max_in_flight = 1; }},
        {.name = "--from",
         .value_name = "FILE",
         .help = "scan every domain listed in FILE (- for standard input) instead of DOMAIN, "
                 "and write one JSON line per domain",
         .details = "One domain a line; blank lines and # comments are skipped, a name listed "
                    "twice is scanned once, and a line without a usable name is reported with "
                    "its number and skipped. Each line of the output is one JSON object: "
                    "domain, started (RFC 3339, UTC), seconds, status (ok, error when the scan "
                    "ended with a failed lookup's error record, cause then says why; failed "
                    "when it could not run, message then says why), record (the object of the "
                    "JSON export, null when failed) and, with --with-reports, reports and the "
                    "graded reports' checks. Progress goes to standard "
                    "error: a bar on a terminal, else a line every 10 seconds. SIGINT or "
                    "SIGTERM stops the run: no domain is started, the lookups in flight end, "
                    "every line written stays whole, and the exit status is 5.",
         .completion = Completion::FILE,
         .commands = {"scan"},
         .apply = [](Invocation& i, const std::string& v) {
             if (v.empty()) {
                 throw UsageError("--from needs a file name (- for standard input)");
             }
             i.from = v;
         }},
        {.name = "--output",
         .value_name = "FILE",
         .help = "with --from, append the JSON lines to FILE instead of standard output; a "
                 "file that already holds lines is only continued with --resume",
         .completion = Completion::FILE,
         .commands = {"scan"},
         .apply = [](Invocation& i, const std::string& v) {
             if (v.empty()) {
                 throw UsageError("--output needs a file name");
             }
             i.output = v;
         }},
        {.name = "--resume",
         .help = "with --output, skip the domains that already have a complete line in the "
                 "file (whatever its status), cut off a torn last line, and append the rest",
         .commands = {"scan"},
         .apply = [](Invocation& i, const std::string&) { i.resume = true; }},
        {.name = "--with-reports",
         .value_name = "LIST",
         .help = "with --from, add the lines of these reports (comma-separated kinds, e.g. "
                 "spf-deep,dmarc,dnssec) to each domain's line as reports: {KIND: [lines]}, "
                 "and the findings of those that grade as checks: {KIND: [findings]}",
         .commands = {"scan"},
         .apply = [](Invocation& i, const std::string& v) {
             i.with_reports.clear();
             std::stringstream in(v);
             for (std::string kind; std::getline(in, kind, ',');) {
                 kind = trim(kind);
                 if (!known_kind(kind)) {
                     throw UsageError("--with-reports: unknown report kind '" + kind + "'" +
                                      did_you_mean(kind, kind_names()));
                 }
                 if (std::find(i.with_reports.begin(), i.with_reports.end(), kind) ==
                     i.with_reports.end()) {
                     i.with_reports.push_back(kind);
                 }
             }
             if (i.with_reports.empty()) {
                 throw UsageError("--with-reports needs at least one report kind");
             }
         }},
        {.name = "--domains-in-flight",
         .value_name = "N",
         .help = "with --from, at most N (1 to 256) domains scanned at once",
         .commands = {"scan"},
         .apply = [](Invocation& i, const std::string& v) {
             i.domains_in_flight = number("--domains-in-flight", v, MAX_IN_FLIGHT);
         },
         .default_text = [](const Invocation& i) { return std::to_string(i.domains_in_flight); }},
        {.name = "--qps",
         .value_name = "N",
         .help = "with --from, at most N queries a second to each resolver (the built-in public "
                 "ones, those of --primary and --fallback, and those of the resolv.conf), shared "
                 "fairly by the domains; 0 for no limit",
         .details = "The default is a third of the 1,500 queries a second per client address "
                    "that the busiest built-in resolver publishes as its limit; the other "
                    "built-in resolvers publish none, and get the same.",
         .commands = {"scan"},
         .apply = [](Invocation& i, const std::string& v) {
             i.qps = v == "0" ? 0.0 : static_cast<double>(number("--qps", v, 1000000));
         },
         .default_text = [](const Invocation& i) {
             return std::to_string(static_cast<long>(i.qps));
         }},
        {.name = "--auth-qps",
         .value_name = "N",
         .help = "with --from, at most N queries a second to any one address of every other "
                 "server (the domains' own name servers, the root servers), shared fairly by "
                 "the domains; 0 for no limit",
         .commands = {"scan"},
         .apply = [](Invocation& i, const std::string& v) {
             i.auth_qps =
                 v == "0" ? 0.0 : static_cast<double>(number("--auth-qps", v, 1000000));
         },
         .default_text = [](const Invocation& i) {
             return std::to_string(static_cast<long>(i.auth_qps));
         }},
        {.name = "--shard",
         .value_name = "K/N",
         .help = "with --from, scan only shard K (0 to N-1) of N: the names whose FNV-1a "
                 "64-bit hash of the lower-cased name leaves K when divided by N",
         .details = "N runs with K = 0 .. N-1 over the same list scan every name exactly once "
                    "between them, on any machine and with any version of the program.",
         .commands = {"scan"},
         .apply = [](Invocation& i, const std::string& v) {
             i.shard = portfolio::parse_shard(v);
             if (!i.shard) {
                 throw UsageError("--shard needs K/N with 0 <= K < N, e.g. 0/4");
             }
         }},
        {.name = "--progress",
         .help = "show the scan's progress on standard error: a bar redrawn in place on a "
                 "terminal, else one k/15 line per step; with --from, first an estimate of the "
                 "run's length from its pace",
         .apply = [](Invocation& i, const std::string&) { i.progress = true; }},
        {.name = "--selector",
         .value_name = "NAME",
         .help = "a DKIM selector of your own, checked after the nine built-in ones; give it "
                 "once per selector, in the order they are to be checked",
         .details = "NAME is one or more labels of letters, digits and hyphens separated by "
                    "dots, such as s2048 or 20230601; any other name is refused before a "
                    "question is sent.",
         .commands = {"report dkim"},
         .apply = [](Invocation& i, const std::string& v) {
             if (const auto problem = dns::dkim_selector_problem(v)) {
                 throw UsageError("--selector: " + *problem);
             }
             i.selectors.push_back(v);
         }},
        {.name = "--profile",
         .value_name = "FILE",
         .help = "grade by the profile in FILE: JSON of tag levels and thresholds laid over "
                 "the default one (quorvane-cli profile prints it), for every report, scan "
                 "--from --with-reports and checks",
         .details = "FILE holds {\"levels\": {TAG: LEVEL}, \"thresholds\": {NAME: NUMBER}}, "
                    "any subset of the default's keys; LEVEL is PASS, INFO, WARN, FAIL or "
                    "ERROR, NUMBER a whole number. A FILE that can't be read, is not JSON, or "
                    "names a key the default does not have, a value of the wrong type or a "
                    "word that is no level is a usage error: exit status 2 with the key and "
                    "the reason, before anything is asked.",
         .completion = Completion::FILE,
         .commands = {"report", "scan", "checks", "profile"},
         .apply = [](Invocation& i, const std::string& v) {
             if (v.empty()) {
                 throw UsageError("--profile needs a file name");
             }
             i.profile_file = v;
         }},
        {.name = "--fail-on",
         .choices = {"WARN", "FAIL", "ERROR"},
         .help = "exit with status 6 when a finding of the report (of any domain's reports "
                 "with scan --from --with-reports) reaches this level, everything written; "
                 "WARN counts WARN, FAIL and ERROR, FAIL counts FAIL and ERROR",
         .completion = Completion::CHOICES,
         .commands = {"report", "scan"},
         .apply = [](Invocation& i, const std::string& v) { i.fail_on = findings::parse_level(v); }},
        {.name = "--save-evidence",
         .value_name = "FILE",
         .help = "write every exchange the report had with a server to FILE as JSON: each "
                 "DNS question with its server, port, transport and the reply's bytes (or "
                 "that none came), each HTTPS fetch, and the run's options",
         .details = "The report is written as usual. --from-evidence FILE grades the same "
                    "exchanges again later. A FILE that can't be written is exit status 4, "
                    "after the report.",
         .completion = Completion::FILE,
         .commands = {"report"},
         .apply = [](Invocation& i, const std::string& v) {
             if (v.empty()) {
                 throw UsageError("--save-evidence needs a file name");
             }
             i.save_evidence = v;
         }},
        {.name = "--from-evidence",
         .value_name = "FILE",
         .help = "grade the exchanges saved in FILE by --save-evidence again, sending "
                 "nothing: the same report as when it was saved, or another with --profile",
         .details = "KIND and DOMAIN must be those the evidence was saved for; the servers, "
                    "ports, selectors, trust anchor and the time signatures are checked "
                    "against are the saved run's. A question the file does not hold gets no "
                    "reply (\"not in the evidence\"). A FILE that can't be read, is not JSON, "
                    "is of another format version or lacks a field is a usage error: exit "
                    "status 2 with the reason, before anything is asked.",
         .completion = Completion::FILE,
         .commands = {"report"},
         .apply = [](Invocation& i, const std::string& v) {
             if (v.empty()) {
                 throw UsageError("--from-evidence needs a file name");
             }
             i.from_evidence = v;
         }},
        {.name = "--help",
         .short_name = "-h",
         .help = "show a summary of the commands and options",
         .apply = [](Invocation& i, const std::string&) { i.help = true; }},
        {.name = "--version",
         .help = "show the version",
         .apply = [](Invocation& i, const std::string&) { i.version = true; }},
    };
    // clang-format on
}

const OptionSpec* find_option(const std::vector<OptionSpec>& table, std::string_view name) {
    for (const auto& option : table) {
        if (option.name == name || (!option.short_name.empty() && option.short_name == name)) {
            return &option;
        }
    }
    return nullptr;
}

std::vector<std::string_view> option_names(const std::vector<OptionSpec>& table) {
    std::vector<std::string_view> names;
    for (const auto& option : table) {
        names.push_back(option.name);
    }
    return names;
}

std::vector<std::string_view> kind_names() {
    std::vector<std::string_view> names;
    for (const auto& entry : catalogue::Catalogue::builtin().entries()) {
        names.push_back(entry.id);
    }
    return names;
}

bool known_kind(std::string_view kind) {
    return catalogue::Catalogue::builtin().find(kind) != nullptr;
}

// Edits (insertions, deletions, substitutions, swaps of neighbours) from a to b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) {
        d[i][0] = i;
    }
    for (std::size_t j = 0; j <= b.size(); ++j) {
        d[0][j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

} // namespace

std::string OptionSpec::value_text() const {
    // A value name stands for choices too many to list in the option's head.
    if (choices.empty() || !value_name.empty()) {
        return std::string(value_name);
    }
    std::string text;
    for (const auto& choice : choices) {
        text += (text.empty() ? "" : "|") + std::string(choice);
    }
    return text;
}

const std::vector<OptionSpec>& options() {
    static const std::vector<OptionSpec> table = make_options();
    return table;
}

std::vector<std::string> suggestions(std::string_view input,
                                     const std::vector<std::string_view>& candidates) {
    std::vector<std::string> close;
    if (input.empty()) {
        return close;
    }
    for (const auto& candidate : candidates) {
        if (candidate.size() > input.size() && candidate.starts_with(input)) {
            close.emplace_back(candidate);
        }
    }
    if (!close.empty()) {
        return close;
    }
    // Two edits, but never more than a third of the word: "--x" is not "--tcp".
    const std::size_t most = std::min<std::size_t>(2, std::max<std::size_t>(1, input.size() / 3));
    for (const auto& candidate : candidates) {
        if (edit_distance(input, candidate) <= most) {
            close.emplace_back(candidate);
        }
    }
    return close;
}

// The checks and defaults of a run over a list (scan --from).
void check_list_run(Invocation& invocation) {
    if (invocation.resume && invocation.output.empty()) {
        throw UsageError("--resume needs --output FILE");
    }
    if (invocation.given.contains("--format") && invocation.format != "json") {
        throw UsageError("scan --from writes JSON lines, not " + invocation.format);
    }
    for (const auto* name : {"--profile", "--fail-on"}) {
        if (invocation.given.contains(name) && invocation.with_reports.empty()) {
            throw UsageError(std::string(name) + " needs --with-reports with --from");
        }
    }
    if (!invocation.given.contains("--max-in-flight") &&
        !invocation.given.contains("--sequential")) {
        invocation.scan.max_in_flight = FROM_MAX_IN_FLIGHT;
    }
}

Invocation parse(const std::vector<std::string>& args) {
    return parse(args, options());
}

Invocation parse(const std::vector<std::string>& args, const std::vector<OptionSpec>& table) {
    Invocation invocation;
    // Asking for help or the version overrides every mistake elsewhere.
    for (const auto& arg : args) {
        if (arg == "--") {
            break;
        }
        if (arg == "-h" || arg == "--help") {
            invocation.help = true;
            return invocation;
        }
    }
    const auto options_end = std::find(args.begin(), args.end(), "--");
    if (std::find(args.begin(), options_end, "--version") != options_end) {
        invocation.version = true;
        return invocation;
    }

    std::vector<std::string> positional;
    bool options_ended = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (options_ended || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            options_ended = true;
            continue;
        }
        const std::size_t equals = arg.starts_with("--") ? arg.find('=') : std::string::npos;
        const std::string name = arg.substr(0, equals);
        const OptionSpec* option = find_option(table, name);
        if (option == nullptr) {
            throw UsageError("unknown option " + name + did_you_mean(name, option_names(table)));
        }
        std::string value;
        if (option->takes_value()) {
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
            } else if (i + 1 < args.size()) {
                value = args[++i];
            } else {
                throw UsageError(name + " needs a value");
            }
        } else if (equals != std::string::npos) {
            throw UsageError(name + " takes no value");
        }
        if (!option->choices.empty() && std::find(option->choices.begin(), option->choices.end(),
                                                  value) == option->choices.end()) {
            std::vector<std::string> choices(option->choices.begin(), option->choices.end());
            throw UsageError(name + ": unknown value '" + value + "' (" + either(choices) + ")" +
                             did_you_mean(value, option->choices));
        }
        option->apply(invocation, value);
        invocation.given.emplace(option->name);
    }

    if (positional.empty()) {
        throw UsageError("missing command (scan or report)");
    }
    invocation.command = positional[0];
    std::size_t domain_at = 1;
    if (invocation.command == "checks" || invocation.command == "profile") {
        if (positional.size() != 1) {
            throw UsageError(invocation.command + " takes no argument");
        }
        if (invocation.format != "text" &&
            (invocation.command == "profile" || invocation.format != "json")) {
            throw UsageError(invocation.command == "profile"
                                 ? "profile is written as JSON; it takes no --format"
                                 : "checks are written as text or json, not " + invocation.format);
        }
        for (const auto& option : table) {
            if (invocation.given.contains(option.name) && !belongs(option, invocation)) {
                std::vector<std::string> commands(option.commands.begin(), option.commands.end());
                throw UsageError(std::string(option.name) + " is for " + either(commands) +
                                 " only");
            }
        }
        return invocation;
    }
    if (invocation.given.contains("--save-evidence") &&
        invocation.given.contains("--from-evidence")) {
        throw UsageError("--save-evidence and --from-evidence exclude each other");
    }
    if (invocation.command == "report") {
        if (positional.size() < 2) {
            throw UsageError("report needs a KIND and a DOMAIN");
        }
        invocation.kind = positional[1];
        if (!known_kind(invocation.kind)) {
            throw UsageError("unknown report kind '" + invocation.kind + "'" +
                             did_you_mean(invocation.kind, kind_names()));
        }
        if (invocation.format == "dot" && invocation.kind != "dnssec-chain") {
            throw UsageError("dot is the format of report dnssec-chain alone");
        }
        if (invocation.format != "text" && invocation.format != "json" &&
            invocation.format != "dot") {
            throw UsageError("a report is written as text or json, not " + invocation.format);
        }
        domain_at = 2;
    } else if (invocation.command != "scan") {
        throw UsageError("unknown command '" + invocation.command +
                         "' (scan, report, checks or profile)" +
                         did_you_mean(invocation.command, {"scan", "report", "checks", "profile"}));
    }
    if (invocation.command == "scan" && invocation.format == "dot") {
        throw UsageError("dot is the format of report dnssec-chain alone");
    }
    if (invocation.given.contains("--from")) {
        if (invocation.command != "scan") {
            throw UsageError("--from is for scan only");
        }
        if (positional.size() != 1) {
            throw UsageError("--from takes the place of DOMAIN");
        }
        check_list_run(invocation);
    } else {
        for (const auto* name : {"--output", "--resume", "--with-reports", "--domains-in-flight",
                                 "--qps", "--auth-qps", "--shard"}) {
            if (invocation.given.contains(name)) {
                throw UsageError(std::string(name) + " is for scan --from only");
            }
        }
        // A scan alone grades nothing.
        for (const auto* name : {"--profile", "--fail-on"}) {
            if (invocation.command == "scan" && invocation.given.contains(name)) {
                throw UsageError(std::string(name) +
                                 " is for report, scan --from --with-reports and checks only");
            }
        }
        if (positional.size() != domain_at + 1) {
            throw UsageError(positional.size() <= domain_at ? "missing DOMAIN"
                                                            : "too many arguments");
        }
        if (trim(positional[domain_at]).empty()) {
            throw UsageError("DOMAIN is empty");
        }
        const dns::DomainInput domain = dns::check_domain_input(positional[domain_at]);
        if (!domain.ok()) {
            throw UsageError("DOMAIN '" + domain.shown +
                             "' is not a domain to scan: " + domain.problem);
        }
        invocation.domain = domain.name;
        invocation.domain_taken_from = domain.taken_from();
    }
    for (const auto& option : table) {
        if (invocation.given.contains(option.name) && !belongs(option, invocation)) {
            std::vector<std::string> commands(option.commands.begin(), option.commands.end());
            throw UsageError(std::string(option.name) + " is for " + either(commands) + " only");
        }
    }
    return invocation;
}

std::string help_text() {
    return help_text(catalogue::Catalogue::builtin());
}

std::string help_text(const catalogue::Catalogue& catalogue) {
    std::string text =
        "Usage:\n"
        "  quorvane-cli scan [options] DOMAIN\n"
        "  quorvane-cli report KIND [options] DOMAIN\n"
        "  quorvane-cli scan --from FILE [options]\n"
        "  quorvane-cli checks [options]\n"
        "  quorvane-cli profile\n"
        "\n"
        "Runs a deep scan of DOMAIN, or one report, and writes it to standard output.\n"
        "With --from, scans every domain of a list and writes one JSON line each.\n"
        "checks lists every report kind's finding tags with their levels, arguments and\n"
        "RFC sections; profile prints the default profile (levels and thresholds).\n"
        "\n"
        "Report kinds:\n";
    std::size_t kind_width = 0;
    for (const auto& kind : catalogue.entries()) {
        kind_width = std::max(kind_width, kind.id.size());
    }
    for (const auto& kind : catalogue.entries()) {
        const std::string head =
            "  " + std::string(kind.id) + std::string(kind_width - kind.id.size() + 2, ' ');
        text += head + wrap(kind.help, head.size(), head.size()) + '\n';
    }
    text += "\nOptions:\n";
    auto entry = [&text](const std::string& head, const std::string& description) {
        text += head;
        std::size_t column = head.size();
        if (column + 2 > HELP_COLUMN) {
            text += '\n';
            column = 0;
        }
        text += std::string(HELP_COLUMN - column, ' ') +
                wrap(description, HELP_COLUMN, HELP_COLUMN) + '\n';
    };
    for (const auto& option : options()) {
        std::string head = "  ";
        if (!option.short_name.empty()) {
            head += std::string(option.short_name) + ", ";
        }
        head += option.name;
        if (option.takes_value()) {
            head += " " + option.value_text();
        }
        entry(head, described(option));
    }
    entry("  --", "ends the options: what follows is the command, the kind or the domain, even "
                  "when it starts with a dash");
    text += "\n" +
            wrap("Options may also be written as --option=VALUE, before or after the "
                 "command.",
                 0, 0) +
            "\n\n" +
            wrap("DOMAIN is a domain name (an international one in either form), or a URL or "
                 "a mail address, whose host or domain is scanned. A name with a space, a "
                 "control character or a backslash, an IP address, an empty or over-long "
                 "label and a name over 253 octets are refused before anything is asked.",
                 0, 0) +
            "\n\n" +
            wrap("Exit status: 0 written; 1 (scan only) the scan ended with the error of a failed "
                 "lookup (with --from: some domain's line says error or failed, or a line of the "
                 "list was malformed); 2 usage error (a DOMAIN that is no domain name, a "
                 "--trust-anchor file that can't be used), or the list could not be read; 3 "
                 "the scan failed (for spf-test and reverse also when it ended with the error "
                 "of a failed lookup); 4 the output could not be written; 5 (--from) "
                 "interrupted by SIGINT or SIGTERM, every line written whole: --resume "
                 "continues the run; 6 (--fail-on) everything written, and a finding reached "
                 "the level (any of the statuses 1 to 5 takes precedence).",
                 0, 0) +
            "\n";
    return text;
}

std::string completion_script(std::string_view template_text) {
    return completion_script(template_text, catalogue::Catalogue::builtin());
}

std::string completion_script(std::string_view template_text,
                              const catalogue::Catalogue& catalogue) {
    std::string valued;
    std::string flags;
    std::string files;
    std::string choices;
    for (const auto& option : options()) {
        std::string& list = option.takes_value() ? valued : flags;
        list += (list.empty() ? "" : " ") + std::string(option.name);
        if (option.completion == Completion::FILE) {
            files += (files.empty() ? "" : " ") + std::string(option.name);
        } else if (option.completion == Completion::CHOICES) {
            std::string words;
            for (const auto& choice : option.choices) {
                words += (words.empty() ? "" : " ") + std::string(choice);
            }
            choices += (choices.empty() ? "" : " ") + std::string("[") + std::string(option.name) +
                       "]=\"" + words + "\"";
        }
    }
    std::string kinds;
    for (const auto& kind : catalogue.entries()) {
        kinds += (kinds.empty() ? "" : " ") + std::string(kind.id);
    }
    return replace_marked_lines(template_text, "@COMPLETION_TABLE@", [&](std::string_view indent) {
        const std::string in(indent);
        return in + "local valued=\"" + valued + "\"\n" + in + "local flags=\"" + flags + "\"\n" +
               in + "local files=\"" + files + "\"\n" + in + "local -A choices=(" + choices +
               ")\n" + in + "local kinds=\"" + kinds + "\"\n";
    });
}

std::string manual_page(std::string_view template_text, std::string_view version) {
    return manual_page(template_text, version, catalogue::Catalogue::builtin());
}

std::string manual_page(std::string_view template_text, std::string_view version,
                        const catalogue::Catalogue& catalogue) {
    std::string page =
        replace_marked_lines(template_text, "@REPORT_KINDS@", [&catalogue](std::string_view) {
            std::string lines;
            for (const auto& kind : catalogue.entries()) {
                lines += ".TP\n.B " + roff(kind.id) + "\n" + sentence(kind.help);
            }
            return lines;
        });
    page = replace_marked_lines(page, "@OPTIONS@", [](std::string_view) {
        std::string lines;
        for (const auto& option : options()) {
            lines += ".TP\n";
            if (!option.short_name.empty()) {
                lines += ".BR " + roff(option.short_name) + " \", \" " + roff(option.name) + "\n";
            } else if (option.takes_value()) {
                lines += ".BI " + roff(option.name) + " \" " + roff(option.value_text()) + "\"\n";
            } else {
                lines += ".B " + roff(option.name) + "\n";
            }
            lines += sentence(described(option));
            if (!option.details.empty()) {
                lines += roff(option.details) + "\n";
            }
        }
        return lines;
    });
    page = replace_marked_lines(page, "@CHECKS@", [&catalogue](std::string_view) {
        // The section sign as roff names it, for any input encoding.
        const auto section = [](std::string text) {
            replace_all(text, "\u00a7", "\\(sc");
            return text;
        };
        std::string lines;
        for (const auto& group : tag_groups(catalogue)) {
            if (group.tags.empty()) {
                continue;
            }
            lines += ".SS " + roff(group.id) + "\n";
            for (const findings::TagSpec* spec : group.tags) {
                lines += ".TP\n.BR " + roff(spec->tag) + " \" (" +
                         std::string(
                             findings::level_word(findings::Profile::builtin().level(spec->tag))) +
                         (spec->rfc.empty() ? "" : "; " + section(roff(spec->rfc))) + ")\"\n" +
                         sentence(spec->summary);
                for (const auto& arg : spec->args) {
                    lines += ".br\n\\fI" + roff(arg.name) + "\\fR (" +
                             std::string(findings::arg_type_word(arg.type)) +
                             "): " + roff(arg.meaning) + "\n";
                }
            }
        }
        return lines;
    });
    replace_all(page, "@PROJECT_VERSION@", version);
    return page;
}

std::string checks_text(const catalogue::Catalogue& catalogue, const findings::Profile& profile) {
    std::string text;
    for (const auto& group : tag_groups(catalogue)) {
        text += (text.empty() ? "" : "\n") + group.id +
                (group.title.empty() ? "" : " \u2014 " + group.title) + "\n";
        if (group.tags.empty()) {
            text += group.graded ? "  (no tags)\n" : "  (no tags: a report, not graded)\n";
        }
        for (const findings::TagSpec* spec : group.tags) {
            text += "  " + spec->tag + "  " +
                    std::string(findings::level_word(profile.level(spec->tag))) +
                    (spec->rfc.empty() ? "" : "  " + spec->rfc) + "\n";
            text += "    " + spec->summary + "\n";
            for (const auto& arg : spec->args) {
                text += "    " + arg.name + " (" + std::string(findings::arg_type_word(arg.type)) +
                        "): " + arg.meaning + "\n";
            }
        }
    }
    return text;
}

std::string checks_json(const catalogue::Catalogue& catalogue, const findings::Profile& profile) {
    nlohmann::ordered_json entries = nlohmann::ordered_json::array();
    for (const auto& group : tag_groups(catalogue)) {
        nlohmann::ordered_json tags = nlohmann::ordered_json::array();
        for (const findings::TagSpec* spec : group.tags) {
            tags.push_back(findings::to_json(*spec, profile));
        }
        nlohmann::ordered_json entry = nlohmann::ordered_json::object();
        entry["id"] = group.id;
        entry["title"] = group.title;
        entry["graded"] = group.graded;
        entry["tags"] = std::move(tags);
        entries.push_back(std::move(entry));
    }
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["entries"] = std::move(entries);
    // ASCII only, as every JSON the program writes.
    return out.dump(4, ' ', true) + "\n";
}

} // namespace quorvane::cli
