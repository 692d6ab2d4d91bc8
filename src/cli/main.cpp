#include <unistd.h>

#include <iostream>

#include "cli/cli.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    quorvane::cli::Environment environment;
    environment.err_is_terminal = ::isatty(STDERR_FILENO) == 1;
    const int status = quorvane::cli::run(args, std::cout, std::cerr, environment);
    std::cout.flush();
    return status;
}
