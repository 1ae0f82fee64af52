#pragma once

// The boundary between a host and the plug-in: no exception crosses it.
//
// A format's entry points (VST3 component, controller, view and factory calls,
// LV2 descriptor, state and UI functions) are called from C or through COM
// interfaces, where an exception from the plug-in ends the host process. The
// guarded copies of the framework's wrappers run the work of each entry point
// through answerOnException, which turns any exception into the entry point's
// failure answer. Nothing else changes: an entry point that does not throw
// answers as before.
//
// Any thread; adds nothing to a call that does not throw.

#include <type_traits>
#include <utility>

namespace zarn
{
/** Returns what function returns, or failure (converted to that type) when it throws. */
template <typename Failure, typename Function>
std::invoke_result_t<Function> answerOnException (Failure failure, Function&& function) noexcept
{
    try
    {
        return std::forward<Function> (function)();
    }
    catch (...)
    {
        return failure;
    }
}

/** Calls function and ends any exception it throws; for entry points that answer nothing. */
template <typename Function>
void ignoreExceptions (Function&& function) noexcept
{
    try
    {
        std::forward<Function> (function)();
    }
    catch (...)
    {
    }
}
} // namespace zarn
