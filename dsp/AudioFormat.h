#pragma once

// Channel layouts shared by the engine and the processor.

#include <vector>

namespace zarn::audio
{
/** A speaker's direction seen from the listener at the origin:
    +x right, +y front, +z up. */
struct SpeakerPosition
{
    enum Kind
    {
        positionedSpeaker = 0,
        monoSpeaker = 1,
        lfeSpeaker = 2,
        unassignedSpeaker = 3
    };

    SpeakerPosition() = default;
    SpeakerPosition (float x_, float y_, float z_, int kind_, float reserved_ = -1.0f)
        : x (x_), y (y_), z (z_), kind (kind_), reserved (reserved_) {}

    /** All five fields compare equal (numerically: 0 equals -0, NaN never equal). */
    bool operator== (const SpeakerPosition& other) const noexcept
    {
        return x == other.x && y == other.y && z == other.z && kind == other.kind && reserved == other.reserved;
    }

    bool operator!= (const SpeakerPosition& other) const noexcept { return ! (*this == other); }

    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int kind = unassignedSpeaker;
    float reserved = -1.0f;
};

/** A channel count, a sample rate and one speaker position per channel. */
struct AudioFormat
{
    AudioFormat() = default;

    /** The default layout for 1 to 8 channels; any other count gets
        unassigned positions at the origin. */
    AudioFormat (int numChannels, double sampleRate);

    bool operator== (const AudioFormat& other) const noexcept
    {
        return numChannels == other.numChannels && sampleRate == other.sampleRate
               && speakerPositions == other.speakerPositions;
    }

    bool operator!= (const AudioFormat& other) const noexcept { return ! (*this == other); }

    int numChannels = 0;
    double sampleRate = 0.0;
    std::vector<SpeakerPosition> speakerPositions;
};

/** What an engine reports after setFormat: the host is told the sum as latency. */
struct ProcessingInfo
{
    int outputDelay = 0;        // samples the processor delays the engine's output by
    int additionalLatency = 0;  // further latency inside the engine
};
} // namespace zarn::audio
