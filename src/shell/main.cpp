// fmdeck: the program.
#include <iostream>

#include "platform/host/host_output.h"
#include "shell/command_line.h"

// Descriptor 2 is standard error, the stream passed just before it.
int main(int argc, char** argv) {
    return fmdeck::runFmdeck(argc, argv, std::cout, std::cerr, fmdeck::is_terminal(2));
}
