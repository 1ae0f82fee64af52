/*
 * Hosts a VST3 bundle in the test process: a module loads the bundle's shared library once per
 * path and hands out instances, each pairing the plug-in's component and audio processor and, on
 * demand, its separate edit controller and an editor view. A test prepares an instance (buses,
 * setup, activation, processing), queues parameter changes that ride on the next process call
 * only, and reads back what the plug-in reported through output changes and component-handler
 * edits. States go in and out through an in-memory stream offered with or without the
 * sizeable-stream interface. Each host-side object answers a constant reference count and lives as
 * a member or static, so a release from the plug-in does not free it. Editors attach to an X11
 * host window and are served by one shared run loop, which polls the plug-ins' descriptors and
 * fires their timers each time a test calls runEditorLoop.
 */
#include "Vst3TestHost.h"

#include "HostWindow.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Defined only around this include and undefined right after it, so no later header sees it.
#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>
#undef JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY

#include <dlfcn.h>
#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

using namespace Steinberg;

namespace zarn::test
{
namespace
{
/** Reference counting for objects whose lifetime the host controls itself. */
#define ZARN_TEST_HOST_OWNED_REFCOUNT                          \
    uint32 PLUGIN_API addRef() override { return 1; }          \
    uint32 PLUGIN_API release() override { return 1; }

// Compares the interface id the plug-in asks for with the SDK id of Interface; each queryInterface
// below answers through it.
template <typename Interface>
bool matches (const TUID iid) { return FUnknownPrivate::iidEqual (iid, Interface::iid); }

// The context handed to initialize of the component and the controller; it creates no objects, so
// createInstance always answers kNotImplemented with a null result.
class HostApplication final : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* text = "Zarn test host";
        // Copies the ASCII name one char per UTF-16 unit and stops after writing the terminating
        // zero, never going past the 128 units of a String128.
        for (int i = 0; i < 128; ++i)
            if ((name[i] = (Vst::TChar) text[i]) == 0)
                break;
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (matches<FUnknown> (iid) || matches<Vst::IHostApplication> (iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    ZARN_TEST_HOST_OWNED_REFCOUNT
};

/** One parameter's points for one block: a single point at offset 0 (the
    plug-in's own points, too, keep only the last). */
class ParameterQueue final : public Vst::IParamValueQueue
{
public:
    // Set by ParameterChanges::addParameterData when a slot is claimed for an id; value is
    // overwritten by each later change to that id in the same block, so the last queued value
    // wins.
    Vst::ParamID id = 0;
    Vst::ParamValue value = 0.0;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    // Always one point, even for a slot whose value was never set and so still holds its last
    // value or 0.0.
    int32 PLUGIN_API getPointCount() override { return 1; }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& v) override
    {
        if (index != 0)
            return kResultFalse;
        sampleOffset = 0;
        v = value;
        return kResultOk;
    }

    // The sample offset is ignored and the single point replaced, so the index answered is always
    // 0.
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue v, int32& index) override
    {
        value = v;
        index = 0;
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (matches<FUnknown> (iid) || matches<Vst::IParamValueQueue> (iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    ZARN_TEST_HOST_OWNED_REFCOUNT
};

/** The changes of one block, in fixed storage: the host side of a process call
    allocates nothing. */
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    // Distinct ids per block: a 65th id in one block finds no free slot, and add drops it without
    // any answer.
    static constexpr int capacity = 64;

    // Goes through the same lookup the plug-in would use, so add(2, 0.3) then add(2, 0.6) in one
    // block sends a single point of 0.6.
    void add (Vst::ParamID id, Vst::ParamValue value)
    {
        int32 index = 0;
        if (auto* queue = addParameterData (id, index))
            queue->value = value;
    }

    // Only resets the count: old ids and values stay in the array until the slots are claimed
    // again.
    void clear() { count = 0; }

    int32 PLUGIN_API getParameterCount() override { return count; }

    ParameterQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < count ? &queues[(size_t) index] : nullptr;
    }

    // Searches the used slots first, so each id owns at most one queue; on return index names the
    // found or new slot, or equals count when the storage is full.
    ParameterQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (index = 0; index < count; ++index)
            if (queues[(size_t) index].id == id)
                return &queues[(size_t) index];

        if (count == capacity)
            return nullptr;

        queues[(size_t) count].id = id;
        return &queues[(size_t) count++];
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (matches<FUnknown> (iid) || matches<Vst::IParameterChanges> (iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    ZARN_TEST_HOST_OWNED_REFCOUNT

private:
    std::array<ParameterQueue, capacity> queues;
    int count = 0;
};

/** The host's side of the edit controller. The plug-in may call it from its
    own message thread: it only records the edits, in order. */
class ComponentHandler final : public Vst::IComponentHandler
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID id) override { return record (Vst3Instance::Edit::begin, id, 0.0); }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override
    {
        return record (Vst3Instance::Edit::perform, id, value);
    }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override { return record (Vst3Instance::Edit::end, id, 0.0); }
    // Restart requests are accepted and otherwise ignored.
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    // Hands over every edit recorded so far and leaves the list empty, so each edit is returned by
    // exactly one call.
    std::vector<Vst3Instance::Edit> takeEdits()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (edits, {});
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (matches<FUnknown> (iid) || matches<Vst::IComponentHandler> (iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    ZARN_TEST_HOST_OWNED_REFCOUNT

private:
    // Runs on whatever thread the plug-in calls from; the mutex keeps the list consistent with
    // takeEdits on the test thread.
    tresult record (Vst3Instance::Edit::Kind kind, Vst::ParamID id, double value)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        edits.push_back ({ kind, id, value });
        return kResultOk;
    }

    std::mutex mutex;
    std::vector<Vst3Instance::Edit> edits;
};

/** A state stream over bytes; it may or may not tell its size. */
class StateStream final : public IBStream, public ISizeableStream
{
public:
    // The bytes are moved in, so the stream owns its copy and a write never reaches the caller's
    // vector; sizeable only decides what queryInterface offers.
    StateStream (std::vector<char> bytes_, bool sizeable_) : bytes (std::move (bytes_)), sizeable (sizeable_) {}

    const std::vector<char>& getBytes() const { return bytes; }

    // A short read is no error: the count is clamped to what remains, so 10 bytes at position 8
    // asked for 5 give 2 and leave the position at 10; a negative request or a position past the
    // end reads 0 and still answers kResultOk.
    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const auto available = (int64) bytes.size() - position;
        const auto n = (int32) std::max<int64> (0, std::min<int64> (numBytes, available));
        if (n > 0)
            std::memcpy (buffer, bytes.data() + position, (size_t) n);
        position += n;
        if (numBytesRead != nullptr)
            *numBytesRead = n;
        return kResultOk;
    }

    // Writing past the end grows the vector, and bytes skipped by an earlier seek past the end are
    // zero-filled by resize.
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        if ((size_t) (position + numBytes) > bytes.size())
            bytes.resize ((size_t) (position + numBytes));
        std::memcpy (bytes.data() + position, buffer, (size_t) numBytes);
        position += numBytes;
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // Any mode other than set or current counts from the end: with 10 bytes, seek(-4,
        // kIBSeekEnd) lands at 6. Only a negative target is refused; a target past the end is
        // kept.
        const int64 base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : (int64) bytes.size();
        const int64 target = base + pos;
        if (target < 0)
            return kResultFalse;
        position = target;
        if (result != nullptr)
            *result = position;
        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = position;
        return kResultTrue;
    }

