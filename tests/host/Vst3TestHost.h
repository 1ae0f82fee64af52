#pragma once

// A minimal VST3 host for tests: loads a built .vst3 bundle and drives its
// component through the SDK's interfaces directly, as a DAW does, with no
// framework hosting code between the test and the plug-in's calls. A test can
// then count what happens inside the plug-in's own process call, and create and
// delete instances from any thread.
//
// Threads: an instance may be created, prepared and deleted on any one thread
// at a time (the tests' "host UI thread"); process runs on the caller's thread.
// The edit controller, once created, is called on the host UI thread too, and
// so are editor windows: opened, run and closed there.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zarn::test
{
class Vst3Module;
class Vst3EditorWindow;

class Vst3Instance
{
public:
    ~Vst3Instance();

    /** setupProcessing for a stereo 32-bit stream, real-time or offline (as a
        host exports), activates the main buses, then setActive and
        setProcessing. Any earlier preparation is undone first. False if the
        plug-in refuses a step. */
    bool prepare (double sampleRate, int maxBlockSize, bool offline = false);

    /** What the plug-in answered (tresult) to setupProcessing and to setActive. */
    struct PreparationAnswers
    {
        std::int32_t setup = 0;
        std::int32_t activation = 0;
    };

    /** As prepare, for a real-time stream, but as a host that ignores the
        plug-in's answers (the framework's own VST3 hosting only warns when
        setupProcessing refuses): every step is taken whatever the one before
        answered, and the instance then counts as active. */
    PreparationAnswers prepareAnyway (double sampleRate, int maxBlockSize);

    /** setProcessing (false) and setActive (false). */
    void release();

    /** setBusArrangements for one input and one output bus of these channel
        counts (1, 2, 6 or 8: mono, stereo, 5.1, 7.1), as a host asks for them
        before it prepares; true when the plug-in takes them. The process calls
        still pass two channels each way. */
    bool arrangeBuses (int numInputs, int numOutputs);

    /** Queues a parameter change (VST3 parameter id, normalised value) for the
        next process call, at sample offset 0. At most 64 per block. */
    void queueParameterChange (std::uint32_t id, double normalizedValue);

    /** One process call on two input and two output channels of numSamples
        (any value: a test may pass what no host should); hands over the queued
        parameter changes. True when the plug-in answers kResultOk, and
        getLastProcessAnswer tells its answer. Allocates nothing itself. */
    bool process (const float* const* inputs, float* const* outputs, int numSamples);

    /** The plug-in's answer (tresult) to the last process call: one of the
        answers below, or another failure code. */
    std::int32_t getLastProcessAnswer() const;

    static constexpr std::int32_t resultOk = 0;
    static constexpr std::int32_t resultFalse = 1;
    static constexpr std::int32_t invalidArgument = 2;

    /** IComponent::getState into bytes. */
    bool getState (std::vector<char>& state);

    /** IComponent::setState from bytes; true when the plug-in answers kResultOk.
        sizeable chooses whether the stream tells its size (most hosts' do). */
    bool setState (const std::vector<char>& state, bool sizeable = true);

    //==============================================================================
    // The edit controller, as a DAW drives it next to the component.

    /** Creates the plug-in's edit controller (IComponent::getControllerClassId),
        initialises it, connects both connection points and gives it this host's
        component handler. Until then the calls below answer nothing. */
    bool createController (std::string& error);

    struct ControllerParameter
    {
        std::uint32_t id = 0;
        std::string title;
        int stepCount = 0;
        bool isProgramChange = false;
        double defaultNormalizedValue = 0.0;
    };

    /** IEditController::getParameterInfo for every parameter. */
    std::vector<ControllerParameter> getControllerParameters();

    double getControllerValue (std::uint32_t id);                     // getParamNormalized
    std::string getControllerText (std::uint32_t id, double normalizedValue); // getParamStringByValue

    /** What the plug-in's edit controller told the host's component handler since
        the last call: its gestures (beginEdit, endEdit) and values (performEdit), in
        the order it told them. */
    struct Edit
    {
        enum Kind { begin, perform, end } kind;
        std::uint32_t id;
        double value;  // performEdit's normalised value
    };

    std::vector<Edit> takeEdits();
    bool setControllerValue (std::uint32_t id, double normalizedValue); // setParamNormalized
    void setControllerComponentState (const std::vector<char>& state);  // setComponentState

    /** The values that the plug-in told the host with the process calls since the
        last call (output parameter changes: each parameter's last point), in the
        order it told them. At most 64 parameters per block are kept. */
    std::vector<std::pair<std::uint32_t, double>> takeOutputChanges();

    /** Opens the plug-in's editor as a Linux host does: the edit controller's
        view (createController first, if needed) embedded in a new top-level
        window on the X display, served by the host's run loop. Null with an
        error when there is no display or the plug-in refuses. Close the window
        before deleting the instance. */
    std::unique_ptr<Vst3EditorWindow> openEditor (std::string& error);

private:
    friend class Vst3Module;
    struct Impl;
    explicit Vst3Instance (std::unique_ptr<Impl>);
    std::unique_ptr<Impl> impl;
};

/** A plug-in editor (IPlugView) attached to a window of the host's. Deleting it
    closes it: the view is removed and released, the window destroyed. */
class Vst3EditorWindow
{
public:
    ~Vst3EditorWindow();

    /** The size the window has now (the plug-in's own size, or the host's). */
    int getWidth() const;
    int getHeight() const;

    /** Resizes the window as a user does, and tells the view (IPlugView::onSize). */
    void resize (int width, int height);

private:
    friend class Vst3Instance;
    struct Impl;
    explicit Vst3EditorWindow (std::unique_ptr<Impl>);
    std::unique_ptr<Impl> impl;
};

/** The host's UI run loop (Steinberg::Linux::IRunLoop, one for all editors):
    calls the plug-ins' handlers for their descriptors that have input and for
    their timers that are due, waiting at most timeoutMs for one. UI thread only. */
void runEditorLoop (int timeoutMs);

/** A loaded bundle: dlopen, ModuleEntry, the factory. One that load() gives
    is kept loaded for the life of the test program (unloading a plug-in module
    while the framework's threads may still run in it proves nothing). */
class Vst3Module
{
public:
    ~Vst3Module();

    /** The bundle's module, loaded on first use; null with an error if it cannot be loaded. */
    static Vst3Module* load (const std::string& bundlePath, std::string& error);

    /** The bundle's module loaded for the caller alone, as a host that unloads
        plug-ins loads it: deleting it releases the factory, calls ModuleExit
        and dlclose. Delete its instances first. (A bundle that load() has
        loaded stays in memory: the library is then only shared.) */
    static std::unique_ptr<Vst3Module> open (const std::string& bundlePath, std::string& error);

    /** A new instance of the bundle's audio effect, initialised; null on failure. */
    std::unique_ptr<Vst3Instance> createInstance (std::string& error);

private:
    struct Impl;
    explicit Vst3Module (std::unique_ptr<Impl>);
    std::unique_ptr<Impl> impl;
};
} // namespace zarn::test
