// A second user of the machine for tests of what one user may do to another
// (links planted in a shared folder, folders one cannot read): commands run
// as "nobody" through runuser. Only root can; a test that needs it skips
// itself when other_user_missing() says why.
//
// The test's thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace fmdeck {

// Why no command can run as the other user here, or empty when one can.
std::string other_user_missing();
// The other user's id.
uid_t other_user_id();
// Runs `command` (a program and its arguments, looked up in PATH) as the
// other user, its standard output and error on `out_fd` when one is given,
// and gives its exit status, or -1 when it could not start.
int run_as_other_user(const std::vector<std::string>& command, int out_fd = -1);

}  // namespace fmdeck
