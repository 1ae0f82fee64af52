// A load of the plug-in's library frees what it allocated when the library
// goes. lilv, and so every LV2 host built on it, loads the library with the
// first instance and unloads it with the last; a VST3 host unloads a module
// after ModuleExit. A host that loads the bundle, makes one instance, runs it
// and deletes it, over and over, must not grow with every cycle (each load
// used to keep its transform set-ups and design caches: 3.5 MB).

#include "BundleTestSupport.h"
#include "Lv2TestHost.h"
#include "Vst3TestHost.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <malloc.h>

#include <cstddef>
#include <string>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define ZARN_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define ZARN_SANITIZER_ALLOCATOR 1
 #endif
#endif

#ifdef ZARN_SANITIZER_ALLOCATOR
// The sanitizer's allocator owns the heap (its interface header is not always installed).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace zarn::test;

namespace
{
/** Bytes the process has allocated and not freed. */
long long heapInUse()
{
#ifdef ZARN_SANITIZER_ALLOCATOR
    return (long long) __sanitizer_get_current_allocated_bytes();
#else
    const auto info = mallinfo2();
    return (long long) (info.uordblks + info.hblkhd);
#endif
}

/** The plug-in library inside the format's bundle. */
std::string libraryOf (BundleFormat format)
{
    const juce::File bundle (format == BundleFormat::vst3 ? ZARN_TEST_VST3_BUNDLE : ZARN_TEST_LV2_BUNDLE);
    const auto folder = format == BundleFormat::vst3 ? bundle.getChildFile ("Contents/x86_64-linux") : bundle;
    const auto found = folder.findChildFiles (juce::File::findFiles, false, "*.so");
    return found.isEmpty() ? std::string() : found.getFirst().getFullPathName().toStdString();
}

bool isLoaded (const std::string& library)
{
    void* handle = dlopen (library.c_str(), RTLD_NOW | RTLD_NOLOAD);

    if (handle == nullptr)
        return false;

    dlclose (handle);
    return true;
}

/** One host cycle: load the bundle, make an instance, prepare it, run a few
    blocks that rebuild its early reflections, delete it, unload. */
void loadRunAndUnload (BundleFormat format)
{
    constexpr int blockSize = 512;
    StereoBuffers buffers (blockSize);
    for (int i = 0; i < blockSize; ++i)
        buffers.inL[(size_t) i] = buffers.inR[(size_t) i] = i % 64 == 0 ? 0.5f : 0.0f;

    std::string error;

    if (format == BundleFormat::lv2)
    {
        // lilv loads the library for the instance and unloads it with it.
        auto plugin = createBundleInstance (format, 48000.0, blockSize, error);
        ASSERT_NE (plugin, nullptr) << error;
        plugin->setParameter (12, 0.9f);
        for (int block = 0; block < 4; ++block)
            plugin->process (buffers.inputs, buffers.outputs, blockSize);
        return;
    }

    auto module = Vst3Module::open (ZARN_TEST_VST3_BUNDLE, error);
    ASSERT_NE (module, nullptr) << error;
    auto instance = module->createInstance (error);
    ASSERT_NE (instance, nullptr) << error;
    ASSERT_TRUE (instance->prepare (48000.0, blockSize));
    instance->queueParameterChange (12, 0.9);
    for (int block = 0; block < 4; ++block)
        instance->process (buffers.inputs, buffers.outputs, blockSize);
    instance.reset();
}

class ModuleReload : public ::testing::TestWithParam<BundleFormat>
{
};
} // namespace

TEST_P (ModuleReload, LoadingAndUnloadingTheLibraryOverAndOverKeepsNothingOfEachLoad)
{
    const BundleFormat format = GetParam();
    const std::string library = libraryOf (format);
    ASSERT_FALSE (library.empty()) << "no library in the " << toString (format) << " bundle";

    if (isLoaded (library))
        GTEST_SKIP() << "an earlier test of this process keeps the library loaded";

    if (format == BundleFormat::lv2)
    {
        // The host's own world, loaded once as a host does.
        std::string error;
        ASSERT_NE (Lv2Bundle::load (ZARN_TEST_LV2_BUNDLE, error), nullptr) << error;
    }

    // The first cycles fill what the host side and the C library keep for good.
    constexpr int warmUpCycles = 3, measuredCycles = 20;

    for (int cycle = 0; cycle < warmUpCycles; ++cycle)
    {
        ASSERT_NO_FATAL_FAILURE (loadRunAndUnload (format));
        ASSERT_FALSE (isLoaded (library)) << "the host unloads the library after cycle " << cycle;
    }

    const long long before = heapInUse();

    for (int cycle = 0; cycle < measuredCycles; ++cycle)
        ASSERT_NO_FATAL_FAILURE (loadRunAndUnload (format));

    ASSERT_FALSE (isLoaded (library));

    // A load keeps megabytes when it keeps its caches; what may differ from
    // cycle to cycle is the C library's bookkeeping of freed memory.
    const long long growth = heapInUse() - before;
    RecordProperty ("growthBytes", std::to_string (growth));
    EXPECT_LT (growth, 1024 * 1024) << "the heap grew by " << growth / 1024 << " kB over " << measuredCycles
                                    << " loads of the library";
}

INSTANTIATE_TEST_SUITE_P (Bundles, ModuleReload, ::testing::Values (BundleFormat::vst3, BundleFormat::lv2),
                          [] (const ::testing::TestParamInfo<BundleFormat>& info) { return toString (info.param); });
