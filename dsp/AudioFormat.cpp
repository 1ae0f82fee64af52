/*
 * Builds an AudioFormat's default speaker layout from its channel count, picking a fixed list of
 * positions for 1 to 8 channels and unassigned positions at the origin for any other count.
 */
#include "AudioFormat.h"

namespace zarn::audio
{
namespace
{
    // Positions lie on a unit square around the listener: x is -1 for left and +1 for right, y is
    // +1 for front and -1 for back, and z is 0 for all of them.
    const SpeakerPosition left (-1.0f, 1.0f, 0.0f, SpeakerPosition::positionedSpeaker);
    const SpeakerPosition right (1.0f, 1.0f, 0.0f, SpeakerPosition::positionedSpeaker);
    const SpeakerPosition centre (0.0f, 1.0f, 0.0f, SpeakerPosition::positionedSpeaker);
    // The LFE sits at the origin like a default position, but its kind makes it compare unequal to
    // one.
    const SpeakerPosition lfe (0.0f, 0.0f, 0.0f, SpeakerPosition::lfeSpeaker);
    const SpeakerPosition leftSurround (-1.0f, -1.0f, 0.0f, SpeakerPosition::positionedSpeaker);
    const SpeakerPosition rightSurround (1.0f, -1.0f, 0.0f, SpeakerPosition::positionedSpeaker);
    const SpeakerPosition leftSide (-1.0f, 0.0f, 0.0f, SpeakerPosition::positionedSpeaker);
    const SpeakerPosition rightSide (1.0f, 0.0f, 0.0f, SpeakerPosition::positionedSpeaker);
} // namespace

AudioFormat::AudioFormat (int channels, double rate)
    : numChannels (channels), sampleRate (rate)
{
    switch (channels)
    {
        // Mono maps to the front centre, not to left or right.
        case 1: speakerPositions = { centre }; break;
        case 2: speakerPositions = { left, right }; break;
        // Three channels are left, right and LFE, with no centre.
        case 3: speakerPositions = { left, right, lfe }; break;
        case 4: speakerPositions = { left, right, leftSurround, rightSurround }; break;
        case 5: speakerPositions = { left, right, centre, leftSurround, rightSurround }; break;
        case 6: speakerPositions = { left, right, centre, lfe, leftSurround, rightSurround }; break;
        case 7: speakerPositions = { left, right, centre, leftSurround, rightSurround, leftSide, rightSide }; break;
        case 8: speakerPositions = { left, right, centre, lfe, leftSurround, rightSurround, leftSide, rightSide }; break;
        default:
            // A count of 0 or below gives an empty list, and numChannels keeps the value it was
            // given.
            speakerPositions.assign ((std::size_t) (channels > 0 ? channels : 0), SpeakerPosition());
            break;
    }
}
} // namespace zarn::audio
