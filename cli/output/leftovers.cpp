// Finding and removing the temporary files that runs killed outright left
// beside their targets (see leftovers.h). The name's form is made and read
// here, for every system; asking about processes is the system's part.
#include "output/leftovers.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "base/log.h"
#include "base/paths.h"
#include "base/progress.h"

namespace fs = std::filesystem;

namespace ashgrade {
namespace output_detail {
namespace {

constexpr char kPartial[] = ".partial-";
constexpr size_t kRandomChars = 8;
constexpr size_t kHostMax = 63;
constexpr size_t kMostPidDigits = 19;  // those of the largest 64-bit number
// How long a temporary file of another host, or one without a marker,
// must have stood unchanged before it is taken for abandoned.
constexpr auto kForeignAge = std::chrono::hours(1);
// At most this many files are named one by one; the rest are counted.
constexpr int kNamed = 10;

bool IsRandomChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }
bool IsHostChar(char c) { return IsRandomChar(c) || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'; }

std::string MarkerHost() {
    std::string host = ThisHost().substr(0, kHostMax);
    for (char& c : host)
        if (!IsHostChar(c)) c = '_';
    return host.empty() ? std::string("_") : host;
}

bool AllOf(const std::string& text, bool (*allowed)(char)) {
    for (char c : text)
        if (!allowed(c)) return false;
    return !text.empty();
}

}  // namespace

std::string TemporaryName(const std::string& name, std::mt19937_64& random) {
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string suffix = kPartial + MarkerHost() + "." + std::to_string(ThisProcess()) + "-";
    for (size_t i = 0; i < kRandomChars; ++i) suffix += kDigits[random() % (sizeof kDigits - 1)];
    std::string stem = name;
    const size_t room = kTemporaryNameMax - 1 - suffix.size();
    if (stem.size() > room) {
        stem.resize(room);
        // Cut at a character, not inside one (UTF-8 continuation bytes).
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) stem.pop_back();
        if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0) stem.pop_back();
    }
    return "." + stem + suffix;
}

bool ParseTemporaryName(const std::string& file_name, TemporaryMarker* marker) {
    const size_t at = file_name.rfind(kPartial);
    if (file_name.size() < 2 || file_name[0] != '.' || at == std::string::npos || at < 2) return false;
    const std::string rest = file_name.substr(at + sizeof kPartial - 1);
    marker->stem = file_name.substr(1, at - 1);
    marker->host.clear();
    marker->pid = 0;
    if (rest.size() == kRandomChars && AllOf(rest, &IsRandomChar)) return true;  // the earlier form
    const size_t dash = rest.rfind('-');
    const size_t dot = rest.rfind('.', dash);
    if (dash == std::string::npos || dot == std::string::npos || rest.size() - dash - 1 != kRandomChars) return false;
    const std::string host = rest.substr(0, dot);
    const std::string pid = rest.substr(dot + 1, dash - dot - 1);
    if (!AllOf(rest.substr(dash + 1), &IsRandomChar) || host.size() > kHostMax || !AllOf(host, &IsHostChar) ||
        pid.size() > kMostPidDigits || !AllOf(pid, [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    marker->host = host;
    marker->pid = std::stoull(pid);
    return true;
}

namespace {

// Whether the temporary file `name` in a folder is one of ours for one of
// the target names: the whole name, or its beginning when it was cut to
// fit (which leaves the temporary's name within 3 bytes of the longest).
bool Matches(const std::string& name, const TemporaryMarker& m, const std::set<std::string>& targets) {
    if (targets.count(m.stem) != 0) return true;
    if (name.size() + 3 < kTemporaryNameMax) return false;
    const auto next = targets.lower_bound(m.stem);
    return next != targets.end() && next->compare(0, m.stem.size(), m.stem) == 0;
}

// Whether no live writer can own the temporary file (see leftovers.h).
bool Abandoned(const fs::path& path, const std::string& text, const TemporaryMarker& m) {
    if (!m.host.empty() && m.host == MarkerHost()) return !ProcessLives(m.pid) && !HeldByWriter(text);
    std::error_code ec;
    const fs::file_time_type changed = fs::last_write_time(path, ec);
    return !ec && fs::file_time_type::clock::now() - changed >= kForeignAge;
}

struct Tally {
    std::vector<std::string> removed, kept;
    uintmax_t bytes = 0;
};

void SweepFolder(const std::string& folder, const std::set<std::string>& names, Tally* tally) {
    std::error_code ec;
    for (fs::directory_iterator it(SystemPath(folder.empty() ? "." : folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name, text;
        TemporaryMarker m;
        if (!PathText(it->path().filename(), &name) || !ParseTemporaryName(name, &m) || !Matches(name, m, names))
            continue;
        std::error_code looking, sizing, removing;
        if (!it->is_regular_file(looking) || !PathText(it->path(), &text)) continue;
        const uintmax_t size = it->file_size(sizing);
        if (Abandoned(it->path(), text, m) && fs::remove(it->path(), removing)) {
            tally->removed.push_back(text);
            tally->bytes += sizing ? 0 : size;
        } else {
            tally->kept.push_back(text);
        }
    }
}

// Off a terminal the lines go to the log (a farm task's), else they are
// notices.
void Say(const std::string& text) {
    if (LogsFrames())
        LogLine(text);
    else
        Notice(text);
}

std::string Listed(const std::vector<std::string>& paths) {
    std::string text;
    for (size_t i = 0; i < paths.size() && i < kNamed; ++i) text += (i == 0 ? "" : ", ") + paths[i];
    if (paths.size() > kNamed) text += " and " + std::to_string(paths.size() - kNamed) + " more";
    return text;
}

}  // namespace
}  // namespace output_detail

void SweepLeftovers(const std::vector<std::string>& targets) {
    using namespace output_detail;
    std::map<std::string, std::set<std::string>> folders;
    for (const std::string& target : targets) {
        if (target == "-") continue;
        std::string folder, name;
        // A symbolic link's file is the one written, beside itself.
        fs::path path = SystemPath(target);
        std::error_code ec;
        if (fs::is_symlink(path, ec)) {
            const fs::path file = fs::weakly_canonical(path, ec);
            if (!ec) path = file;
        }
        if (!PathText(path.parent_path(), &folder) || !PathText(path.filename(), &name) || name.empty()) continue;
        folders[folder].insert(name);
    }
    Tally tally;
    for (const auto& [folder, names] : folders) SweepFolder(folder, names, &tally);
    if (!tally.removed.empty())
        Say("removed " + std::to_string(tally.removed.size()) + " temporary file(s) (" +
            std::to_string((tally.bytes + 1023) / 1024) + " KiB) that interrupted runs left: " + Listed(tally.removed));
    if (!tally.kept.empty())
        Say("left " + std::to_string(tally.kept.size()) +
            " temporary file(s) that a writer may still own (one of another host is removed once it "
            "is an hour old): " +
            Listed(tally.kept));
}

}  // namespace ashgrade
