// AEGP_SuiteHandler: acquires host suites through the broker on first use and
// releases every suite it acquired when it goes away.
#pragma once

#include "host_api.h"

// Thrown by the suite handler when the broker or a suite is missing.
struct SuiteError {
    PF_Err code;
};

class AEGP_SuiteHandler {
public:
    // Throws SuiteError{516} for a null broker.
    explicit AEGP_SuiteHandler(const SPBasicSuite* broker);
    ~AEGP_SuiteHandler();
    AEGP_SuiteHandler(const AEGP_SuiteHandler&) = delete;
    AEGP_SuiteHandler& operator=(const AEGP_SuiteHandler&) = delete;

    // "PF Iterate8 Suite" version 1, acquired on the first call and kept.
    // Throws SuiteError{516} when the broker reports an error or yields null;
    // the suite is then not held and will not be released.
    const PF_Iterate8Suite1* Iterate8Suite1();

private:
    const SPBasicSuite* broker_;
    const PF_Iterate8Suite1* iterate8_ = nullptr;
};
