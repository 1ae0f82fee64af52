#include "Vst3StateFraming.h"

#include <cstdint>
#include <cstring>

namespace zarn::vst3
{
namespace
{
// The wrapper's own tree has one level; nothing we write goes deeper.
constexpr int maxDepth = 16;

// Markers of juce::var's binary format.
enum VarMarker : unsigned char
{
    intMarker = 1,
    boolTrueMarker = 2,
    boolFalseMarker = 3,
    doubleMarker = 4,
    stringMarker = 5,
    int64Marker = 6,
    arrayMarker = 7,
    binaryMarker = 8,
    undefinedMarker = 9
};

/** Reads the framework's binary stream format from a bounded span and refuses
    whatever the framework's reader would read past, misread or size from the
    damaged bytes: every count and size must lie within what is left. */
class BoundedReader
{
public:
    BoundedReader (const unsigned char* data_, std::size_t size_) noexcept : data (data_), size (size_) {}

    std::size_t remaining() const noexcept { return size - position; }
    bool atEnd() const noexcept { return position == size; }

    bool skip (std::size_t count) noexcept
    {
        if (count > remaining())
            return false;
        position += count;
        return true;
    }

    /** OutputStream::writeCompressedInt: one byte with the sign in bit 7 and the
        number of little-endian bytes that follow (at most 4), then those bytes.
        Only counts from 0 up to what is left in the span are accepted. */
    bool readCount (std::size_t& count) noexcept
    {
        if (remaining() < 1)
            return false;

        const unsigned char head = data[position++];
        const int numBytes = head & 0x7f;

        if (numBytes > 4 || (std::size_t) numBytes > remaining())
            return false;

        std::uint32_t magnitude = 0;
        for (int i = 0; i < numBytes; ++i)
            magnitude |= (std::uint32_t) data[position++] << (8 * i);

        if ((head & 0x80) != 0 && magnitude != 0)
            return false;  // negative

        if (magnitude > 0x7fffffffu || magnitude > remaining())
            return false;

        count = magnitude;
        return true;
    }

    /** A string ended by a zero byte within the span; empty ones are refused. */
    bool readNonEmptyString() noexcept
    {
        const auto* start = data + position;
        const auto* end = static_cast<const unsigned char*> (std::memchr (start, 0, remaining()));

        if (end == nullptr || end == start)
            return false;

        position += (std::size_t) (end - start) + 1;
        return true;
    }

    /** juce::var::writeToStream: the byte count (marker included), the marker and
        the value. */
    bool readVar (int depth) noexcept
    {
        std::size_t numBytes = 0;

        if (! readCount (numBytes))
            return false;

        if (numBytes == 0)
            return true;  // a void var

        const unsigned char marker = data[position];
        const std::size_t payload = numBytes - 1;
        BoundedReader value (data + position + 1, payload);

        if (! skip (numBytes))
            return false;

        switch (marker)
        {
            case boolTrueMarker:
            case boolFalseMarker:
            case undefinedMarker: return payload == 0;
            case intMarker:       return payload == 4;
            case doubleMarker:
            case int64Marker:     return payload == 8;
            case stringMarker:
            case binaryMarker:    return true;

            case arrayMarker:
            {
                std::size_t elements = 0;

                if (depth >= maxDepth || ! value.readCount (elements))
                    return false;

                for (std::size_t i = 0; i < elements; ++i)
                    if (! value.readVar (depth + 1))
                        return false;

                // The framework reads the elements from the stream itself: they
                // must fill the announced size exactly.
                return value.atEnd();
            }

            default: return false;
        }
    }

    /** juce::ValueTree::writeToStream: the type, the properties (name and var
        each), the children. */
    bool readTree (int depth) noexcept
    {
        if (depth >= maxDepth || ! readNonEmptyString())
            return false;

        std::size_t numProperties = 0;

        if (! readCount (numProperties))
            return false;

        for (std::size_t i = 0; i < numProperties; ++i)
            if (! readNonEmptyString() || ! readVar (depth))
                return false;

        std::size_t numChildren = 0;

        if (! readCount (numChildren))
            return false;

        for (std::size_t i = 0; i < numChildren; ++i)
            if (! readTree (depth + 1))
                return false;

        return true;
    }

private:
    const unsigned char* data;
    std::size_t size;
    std::size_t position = 0;
};
} // namespace

bool isIntactValueTree (const void* data, std::size_t size) noexcept
{
    if (data == nullptr)
        return false;

    BoundedReader reader (static_cast<const unsigned char*> (data), size);
    return reader.readTree (0) && reader.atEnd();
}

std::optional<StateParts> splitState (const void* data, std::size_t size) noexcept
{
    constexpr std::size_t markerSize = sizeof (privateDataMarker) - 1;
    constexpr std::size_t sizeField = sizeof (std::uint64_t);

    const auto* bytes = static_cast<const unsigned char*> (data);

    // Room for the leading zero word, the size word and the marker, which the
    // wrapper writes after every state: without them the state was cut short or
    // is not one of ours.
    if (data == nullptr || size < markerSize + 2 * sizeField
        || std::memcmp (bytes + size - markerSize, privateDataMarker, markerSize) != 0)
        return std::nullopt;

    std::uint64_t privateSize = 0;
    for (std::size_t i = 0; i < sizeField; ++i)
        privateSize |= (std::uint64_t) bytes[size - markerSize - sizeField + i] << (8 * i);

    if (privateSize > size - markerSize - 2 * sizeField)
        return std::nullopt;

    // The zero word the wrapper writes before the private data. (The private
    // tree's type is the marker's text: a state cut right after it would
    // otherwise read as a framing with no private data, whose "zero word" is
    // the last bytes of the processor's record.)
    const auto* privateData = bytes + size - markerSize - sizeField - (std::size_t) privateSize;
    const auto* zeroWord = privateData - sizeField;
    for (std::size_t i = 0; i < sizeField; ++i)
        if (zeroWord[i] != 0)
            return std::nullopt;

    if (privateSize > 0 && ! isIntactValueTree (privateData, (std::size_t) privateSize))
        return std::nullopt;

    return StateParts { data, (std::size_t) (zeroWord - bytes), privateData, (std::size_t) privateSize };
}

bool isIntactState (const void* data, std::size_t size) noexcept
{
    return splitState (data, size).has_value();
}
} // namespace zarn::vst3
