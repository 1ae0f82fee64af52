// The check that the guarded VST3 wrapper runs before it reads a state: the
// framework's own framing (processor state, zero word, private value tree, its
// size, the marker) built with the framework's own writers, then damaged.

#include "Vst3StateFraming.h"

#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <random>

using zarn::vst3::isIntactState;
using zarn::vst3::isIntactValueTree;

namespace
{
juce::MemoryBlock bytesOf (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

/** What the wrapper's getStateInformation appends to the processor's state. */
juce::MemoryBlock frame (const juce::MemoryBlock& processorState, const juce::MemoryBlock& privateData)
{
    juce::MemoryOutputStream out;
    out.write (processorState.getData(), processorState.getSize());
    out.writeInt64 (0);
    out.write (privateData.getData(), privateData.getSize());
    out.writeInt64 ((juce::int64) privateData.getSize());
    out << zarn::vst3::privateDataMarker;
    return out.getMemoryBlock();
}

juce::ValueTree bypassTree (bool bypassed)
{
    juce::ValueTree tree ("JUCEPrivateData");
    tree.setProperty ("Bypass", bypassed, nullptr);
    return tree;
}

juce::MemoryBlock someRecord()
{
    juce::MemoryBlock record;
    for (int i = 0; i < 200; ++i)
        record.append (&i, 1);
    return record;
}

/** Overwrites the stored private size (the eight bytes before the marker). */
juce::MemoryBlock withPrivateSize (juce::MemoryBlock state, juce::uint64 size)
{
    auto* at = static_cast<char*> (state.getData()) + state.getSize() - 15 - 8;
    for (int i = 0; i < 8; ++i)
        at[i] = (char) ((size >> (8 * i)) & 0xff);
    return state;
}

bool intact (const juce::MemoryBlock& block)
{
    return isIntactState (block.getData(), block.getSize());
}

juce::MemoryBlock raw (std::initializer_list<int> bytes)
{
    juce::MemoryBlock block;
    for (int b : bytes)
    {
        const auto c = (char) b;
        block.append (&c, 1);
    }
    return block;
}

juce::MemoryBlock nestedTree (int depth)
{
    juce::ValueTree root ("Level");
    auto current = root;
    for (int i = 1; i < depth; ++i)
    {
        juce::ValueTree child ("Level");
        current.appendChild (child, nullptr);
        current = child;
    }
    return bytesOf (root);
}
} // namespace

TEST (Vst3StateFraming, StatesAsTheWrapperWritesThemAreIntact)
{
    const auto record = someRecord();

    EXPECT_TRUE (intact (frame (record, bytesOf (bypassTree (true)))));
    EXPECT_TRUE (intact (frame (record, bytesOf (bypassTree (false)))));
    EXPECT_TRUE (intact (frame (record, {})));           // no private data
    EXPECT_TRUE (intact (frame ({}, bytesOf (bypassTree (true)))));  // no processor state: the wrapper's to refuse

    juce::ValueTree rich ("JUCEPrivateData");
    rich.setProperty ("Int", 7, nullptr);
    rich.setProperty ("Int64", (juce::int64) 1 << 40, nullptr);
    rich.setProperty ("Double", 0.25, nullptr);
    rich.setProperty ("Text", "Hall \xc3\xa9", nullptr);
    rich.setProperty ("Binary", juce::var (juce::MemoryBlock (record)), nullptr);
    juce::Array<juce::var> list { 1, "two", juce::Array<juce::var> { 3.0, false } };
    rich.setProperty ("List", list, nullptr);
    rich.appendChild (bypassTree (true), nullptr);
    EXPECT_TRUE (intact (frame (record, bytesOf (rich))));
    EXPECT_TRUE (isIntactValueTree (bytesOf (rich).getData(), bytesOf (rich).getSize()));
}

TEST (Vst3StateFraming, AStoredSizeThatDoesNotFitTheBlockIsRefused)
{
    const auto record = someRecord();
    const auto good = frame (record, bytesOf (bypassTree (true)));
    const auto privateSize = bytesOf (bypassTree (true)).getSize();
    const auto room = good.getSize() - 15 - 16;  // what may be private data at most

    struct Case
    {
        juce::uint64 storedSize;
        bool intactExpected;
    };

    const Case cases[] = {
        { privateSize, true },
        { room + 1, false },                     // one byte into the zero word
        { room + 8, false },
        { 0xffffffffull, false },
        { 0x7fffffffffffffffull, false },
        { 0xffffffffffffffffull, false },        // "-1"
        { (juce::uint64) good.getSize(), false },
        { privateSize + 1, false },              // the tree starts in the zero word
        { 0x100000000ull + privateSize, false }, // right in its low word only
    };

    for (const auto& c : cases)
        EXPECT_EQ (intact (withPrivateSize (good, c.storedSize)), c.intactExpected) << c.storedSize;

    // A marker with no room for the two words around the private data.
    EXPECT_FALSE (intact (raw ({ 0, 0, 0, 0, 0, 0, 0, 0, 'J', 'U', 'C', 'E', 'P', 'r', 'i', 'v', 'a', 't', 'e',
                                 'D', 'a', 't', 'a' })));
    EXPECT_FALSE (isIntactState (nullptr, 0));
    EXPECT_FALSE (isIntactState (nullptr, 10));
}

// The wrapper frames every state it writes: one without the framing was cut
// short or is not this plug-in's, and goes to no reader.
TEST (Vst3StateFraming, AStateWithoutTheFramingIsRefused)
{
    const auto record = someRecord();
    const auto good = frame (record, bytesOf (bypassTree (false)));

    EXPECT_FALSE (intact (record));
    EXPECT_FALSE (intact ({}));

    for (size_t length = 0; length < good.getSize(); ++length)
        EXPECT_FALSE (isIntactState (good.getData(), length)) << length;

    // One more byte after the marker: the marker is no longer the end.
    auto longer = good;
    longer.append ("\0", 1);
    EXPECT_FALSE (intact (longer));

    // The word between the processor's state and the private data is zero.
    for (size_t i = 0; i < 8; ++i)
    {
        auto damaged = good;
        static_cast<char*> (damaged.getData())[record.getSize() + i] = 1;
        EXPECT_FALSE (intact (damaged)) << i;
    }
}

TEST (Vst3StateFraming, PrivateDataIsAcceptedOnlyAsOneWellFormedBoundedTree)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool intactExpected;
    };

    auto withTrailingByte = bytesOf (bypassTree (true));
    withTrailingByte.append ("x", 1);
    auto truncated = bytesOf (bypassTree (true));
    truncated.setSize (truncated.getSize() - 1);

    const Case cases[] = {
        { "the wrapper's tree", bytesOf (bypassTree (false)), true },
        { "a byte after the tree", withTrailingByte, false },
        { "the tree cut short", truncated, false },
        { "empty", {}, false },
        { "16 levels of children", nestedTree (16), true },
        { "17 levels of children", nestedTree (17), false },
        { "1000 levels of children", nestedTree (1000), false },
        // type "A", then counts and sizes out of all proportion to the bytes
        { "2^31-1 properties", raw ({ 'A', 0, 4, 0xff, 0xff, 0xff, 0x7f, 0 }), false },
        { "a negative property count", raw ({ 'A', 0, 0x81, 1, 0 }), false },
        { "2^31-1 children", raw ({ 'A', 0, 0, 4, 0xff, 0xff, 0xff, 0x7f }), false },
        { "a five-byte count", raw ({ 'A', 0, 5, 1, 0, 0, 0, 0, 0 }), false },
        { "a var larger than the bytes", raw ({ 'A', 0, 1, 1, 'n', 0, 4, 0xff, 0xff, 0xff, 0x7f, 8, 0 }), false },
        { "a binary var of 2 bytes", raw ({ 'A', 0, 1, 1, 'n', 0, 1, 3, 8, 1, 2, 0 }), true },
        { "an int var of the wrong size", raw ({ 'A', 0, 1, 1, 'n', 0, 1, 3, 1, 1, 2, 0 }), false },
        { "an unknown var marker", raw ({ 'A', 0, 1, 1, 'n', 0, 1, 1, 42, 0 }), false },
        { "a property without a name", raw ({ 'A', 0, 1, 0, 1, 1, 2, 0 }), false },
        { "a tree without a type", raw ({ 0, 0, 0 }), false },
        { "an array claiming 2^31-1 elements", raw ({ 'A', 0, 1, 1, 'n', 0, 1, 6, 7, 4, 0xff, 0xff, 0xff, 0x7f, 0 }), false },
        { "an array whose elements overrun it", raw ({ 'A', 0, 1, 1, 'n', 0, 1, 3, 7, 1, 2, 1, 2, 0 }), false },
        { "an array of two booleans", raw ({ 'A', 0, 1, 1, 'n', 0, 1, 9, 7, 1, 2, 1, 1, 2, 1, 1, 3, 0 }), true },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isIntactValueTree (c.bytes.getData(), c.bytes.getSize()), c.intactExpected) << c.what;
}

