// What binkd's systemd service lets binkd see and change: the sandbox
// settings of its unit, binkd.service, read as systemd reads them (the
// unit file of the first unit directory that has one, then the drop-ins
// binkd.service.d/*.conf of every unit directory in the order of their
// names, a later setting over an earlier one). A host path that the
// service hides is one binkd cannot send; one it may not write is one
// binkd cannot cut or remove once sent.
#pragma once

#include <string>
#include <vector>

struct binkd_service {
  bool found = false;       // a unit was read
  std::string file;         // the unit file
  // Each setting, and the file whose line set it last ("" when unset).
  bool private_tmp = false;
  std::string private_tmp_from;
  std::string protect_home;  // "yes", "read-only", "tmpfs" or ""
  std::string protect_home_from;
  std::string protect_system;  // "yes", "full", "strict" or ""
  std::string protect_system_from;
  std::vector<std::string> read_write_paths;
};

// Reads binkd.service from the unit directories `dirs` (systemd's:
// service_unit_directories in host.h), the first holding
// the unit file first. A unit that is not there leaves *service unfound;
// a file that cannot be read is passed over, as systemd passes it over.
void read_binkd_service(const std::vector<std::string>& dirs,
                        binkd_service* service);

// Why binkd, in its service, cannot see the file at the absolute host
// path `path` ("PrivateTmp=yes in FILE"), or "" when it can.
std::string hidden_from_service(const binkd_service& service,
                                const std::string& path);

// Why binkd, in its service, may not change the file at `path`, or "".
std::string unwritable_in_service(const binkd_service& service,
                                  const std::string& path);
