// Reads a program's version resource the way Explorer's file properties do, through the
// language the resource lists under \VarFileInfo\Translation, and compares it with the
// product's version and texts. Prints each value; exits 1 when one is missing or differs.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/product_info.h"

namespace {

bool Same(const char* name, const std::string& got, const char* want) {
    std::printf("%-16s %s\n", name, got.c_str());
    if (got == want) return true;
    std::printf("  expected: %s\n", want);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: version_check PROGRAM.exe\n");
        return 2;
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
    if (size == 0) {
        std::printf("no version resource in %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    std::vector<char> info(size);
    if (!GetFileVersionInfoA(argv[1], 0, size, info.data())) {
        std::printf("cannot read the version resource (error %lu)\n", GetLastError());
        return 1;
    }

    bool ok = true;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(info.data(), "\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO)) {
        std::printf("no fixed file information\n");
        return 1;
    }
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    const DWORD wantMs = MAKELONG(TARVELSEND_VERSION_MINOR, TARVELSEND_VERSION_MAJOR);
    const DWORD wantLs = MAKELONG(TARVELSEND_VERSION_TWEAK, TARVELSEND_VERSION_PATCH);
    auto numbers = [](DWORD ms, DWORD ls) {
        return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
               std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls));
    };
    ok &= Same("file version #", numbers(fixed->dwFileVersionMS, fixed->dwFileVersionLS),
               numbers(wantMs, wantLs).c_str());
    ok &= Same("product version #", numbers(fixed->dwProductVersionMS, fixed->dwProductVersionLS),
               numbers(wantMs, wantLs).c_str());

    if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &value, &length) || length < 4) {
        std::printf("no translation list\n");
        return 1;
    }
    const auto* translation = static_cast<const WORD*>(value);
    char block[64];
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%04x%04x\\", translation[0], translation[1]);

    const struct {
        const char* name;
        const char* want;
    } texts[] = {
        {"FileVersion", TARVELSEND_VERSION_FULL},
        {"ProductVersion", TARVELSEND_VERSION},
        {"ProductName", TARVELSEND_PRODUCT_NAME},
        {"FileDescription", TARVELSEND_SUMMARY},
        {"CompanyName", TARVELSEND_COMPANY},
        {"LegalCopyright", TARVELSEND_COPYRIGHT},
    };
    for (const auto& text : texts) {
        const std::string path = std::string(block) + text.name;
        std::string got = "(missing)";
        if (VerQueryValueA(info.data(), path.c_str(), &value, &length) && length > 0)
            got.assign(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), length));
        ok &= Same(text.name, got, text.want);
    }
    return ok ? 0 : 1;
}
