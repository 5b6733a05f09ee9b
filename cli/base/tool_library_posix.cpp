// The libraries that come with the tool (the image library, the movie
// library), opened with the system's loader.
#include <dlfcn.h>

#include <filesystem>

#include "base/tool_files.h"
#include "base/tool_library.h"

namespace ashgrade {

void* ToolLibraryEntry(const std::string& name, const char* entry, std::string* failure) {
    const std::filesystem::path file = ToolFile(name, name);
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* symbol = handle != nullptr ? dlsym(handle, entry) : nullptr;
    if (symbol == nullptr) {
        const char* why = dlerror();
        *failure = file.string() + " cannot be loaded: " + (why != nullptr ? why : "unknown error");
    }
    return symbol;
}

}  // namespace ashgrade
