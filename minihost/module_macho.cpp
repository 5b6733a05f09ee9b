// The Mach-O loader: what dyld would do for the bundle, done by the host
// for the one slice it can run, so that the shipped file itself executes.
// Every function that crosses into the arm64 slice, the imports bound below
// among them, passes alike under Apple's arm64 convention and this
// process's (macho_calls.h).
#include "module_macho.h"

#include <dlfcn.h>
#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cxxabi.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <type_traits>
#include <typeinfo>

#include "macho_calls.h"
#include "macho_reader.h"
#include "memory_manager.h"
#include "minihost.h"
#include "pipl.h"

namespace minihost {
namespace {

[[noreturn]] void Fatal(const char* what) {
    std::fprintf(stderr, "minihost: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

// The stack guard the module compares its frames' canaries with; any value
// will do, the module only ever compares it with itself.
uint64_t g_stack_guard = 0x4d6f64756c654775u;

extern "C" void MinihostStackCheckFail() {
    Fatal("the module's stack guard was overwritten (___stack_chk_fail): a buffer overrun in the module");
}
extern "C" void MinihostStubBinder() {
    Fatal("the module asked for a lazy binding, but this loader binds every import when it loads the module");
}
// An exception cannot unwind through the module's frames: their unwind
// information is in Mach-O's compact form, which this process's unwinder does
// not read. Ending with a message is better than an unwinder that finds no
// handler and terminates without saying why.
extern "C" void MinihostThrow(void* object, std::type_info* type, void (*destroy)(void*)) {
    (void)object;
    (void)destroy;
    char what[256];
    std::snprintf(what, sizeof what,
                  "the module threw an exception (type %s) through its own frames; this host does not unwind a "
                  "Mach-O module, so the process ends",
                  type != nullptr ? type->name() : "unknown");
    Fatal(what);
}
extern "C" void MinihostRethrow() {
    Fatal("the module rethrew an exception through its own frames; this host does not unwind a Mach-O module");
}
extern "C" void MinihostUnwindResume(void*) {
    Fatal("the module resumed unwinding through its own frames; this host does not unwind a Mach-O module");
}

const void* Runtime(const char* name) {
    const void* address = dlsym(RTLD_DEFAULT, name);
    if (address == nullptr) throw HostError(std::string("the C++ runtime does not export ") + name);
    return address;
}

// An import bound to code: its type must pass alike under both conventions.
template <typename F>
const void* Code(F* f) {
    static_assert(kMeetsBoth<F*>, "an import the arm64 slice would call with Apple's conventions differing");
    return reinterpret_cast<const void*>(f);
}

std::vector<uint8_t> ReadFile(const std::string& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw HostError(path + ": cannot open the " + what);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The one file of a kind in a folder of the bundle.
std::string OnlyFile(const std::filesystem::path& folder, const char* extension, const char* what) {
    std::error_code ec;
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (entry.is_regular_file() && (extension == nullptr || entry.path().extension() == extension))
            found.push_back(entry.path());
    if (ec) throw HostError(folder.string() + ": cannot list the bundle's " + what + ": " + ec.message());
    if (found.size() != 1)
        throw HostError(folder.string() + ": the bundle holds " + std::to_string(found.size()) + " " + what +
                        " files, not one");
    return found.front().string();
}

}  // namespace

const char* MachoCodeKey(uint32_t cputype) { return cputype == kMachoArm64 ? "ma64" : "mi64"; }

const std::vector<MachoImport>& MachoImportTable() {
    // Mach-O names carry a leading underscore over the C name.
    static const std::vector<MachoImport> table = {
        {"_memcpy", "libSystem", "memcpy", Code(static_cast<void* (*)(void*, const void*, size_t)>(&::memcpy))},
        {"___bzero", "libSystem", "bzero", Code(static_cast<void (*)(void*, size_t)>(&::bzero))},
        {"_bzero", "libSystem", "bzero", Code(static_cast<void (*)(void*, size_t)>(&::bzero))},
        {"_sin", "libSystem", "sin", Code(static_cast<double (*)(double)>(&::sin))},
        {"_sinf", "libSystem", "sinf", Code(static_cast<float (*)(float)>(&::sinf))},
        {"_pow", "libSystem", "pow", Code(static_cast<double (*)(double, double)>(&::pow))},
        {"___stack_chk_guard", "libSystem", "the loader's stack guard", &g_stack_guard},
        {"___stack_chk_fail", "libSystem", "a message and abort", Code(&MinihostStackCheckFail)},
        {"dyld_stub_binder", "libSystem", "a message and abort (no lazy binding)", Code(&MinihostStubBinder)},
        {"__Unwind_Resume", "libSystem", "a message and abort (no unwinding)", Code(&MinihostUnwindResume)},
        {"_NewHandle", "CoreServices", "minihost's Memory Manager", Code(&::NewHandle)},
        {"_GetHandleSize", "CoreServices", "minihost's Memory Manager", Code(&::GetHandleSize)},
        {"_DisposeHandle", "CoreServices", "minihost's Memory Manager", Code(&::DisposeHandle)},
        {"___gxx_personality_v0", "libc++", "the C++ runtime's", Runtime("__gxx_personality_v0")},
        {"___cxa_allocate_exception", "libc++", "the C++ runtime's", Code(&__cxxabiv1::__cxa_allocate_exception)},
        {"___cxa_begin_catch", "libc++", "the C++ runtime's", Code(&__cxxabiv1::__cxa_begin_catch)},
        {"___cxa_end_catch", "libc++", "the C++ runtime's", Code(&__cxxabiv1::__cxa_end_catch)},
        {"___cxa_throw", "libc++", "a message and abort (no unwinding)", Code(&MinihostThrow)},
        {"___cxa_rethrow", "libc++", "a message and abort (no unwinding)", Code(&MinihostRethrow)},
        {"__ZSt9terminatev", "libc++", "the C++ runtime's", Code(&std::terminate)},
        {"__Znam", "libc++", "the C++ runtime's", Code(static_cast<void* (*)(std::size_t)>(&::operator new[]))},
        {"__ZdaPv", "libc++", "the C++ runtime's", Code(static_cast<void (*)(void*) noexcept>(&::operator delete[]))},
        {"__ZTISt9bad_alloc", "libc++", "the C++ runtime's", &typeid(std::bad_alloc)},
        {"__ZTVN10__cxxabiv117__class_type_infoE", "libc++", "the C++ runtime's",
         Runtime("_ZTVN10__cxxabiv117__class_type_infoE")},
    };
    return table;
}

namespace {

std::string LibraryName(const MachoImage& image, int64_t ordinal) {
    if (ordinal > 0 && static_cast<uint64_t>(ordinal) <= image.libraries.size())
        return image.libraries[static_cast<size_t>(ordinal - 1)];
    return ordinal == 0 ? "the module itself" : ordinal == -1 ? "the host executable" : "a flat lookup";
}

// Whether a bind's library ordinal names the library `expected` ("libSystem"
// for /usr/lib/libSystem.B.dylib, "CoreServices" for the framework).
bool FromLibrary(const MachoImage& image, int64_t ordinal, const std::string& expected) {
    if (ordinal <= 0 || static_cast<uint64_t>(ordinal) > image.libraries.size()) return false;
    const std::string& path = image.libraries[static_cast<size_t>(ordinal - 1)];
    const std::string file = path.substr(path.rfind('/') + 1);  // npos + 1 is 0: the whole name
    return file == expected || file.rfind(expected + ".", 0) == 0;
}

}  // namespace

bool IsMachoModule(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return true;
    std::ifstream in(path, std::ios::binary);
    uint8_t head[4] = {};
    if (!in.read(reinterpret_cast<char*>(head), 4)) return false;
    const uint32_t be = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    const uint32_t le = uint32_t(head[3]) << 24 | uint32_t(head[2]) << 16 | uint32_t(head[1]) << 8 | head[0];
    return be == kMachoFatMagic || be == kMachoFatMagic64 || le == kMachoMagic64 || le == kMachoMagic32;
}

namespace {

// The bundle's executable and resource file, from the bundle's folder or
// from its executable (two levels below the folder).
struct BundleFiles {
    std::string executable, resources;
};

BundleFiles FindBundleFiles(const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path bundle = path;
    BundleFiles files;
    if (fs::is_directory(bundle, ec)) {
        files.executable = OnlyFile(bundle / "Contents" / "MacOS", nullptr, "executable");
    } else {
        files.executable = path;
        bundle = fs::path(path).parent_path().parent_path().parent_path();
        if (fs::path(path).parent_path().filename() != "MacOS")
            throw HostError(path +
                            ": a Mach-O file outside a bundle: no Contents/Resources to read its registration from");
    }
    files.resources = OnlyFile(bundle / "Contents" / "Resources", ".rsrc", "resource (.rsrc)");
    return files;
}

// The registration, as a host reads it before it loads any code: its bytes
// into `pipl`, and the name of the entry point for `arch`.
std::string ReadRegistration(const std::string& rsrc_path, uint32_t arch, std::vector<uint8_t>& pipl_bytes) {
    PiplInfo pipl;
    {
        const std::vector<uint8_t> rsrc = ReadFile(rsrc_path, "resource file");
        try {
            pipl_bytes = MacResource(rsrc.data(), rsrc.size(), "PiPL", kPiplResourceId);
        } catch (const ModuleFileError& e) {
            throw HostError(rsrc_path + ": " + e.what());
        }
        try {
            pipl = ParsePipl(pipl_bytes, true);
        } catch (const std::exception& e) {
            throw HostError(rsrc_path + ": registration resource: " + e.what());
        }
    }
    const char* key = MachoCodeKey(arch);
    return EffectEntryPoint(pipl, rsrc_path, key,
                            "registration resource names no " + MachoArchName(arch) + " entry point (\"" + key + "\")");
}

// Every import from the table, or the load is refused naming them all:
// symbol -> the address its binds store.
std::map<std::string, const void*> BindImports(const std::string& exe, const MachoImage& image) {
    std::map<std::string, const void*> bound;
    std::string missing;
    for (const MachoFixup& f : image.fixups) {
        if (f.kind == MachoFixup::kRebase || bound.count(f.symbol) != 0) continue;
        const MachoImport* hit = nullptr;
        for (const MachoImport& i : MachoImportTable())
            if (f.symbol == i.name) hit = &i;
        if (hit != nullptr && f.kind != MachoFixup::kWeakBind && !FromLibrary(image, f.library, hit->library)) {
            // Two-level names: the import must come from the library the
            // table expects, or the slice was linked against the wrong stub.
            throw HostError(exe + ": imports " + f.symbol + " from " + LibraryName(image, f.library) + ", not from " +
                            hit->library);
        }
        if (hit != nullptr) {
            bound[f.symbol] = hit->address;
        } else if (f.kind != MachoFixup::kWeakBind && missing.find(" " + f.symbol + ",") == std::string::npos) {
            // A weak bind names a definition of the module's own that another
            // image may replace; without a replacement it stays.
            missing += " " + f.symbol + ",";
        }
    }
    if (!missing.empty()) {
        missing.pop_back();
        throw HostError(exe + ": imports this host does not provide:" + missing);
    }
    return bound;
}

const MachoExport& FindEntry(const std::string& exe, const MachoImage& image, const std::string& entry_name) {
    const std::string entry_symbol = "_" + entry_name;
    const MachoExport* entry = nullptr;
    for (const MachoExport& e : image.exports)
        if (e.name == entry_symbol) entry = &e;
    if (entry == nullptr) throw HostError(exe + ": the module does not export its entry point " + entry_name);
    if ((entry->flags & kMachoExportKindMask) != 0)
        throw HostError(exe + ": the entry point " + entry_name + " is not code");
    return *entry;
}

// The module's memory: one mapping for every segment, at their distances
// from the lowest, `low`, the slice's address at the mapping's start.
struct Mapping {
    void* base = nullptr;
    uint8_t* at = nullptr;
    uint64_t span = 0, low = 0, page = 0;
};

Mapping MapSegments(const std::string& exe, const MachoImage& image, const uint8_t* slice_bytes) {
    Mapping m;
    m.page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    uint64_t low = UINT64_MAX, high = 0;
    for (const MachoSegment& s : image.segments) {
        if (s.vmsize == 0) continue;
        low = std::min(low, s.vmaddr);
        high = std::max(high, s.vmaddr + s.vmsize);
    }
    for (const MachoSegment& s : image.segments)
        if ((s.vmaddr - low) % m.page != 0)
            throw HostError(exe + ": segment " + s.name + " does not start on a page of this system (" +
                            std::to_string(m.page) + " bytes)");
    m.low = low;
    m.span = (high - low + m.page - 1) / m.page * m.page;
    m.base = mmap(nullptr, m.span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m.base == MAP_FAILED) throw HostError(exe + ": cannot map " + std::to_string(m.span) + " bytes for the module");
    m.at = static_cast<uint8_t*>(m.base);
    for (const MachoSegment& s : image.segments)
        if (s.filesize != 0) std::memcpy(m.at + (s.vmaddr - low), slice_bytes + s.fileoff, s.filesize);
    return m;
}

// Rebases add the slide; binds store the import's address and addend.
// The reader checked that every pointer lies in a writable segment.
void ApplyFixups(const MachoImage& image, const Mapping& m, const std::map<std::string, const void*>& bound) {
    const uint64_t slide = reinterpret_cast<uint64_t>(m.at) - m.low;
    for (const MachoFixup& f : image.fixups) {
        uint8_t* p = m.at + (f.address - m.low);
        uint64_t value;
        if (f.kind == MachoFixup::kRebase) {
            std::memcpy(&value, p, sizeof value);
            value += slide;
        } else {
            auto it = bound.find(f.symbol);
            if (it == bound.end()) continue;  // a weak definition that stays the module's own
            value = reinterpret_cast<uint64_t>(it->second) + static_cast<uint64_t>(f.addend);
        }
        std::memcpy(p, &value, sizeof value);
    }
    __builtin___clear_cache(reinterpret_cast<char*>(m.at), reinterpret_cast<char*>(m.at + m.span));
}

// Each segment's own protection, once its fixups are done; unmaps the
// module when one cannot be set.
void ProtectSegments(const std::string& exe, const MachoImage& image, const Mapping& m) {
    for (const MachoSegment& s : image.segments) {
        if (s.vmsize == 0) continue;
        int prot = PROT_NONE;
        if ((s.initprot & kMachoRead) != 0) prot |= PROT_READ;
        if ((s.initprot & kMachoWrite) != 0 && !s.read_only_after_fixups) prot |= PROT_WRITE;
        if ((s.initprot & kMachoExecute) != 0) prot |= PROT_EXEC;
        const uint64_t length = (s.vmsize + m.page - 1) / m.page * m.page;
        if (mprotect(m.at + (s.vmaddr - m.low), length, prot) != 0) {
            munmap(m.base, m.span);
            throw HostError(exe + ": cannot protect segment " + s.name);
        }
    }
}

// The entry point's offset in the mapping; unmaps the module when it lies
// outside every executable segment.
uint64_t EntryInCode(const std::string& exe, const MachoImage& image, const Mapping& m, const MachoExport& entry,
                     const std::string& entry_name) {
    const uint64_t entry_at = image.header_vmaddr - m.low + entry.offset;
    bool in_code = false;
    for (const MachoSegment& s : image.segments)
        if ((s.initprot & kMachoExecute) != 0 && entry_at >= s.vmaddr - m.low &&
            entry_at - (s.vmaddr - m.low) < s.vmsize)
            in_code = true;
    if (!in_code) {
        munmap(m.base, m.span);
        throw HostError(exe + ": the entry point " + entry_name + " lies outside the module's code");
    }
    return entry_at;
}

}  // namespace

LoadedMacho LoadMacho(const std::string& path) {
    const BundleFiles files = FindBundleFiles(path);
    LoadedMacho loaded;
    loaded.executable = files.executable;
    const std::string& exe = loaded.executable;
    const uint32_t arch = RunningMachoArch();
    const std::string entry_name = ReadRegistration(files.resources, arch, loaded.pipl);

    const std::vector<uint8_t> file = ReadFile(exe, "module file");
    MachoImage image;
    uint64_t slice_offset = 0;
    try {
        const MachoSlice slice = MachoSliceFor(file.data(), file.size(), arch);
        slice_offset = slice.offset;
        image = ReadMacho(file.data() + slice.offset, slice.size, arch);
    } catch (const ModuleFileError& e) {
        throw HostError(exe + ": " + e.what());
    }
    loaded.cputype = image.cputype;

    const std::map<std::string, const void*> bound = BindImports(exe, image);
    const MachoExport& entry = FindEntry(exe, image, entry_name);
    const Mapping m = MapSegments(exe, image, file.data() + slice_offset);
    ApplyFixups(image, m, bound);
    ProtectSegments(exe, image, m);
    const uint64_t entry_at = EntryInCode(exe, image, m, entry, entry_name);
    loaded.base = m.base;
    loaded.size = m.span;
    loaded.entry = reinterpret_cast<PF_EntryPointFunc>(m.at + entry_at);
    return loaded;
}

void UnloadMacho(const LoadedMacho& loaded) {
    if (loaded.base != nullptr) munmap(loaded.base, loaded.size);
}

}  // namespace minihost
