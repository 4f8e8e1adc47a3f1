#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "app/desktop.h"

namespace fs = std::filesystem;

namespace {

// A tmp directory that is the whole PATH, holding fake xdg-open and zenity programs
// that write their arguments, one a line, into <name>.args.
class FakeDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tarvelsend-desktop-XXXXXX";
        m_dir = mkdtemp(pattern);
        Save("PATH", m_dir.c_str());
        Save("DISPLAY", ":99");
        Save("WAYLAND_DISPLAY", nullptr);
    }
    void TearDown() override {
        for (auto& [name, old] : m_saved) {
            if (old)
                setenv(name.c_str(), old->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    void Save(const char* name, const char* value) {
        const char* old = std::getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

    void AddFake(const std::string& name) {
        const std::string path = m_dir + "/" + name;
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '"
                            << path << ".args'\nexit 3\n";
        fs::permissions(path, fs::perms::owner_all);
    }

    std::string Args(const std::string& name) {
        std::ifstream in(m_dir + "/" + name + ".args");
        if (!in) return "<not run>";
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    std::string m_dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

}  // namespace

TEST_F(FakeDesktop, WebPageGoesToXdgOpenAsOneArgument) {
    AddFake("xdg-open");
    OpenWebPage("https://example.test/a page?x=1;y=$(id)");
    EXPECT_EQ(Args("xdg-open"), "https://example.test/a page?x=1;y=$(id)\n");
}

TEST_F(FakeDesktop, MissingXdgOpenChangesNothing) {
    OpenWebPage("https://example.test/");
    EXPECT_EQ(Args("xdg-open"), "<not run>");
}

TEST_F(FakeDesktop, ResultBoxKindsAndTitle) {
    AddFake("zenity");
    const struct {
        ResultKind kind;
        const char* flag;
    } cases[] = {{ResultKind::Information, "--info"},
                 {ResultKind::Warning, "--warning"},
                 {ResultKind::Error, "--error"}};
    for (const auto& c : cases) {
        ShowResultBox("e-mail(s) sent <b>without</b> errors", c.kind);
        EXPECT_EQ(Args("zenity"), std::string(c.flag) +
                                      "\n--title=Tarvel Kestrum\n"
                                      "--text=e-mail(s) sent <b>without</b> errors\n"
                                      "--no-markup\n");
    }
}

TEST_F(FakeDesktop, ResultBoxNeedsAGraphicalSession) {
    AddFake("zenity");
    unsetenv("DISPLAY");
    ShowResultBox("x", ResultKind::Error);
    EXPECT_EQ(Args("zenity"), "<not run>");

    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    ShowResultBox("x", ResultKind::Error);
    EXPECT_NE(Args("zenity"), "<not run>");
}

TEST_F(FakeDesktop, MissingZenityShowsNothing) {
    ShowResultBox("x", ResultKind::Information);
    EXPECT_EQ(Args("zenity"), "<not run>");
}
