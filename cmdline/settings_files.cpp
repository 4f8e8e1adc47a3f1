#include "cmdline/settings_files.h"

#include <algorithm>

#include "base/text_util.h"
#include "cmdline/option_table.h"
#include "cmdline/param_file.h"
#include "cmdline/parser.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/settings.h"
#include "platform/errors.h"
#include "platform/file.h"
#include "platform/settings_paths.h"

namespace {

constexpr unsigned kGroupRead = 040;
constexpr unsigned kOthersRead = 004;

struct LoadedFile {
    std::string path;
    std::vector<SettingsSection> sections;
};

// The files of this run in the order they were read: the default files first.
std::vector<LoadedFile> gLoaded;
// The command line's account, applied already among the defaults, so that the walk of
// the command line does not apply it a second time, over the command line's own values;
// only the sections of -CONFIG files read since (from gDefaultFiles on) are still due.
std::string gAccountApplied;
size_t gDefaultFiles = 0;

bool IsBlankByte(char c) { return c == ' ' || c == '\t'; }

bool IsPasswordRow(const OptionRow& row) {
    return !row.names.empty() && std::string(row.names[0]) == "-PASS";
}

// Walks words as a command line of their own; nested walks (an account naming another,
// or itself) are bounded like nested -CONFIG files.
void WalkWords(const std::vector<std::string>& words, const std::string& where) {
    RunSettings& s = gSettings;
    ++s.configDepth;
    struct DepthGuard {
        ~DepthGuard() { --gSettings.configDepth; }
    } guard;
    if (s.configDepth > kMaxConfigDepth) {
        s.ErrorLevel = kExitFileNotRead;
        PrintError(FileErrorLine(where, StrFormat("Overflow (%d)", kMaxConfigDepth)));
        return;
    }
    if (words.empty()) return;
    std::vector<const char*> argv;
    argv.reserve(words.size() + 1);
    argv.push_back("");
    for (const std::string& w : words) argv.push_back(w.c_str());
    ParseArguments(static_cast<int>(argv.size()), argv.data());
}

std::vector<const SettingsSection*> SectionsNamed(const std::string& name, size_t firstFile = 0) {
    std::vector<const SettingsSection*> found;
    for (size_t i = firstFile; i < gLoaded.size(); ++i)
        for (const SettingsSection& section : gLoaded[i].sections)
            if (!section.name.empty() && EqualsNoCase(section.name, name)) found.push_back(&section);
    return found;
}

std::string PathOfSection(const SettingsSection* section) {
    for (const LoadedFile& file : gLoaded)
        for (const SettingsSection& s : file.sections)
            if (&s == section) return file.path + " [" + s.name + "]";
    return std::string();
}

// The value after the command line's first -ACCOUNT, "" when it names none.
std::string AccountOnCommandLine(const std::vector<std::string>& words) {
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        if (!EqualsNoCase(words[i], "-ACCOUNT")) continue;
        if (FindOption(words[i + 1]) >= 0) return std::string();
        return TrimQuotes(RemoveLineBreaks(words[i + 1]));
    }
    return std::string();
}

}  // namespace

std::string SectionName(const std::string& line) {
    const std::string t = Trim(line);
    if (t.size() < 3 || t.front() != '[' || t.back() != ']') return std::string();
    const std::string name = t.substr(1, t.size() - 2);
    for (char c : name)
        if (IsBlankByte(c) || c == '[' || c == ']') return std::string();
    return name;
}

std::vector<SettingsSection> SplitSections(const std::string& text) {
    std::vector<SettingsSection> sections(1);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const std::string name = SectionName(line);
        if (!name.empty()) {
            sections.push_back(SettingsSection{name, std::string()});
            continue;
        }
        sections.back().text += line;
        sections.back().text += '\n';
    }
    return sections;
}

bool OthersMayRead(unsigned mode) { return (mode & (kGroupRead | kOthersRead)) != 0; }

bool WordsGivePassword(const std::vector<std::string>& words) {
    for (size_t i = 0; i < words.size(); ++i) {
        const int index = FindOption(words[i]);
        if (index < 0 || !IsPasswordRow(OptionRowAt(index))) continue;
        if (i + 1 < words.size() && FindOption(words[i + 1]) < 0) return true;
    }
    return false;
}

std::vector<const OptionRow*> RowsNamedIn(const std::vector<std::string>& words) {
    std::vector<const OptionRow*> rows;
    for (const std::string& word : words) {
        const int index = FindOption(word);
        if (index < 0 || IsFileMarkerIndex(index)) continue;
        const OptionRow* row = &OptionRowAt(index);
        if (std::find(rows.begin(), rows.end(), row) == rows.end()) rows.push_back(row);
    }
    return rows;
}

