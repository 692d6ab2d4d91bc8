#pragma once
// Readable failure output for the engine's grades and verdicts. GoogleTest
// prints a type it knows nothing of as its raw bytes ("4-byte object
// <02-00 00-00>"); a PrintTo beside the type, found by argument-dependent
// lookup, names the value instead. Every test that compares these types
// includes this header (dns_test_world.h and the desktop's test support do),
// so each binary prints them one way.

#include <cstddef>
#include <iterator>
#include <ostream>

#include "dns/checks/grade.h"
#include "dns/dnssec/chain.h"
#include "dns/reports/dkim.h"
#include "dns/reports/dmarc.h"
#include "dns/reports/spf_verdict.h"

namespace quorvane::dns::checks {

inline void PrintTo(Grade grade, std::ostream* os) {
    if (static_cast<int>(grade) < 0 || grade > Grade::Error) {
        *os << "Grade(" << static_cast<int>(grade) << ")";
        return;
    }
    *os << "Grade::" << grade_word(grade);
}

} // namespace quorvane::dns::checks

namespace quorvane::dns::dnssec {

inline void PrintTo(Verdict verdict, std::ostream* os) {
    switch (verdict) {
    case Verdict::Secure:
        *os << "Verdict::Secure";
        return;
    case Verdict::Insecure:
        *os << "Verdict::Insecure";
        return;
    case Verdict::Bogus:
        *os << "Verdict::Bogus";
        return;
    case Verdict::Indeterminate:
        *os << "Verdict::Indeterminate";
        return;
    }
    *os << "Verdict(" << static_cast<int>(verdict) << ")";
}

} // namespace quorvane::dns::dnssec

namespace quorvane::dns::spf {

inline void PrintTo(Result result, std::ostream* os) {
    constexpr const char* NAMES[] = {"Pass", "Fail",      "SoftFail",  "Neutral",
                                     "None", "PermError", "TempError", "SenderDependent"};
    const auto i = static_cast<std::size_t>(result);
    if (i < std::size(NAMES)) {
        *os << "Result::" << NAMES[i];
    } else {
        *os << "Result(" << i << ")";
    }
}

} // namespace quorvane::dns::spf

namespace quorvane::dns {

inline void PrintTo(DkimKey::Verdict verdict, std::ostream* os) {
    constexpr const char* NAMES[] = {"Pass", "Warn", "Fail", "Revoked", "Invalid"};
    const auto i = static_cast<std::size_t>(verdict);
    if (i < std::size(NAMES)) {
        *os << "DkimKey::Verdict::" << NAMES[i];
    } else {
        *os << "DkimKey::Verdict(" << i << ")";
    }
}

inline void PrintTo(DmarcPolicy policy, std::ostream* os) {
    constexpr const char* NAMES[] = {"None", "Quarantine", "Reject"};
    const auto i = static_cast<std::size_t>(policy);
    if (i < std::size(NAMES)) {
        *os << "DmarcPolicy::" << NAMES[i];
    } else {
        *os << "DmarcPolicy(" << i << ")";
    }
}

} // namespace quorvane::dns
