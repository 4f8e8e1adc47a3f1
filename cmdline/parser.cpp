#include "cmdline/parser.h"

#include "base/text_util.h"
#include "cmdline/option_table.h"
#include "cmdline/param_file.h"
#include "core/console.h"
#include "core/exit_codes.h"
#include "core/settings.h"

namespace {

constexpr size_t kMaxShownValue = 100;

}  // namespace

std::string RemoveLineBreaks(const std::string& value) { return RemoveChars(value, "\r\n"); }

std::string TrimQuotes(const std::string& value) {
    size_t begin = 0;
    size_t end = value.size();
    while (begin < end && value[begin] == '"') ++begin;
    while (end > begin && value[end - 1] == '"') --end;
    return value.substr(begin, end - begin);
}

void WarnUnknownParameter(const std::string& text) {
    RaiseWarning(kWarnUnknownParameter, StrFormat("Warning: Unknown parameter: %s", text.c_str()));
}

void WarnUnexpectedValue(const std::string& value) {
    if (value.empty()) return;
    WarnUnknownParameter(CutUtf8(value, kMaxShownValue));
}

bool RequireValue(const std::string& name, const std::string& value) {
    if (!value.empty()) return true;
    RaiseWarning(kWarnMissingValue, StrFormat("Warning: Missing parameter after %s command", name.c_str()));
    return false;
}

void ApplyOption(std::string& name, std::string& value, int& valueFromFile) {
    if (valueFromFile) {
        valueFromFile = 0;
        std::string text;
        const std::string path = TrimQuotes(value);
        if (!(path == "-" ? ReadStandardInput(text) : ReadParameterFile(path, text))) return;
        value = text;
    }

    const int index = FindOption(name);
    if (index >= 0) {
        const OptionRow& row = OptionRowAt(index);
        if (row.store) row.store(value);
        bool valueAsExpected = true;
        if (row.kind == OptionKind::Value) {
            valueAsExpected = RequireValue(name, value);
        } else if (row.kind == OptionKind::Flag) {
            WarnUnexpectedValue(value);
        }
        if (valueAsExpected && row.check && !row.check(value)) return;
    }

    name.clear();
    value.clear();
}

int ParseArguments(int count, const char* const* words) {
    RunSettings& s = gSettings;
    std::string currentOption;
    std::string collectedValue;
    int valueFromFile = 0;

    for (int i = 1; i < count; ++i) {
        const std::string word = words[i] ? words[i] : "";
        const int index = FindOption(word);
        if (IsFileMarkerIndex(index)) {
            valueFromFile = 1;
        } else if (index >= 0) {
            if (i > 1) {
                ApplyOption(currentOption, collectedValue, valueFromFile);
                if (s.ErrorLevel != 0) return s.ErrorLevel;
            }
            currentOption = optionNames[static_cast<size_t>(index)];
        } else if (!currentOption.empty()) {
            if (!collectedValue.empty()) collectedValue += ' ';
            collectedValue += word;
        } else {
            WarnUnknownParameter(word);
        }
    }
    if (count > 1) {
        ApplyOption(currentOption, collectedValue, valueFromFile);
        if (s.ErrorLevel != 0) return s.ErrorLevel;
    }
    if (s.portDefaulted && s.ssl) s.port = 465;
    return 0;
}
