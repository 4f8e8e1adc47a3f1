#include "platform/content_types.h"

#include "platform/registry-win32.h"

// The "Content Type" value of the extension's key under the classes root.
std::string ContentTypeForExtension(const std::string& extension) {
    const std::string key = "." + extension;
    return RegistryText(HKEY_CLASSES_ROOT, key.c_str(), "Content Type");
}
