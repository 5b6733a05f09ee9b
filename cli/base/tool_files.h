// The files that come with the tool (its image library, the plug-in
// modules), found relative to the executable's real location, so that an
// installed tree works wherever it is copied and through a symbolic link
// to the executable. An installed tree keeps them in lib/ashgrade/ beside
// bin/; a build tree has them where the build puts them.
#pragma once

#include <string>

#include "base/failure.h"

namespace ashgrade {

// The folder below the prefix that an installed tree keeps them in.
constexpr const char* kInstalledLibraries = "lib/ashgrade";

// The tool's own colour configuration (OpenColorIO), with the look's .cube
// beside it, in both trees.
constexpr const char* kOwnColourConfig = "colour/ashgrade.ocio";

// `installed` (relative to lib/ashgrade of the executable's prefix) where
// that file exists, else `built` (relative to the executable's folder).
// Throws Failure (module) when the executable's folder has no UTF-8 form.
std::string ToolFile(const std::string& installed, const std::string& built);

// The entry point `entry` of the library file `name` that comes with the
// tool (found as ToolFile finds it, the same name installed and built),
// loaded with what it needs; null, with `failure` saying why ("<file>
// cannot be loaded: <reason>"), where it cannot be.
void* ToolLibraryEntry(const std::string& name, const char* entry, std::string* failure);

// The table of the library file `name` that comes with the tool, from its
// entry point `entry` handed `services`: loaded once, by whichever thread
// asks first (the others wait: a function-local static is initialised
// exactly once, one per kind of table). Throws Failure naming `path`, the
// file the caller wanted the library for, when it cannot be loaded ("image
// support <file> cannot be loaded: <reason>", `what` first).
template <class Table, class Services>
const Table& LoadedToolLibrary(const char* name, const char* entry, const Services& services, const char* what,
                               const std::string& path) {
    struct Loaded {
        const Table* table = nullptr;
        std::string failure;  // why it could not be loaded
    };
    static const Loaded loaded = [&] {
        Loaded l;
        std::string why;
        using Entry = const Table* (*)(const Services*);
        auto start = reinterpret_cast<Entry>(ToolLibraryEntry(name, entry, &why));
        if (start != nullptr) l.table = start(&services);
        if (l.table == nullptr) l.failure = std::string(what) + " " + (why.empty() ? "did not start" : why);
        return l;
    }();
    if (loaded.table == nullptr) throw FileFailure(path, loaded.failure);
    return *loaded.table;
}

}  // namespace ashgrade
