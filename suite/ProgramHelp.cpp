#include "ProgramHelp.h"

#include <cstdio>
#include <cstring>

namespace suite {

std::optional<int> answerHelp(int argc, char** argv, const char* help) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(help, stdout);
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace suite
