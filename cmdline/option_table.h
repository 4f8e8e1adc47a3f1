// The command-line vocabulary: one row per option, holding its names, its kind, how its
// value is stored and its help text. The walker's name list, the parser's value rules and
// the help screen all come from these rows, so a new option is one new row.
#pragma once
#include <string>
#include <vector>

enum class OptionKind {
    Value,   // takes the words that follow it; none given warns (level 19)
    Flag,    // takes no value; words given to it are reported (level 11)
    Silent,  // takes no value; words given to it are dropped quietly
    Marker,  // does not end the current option: its value names a file holding the value
};

// Stores an option's collected value (unchanged, as the walker joined it) in gSettings.
using OptionStore = void (*)(const std::string& value);
// Runs after the kind's value check has passed; false stops the walk (ErrorLevel is set).
using OptionCheck = bool (*)(const std::string& value);

struct OptionHelp {
    // Place on the help screen, ascending; the help lists options in its own order.
    int rank = 0;
    // The names as the help screen prints them, first one leading; empty means all of the
    // row's names in stored order. A name left out here is accepted but not shown.
    std::vector<const char*> shown;
    std::vector<const char*> lines;
};

struct OptionRow {
    std::vector<const char*> names;  // upper case, stored order
    OptionKind kind = OptionKind::Value;
    OptionStore store = nullptr;
    OptionCheck check = nullptr;
    OptionHelp help;
};

// Every option, in stored order. The walker takes the first matching name in this order,
// and the value-file markers stay the last row.
const std::vector<OptionRow>& OptionRows();

// The names of all rows, flattened in stored order; filled by InitOptionNames.
extern std::vector<std::string> optionNames;
extern int optionCount;

void InitOptionNames();

// Index of the entry the word matches (whole word, ignoring case), or -1.
int FindOption(const std::string& word);
// The row an index of FindOption belongs to.
const OptionRow& OptionRowAt(int index);
// True for the index of a value-file marker ("-UF", "-USEFILE").
bool IsFileMarkerIndex(int index);
// True when the word is a value-file marker; needs no InitOptionNames.
bool IsFileMarker(const std::string& word);
