// The -REPORT document: one JSON object about a whole run (README, "Machine-readable
// report"). Building it is pure; writing it replaces the file in one step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/console.h"
#include "smtp/run_record.h"

constexpr int kReportSchema = 1;
// The longest string the document holds: a whole reply at the reply cap, with room for
// its line ends. Longer ones are cut at a character and end with kCutMark.
constexpr size_t kMaxReportString = 64 * 1024 + 1024;
inline constexpr const char* kCutMark = "[cut]";

// text as a JSON string, quotes included: '"' and '\' escaped, control characters
// (C0, DEL, C1) and U+2028/U+2029 as \uXXXX, and every byte that is not part of
// well-formed UTF-8 as U+FFFD; at most maxBytes of text are kept.
std::string JsonString(std::string_view text, size_t maxBytes = kMaxReportString);

// The one-word meaning of a run's end. "queued" is reserved for a later send queue.
enum class RunOutcome { Sent, SentWithWarnings, Saved, Failed };
const char* RunOutcomeName(RunOutcome outcome);

struct RunReport {
    std::string version;
    int64_t startUnixMs = 0;
    int64_t durationMs = 0;
    int exitCode = 0;
    RunOutcome outcome = RunOutcome::Sent;
    std::vector<RecordedWarning> warnings;
    const CRunRecord* record = nullptr;
};

// "2024-01-03T09:05:01.250Z"
std::string Rfc3339Utc(int64_t unixMs);
// The whole document, ending with a line end.
std::string RunReportJson(const RunReport& report);

// Writes text to path through a new file in the same directory that then takes the
// path's place, so a reader sees the old document or the new one, never half of one;
// "-" writes it to standard output. False, with the platform's error text in *why, when
// it cannot; a document left at path from an earlier run is then removed if it can be.
bool WriteReportFile(const std::string& path, const std::string& text, std::string* why);
