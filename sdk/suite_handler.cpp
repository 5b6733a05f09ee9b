/*
 * Ties the iteration suite to the handler's lifetime: the first request acquires it, later ones
 * return the kept pointer, and the destructor hands it back to the broker.
 */
#include "suite_handler.h"

AEGP_SuiteHandler::AEGP_SuiteHandler(const SPBasicSuite* broker) : broker_(broker) {
    if (broker_ == nullptr) throw SuiteError{PF_Err_BAD_CALLBACK_PARAM};
}

AEGP_SuiteHandler::~AEGP_SuiteHandler() {
    if (iterate8_ != nullptr) broker_->ReleaseSuite(kPFIterate8Suite, kPFIterate8SuiteVersion1);
}

const PF_Iterate8Suite1* AEGP_SuiteHandler::Iterate8Suite1() {
    if (iterate8_ == nullptr) {
        const void* suite = nullptr;
        const int32_t err = broker_->AcquireSuite(kPFIterate8Suite, kPFIterate8SuiteVersion1, &suite);
        // A broker that reports success but yields nothing holds nothing to release either.
        if (err != 0 || suite == nullptr) throw SuiteError{PF_Err_BAD_CALLBACK_PARAM};
        // Set only after both checks, so the destructor does not release a suite that was refused.
        iterate8_ = static_cast<const PF_Iterate8Suite1*>(suite);
    }
    return iterate8_;
}
