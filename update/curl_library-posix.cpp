#include "update/curl_library.h"

#include <dlfcn.h>

namespace {

// The soname of the library's stable interface, never a bare path: the dynamic
// loader's own search rules decide where it comes from.
constexpr const char* kSoname = "libcurl.so.4";

template <typename Fn>
bool Resolve(void* handle, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(dlsym(handle, name));
    return out != nullptr;
}

const CurlLibrary* Load() {
    void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return nullptr;
    static CurlLibrary lib;
    const bool ok = Resolve(handle, "curl_global_init", lib.global_init) &&
                    Resolve(handle, "curl_global_cleanup", lib.global_cleanup) &&
                    Resolve(handle, "curl_easy_init", lib.easy_init) &&
                    Resolve(handle, "curl_easy_cleanup", lib.easy_cleanup) &&
                    Resolve(handle, "curl_easy_setopt", lib.easy_setopt) &&
                    Resolve(handle, "curl_easy_perform", lib.easy_perform) &&
                    Resolve(handle, "curl_slist_append", lib.slist_append) &&
                    Resolve(handle, "curl_slist_free_all", lib.slist_free_all);
    if (!ok) {
        dlclose(handle);
        return nullptr;
    }
    return &lib;
}

}  // namespace

const CurlLibrary* LoadCurlLibrary() {
    static const CurlLibrary* const lib = Load();
    return lib;
}
