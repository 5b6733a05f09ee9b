// The tool's entry point on Windows. It is wmain (linked with -municode), so
// that the arguments arrive in UTF-16 as the user typed them: a narrow main
// would get them in the ANSI code page, with every character outside it
// already replaced. They are converted to UTF-8 once, here.
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "base/failure.h"
#include "commands/commands.h"
#include "utf8_windows.h"

namespace {

// An argument that has no UTF-8 form, shown with its unpaired surrogates
// spelled out as <U+D800> and the rest as it is.
std::string Shown(const wchar_t* wide) {
    std::string shown, piece;
    for (size_t i = 0; wide[i] != 0;) {
        const wchar_t c = wide[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF, low = c >= 0xDC00 && c <= 0xDFFF;
        const bool pair = high && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
        if ((high || low) && !pair) {
            char code[16];
            std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(c));
            shown += code;
            ++i;
            continue;
        }
        const size_t n = pair ? 2 : 1;
        if (minihost::WideToUtf8(wide + i, n, &piece)) shown += piece;
        i += n;
    }
    return shown;
}

}  // namespace

// A name Windows allows but UTF-8 cannot carry is refused rather than
// replaced by another name.
int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) {
        if (!minihost::WideToUtf8(wargv[i], std::wcslen(wargv[i]), &args[static_cast<size_t>(i)])) {
            std::fprintf(stderr,
                         "ashgrade: argument %d, '%s': holds an unpaired UTF-16 surrogate, which no UTF-8 text can "
                         "carry; rename the file or give another name\n",
                         i, Shown(wargv[i]).c_str());
            return ashgrade::kExitUsage;
        }
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return ashgrade::RunTool(argc, argv.data());
}
