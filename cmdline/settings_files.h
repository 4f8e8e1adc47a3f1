// Settings files: the default ones read before the command line (the system's, then the
// user's), -CONFIG files, and the accounts their "[name]" sections hold.
#pragma once

#include <string>
#include <vector>

struct OptionRow;

// One part of a settings file: the lines before its first section line (name ""), or
// the lines of one "[name]" section.
struct SettingsSection {
    std::string name;
    std::string text;
};

// The name a section line gives ("[work]" gives "work"), or "" when the line is an
// ordinary one. Blanks around the line are allowed; a name holds no blank or bracket.
std::string SectionName(const std::string& line);
// The parts of a settings file's text: always the unnamed first part, then one part per
// section line, in the file's order.
std::vector<SettingsSection> SplitSections(const std::string& text);
// Whether permission bits let the group or others read the file.
bool OthersMayRead(unsigned mode);
// Whether the words of a settings file give a password in the clear: -PASS or -PASSWORD
// followed by a value of its own (a value from a -UF file is not in this one).
bool WordsGivePassword(const std::vector<std::string>& words);
// The rows of the options that words name (value-file markers left out).
std::vector<const OptionRow*> RowsNamedIn(const std::vector<std::string>& words);
// The words left once each option whose row is in `given` is dropped with its value:
// an option the command line gives replaces the defaults' value instead of adding to it.
std::vector<std::string> WithoutRows(const std::vector<std::string>& words,
                                     const std::vector<const OptionRow*>& given);

// Reads a settings file, refuses it when it holds a password that others may read, and
// keeps its sections for -ACCOUNT. False, with the error printed and ErrorLevel set, when
// it cannot be used.
bool ReadSettingsFile(const std::string& path, std::vector<SettingsSection>& sections);
// The default settings files and the command line's -ACCOUNT, before the command line
// itself is walked; -NODEFAULTS among the words skips both files. False when the run
// must stop (ErrorLevel set).
bool LoadDefaultSettings(int count, const char* const* words);
// -ACCOUNT: walks every section of that name, from the default files and the -CONFIG
// files read so far; none is an error (kExitUnknownAccount).
void ApplyAccount(const std::string& value);