    // The plug-in reaches this through the ISizeableStream that queryInterface offers when
    // sizeable is set.
    tresult PLUGIN_API getStreamSize (int64& size) override
    {
        size = (int64) bytes.size();
        return kResultOk;
    }

    tresult PLUGIN_API setStreamSize (int64 size) override
    {
        // A negative size empties the stream; the position is left where it was.
        bytes.resize ((size_t) std::max<int64> (0, size));
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (matches<FUnknown> (iid) || matches<IBStream> (iid))
        {
            *obj = static_cast<IBStream*> (this);
            return kResultOk;
        }
        // Withholding the interface lets a test restore the same bytes through a stream that
        // cannot tell its size.
        if (sizeable && matches<ISizeableStream> (iid))
        {
            *obj = static_cast<ISizeableStream*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    ZARN_TEST_HOST_OWNED_REFCOUNT

private:
    std::vector<char> bytes;
    int64 position = 0;
    bool sizeable;
};
/** The host's UI run loop, one for every editor, as a Linux host has one: the
    plug-ins register handlers for their descriptors and timers, the UI thread
    calls them when a descriptor has input or a timer is due. Handlers are kept
    referenced while registered and while being called. */
class HostRunLoop final : public Linux::IRunLoop
{
public:
    // One function-local static shared by every editor frame and by runEditorLoop, alive until
    // program exit.
    static HostRunLoop& get()
    {
        static HostRunLoop loop;
        return loop;
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        const std::lock_guard<std::mutex> lock (mutex);
        // The loop keeps its own reference for as long as the registration stays; removeAll
        // releases it.
        handler->addRef();
        descriptors.push_back ({ handler, fd });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        return removeAll (descriptors, handler);
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        // A zero interval is refused, since such a timer would be due on every run.
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;

        const std::lock_guard<std::mutex> lock (mutex);
        handler->addRef();
        // The first call comes one interval after registration, not at once.
        timers.push_back ({ handler, milliseconds, Clock::now() + std::chrono::milliseconds (milliseconds) });
        return kResultTrue;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        return removeAll (timers, handler);
    }

    // One round: snapshot the descriptors under the lock, poll without it, then collect ready
    // handlers and due timers under the lock and call them after it is dropped. Calling outside
    // the lock lets a handler register or unregister from its own callback without blocking on the
    // non-recursive mutex.
    void run (int timeoutMs)
    {
        std::vector<Registration> ready;
        std::vector<pollfd> polled;
        std::vector<Timer> due;

        {
            // Polling a copy lets other threads register while poll waits; with nothing
            // registered, poll only waits for timeoutMs.
            const std::lock_guard<std::mutex> lock (mutex);
            for (const auto& r : descriptors)
                polled.push_back ({ r.fd, POLLIN, 0 });
        }

        ::poll (polled.data(), (nfds_t) polled.size(), timeoutMs);

        {
            // A hang-up or error counts as ready too, so the handler can see the closed
            // descriptor. Each collected registration takes an extra reference, which keeps its
            // handler alive through the callback even if it is unregistered meanwhile.
            const std::lock_guard<std::mutex> lock (mutex);
            for (const auto& r : descriptors)
                for (const auto& p : polled)
                    if (p.fd == r.fd && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0)
                    {
                        r.handler->addRef();
                        ready.push_back (r);
                        break;
                    }

            const auto now = Clock::now();
            for (auto& t : timers)
                if (t.next <= now)
                {
                    // The next due time counts from now, not from the missed one, so a late run
                    // fires a timer once: a 10 ms timer with 35 ms between runs gets one onTimer
                    // and is due again 10 ms later.
                    t.next = now + std::chrono::milliseconds (t.interval);
                    t.handler->addRef();
                    due.push_back (t);
                }
        }

        // Each release below balances the reference taken when the entry was collected.
        for (const auto& r : ready)
        {
            r.handler->onFDIsSet (r.fd);
            r.handler->release();
        }

        for (const auto& t : due)
        {
            t.handler->onTimer();
            t.handler->release();
        }
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (matches<FUnknown> (iid) || matches<Linux::IRunLoop> (iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    ZARN_TEST_HOST_OWNED_REFCOUNT

private:
    using Clock = std::chrono::steady_clock;

    struct Registration
    {
        Linux::IEventHandler* handler;
        Linux::FileDescriptor fd;
    };

    struct Timer
    {
        Linux::ITimerHandler* handler;
        Linux::TimerInterval interval;
        Clock::time_point next;
    };

    // Drops every registration of the handler, so a handler registered for two descriptors loses
    // both; answers kResultFalse when it had none.
    template <typename Entry, typename Handler>
    tresult removeAll (std::vector<Entry>& entries, Handler* handler)
    {
        std::vector<Handler*> released;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            for (auto i = entries.begin(); i != entries.end();)
                if (i->handler == handler)
                {
                    released.push_back (i->handler);
                    i = entries.erase (i);
                }
                else
                {
                    ++i;
                }
        }

        // References are released only after the lock is dropped, so no plug-in code runs while
        // the loop holds its mutex.
        for (auto* h : released)
            h->release();

        return released.empty() ? kResultFalse : kResultTrue;
    }

    std::mutex mutex;
    std::vector<Registration> descriptors;
    std::vector<Timer> timers;
};

/** The frame a view is attached in: the host's window, which follows the size
    the plug-in asks for, and the host's run loop. */
class WindowFrame final : public IPlugFrame
{
public:
    explicit WindowFrame (HostWindow& w) : window (w) {}

    // Resizes the host window first and then tells the view, so the view learns a size its window
    // already has.
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;

        window.resize (newSize->getWidth(), newSize->getHeight());
        view->onSize (newSize);
        return kResultTrue;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (matches<FUnknown> (iid) || matches<IPlugFrame> (iid))
        {
            *obj = this;
            return kResultOk;
        }
        // A view asking its frame for IRunLoop gets the one shared loop, whichever frame it asked.
        if (matches<Linux::IRunLoop> (iid))
        {
            *obj = &HostRunLoop::get();
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    ZARN_TEST_HOST_OWNED_REFCOUNT

private:
    HostWindow& window;
};
} // namespace

//==============================================================================
struct Vst3Instance::Impl
{
    // The host and factory belong to the module that created this instance; the module has to
    // outlive it.
    HostApplication& host;
    IPluginFactory* factory;
    Vst::IComponent* component = nullptr;
    // Obtained by queryInterface on the component, so it holds its own reference, released apart
    // from the component's in the destructor.
    Vst::IAudioProcessor* processor = nullptr;
    // Set once prepareSteps has reached setActive (with answers ignored, even when it was refused)
    // and cleared by release; it tells release whether there is anything to undo.
    bool active = false;
    bool offline = false;
    // The raw answer of the last process call, kept for getLastProcessAnswer.
    tresult lastProcessAnswer = kResultOk;
    // changes holds the host's input for the next block; outputChanges receives what the plug-in
    // writes during that block and is emptied into told right after the call.
    ParameterChanges changes, outputChanges;

    Vst::IEditController* controller = nullptr;
    // Set only by createController; the destructor disconnects them only when both are present.
    Vst::IConnectionPoint* componentConnection = nullptr;
    Vst::IConnectionPoint* controllerConnection = nullptr;
    // Lives inside Impl, so the destructor clears the controller's pointer to it before Impl goes
    // away.
    ComponentHandler handler;

    // What the plug-in told the host since the last takeOutputChanges: fixed
    // storage, so that a process call allocates nothing here either.
    std::array<std::pair<std::uint32_t, double>, ParameterChanges::capacity> told;
    // The number of used entries of told; entries past it are stale.
    int toldCount = 0;

    Impl (HostApplication& host_, IPluginFactory* factory_) : host (host_), factory (factory_) {}

    // Tears down in reverse: unhook the controller from the component and the handler, terminate
    // and release it, drop the connection references, then the processor's reference, and
    // terminate the component last. Deactivation is not done here; Vst3Instance's destructor calls
    // release first.
    ~Impl()
    {
        if (controller != nullptr)
        {
            if (componentConnection != nullptr && controllerConnection != nullptr)
            {
                componentConnection->disconnect (controllerConnection);
                controllerConnection->disconnect (componentConnection);
            }
            controller->setComponentHandler (nullptr);
            controller->terminate();
            controller->release();
        }
        for (auto* connection : { componentConnection, controllerConnection })
            if (connection != nullptr)
                connection->release();

        if (processor != nullptr)
            processor->release();
        if (component != nullptr)
        {
            component->terminate();
            component->release();
        }
    }

    // Folds this block's output changes into told, one pair per id with the latest value: id 5
    // told 0.2 in one block and 0.7 in the next leaves one pair (5, 0.7) until takeOutputChanges.
    // Once told holds 64 ids, new ids are dropped while known ones still update.
    void keepToldValues()
    {
        for (int32 i = 0; i < outputChanges.getParameterCount(); ++i)
        {
            const auto* queue = outputChanges.getParameterData (i);
            auto* end = told.begin() + toldCount;
            auto* found = std::find_if (told.begin(), end, [&] (const auto& t) { return t.first == queue->id; });

            if (found != end)
                found->second = queue->value;
            else if (toldCount < (int) told.size())
                told[(size_t) toldCount++] = { queue->id, queue->value };
        }
        outputChanges.clear();
    }
};

// frame keeps a reference to *window, so window has to stay declared before frame: members are
// built in declaration order and destroyed in reverse, and the window outlives its frame.
struct Vst3EditorWindow::Impl
{
    explicit Impl (std::unique_ptr<HostWindow> w) : window (std::move (w)), frame (*window) {}

    // A view that never attached is not told it was removed; every view has its frame cleared
    // before its reference is released.
    ~Impl()
    {
        if (view == nullptr)
            return;

        if (attached)
            view->removed();
        view->setFrame (nullptr);
        view->release();
    }

    std::unique_ptr<HostWindow> window;
    WindowFrame frame;
    IPlugView* view = nullptr;
    bool attached = false;
};

Vst3EditorWindow::Vst3EditorWindow (std::unique_ptr<Impl> i) : impl (std::move (i)) {}
Vst3EditorWindow::~Vst3EditorWindow() = default;

int Vst3EditorWindow::getWidth() const { return impl->window->getWidth(); }
int Vst3EditorWindow::getHeight() const { return impl->window->getHeight(); }

// Resizes the host window and then tells the view; openEditor returns a window only once its view
// is set and attached.
void Vst3EditorWindow::resize (int width, int height)
{
    impl->window->resize (width, height);
    ViewRect size (0, 0, width, height);
    impl->view->onSize (&size);
}

// Runs one round of the shared run loop; a test calls it repeatedly so the editors' descriptors
// and timers are served.
void runEditorLoop (int timeoutMs)
{
    HostRunLoop::get().run (timeoutMs);
}

Vst3Instance::Vst3Instance (std::unique_ptr<Impl> i) : impl (std::move (i)) {}

// Deactivates before Impl's destructor terminates and releases the plug-in.
Vst3Instance::~Vst3Instance()
{
    release();
}

namespace
{
/** A host's preparation: stereo buses, the setup, the buses activated,
    setActive and setProcessing; with answersIgnored, every step whatever the
    one before answered. */
Vst3Instance::PreparationAnswers prepareSteps (Vst::IComponent& component, Vst::IAudioProcessor& processor,
                                               Vst::ProcessSetup setup, bool answersIgnored, bool& active)
{
    // Both answers start as kResultFalse, so a step that is never reached reports false.
    Vst3Instance::PreparationAnswers answers { kResultFalse, kResultFalse };

    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    // The arrangement's answer is not checked; only setup and activation are reported.
    processor.setBusArrangements (&stereo, 1, &stereo, 1);

    answers.setup = processor.setupProcessing (setup);
    if (answers.setup != kResultOk && ! answersIgnored)
        return answers;

    component.activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component.activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    answers.activation = component.setActive (true);
    if (answers.activation != kResultOk && ! answersIgnored)
        return answers;

    // With answersIgnored this is reached even after a refused setActive, so a later release still
    // turns processing and activation off.
    active = true;
    processor.setProcessing (true);
    return answers;
}
} // namespace

// Releases first, so preparing a prepared instance deactivates it and sets it up again, for
// instance at another sample rate. Succeeds only when setupProcessing and setActive both answer
// kResultOk; the answer of setProcessing is not looked at.
bool Vst3Instance::prepare (double sampleRate, int maxBlockSize, bool offline)
{
    release();
    impl->offline = offline;

    Vst::ProcessSetup setup { offline ? Vst::kOffline : Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };
    const auto answers = prepareSteps (*impl->component, *impl->processor, setup, false, impl->active);
    return answers.setup == kResultOk && answers.activation == kResultOk;
}

// Runs every step in real-time mode whatever the plug-in answers, and returns both answers for the
// test to check.
Vst3Instance::PreparationAnswers Vst3Instance::prepareAnyway (double sampleRate, int maxBlockSize)
{
    release();
    impl->offline = false;

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };
    return prepareSteps (*impl->component, *impl->processor, setup, true, impl->active);
}

// Undoes prepare in reverse, processing off before deactivation; a second call does nothing.
void Vst3Instance::release()
{
    if (! impl->active)
        return;

    impl->processor->setProcessing (false);
    impl->component->setActive (false);
    impl->active = false;
}

// Only 1, 6 and 8 channels have an arrangement of their own; any other count, 2 included, asks for
// stereo, so arrangeBuses(3, 3) requests stereo on both sides. Succeeds only when the processor
// answers kResultTrue.
bool Vst3Instance::arrangeBuses (int numInputs, int numOutputs)
{
    const auto arrangement = [] (int channels) -> Vst::SpeakerArrangement
    {
        switch (channels)
        {
            case 1: return Vst::SpeakerArr::kMono;
            case 6: return Vst::SpeakerArr::k51;
            case 8: return Vst::SpeakerArr::k71Cine;
            default: return Vst::SpeakerArr::kStereo;
        }
    };

    Vst::SpeakerArrangement inputs = arrangement (numInputs), outputs = arrangement (numOutputs);
    return impl->processor->setBusArrangements (&inputs, 1, &outputs, 1) == kResultTrue;
}

// The change rides on the next process call only; it is cleared after that call whatever the
// processor answers.
void Vst3Instance::queueParameterChange (std::uint32_t id, double normalizedValue)
{
    impl->changes.add (id, normalizedValue);
}

bool Vst3Instance::process (const float* const* inputs, float* const* outputs, int numSamples)
{
    Vst::AudioBusBuffers in, out;
    in.numChannels = 2;
    in.silenceFlags = 0;
    // The SDK field takes non-const channel pointers; the cast only satisfies that type.
    in.channelBuffers32 = const_cast<float**> (inputs);
    out.numChannels = 2;
    out.silenceFlags = 0;
    out.channelBuffers32 = const_cast<float**> (outputs);

    Vst::ProcessData data;
    data.processMode = impl->offline ? Vst::kOffline : Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &in;
    data.outputs = &out;
    data.inputParameterChanges = &impl->changes;
    data.outputParameterChanges = &impl->outputChanges;

    // Clearing the input and collecting the output follow every call, so a refused block neither
    // replays its changes nor loses what the plug-in reported.
    impl->lastProcessAnswer = impl->processor->process (data);
    impl->changes.clear();
    impl->keepToldValues();
    return impl->lastProcessAnswer == kResultOk;
}

std::int32_t Vst3Instance::getLastProcessAnswer() const
{
    // Keeps the header's constants equal to the SDK's codes, so a test comparing
    // getLastProcessAnswer with them compares real SDK answers.
    static_assert (resultOk == kResultOk && resultFalse == kResultFalse && invalidArgument == kInvalidArgument);
    return impl->lastProcessAnswer;
}

// Writes into a fresh sizeable stream; state is left untouched when the component refuses.
bool Vst3Instance::getState (std::vector<char>& state)
{
    StateStream stream ({}, true);
    if (impl->component->getState (&stream) != kResultOk)
        return false;
    state = stream.getBytes();
    return true;
}

// The stream copies state, so the plug-in reads its own bytes; sizeable controls whether it can
// ask for the size. Only kResultOk counts as accepted.
bool Vst3Instance::setState (const std::vector<char>& state, bool sizeable)
{
    StateStream stream (state, sizeable);
    return impl->component->setState (&stream) == kResultOk;
}

std::unique_ptr<Vst3EditorWindow> Vst3Instance::openEditor (std::string& error)
{
    // The editor needs the controller, which is created and connected on first use.
    if (! createController (error))
        return nullptr;

    // A starting size, replaced by the view's own size when it reports one with positive width and
    // height.
    auto window = HostWindow::create (800, 600);
    if (window == nullptr)
    {
        error = "no X display";
        return nullptr;
    }

    auto editor = std::make_unique<Vst3EditorWindow::Impl> (std::move (window));
    editor->view = impl->controller->createView (Vst::ViewType::kEditor);

    // On every failure from here on, returning drops editor, whose destructor releases the view;
    // removed is called only once attaching succeeded.
    if (editor->view == nullptr || editor->view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) != kResultTrue)
    {
        error = "the plug-in has no editor for X11";
        return nullptr;
    }

    ViewRect size;
    if (editor->view->getSize (&size) == kResultTrue && size.getWidth() > 0 && size.getHeight() > 0)
        editor->window->resize (size.getWidth(), size.getHeight());

    // The frame is set before attaching, so the view can already ask it for a resize or the run
    // loop while it attaches.
    editor->view->setFrame (&editor->frame);
    editor->attached = editor->view->attached ((void*) editor->window->getId(), kPlatformTypeX11EmbedWindowID) == kResultTrue;

    if (! editor->attached)
    {
        error = "the editor refused the host's window";
        return nullptr;
    }

    return std::unique_ptr<Vst3EditorWindow> (new Vst3EditorWindow (std::move (editor)));
}

//==============================================================================
bool Vst3Instance::createController (std::string& error)
{
    // Once impl holds a controller, later calls answer true without creating another.
    if (impl->controller != nullptr)
        return true;

    TUID controllerClass {};
    void* object = nullptr;
    // A component that reports no controller class id, or whose class the factory cannot create,
    // ends here.
    if (impl->component->getControllerClassId (controllerClass) != kResultOk
        || impl->factory->createInstance (controllerClass, Vst::IEditController::iid, &object) != kResultOk
        || object == nullptr)
    {
        error = "the plug-in has no separate edit controller";
        return false;
    }

    impl->controller = static_cast<Vst::IEditController*> (object);
    if (impl->controller->initialize (&impl->host) != kResultOk)
    {
        error = "the edit controller refused to initialise";
        return false;
    }

    void* componentConnection = nullptr;
    void* controllerConnection = nullptr;
    // Each queryInterface adds a reference that the destructor releases; the points are then
    // connected both ways, so messages can pass in each direction.
    impl->component->queryInterface (Vst::IConnectionPoint::iid, &componentConnection);
    impl->controller->queryInterface (Vst::IConnectionPoint::iid, &controllerConnection);
    impl->componentConnection = static_cast<Vst::IConnectionPoint*> (componentConnection);
    impl->controllerConnection = static_cast<Vst::IConnectionPoint*> (controllerConnection);

    if (impl->componentConnection == nullptr || impl->controllerConnection == nullptr
        || impl->componentConnection->connect (impl->controllerConnection) != kResultOk
        || impl->controllerConnection->connect (impl->componentConnection) != kResultOk)
    {
        error = "the component and its controller cannot be connected";
        return false;
    }

    // The handler is set last, so edits are recorded only from a controller that is initialised
    // and connected.
    impl->controller->setComponentHandler (&impl->handler);
    return true;
}

// Lists the controller's parameters in its own order, skipping each index whose info it refuses;
// empty without a controller.
std::vector<Vst3Instance::ControllerParameter> Vst3Instance::getControllerParameters()
{
    std::vector<ControllerParameter> result;
    if (impl->controller == nullptr)
        return result;

    for (int32 i = 0; i < impl->controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        if (impl->controller->getParameterInfo (i, info) != kResultOk)
            continue;

        ControllerParameter p;
        p.id = info.id;
        // The title is the SDK's UTF-16 String128, converted through JUCE to UTF-8.
        p.title = juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))).toStdString();
        p.stepCount = info.stepCount;
        p.isProgramChange = (info.flags & Vst::ParameterInfo::kIsProgramChange) != 0;
        p.defaultNormalizedValue = info.defaultNormalizedValue;
        result.push_back (p);
    }
    return result;
}