std::vector<std::string> WithoutRows(const std::vector<std::string>& words,
                                     const std::vector<const OptionRow*>& given) {
    std::vector<std::string> kept;
    bool dropping = false;
    for (const std::string& word : words) {
        const int index = FindOption(word);
        if (index >= 0 && !IsFileMarkerIndex(index)) {
            const OptionRow* row = &OptionRowAt(index);
            dropping = std::find(given.begin(), given.end(), row) != given.end();
        }
        if (!dropping) kept.push_back(word);
    }
    return kept;
}

bool ReadSettingsFile(const std::string& path, std::vector<SettingsSection>& sections) {
    RunSettings& s = gSettings;
    std::string text;
    if (!ReadParameterFile(path, text)) return false;
    unsigned mode = 0;
    if (WordsGivePassword(SplitConfigText(text)) && FileModeBits(path, mode) && OthersMayRead(mode)) {
        s.ErrorLevel = kExitSecretFileOpen;
        PrintError("Error: " + Shown(path) + " holds a password and other users can read it; "
                   "make it private with: chmod 600 " + Shown(path));
        return false;
    }
    sections = SplitSections(text);
    s.settingsFilesRead.push_back(path);
    // A file read again (a -CONFIG given twice) keeps its place with what it holds now.
    for (LoadedFile& file : gLoaded) {
        if (file.path != path) continue;
        file.sections = sections;
        return true;
    }
    gLoaded.push_back(LoadedFile{path, sections});
    return true;
}

bool LoadDefaultSettings(int count, const char* const* words) {
    RunSettings& s = gSettings;
    gLoaded.clear();
    gAccountApplied.clear();
    gDefaultFiles = 0;
    std::vector<std::string> line;
    for (int i = 1; i < count; ++i) line.emplace_back(words[i] ? words[i] : "");
    for (const std::string& word : line)
        if (EqualsNoCase(word, "-NODEFAULTS")) return true;

    for (const std::string& path : {SystemSettingsPath(), UserSettingsPath()}) {
        if (path.empty() || !IsExistingFile(path)) continue;
        std::vector<SettingsSection> sections;
        if (!ReadSettingsFile(path, sections)) return false;
    }
    // Layers from the bottom up: each file's defaults, then the command line's account
    // in each file. Both files are read before any is walked, so that a default -ACCOUNT
    // in the system's file finds the user's section too.
    struct Layer {
        std::vector<std::string> words;
        std::string where;
    };
    std::vector<Layer> layers;
    const size_t defaultFiles = gLoaded.size();
    for (const LoadedFile& file : gLoaded)
        layers.push_back(Layer{SplitConfigText(file.sections[0].text), file.path});
    // An account the default files lack may still come from a -CONFIG file, later.
    const std::string account = AccountOnCommandLine(line);
    const std::vector<const SettingsSection*> sections =
        account.empty() ? std::vector<const SettingsSection*>() : SectionsNamed(account);
    for (const SettingsSection* section : sections)
        layers.push_back(Layer{SplitConfigText(section->text), PathOfSection(section)});
    // An option replaces what the layers below it gave, instead of adding to it: the
    // command line's -SUBJECT or -TO is the only one.
    std::vector<std::string> above = line;
    for (size_t i = layers.size(); i-- > 0;) {
        std::vector<std::string> kept = WithoutRows(layers[i].words, RowsNamedIn(above));
        above.insert(above.end(), layers[i].words.begin(), layers[i].words.end());
        layers[i].words = std::move(kept);
    }
    for (const Layer& layer : layers) {
        WalkWords(layer.words, layer.where);
        if (s.ErrorLevel != 0) return false;
    }
    if (sections.empty()) return true;
    s.account = account;
    gAccountApplied = account;
    gDefaultFiles = defaultFiles;
    return true;
}

void ApplyAccount(const std::string& value) {
    RunSettings& s = gSettings;
    const std::string name = TrimQuotes(RemoveLineBreaks(value));
    if (name.empty()) return;  // the option's missing value is reported as for any other
    const bool appliedAlready = !gAccountApplied.empty() && EqualsNoCase(name, gAccountApplied);
    if (appliedAlready) gAccountApplied.clear();
    const std::vector<const SettingsSection*> sections =
        SectionsNamed(name, appliedAlready ? gDefaultFiles : 0);
    if (appliedAlready && sections.empty()) return;
    if (sections.empty()) {
        s.ErrorLevel = kExitUnknownAccount;
        std::string files;
        for (const LoadedFile& file : gLoaded) files += (files.empty() ? "" : ", ") + Shown(file.path);
        PrintError("Error: -ACCOUNT " + Shown(name) + " is not a section of any settings file" +
                   (files.empty() ? std::string(" (none was read)") : " read (" + files + ")"));
        return;
    }
    // Copied first: a -CONFIG in a section adds files, and would move the sections.
    std::vector<std::pair<std::vector<std::string>, std::string>> walks;
    for (const SettingsSection* section : sections)
        walks.emplace_back(SplitConfigText(section->text), PathOfSection(section));
    for (const auto& [words, where] : walks) {
        WalkWords(words, where);
        if (s.ErrorLevel != 0) return;
    }
    s.account = name;
}
