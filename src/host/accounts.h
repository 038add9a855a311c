// The users and groups of the host, as the mailer's user needs them: a
// user's name, the groups it is in, and what the permission bits let it
// do. Read from the system's lists (host/system.h, sys_account_lists) and
// worked out here, once for every host; where the host keeps no lists, a
// user has no name and no groups, and the bits allow everything.
#pragma once

#include <string>
#include <vector>

#include "host/types.h"

// The name the users' list gives `user`; "" when it names none.
std::string user_name(long user);

// The groups of `user`: `group`, and every group that lists the user's
// name as a member.
std::vector<long> user_groups(long user, long group);

// Whether `user` (in `groups`) may read or write what `path` names, links
// followed, and search every directory above it, as the permission bits
// say (access lists are not read): *can. Where the host has no owners,
// true. 0, or the error of asking for a directory's or the entry's status.
int user_may(const host_path& path, long user, const std::vector<long>& groups,
             bool write, bool* can);
