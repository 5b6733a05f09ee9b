// How the tool speaks about its arguments: --help without CLI11's type
// notation (defaults shown as "=value"), and a hint for an argument it does
// not know (the command or option it resembles; OUT given by position
// rather than with -o).
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace ashgrade {

class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option_opts(const CLI::Option* opt) const override;
};

// A hint for arguments the parser refused, from the arguments themselves
// ("did you mean 'render'?"); empty when there is none to give.
std::string ArgumentHint(CLI::App& app, int argc, char** argv);

}  // namespace ashgrade
