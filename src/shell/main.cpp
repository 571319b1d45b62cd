// fmdeck: the program.
#include <iostream>

#include "platform/host/host_output.h"
#include "shell/command_line.h"

// Descriptor 2 is standard error, the stream passed as std::cerr beside it.
int main(int argc, char** argv) {
    fmdeck::use_the_users_locale();
    return fmdeck::runFmdeck(argc, argv, std::cout, std::cerr, fmdeck::is_terminal(2));
}
