#pragma once

#include "CommandLine.h"
#include "ExtractorReport.h"

#include <cstdio>

namespace extractor {

// `l`: lists the volume on `out`; posts the player-found report when the listing finished and
// the player's music database is on the drive. Returns the exit code.
int runList(const CommandLine& command, FILE* out, ExtractorReport& report);

// `e`: extracts the matching files into the output folder and reports the progress and, in
// every case, the completion. Returns the exit code.
int runExtract(const CommandLine& command, FILE* out, ExtractorReport& report);

} // namespace extractor
