#pragma once
// Organizational domains as receivers still on RFC 7489 find them (RFC 7489
// 3.2; RFC 9989 receivers walk the DNS tree instead): the registrable domain of a name
// under the Public Suffix List, the list the system's publicsuffix package
// installs (or the copy built into libpsl when that is missing). A name
// under a suffix the list does not know falls under its default rule, so
// the organizational domain of "mail.acme.test" is "acme.test".
//
// Safe from any thread: the list is loaded once, on first use, and never
// changes or goes away afterwards.

#include <optional>
#include <string>
#include <string_view>

namespace quorvane::dns {

// The organizational domain of name, lower-cased, without a trailing dot. No
// value when name is itself a public suffix ("test", "co.uk"), is empty, or
// no list could be loaded.
std::optional<std::string> organizational_domain(std::string_view name);

} // namespace quorvane::dns