TEST (Vst3StateFraming, EveryAcceptedMutationOfARealStateReadsAsACompleteTreeWithinTheBlock)
{
    const auto good = frame (someRecord(), bytesOf (bypassTree (true)));
    std::mt19937 rng (5);
    int refused = 0;

    for (int round = 0; round < 20000; ++round)
    {
        auto state = good;
        auto* bytes = static_cast<unsigned char*> (state.getData());
        const int changes = 1 + (int) (rng() % 8);

        // Half of the rounds hit the framework's tail (size, private data, marker).
        const size_t tail = good.getSize() - 60;
        for (int i = 0; i < changes; ++i)
        {
            const size_t at = round % 2 == 0 ? tail + rng() % 60 : rng() % good.getSize();
            bytes[at] = (unsigned char) rng();
        }

        if (! intact (state))
        {
            ++refused;
            continue;
        }

        const auto size = state.getSize();
        if (size >= 23 && std::memcmp (bytes + size - 15, zarn::vst3::privateDataMarker, 15) == 0)
        {
            juce::uint64 privateSize = 0;
            for (int i = 0; i < 8; ++i)
                privateSize |= (juce::uint64) bytes[size - 23 + (size_t) i] << (8 * i);

            ASSERT_LE (privateSize + 31, size) << round;

            if (privateSize > 0)
            {
                const auto tree = juce::ValueTree::readFromData (bytes + size - 23 - privateSize, (size_t) privateSize);
                ASSERT_TRUE (tree.isValid()) << round;
            }
        }
    }

    EXPECT_GT (refused, 1000);
}
