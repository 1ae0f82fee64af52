// The LV2 state text reader: what the wrapper writes reads back byte for byte,
// and anything else is refused before a block is sized from it.

#include "lv2/Lv2StateText.h"

#include <gtest/gtest.h>

#include <string>

using zarn::lv2::readStateText;

namespace
{
std::string encode (const juce::MemoryBlock& block)
{
    return block.toBase64Encoding().toStdString();
}

juce::MemoryBlock bytes (int size)
{
    juce::MemoryBlock block ((size_t) size);
    for (int i = 0; i < size; ++i)
        static_cast<uint8_t*> (block.getData())[i] = (uint8_t) (i * 37 + 11);
    return block;
}
} // namespace

TEST (Lv2StateText, WhatTheWrapperWritesReadsBackByteForByteWithOrWithoutItsZero)
{
    for (int size : { 0, 1, 2, 3, 4, 5, 16, 305, 4096 })
    {
        const auto original = bytes (size);
        const auto text = encode (original);

        for (size_t given : { text.size(), text.size() + 1 })
        {
            juce::MemoryBlock read (7, true);
            ASSERT_TRUE (readStateText (text.c_str(), given, read)) << text;
            EXPECT_EQ (read, original) << "size " << size;
        }
    }
}

TEST (Lv2StateText, TextThatIsNotTheWrappersFormIsRefusedWithAnEmptyBlock)
{
    const auto valid = encode (bytes (3));  // "3." and four characters
    ASSERT_EQ (valid.size(), 6u);

    const std::string cases[] = {
        "",
        ".",
        ".AAAA",
        "-1.A",                    // a negative count, which the framework sizes as huge
        "2000000000.A",            // a count far beyond any state
        "1048577." + std::string ((1048577 * 8 + 5) / 6, 'A'),  // one byte past the limit
        "12345678.A",              // more digits than any allowed count has
        "3",                       // no dot
        "3AAAA",
        " 3.AAAA",
        "+3.AAAA",
        "3.AAA",                   // a character short
        "3.AAAAA",                 // a character over
        "3.AA!A",                  // outside the form's characters
        "3.AA=A",
        valid.substr (0, 5),       // cut
    };

    for (const auto& text : cases)
    {
        juce::MemoryBlock read (7, true);
        EXPECT_FALSE (readStateText (text.c_str(), text.size(), read)) << '"' << text.substr (0, 40) << '"';
        EXPECT_EQ (read.getSize(), 0u);
    }

    juce::MemoryBlock read;
    EXPECT_FALSE (readStateText (nullptr, 10, read));
    EXPECT_FALSE (readStateText (valid.c_str(), 0, read));

    // The limit itself is read.
    const auto largest = bytes (zarn::lv2::maxStateBytes);
    const auto text = encode (largest);
    EXPECT_TRUE (readStateText (text.c_str(), text.size(), read));
    EXPECT_EQ (read, largest);
}

TEST (Lv2StateText, AZeroByteEndsTheTextWithinItsSize)
{
    const auto text = encode (bytes (3)) + std::string (1, '\0') + "AAAA";
    juce::MemoryBlock read;
    EXPECT_TRUE (readStateText (text.data(), text.size(), read));
    EXPECT_EQ (read, bytes (3));
}
