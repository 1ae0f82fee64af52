# The framework's plug-in message thread (Linux), made to sleep while idle.
#
# Inside a plug-in that the host gives no run loop (every LV2 instance, every
# VST3 instance without an open editor), JUCE 7.0.5 runs its own message thread
# (juce_LinuxMessageThread.h), which asks for pending messages and, when there
# are none, sleeps one millisecond and asks again: about 900 wake-ups a second
# and 2% of a core in a host that does nothing else, for every process with the
# plug-in loaded. The guarded copy waits in zarn::MessageThreadWait
# (MessageThreadWait.h), in poll() on the descriptors of the framework's event
# loop (its message queue, the display connection) until one has input;
# stopping the thread, and a change of the descriptor set, wake it. Messages,
# timers and display events are dispatched exactly as before.
#
# When the thread object goes for good (the last instance, editor or UI that
# used it is being deleted), the thread that deletes it becomes the message
# thread, for the framework's shutdown that follows on it (see below).
#
# The LV2 and VST3 guards include this file and call
# zarn_write_guarded_message_thread with their own output folder, where their
# guarded wrapper includes "juce_LinuxMessageThread_Guarded.h".

include ("${CMAKE_CURRENT_LIST_DIR}/GuardedSource.cmake")
include_guard (GLOBAL)

set (ZARN_MESSAGE_THREAD_SOURCE "${JUCE_MODULES_DIR}/juce_audio_plugin_client/utility/juce_LinuxMessageThread.h")

zarn_guard_replace (MESSAGE_THREAD
    [=[#if JUCE_LINUX || JUCE_BSD]=]
    [=[#if JUCE_LINUX || JUCE_BSD

#include "MessageThreadWait.h"]=])

# The thread object goes when no instance, editor or UI needs it any more: the
# last one is being deleted, and its framework initialiser, the member that goes
# next (in an LV2 instance, a VST3 component and a VST3 editor alike), shuts the
# framework down on the same thread. Once the plug-in's thread has ended no
# other thread dispatches the framework's messages, so the deleting thread
# becomes the message thread: the framework's singletons (its image cache, with
# the timer that releases unused images) are destroyed on the message thread,
# as the framework requires, and no callback of theirs can run meanwhile.
zarn_guard_replace (MESSAGE_THREAD
    [=[MessageManager::getInstance()->stopDispatchLoop();
        stop();]=]
    [=[MessageManager::getInstance()->stopDispatchLoop();
        stop();
        MessageManager::getInstance()->setCurrentThreadAsMessageThread();]=])

zarn_guard_replace (MESSAGE_THREAD
    [=[Thread::sleep (1);]=]
    [=[events.wait();]=])

zarn_guard_replace (MESSAGE_THREAD
    [=[signalThreadShouldExit();]=]
    [=[signalThreadShouldExit();
        events.wakeUp();]=])

zarn_guard_replace (MESSAGE_THREAD
    [=[WaitableEvent threadInitialised;]=]
    [=[WaitableEvent threadInitialised;
    zarn::MessageThreadWait events;]=])

function (zarn_write_guarded_message_thread folder)
    zarn_write_guarded_copy (MESSAGE_THREAD "${ZARN_MESSAGE_THREAD_SOURCE}"
                             "${folder}/juce_LinuxMessageThread_Guarded.h")
endfunction()