std::vector<Vst3Instance::Edit> Vst3Instance::takeEdits()
{
    return impl->handler.takeEdits();
}

std::string Vst3Instance::getControllerText (std::uint32_t id, double normalizedValue)
{
    if (impl->controller == nullptr)
        return {};

    Vst::String128 text {};

    if (impl->controller->getParamStringByValue (id, normalizedValue, text) != kResultOk)
        return {};

    std::string result;

    // Each UTF-16 unit is narrowed to one char, stopping at the terminator or after 128 units.
    for (int i = 0; i < 128 && text[i] != 0; ++i)
        result += (char) text[i];  // the plug-in's texts are ASCII

    return result;
}

double Vst3Instance::getControllerValue (std::uint32_t id)
{
    // Without a controller the answer is 0.0, the same as a parameter at its minimum.
    return impl->controller != nullptr ? impl->controller->getParamNormalized (id) : 0.0;
}

bool Vst3Instance::setControllerValue (std::uint32_t id, double normalizedValue)
{
    return impl->controller != nullptr && impl->controller->setParamNormalized (id, normalizedValue) == kResultOk;
}

void Vst3Instance::setControllerComponentState (const std::vector<char>& state)
{
    // The answer is the SDK base class's (not implemented): hosts ignore it.
    StateStream stream (state, true);
    if (impl->controller != nullptr)
        impl->controller->setComponentState (&stream);
}

