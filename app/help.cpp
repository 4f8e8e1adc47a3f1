#include "app/help.h"

#include <algorithm>

#include "cmdline/option_table.h"
#include "core/console.h"
#include "core/product.h"
#include "core/settings.h"

namespace {

constexpr size_t kNameColumn = 16;
constexpr const char* kArrow = "-- ";

// The option rows that have help, in the help screen's order, then the help request
// itself and the version request, which the run driver answers and the walker does not know.
std::vector<HelpGroup> Groups() {
    std::vector<const OptionRow*> rows;
    for (const OptionRow& row : OptionRows())
        if (!row.help.lines.empty()) rows.push_back(&row);
    std::stable_sort(rows.begin(), rows.end(), [](const OptionRow* a, const OptionRow* b) {
        return a->help.rank < b->help.rank;
    });

    std::vector<HelpGroup> groups;
    for (const OptionRow* row : rows) {
        const auto& names = row->help.shown.empty() ? row->names : row->help.shown;
        groups.push_back({{names.begin(), names.end()},
                          {row->help.lines.begin(), row->help.lines.end()}});
    }
    groups.push_back({{"-VERSION", "-V"},
                      {"Show the program's and the TLS library's version",
                       "(as the first option; --version as well)"}});
    groups.push_back({{"-HELP", "-H", "-?"}, {"Display this help screen"}});
    return groups;
}

std::string PadTo(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

}  // namespace

std::vector<std::string> FormatHelpGroup(const HelpGroup& group) {
    std::vector<std::string> out;
    if (group.names.empty()) return out;
    const std::string& first = group.names[0];
    // A long first name pushes its whole description to the right.
    const std::string lead = first.size() >= kNameColumn ? first + "   " : PadTo(first, kNameColumn);
    const size_t column = lead.size() + std::string(kArrow).size();

    const size_t rows = std::max(group.names.size(), std::max<size_t>(group.lines.size(), 1));
    for (size_t i = 0; i < rows; ++i) {
        const std::string desc = i < group.lines.size() ? group.lines[i] : std::string();
        if (i == 0) {
            out.push_back(lead + kArrow + desc);
        } else if (i < group.names.size()) {
            out.push_back(desc.empty() ? group.names[i] : PadTo(group.names[i], column) + desc);
        } else {
            out.push_back(std::string(column, ' ') + desc);
        }
    }
    return out;
}

void ShowHelp() {
    if (gSettings.quiet) return;
    WriteLine();
    WriteLine("Command(s)         Description");
    WriteLine(std::string(78, '-'));
    for (const HelpGroup& g : Groups()) {
        for (const std::string& line : FormatHelpGroup(g)) WriteLine(line);
        WriteLine();
    }
    WriteLine();
    WriteLine();

    const std::string b = Bullet() + " ";
    auto heading = [](const char* text) {
        SetColorHeading();
        WriteLine(text);
        SetColorNormal();
    };

    heading("REQUIRED PARAMETERS");
    WriteLine(b + "Provide a sender and recipient email address.");
    WriteLine("  " + b + "FROM");
    WriteLine("  " + b + "TO (or CC or BCC)");
    WriteLine(b + "Usually, an SMTP server address is required.");
    WriteLine("  " + b + "SERVER");
    WriteLine();

    heading("EXAMPLES");
    WriteLine(b + "tarvelsend -FROM sender@example.com -TO recipient@example.com -TEXT My first email");
    WriteLine(b + "tarvelsend -FROM sender@example.com -TO one@example.com, two@example.com");
    WriteLine(std::string(14, ' ') + "-TEXT My 2nd email -SUBJECT Hello world -SERVER mail.example.com");
    WriteLine();

    heading("MORE EXAMPLES");
    WriteText(b);
    SetColorHighlight();
    WriteText(kUrlHome);
    SetColorNormal();
    WriteLine();
    WriteLine(b + kUrlOnlineHelp);
    WriteLine(b + kUrlBasics);
}
