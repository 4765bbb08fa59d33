#pragma once

// The command line of a window program: it takes no arguments of its own but answers --help,
// before anything starts (a second start of a single-instance program would otherwise only
// bring the first window forward). Qt's own options (-platform, -display, ...) stay Qt's.
//
//     int main(int argc, char** argv) {
//         if (const auto exitCode = suite::answerHelp(argc, argv, kHelp))
//             return *exitCode;
//         ...

#include <optional>

namespace suite {

// Prints `help` on standard output and gives exit code 0 when the arguments ask for help.
std::optional<int> answerHelp(int argc, char** argv, const char* help);

} // namespace suite
