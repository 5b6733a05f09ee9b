// What the tests of ashgrade.exe under wine share: the tool and the module
// they were given (--ashgrade=, --module=).
#pragma once

#include <string>

namespace wine_tests {

extern std::string g_ashgrade, g_module;

}  // namespace wine_tests
