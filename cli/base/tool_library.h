// The libraries that come with the tool (the image library, the movie
// library), each reached through one table of functions and had once, on
// first use. How a table is had is per system and per library (the
// loaders image_loader_*.cpp and movie_loader_*.cpp); the loading of a
// library file built beside the tool is the system's (tool_library_posix.cpp).
#pragma once

#include <string>

#include "base/failure.h"

namespace ashgrade {

// The entry point `entry` of the library file `name` that comes with the
// tool (found as ToolFile finds it, the same name installed and built),
// loaded with what it needs; null, with `failure` saying why ("<file>
// cannot be loaded: <reason>"), where it cannot be.
void* ToolLibraryEntry(const std::string& name, const char* entry, std::string* failure);

// The table of the library file `name`, from its entry point `entry`
// handed `services`; null, with `failure` as ToolLibraryEntry's (empty
// where the entry point returned no table).
template <class Table, class Services>
const Table* TableOfLibraryFile(const char* name, const char* entry, const Services* services, std::string* failure) {
    using Entry = const Table* (*)(const Services*);
    auto start = reinterpret_cast<Entry>(ToolLibraryEntry(name, entry, failure));
    return start != nullptr ? start(services) : nullptr;
}

// The table `open` comes by, handed `services`: had once, by whichever
// thread asks first (the others wait: a function-local static is
// initialised exactly once, one per kind of table, so one `open` each).
// Throws Failure naming `path`, the file the caller wanted the library
// for, when there is none ("image support <why>", `what` first; "did not
// start" where `open` gave no reason).
template <class Table, class Services>
const Table& LoadedToolLibrary(const Table* (*open)(const Services* services, std::string* failure),
                               const Services& services, const char* what, const std::string& path) {
    struct Loaded {
        const Table* table = nullptr;
        std::string failure;  // why it could not be had
    };
    static const Loaded loaded = [&] {
        Loaded l;
        std::string why;
        l.table = open(&services, &why);
        if (l.table == nullptr) l.failure = std::string(what) + " " + (why.empty() ? "did not start" : why);
        return l;
    }();
    if (loaded.table == nullptr) throw FileFailure(path, loaded.failure);
    return *loaded.table;
}

}  // namespace ashgrade