// Hands over what the plug-in told since the last call, one pair per id in first-told order, and
// empties the store.
std::vector<std::pair<std::uint32_t, double>> Vst3Instance::takeOutputChanges()
{
    std::vector<std::pair<std::uint32_t, double>> result (impl->told.begin(), impl->told.begin() + impl->toldCount);
    impl->toldCount = 0;
    return result;
}

//==============================================================================
struct Vst3Module::Impl
{
    void* handle = nullptr;
    IPluginFactory* factory = nullptr;
    HostApplication host;
    // Set by open so a failed or separately held module unloads; load clears it, so cached modules
    // stay loaded for the rest of the process.
    bool unloadWhenDeleted = false;

    // Unloads only a module that owns its library: release the factory, call the bundle's
    // ModuleExit if it has one, then close the library.
    ~Impl()
    {
        if (! unloadWhenDeleted || handle == nullptr)
            return;

        if (factory != nullptr)
            factory->release();

        using ExitFunction = bool (*)();
        if (auto exit = reinterpret_cast<ExitFunction> (dlsym (handle, "ModuleExit")))
            exit();

        dlclose (handle);
    }
};

Vst3Module::Vst3Module (std::unique_ptr<Impl> i) : impl (std::move (i)) {}
Vst3Module::~Vst3Module() = default;

