#include "app/desktop.h"

#include <cstdlib>
#include <vector>

#include "core/product.h"
#include "platform/system.h"

namespace {

bool HasGraphicalSession() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        if (v && *v) return true;
    }
    return false;
}

const char* ZenityKind(ResultKind kind) {
    switch (kind) {
        case ResultKind::Warning: return "--warning";
        case ResultKind::Error: return "--error";
        case ResultKind::Information: break;
    }
    return "--info";
}

}  // namespace

void OpenWebPage(const std::string& url) {
    if (!ProgramOnPath("xdg-open")) return;
    RunProgram("xdg-open", {url});
}

void ShowResultBox(const std::string& text, ResultKind kind) {
    if (!HasGraphicalSession() || !ProgramOnPath("zenity")) return;
    // --no-markup: the text is shown as it stands, never read as markup.
    RunProgram("zenity", {ZenityKind(kind), std::string("--title=") + kProductCaption,
                          "--text=" + text, "--no-markup"});
}
