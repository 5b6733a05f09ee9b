/*
 * Words the options for the help text and turns refused arguments into a single hint. ArgumentHint
 * first looks for the command among the words, then compares the options after it with the names
 * that command knows. Nearest, resting on Distance, picks the likeliest name, and the first word
 * that yields a hint ends the search.
 */
#include "commands/help.h"

#include <algorithm>
#include <vector>

namespace ashgrade {
namespace {

// CLI11's own names for value types ("TEXT", "INT:INT in [0 - 1024]",
// "TEXT:{auto,srgb}"): what the help leaves out.
bool IsTypeNotation(const std::string& name) {
    // A type name counts only as the whole text or before a colon, so a value named "TEXTURE" is
    // not mistaken for "TEXT".
    for (const char* t : {"TEXT", "INT", "UINT", "FLOAT", "BOOLEAN", "NUMBER"}) {
        const std::string s = t;
        if (name.compare(0, s.size(), s) == 0 && (name.size() == s.size() || name[s.size()] == ':')) return true;
    }
    return false;
}

// Levenshtein distance kept in a single row: diagonal saves the previous row's left neighbour
// before it is overwritten. "rendr" to "render" is 1.
size_t Distance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

// The candidate `word` most resembles: one it begins (a shortened name),
// else the nearest within a third of its length (at least 2 edits).
std::string Nearest(const std::string& word, const std::vector<std::string>& candidates) {
    std::string best;
    // One above the limit, as the test below is strict: 12 letters allow 4 edits. Ties keep the
    // earlier candidate.
    size_t best_distance = std::max<size_t>(2, word.size() / 3) + 1;
    for (const std::string& c : candidates) {
        // Dashes count towards the three characters, so "--r" already matches the first option it
        // begins.
        if (word.size() >= 3 && c.compare(0, word.size(), word) == 0) return c;
        const size_t d = Distance(word, c);
        if (d < best_distance) best = c, best_distance = d;
    }
    return best;
}

// Lets "-50" and "-.5" pass as values, not options.
bool LooksLikeANumber(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && ((arg[1] >= '0' && arg[1] <= '9') || arg[1] == '.');
}

}  // namespace

std::string HelpFormatter::make_option_opts(const CLI::Option* opt) const {
    // Flags and positionals add nothing after their name.
    if (opt->get_type_size() == 0 || opt->get_positional()) return "";
    const std::string type = opt->get_type_name();
    const std::string value = opt->get_default_str();
    if (!value.empty()) return "=" + value;
    if (type.empty()) return "";  // a flag
    // A name given to the value keeps CLI11's notation of its check out.
    return " " + (IsTypeNotation(type) ? std::string("VALUE") : type.substr(0, type.find(':')));
}

std::string ArgumentHint(CLI::App& app, int argc, char** argv) {
    std::vector<std::string> commands;
    // The empty filter lists all subcommands, not just parsed ones.
    for (const CLI::App* sub : app.get_subcommands({})) commands.push_back(sub->get_name());
    CLI::App* command = nullptr;
    int at = 1;
    for (; at < argc; ++at) {
        const std::string arg = argv[at];
        if (!arg.empty() && arg[0] == '-') continue;
        if (std::find(commands.begin(), commands.end(), arg) != commands.end()) {
            command = app.get_subcommand(arg);
            break;
        }
        const std::string near = Nearest(arg, commands);
        return near.empty() ? std::string() : "'" + arg + "' is no command; did you mean '" + near + "'?";
    }
    if (command == nullptr) return "";
    std::vector<std::string> options;
    for (const CLI::Option* o : command->get_options()) {
        for (const std::string& l : o->get_lnames()) options.push_back("--" + l);
        for (const std::string& s : o->get_snames()) options.push_back("-" + s);
    }
    for (++at; at < argc; ++at) {
        std::string arg = argv[at];
        if (arg == "--") break;
        if (arg.size() < 2 || arg[0] != '-' || LooksLikeANumber(arg)) continue;
        // Cuts an attached value, so "--raw=4x4" is looked up as "--raw".
        arg = arg.substr(0, arg.find('='));
        if (std::find(options.begin(), options.end(), arg) != options.end()) continue;
        // Tested after the known options, so a command that defines one of these names gets no
        // such hint.
        if (arg == "-o" || arg == "--output" || arg == "--out")
            return "OUT is given by position, with no " + arg + " before it: ashgrade " + command->get_name() +
                   " IN OUT";
        // Short options are not guessed: any two differ by one edit, so all would match.
        const std::string near = arg.compare(0, 2, "--") == 0 ? Nearest(arg, options) : std::string();
        if (!near.empty()) return "did you mean '" + near + "' for '" + arg + "'?";
    }
    return "";
}

}  // namespace ashgrade
