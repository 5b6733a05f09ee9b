// The exception the host throws for its own failures.
#pragma once

#include <stdexcept>

namespace minihost {

// A failure of the host itself (a module that does not load, a resource that
// does not check out), as opposed to an error code the effect returned.
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace minihost
