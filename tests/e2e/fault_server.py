#!/usr/bin/python3
"""An authoritative name server with one fault, for the zone-health world.

    fault_server.py ADDRESS FAULT ZONEFILE...

Serves the zones of the given files on ADDRESS port 53 (UDP and TCP) and
behaves as FAULT says:

    none           a well-behaved server
    no-aa          answers its zones without the AA bit
    silent         reads every question and answers none
    formerr-edns   answers FORMERR to every question that carries EDNS
    no-tcp         does not listen on TCP
    open-resolver  also answers recursive questions for names outside its
                   zones, as a resolver open to anyone would
    other-source   replies over UDP from another address: ADDRESS with 128
                   added to its last number
    no-badvers     answers a query of an unknown EDNS version as if it were 0
    echo-option    echoes the EDNS options of a query in its reply
    echo-flags     echoes the EDNS flags of a query (the Z bits too)
    small-payload  offers a UDP payload of 256 octets in its OPT record
    aaaa-nxdomain  answers every AAAA question NXDOMAIN
    upward-referral
                   answers questions outside its zones with a referral to the
                   root
    lower-case     echoes the question's name in lower case
    case-sensitive answers NXDOMAIN for a name with a capital letter
    truncate-no-edns
                   over UDP, answers every DNSKEY question truncated (TC, no
                   records) and without an OPT record
    two-soa        answers the question for a zone's SOA with a second SOA
                   record beside the zone's (its serial one higher)

Zone files are read one record a line ($ORIGIN and $TTL understood, no
parentheses), so a zone may hold what a real server would refuse to load (a
CNAME at the apex beside the SOA). Zone transfers are refused. Every reply
with EDNS offers a UDP payload of 1232 octets (but small-payload's). Runs
until killed; prints "ready" once it listens.
"""

import socket
import struct
import sys
import threading

import dns.flags
import dns.message
import dns.name
import dns.rdataclass
import dns.rcode
import dns.rdatatype
import dns.rrset
import dns.zonefile

FAULTS = {"none", "no-aa", "silent", "formerr-edns", "no-tcp", "open-resolver",
          "other-source", "no-badvers", "echo-option", "echo-flags", "small-payload",
          "aaaa-nxdomain", "upward-referral", "lower-case", "case-sensitive",
          "truncate-no-edns", "two-soa"}


def read_zone(path):
    """The zone's origin and its record sets, keyed by (name, type)."""
    origin, ttl, records = dns.name.root, 3600, {}
    with open(path, encoding="ascii") as lines:
        for line in lines:
            text = line.split(";", 1)[0].strip()
            if not text:
                continue
            if text.startswith("$ORIGIN"):
                origin = dns.name.from_text(text.split()[1])
                continue
            if text.startswith("$TTL"):
                ttl = int(text.split()[1])
                continue
            for rrset in dns.zonefile.read_rrsets(text, origin=origin, default_ttl=ttl,
                                                  relativize=False):
                key = (rrset.name, rrset.rdtype)
                if key in records:
                    records[key].union_update(rrset)
                else:
                    records[key] = rrset
    apex = next(name for name, rdtype in records if rdtype == dns.rdatatype.SOA)
    return apex, records


