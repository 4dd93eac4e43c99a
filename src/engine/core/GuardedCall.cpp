#include "engine/core/GuardedCall.h"

#include "engine/core/Log.h"

namespace engine {

void LogCallFailure(std::string_view what, const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        Log::ErrorFormat("{0} failed: {1}", what, e.what());
    } catch (...) {
        Log::ErrorFormat("{0} failed with an unknown error", what);
    }
}

}  // namespace engine
