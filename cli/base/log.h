// The tool's log of its work on standard error, for a run nobody watches
// (a farm task's log file) as much as for a terminal:
//
// - off a terminal, one line per frame (its number, its output file and the
//   seconds it took) and a sequence's or a stream's summary at the end, so
//   that a finished chunk can be told from a stuck one;
// - on a terminal, the bar instead (base/progress.h);
// - --verbose (-v): the lines on a terminal too (above the bar), the
//   threads chosen and why, and the notices off a terminal;
// - --quiet (-q): errors only.
//
// Errors are reported whatever the level.
#pragma once

#include <string>

namespace ashgrade {

enum class Verbosity { kQuiet, kNormal, kVerbose };

// Set once, from main.
void SetLogging(Verbosity verbosity, bool terminal);

// Whether a line per frame, and the end-of-run summary, are written.
bool LogsFrames();
// Whether --verbose was given.
bool LogsVerbose();
// Whether --quiet was not given.
bool LogsNotices();

// One line of the log, "ashgrade: <text>", above a sequence's bar.
void LogLine(const std::string& text);

}  // namespace ashgrade