class Server:
    def __init__(self, fault, zones):
        self.fault = fault
        self.zones = zones  # apex -> records

    def zone_of(self, name):
        best = None
        for apex in self.zones:
            if name.is_subdomain(apex) and (best is None or len(apex) > len(best)):
                best = apex
        return best

    def answer(self, wire, tcp=False):
        """The reply's bytes, or None for no reply."""
        if self.fault == "silent":
            return None
        try:
            query = dns.message.from_wire(wire)
        except Exception:
            return None
        if self.fault == "formerr-edns" and query.edns >= 0:
            reply = dns.message.make_response(query)
            reply.use_edns(False)
            reply.set_rcode(dns.rcode.FORMERR)
            return reply.to_wire()
        reply = dns.message.make_response(
            query, our_payload=256 if self.fault == "small-payload" else 1232)
        if query.edns >= 0 and self.fault in ("echo-option", "echo-flags"):
            reply.use_edns(0, query.ednsflags if self.fault == "echo-flags" else 0,
                           reply.payload,
                           options=query.options if self.fault == "echo-option" else None)
        if query.question and self.fault == "lower-case":
            asked = query.question[0]
            reply.question = [dns.rrset.RRset(dns.name.from_text(asked.name.to_text().lower()),
                                              asked.rdclass, asked.rdtype)]
        if (self.fault == "truncate-no-edns" and not tcp and query.question and
                query.question[0].rdtype == dns.rdatatype.DNSKEY):
            reply.use_edns(False)
            reply.flags |= dns.flags.TC
            return reply.to_wire()
        if query.edns > 0 and self.fault != "no-badvers":
            # An EDNS version this server does not know (RFC 6891 6.1.3).
            reply.use_edns(0)
            reply.set_rcode(dns.rcode.BADVERS)
            return reply.to_wire()
        if not query.question:
            reply.set_rcode(dns.rcode.FORMERR)
            return reply.to_wire()
        question = query.question[0]
        apex = self.zone_of(question.name)
        if apex is None or question.rdtype in (dns.rdatatype.AXFR, dns.rdatatype.IXFR):
            if self.fault == "open-resolver" and query.flags & dns.flags.RD and apex is None:
                return self.recurse(query, reply)
            if self.fault == "upward-referral" and apex is None:
                reply.authority.append(dns.rrset.from_text(
                    dns.name.root, 3600, "IN", "NS", "ns.root-servers."))
                return reply.to_wire()
            reply.set_rcode(dns.rcode.REFUSED)
            return reply.to_wire()
        if self.fault == "case-sensitive" and question.name.to_text() != question.name.to_text().lower():
            reply.flags |= dns.flags.AA
            reply.set_rcode(dns.rcode.NXDOMAIN)
            reply.authority.append(self.zones[apex][(apex, dns.rdatatype.SOA)])
            return reply.to_wire()
        if self.fault == "aaaa-nxdomain" and question.rdtype == dns.rdatatype.AAAA:
            reply.flags |= dns.flags.AA
            reply.set_rcode(dns.rcode.NXDOMAIN)
            reply.authority.append(self.zones[apex][(apex, dns.rdatatype.SOA)])
            return reply.to_wire()
        records = self.zones[apex]
        if self.fault != "no-aa":
            reply.flags |= dns.flags.AA
        name, rdtype = question.name, question.rdtype
        for _ in range(8):
            found = records.get((name, rdtype))
            if found is not None:
                reply.answer.append(found)
                if self.fault == "two-soa" and rdtype == dns.rdatatype.SOA:
                    # An SOA set holds one record in dnspython: the second
                    # goes out as a set of its own, beside the first.
                    second = dns.rrset.RRset(name, dns.rdataclass.IN, rdtype)
                    second.add(found[0].replace(serial=(found[0].serial + 1) % 2**32), found.ttl)
                    reply.answer.append(second)
                return reply.to_wire()
            alias = records.get((name, dns.rdatatype.CNAME))
            if alias is None or rdtype == dns.rdatatype.CNAME:
                break
            reply.answer.append(alias)
            name = alias[0].target
            if not name.is_subdomain(apex):
                return reply.to_wire()
        if not any(owner == name for owner, _ in records) and not reply.answer:
            reply.set_rcode(dns.rcode.NXDOMAIN)
        reply.authority.append(records[(apex, dns.rdatatype.SOA)])
        return reply.to_wire()

    def recurse(self, query, reply):
        """What an open resolver says: an answer, with recursion available."""
        reply.flags |= dns.flags.RA
        question = query.question[0]
        if question.rdtype == dns.rdatatype.SOA:
            reply.answer.append(dns.rrset.from_text(
                question.name, 300, "IN", "SOA",
                "a.root-servers.net. nstld.verisign-grs.com. 2026121600 1800 900 604800 86400"))
        elif question.rdtype == dns.rdatatype.A:
            reply.answer.append(dns.rrset.from_text(question.name, 300, "IN", "A", "192.0.2.1"))
        return reply.to_wire()


def serve_udp(sock, server, send=None):
    """Answers on sock; replies go out through send when given (another
    address's socket)."""
    while True:
        wire, peer = sock.recvfrom(65535)
        reply = server.answer(wire)
        if reply is not None:
            (send or sock).sendto(reply, peer)


def serve_tcp_client(conn, server):
    with conn:
        while True:
            head = conn.recv(2, socket.MSG_WAITALL)
            if len(head) < 2:
                return
            (size,) = struct.unpack("!H", head)
            wire = conn.recv(size, socket.MSG_WAITALL)
            reply = server.answer(wire, tcp=True)
            if reply is None:
                continue
            conn.sendall(struct.pack("!H", len(reply)) + reply)


def serve_tcp(sock, server):
    while True:
        conn, _ = sock.accept()
        threading.Thread(target=serve_tcp_client, args=(conn, server), daemon=True).start()


def main(argv):
    if len(argv) < 4 or argv[2] not in FAULTS:
        sys.exit("usage: fault_server.py ADDRESS FAULT ZONEFILE... (FAULT: %s)" %
                 ", ".join(sorted(FAULTS)))
    address, fault = argv[1], argv[2]
    zones = dict(read_zone(path) for path in argv[3:])
    server = Server(fault, zones)
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind((address, 53))
    send = None
    if fault == "other-source":
        parts = address.split(".")
        parts[3] = str(int(parts[3]) + 128)
        send = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        send.bind((".".join(parts), 53))
    threads = [threading.Thread(target=serve_udp, args=(udp, server, send), daemon=True)]
    if fault != "no-tcp":
        tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        tcp.bind((address, 53))
        tcp.listen(16)
        threads.append(threading.Thread(target=serve_tcp, args=(tcp, server), daemon=True))
    for thread in threads:
        thread.start()
    print("ready", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main(sys.argv)
