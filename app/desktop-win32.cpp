#include "app/desktop.h"

#include <windows.h>
#include <shellapi.h>

#include "core/product.h"

void OpenWebPage(const std::string& url) {
    ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void ShowResultBox(const std::string& text, ResultKind kind) {
    UINT icon = MB_ICONINFORMATION;
    if (kind == ResultKind::Warning) icon = MB_ICONWARNING;
    if (kind == ResultKind::Error) icon = MB_ICONERROR;
    MessageBoxA(nullptr, text.c_str(), kProductCaption, MB_OK | icon | MB_SETFOREGROUND);
}