// Caches one module per path string under a static mutex: a second load of the same path returns
// the same pointer, while a failed open is not cached and is tried again next time. Paths are
// compared as strings, so two spellings of one bundle load it twice.
Vst3Module* Vst3Module::load (const std::string& bundlePath, std::string& error)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<Vst3Module>> modules;

    const std::lock_guard<std::mutex> guard (lock);

    if (auto found = modules.find (bundlePath); found != modules.end())
        return found->second.get();

    auto module = open (bundlePath, error);
    if (module == nullptr)
        return nullptr;

    module->impl->unloadWhenDeleted = false;
    auto* kept = module.get();
    modules[bundlePath] = std::move (module);
    return kept;
}

std::unique_ptr<Vst3Module> Vst3Module::open (const std::string& bundlePath, std::string& error)
{
    const auto bundle = juce::File (bundlePath);
    // The library inside a Linux bundle: for a bundle /x/Foo.vst3 this is
    // /x/Foo.vst3/Contents/x86_64-linux/Foo.so.
    const auto library = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");

    auto impl = std::make_unique<Impl>();
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here; RTLD_LOCAL keeps
    // the plug-in's symbols out of the global namespace.
    impl->handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    // Set before the checks below, so a return on failure closes the library through Impl's
    // destructor.
    impl->unloadWhenDeleted = true;

    if (impl->handle == nullptr)
    {
        error = std::string ("dlopen failed: ") + dlerror();
        return nullptr;
    }

    using EntryFunction = bool (*) (void*);
    using FactoryFunction = IPluginFactory* (*)();
    auto entry = reinterpret_cast<EntryFunction> (dlsym (impl->handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (impl->handle, "GetPluginFactory"));

    // ModuleEntry has to succeed before GetPluginFactory is called; the factory is stored in impl
    // inside the condition itself.
    if (entry == nullptr || getFactory == nullptr || ! entry (impl->handle)
        || (impl->factory = getFactory()) == nullptr)
    {
        error = "the bundle has no usable VST3 entry points";
        return nullptr;
    }

    return std::unique_ptr<Vst3Module> (new Vst3Module (std::move (impl)));
}

std::unique_ptr<Vst3Instance> Vst3Module::createInstance (std::string& error)
{
    // The instance keeps references to this module's host and factory.
    auto instance = std::make_unique<Vst3Instance::Impl> (impl->host, impl->factory);

    // Takes the first class whose category is the audio effect class; if creating it fails, the
    // search stops instead of trying later classes.
    for (int32 i = 0; i < impl->factory->countClasses(); ++i)
    {
        PClassInfo info;
        if (impl->factory->getClassInfo (i, &info) != kResultOk || std::strcmp (info.category, kVstAudioEffectClass) != 0)
            continue;

        void* object = nullptr;
        if (impl->factory->createInstance (info.cid, Vst::IComponent::iid, &object) != kResultOk || object == nullptr)
            break;

        instance->component = static_cast<Vst::IComponent*> (object);
        break;
    }

    if (instance->component == nullptr)
    {
        error = "the factory created no audio effect";
        return nullptr;
    }

    // A refused initialize releases the component and clears the pointer, so Impl's destructor
    // does not terminate a component that never initialised.
    if (instance->component->initialize (&impl->host) != kResultOk)
    {
        error = "the component refused to initialise";
        instance->component->release();
        instance->component = nullptr;
        return nullptr;
    }

    void* processor = nullptr;
    // The component did initialise here, so returning on failure drops instance, whose destructor
    // terminates and releases it.
    if (instance->component->queryInterface (Vst::IAudioProcessor::iid, &processor) != kResultOk || processor == nullptr)
    {
        error = "the component is no audio processor";
        return nullptr;
    }

    instance->processor = static_cast<Vst::IAudioProcessor*> (processor);
    return std::unique_ptr<Vst3Instance> (new Vst3Instance (std::move (instance)));
}
} // namespace zarn::test
