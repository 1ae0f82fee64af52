#pragma once

// The VST3 edit controller's parameters, with values that any thread may read
// and write.
//
// The SDK's Vst::Parameter keeps its normalised value in a plain double. The
// processor tells the host its values on whatever thread changed them (a
// program a host chooses on its own thread, a state it restores), and the
// wrapper stores each one in the controller at once, so that a host reading
// the controller right after sees the new value; meanwhile the host's UI
// thread, or the plug-in's message thread answering the host's request to
// reload the values, reads the same double. The guarded copy of the wrapper
// (processor/Vst3ClientGuard.cmake) derives its parameter classes from
// ControllerParameter instead, whose member of the same name hides the SDK's
// and is atomic: the wrapper's own code (Param, ProgramChangeParameter) reads
// and writes it unchanged. The controller answers getParamNormalized from it
// (normalisedValueOf) and stores the processor's values in it
// (storeNormalisedValue).
//
// Include after the SDK's headers (the wrapper's own includes).

#include <public.sdk/source/vst/vstparameters.h>

#include <atomic>

namespace zarn::vst3
{
/** A normalised value read and written atomically (relaxed: it orders nothing
    else), with the syntax of the plain double it replaces. */
class SharedParamValue
{
public:
    SharedParamValue() noexcept = default;
    SharedParamValue (const SharedParamValue&) = delete;
    SharedParamValue& operator= (const SharedParamValue&) = delete;

    SharedParamValue& operator= (Steinberg::Vst::ParamValue v) noexcept
    {
        value.store (v, std::memory_order_relaxed);
        return *this;
    }

    operator Steinberg::Vst::ParamValue() const noexcept { return value.load (std::memory_order_relaxed); }

private:
    std::atomic<Steinberg::Vst::ParamValue> value { 0.0 };
    static_assert (std::atomic<Steinberg::Vst::ParamValue>::is_always_lock_free);
};

class ControllerParameter : public Steinberg::Vst::Parameter
{
public:
    /** The value the controller shows. Any thread. */
    Steinberg::Vst::ParamValue getSharedNormalised() const noexcept { return valueNormalized; }

    /** Stores a value the processor holds already: nothing is handed back to it
        and nothing is notified. Any thread; no lock, no allocation. */
    void setSharedNormalised (Steinberg::Vst::ParamValue v) noexcept { valueNormalized = v; }

protected:
    /** Hides Vst::Parameter's plain member of this name. */
    SharedParamValue valueNormalized;
};

/** The value of a controller's parameter: the shared one of ours, the SDK's of
    any other, 0 for none (as the SDK's getParamNormalized answers). */
inline Steinberg::Vst::ParamValue normalisedValueOf (const Steinberg::Vst::Parameter* parameter) noexcept
{
    if (const auto* shared = dynamic_cast<const ControllerParameter*> (parameter))
        return shared->getSharedNormalised();

    return parameter != nullptr ? parameter->getNormalized() : 0.0;
}

/** Stores a value the processor told the host in the controller's parameter
    (nothing when there is none). Any thread for ours. */
inline void storeNormalisedValue (Steinberg::Vst::Parameter* parameter, Steinberg::Vst::ParamValue v) noexcept
{
    if (auto* shared = dynamic_cast<ControllerParameter*> (parameter))
        shared->setSharedNormalised (v);
    else if (parameter != nullptr)
        parameter->Steinberg::Vst::Parameter::setNormalized (v);
}
} // namespace zarn::vst3
