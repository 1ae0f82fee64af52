#include "Lv2StateText.h"

namespace zarn::lv2
{
namespace
{
    // The characters of the framework's base-64 form, in order of their value.
    constexpr const char* alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }

    bool isStateCharacter (char c) noexcept
    {
        for (const char* a = alphabet; *a != 0; ++a)
            if (*a == c)
                return true;

        return false;
    }
} // namespace

bool readStateText (const char* text, size_t size, juce::MemoryBlock& block)
{
    block.reset();

    if (text == nullptr)
        return false;

    size_t length = 0;
    while (length < size && text[length] != 0)
        ++length;

    // The byte count: one to seven digits, then the dot.
    size_t dot = 0;
    long long count = 0;

    while (dot < length && isDigit (text[dot]) && dot < 7)
        count = count * 10 + (text[dot++] - '0');

    if (dot == 0 || dot >= length || text[dot] != '.' || count > maxStateBytes)
        return false;

    // Six bits per character, exactly as many characters as the count needs.
    const size_t numCharacters = length - dot - 1;

    if (numCharacters != (size_t) ((count * 8 + 5) / 6))
        return false;

    for (size_t i = dot + 1; i < length; ++i)
        if (! isStateCharacter (text[i]))
            return false;

    if (! block.fromBase64Encoding (juce::String (juce::CharPointer_UTF8 (text), length))
        || (long long) block.getSize() != count)
    {
        block.reset();
        return false;
    }

    return true;
}
} // namespace zarn::lv2
