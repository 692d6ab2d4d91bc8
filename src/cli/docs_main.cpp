// quorvane-cli-docs: writes the files the build makes from the command line's
// tables (see cli/command_line.h). Run by the build only; not installed.
//   quorvane-cli-docs completion TEMPLATE OUTPUT
//   quorvane-cli-docs manual TEMPLATE VERSION OUTPUT
// Exits 0 once OUTPUT is written, 1 with a line on standard error otherwise.

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace {

bool read_file(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return static_cast<bool>(in);
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const bool completion = args.size() == 3 && args[0] == "completion";
    const bool manual = args.size() == 4 && args[0] == "manual";
    if (!completion && !manual) {
        std::cerr << "usage: quorvane-cli-docs completion TEMPLATE OUTPUT\n"
                     "       quorvane-cli-docs manual TEMPLATE VERSION OUTPUT\n";
        return 1;
    }
    std::string text;
    if (!read_file(args[1], text)) {
        std::cerr << "quorvane-cli-docs: cannot read " << args[1] << '\n';
        return 1;
    }
    const std::string output = completion ? quorvane::cli::completion_script(text)
                                          : quorvane::cli::manual_page(text, args[2]);
    std::ofstream out(args.back(), std::ios::binary | std::ios::trunc);
    out << output;
    out.close();
    if (!out) {
        std::cerr << "quorvane-cli-docs: cannot write " << args.back() << '\n';
        return 1;
    }
    return 0;
}
