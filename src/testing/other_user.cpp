/*
 * Finds runuser on the search path and runs a command through it in a forked child, whose exit
 * status the parent waits for. The effective user, the account and the tool are checked separately
 * from the run, so a test asks for the missing reason first.
 */
#include "testing/other_user.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace fmdeck {

namespace {

constexpr char other_user[] = "nobody";

std::string runuser_path() {
    const char* path = std::getenv("PATH");
    std::istringstream folders(std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/runuser";
        // An unset PATH gives ":/usr/sbin:/sbin", whose empty first folder would otherwise become
        // "/runuser" in the root.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

}  // namespace

std::string other_user_missing() {
    if (::geteuid() != 0) {
        return "only root can act as another user";
    }
    if (::getpwnam(other_user) == nullptr) {
        return "there is no user \"nobody\"";
    }
    if (runuser_path().empty()) {
        return "runuser is not installed";
    }
    return "";
}

uid_t other_user_id() {
    const passwd* entry = ::getpwnam(other_user);
    return entry != nullptr ? entry->pw_uid : static_cast<uid_t>(-1);
}

int run_as_other_user(const std::vector<std::string>& command, int out_fd) {
    const std::string runuser = runuser_path();
    std::vector<std::string> words = {runuser, "-u", other_user, "--"};
    words.insert(words.end(), command.begin(), command.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `words`, which must stay unchanged until execv.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        if (out_fd >= 0) {
            ::dup2(out_fd, STDOUT_FILENO);
            ::dup2(out_fd, STDERR_FILENO);
        }
        ::execv(runuser.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    // A failed execv arrives as status 127; -1 means that fork or the wait failed, or a signal
    // ended the child.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace fmdeck
