#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/**
    The binary settings record: an instance's complete settings as one block of
    bytes. Hosts store it as the plug-in state under every format, and the
    processor keeps the same records in memory for undo, redo and the A/B
    comparison.

    Layout, every field little-endian:

        offset      size    content
        0           4       magic, the maker code 'ZARN' (bytes "NRAZ")
        4           4       plug-in code ('ZSOL' for this product)
        8           4       version code, (major << 16) + (minor << 8) + patch
        12          4       N, the number of parameter pairs
        16          8 N     N pairs: internal id (int32), plain value (float32)
        16 + 8 N    8       name marker 0x8704AF4A0943473E
        24 + 8 N    L + 1   current preset name, UTF-8, NUL-terminated

    The writer always writes every field. The reader refuses a record whose
    header or parameter pairs are damaged (another magic or plug-in code, a
    negative count, fewer pairs than announced, a value that is not finite). Once
    the pairs are whole it is lenient about what follows them, so that damage
    to the name never costs the settings: a record that ends after its pairs
    (older versions), or whose bytes after the pairs are not the marker (stray
    bytes, a cut marker), carries no preset name; a name without its terminating
    zero runs to the end of the record; bytes of the name that are not UTF-8
    are each read as U+FFFD; bytes after the zero are ignored.

    This class is a plain value type without framework dependencies. `read`
    checks the whole block before it hands anything out: on any error the
    destination record is left untouched, so callers can apply a record
    all-or-nothing. Checking the ids against an engine is the caller's job.
*/
class SettingsRecord
{
public:
    /** The maker code 'ZARN' as a 32-bit number. */
    static constexpr uint32_t makerCode = 0x5A41524Eu;

    /** The marker that introduces the preset name. */
    static constexpr uint64_t nameMarker = 0x8704AF4A0943473Eull;

    /** Size of magic, plug-in code, version code and count. */
    static constexpr size_t headerSize = 16;

    /** Size of one (id, value) pair. */
    static constexpr size_t pairSize = 8;

    /** One parameter of the record: the engine's internal id and its plain value. */
    struct Entry
    {
        int32_t id = 0;
        float value = 0.0f;

        bool operator== (const Entry& other) const noexcept;
    };

    /** Why a block of bytes is not a usable record. */
    enum class ReadError
    {
        none,
        tooShort,           // fewer bytes than the 16-byte header
        wrongMagic,         // not the maker code
        wrongPlugInCode,    // a record of another plug-in
        negativeCount,      // N < 0
        truncatedPairs,     // N promises more pairs than the bytes hold
        nonFiniteValue      // a value is NaN or infinite
    };

    uint32_t plugInCode = 0;
    int32_t versionCode = 0;
    std::vector<Entry> entries;
    bool hasPresetName = false;   // false: the record carried no name
    std::string presetName;       // UTF-8 without the terminating NUL

    /** Appends the record's bytes to `dest`. A name holding a NUL is cut there. */
    void appendTo (std::vector<uint8_t>& dest) const;

    /** The record as a new block of bytes. */
    std::vector<uint8_t> toBytes() const;

    /** Parses `size` bytes at `data`. On success fills `result` and answers
        ReadError::none; otherwise answers the first fault found and leaves
        `result` unchanged. `data` may be null when `size` is 0. */
    static ReadError read (const void* data, size_t size, uint32_t expectedPlugInCode,
                           SettingsRecord& result);

    /** A short English text for an error, for test output and diagnostics. */
    static const char* describe (ReadError error) noexcept;

    /** (major << 16) + (minor << 8) + patch of a version text such as "1.6.2".
        Each of the first three dot-separated fields contributes the number it
        starts with, 0 when it starts with no digit or is missing. */
    static int32_t makeVersionCode (const std::string& version);

    /** Answers whether the bytes are well-formed UTF-8 (no overlong forms,
        no surrogates, nothing above U+10FFFF). */
    static bool isValidUtf8 (const char* text, size_t length) noexcept;

    /** The bytes as well-formed UTF-8: every maximal part of an ill-formed
        sequence becomes one U+FFFD, as Unicode recommends for decoders;
        well-formed text comes back unchanged. */
    static std::string decodeUtf8Leniently (const char* text, size_t length);

    bool operator== (const SettingsRecord& other) const;
};
