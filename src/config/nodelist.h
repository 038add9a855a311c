// FidoNet's nodelist, as every sysop keeps it (the St. Louis format):
// lines "keyword,number,name,location,sysop,phone,speed,flags...", the
// keywords Zone, Region and Host opening a zone or a net (their number is
// the zone's or the net's, and the line is its node 0), Hub, Pvt, Hold,
// Down and none naming a node of the net; a pointlist in the same form,
// whose Boss line ("Boss,2:5020/1") opens the points of a node and whose
// Point or keyword-less lines name them. ";" begins a comment.
//
// The reader passes over the file once and keeps, for each node line, the
// node's address and where its line begins: its memory grows with the
// nodes, never with the text; a node's fields are read again, from its
// line, when they are asked for. A line it cannot read (too few fields, a
// number that is none, a node before any net) is passed over and counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

struct nodelist_address {
  int zone = 0, net = 0, node = 0, point = 0;
};

// What the nodelist says of one node.
struct nodelist_entry {
  std::string status;  // "Zone", "Region", "Host", "Hub", "Pvt", "Hold",
                       // "Down", "Point" or "" (a plain node)
  std::string name, location, sysop;
  std::string host;    // the IBN or INA host its flags give, or ""
};

struct nodelist {
  std::string path;  // the file read ("" when none)
  std::string name;  // its base name, as messages name it: NODELIST.352
  // Each node line: the node, packed (zone, net, node, point: 16 bits
  // each), and the offset of its line, in the order of the nodes.
  std::vector<std::pair<uint64_t, int64_t>> lines;
  int64_t unreadable_lines = 0;
};

// Reads the nodelist at host path `path` into *list. False with *why when
// the file cannot be read.
bool read_nodelist(const std::string& path, nodelist* list, std::string* why);

// The newest NODELIST.NNN in `directory` (by its last-write time): its
// host path, or "" when there is none (or the directory cannot be read).
std::string newest_nodelist(const std::string& directory);

// Whether the list names the node (in any zone, for an address without
// one), and what it says of it (its line read again); false when it names
// none or its line cannot be read again.
bool find_in_nodelist(const nodelist& list, const nodelist_address& a,
                      nodelist_entry* entry);

// Every node of zone `zone` (0: any) and net `net` that the list names,
// in order.
std::vector<nodelist_address> nodes_of_net(const nodelist& list, int zone,
                                           int net);
