/*
 * Holds the verbosity and terminal flag that SetLogging stores and answers from them which lines a
 * run writes; LogLine checks neither, so the level has to be tested before calling it.
 */
#include "base/log.h"

#include "base/progress.h"

namespace ashgrade {
namespace {
Verbosity g_verbosity = Verbosity::kNormal;
bool g_terminal = false;
}  // namespace

void SetLogging(Verbosity verbosity, bool terminal) {
    g_verbosity = verbosity;
    g_terminal = terminal;
}

bool LogsFrames() { return g_verbosity == Verbosity::kVerbose || (g_verbosity == Verbosity::kNormal && !g_terminal); }

bool LogsVerbose() { return g_verbosity == Verbosity::kVerbose; }

bool LogsNotices() { return g_verbosity != Verbosity::kQuiet; }

void LogLine(const std::string& text) { ShowAbove(text); }

}  // namespace ashgrade
