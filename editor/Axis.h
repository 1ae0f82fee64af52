#pragma once

// A ruler placed beside a graph: labelled ticks for an integer value range,
// evenly stepped (linear) or at the powers of ten (logarithmic), with a title.
//
// Horizontal: the ticks hang from the top edge of the area, labels under them,
// the title at the bottom. Vertical: the ticks stand on the right edge, labels
// left of them, the title reading upward along the left edge. The positions 0
// and 1 lie `margin` pixels inside the two ends, so a graph placed with the
// same inset lines up with the ticks.
//
// Message thread only.

#include <juce_gui_basics/juce_gui_basics.h>

class Axis : public juce::Component
{
public:
    enum AxisMode
    {
        linearAxis = 0,
        logarithmicAxis = 1
    };

    enum ColourIds
    {
        lineColourId = 0x2001100,
        textColourId = 0x2001200
    };

    /** One labelled tick; position is normalised from rangeMin (0) to rangeMax (1). */
    struct Marker
    {
        Marker (const juce::String& t, float p) : text (t), position (p) {}

        juce::String text;
        float position = 0.0f;
    };

    Axis();
    ~Axis() override = default;

    void setRange (juce::int64 min, juce::int64 max);
    void setMode (AxisMode mode, bool horizontal, bool mirrored);
    void setLabel (const juce::String& label);

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Rebuilds the markers from range, mode, orientation and size; false when
        no label step fits (then nothing is drawn). */
    bool prepareList();

    /** The markers of the last prepareList. */
    const juce::OwnedArray<Marker>& getMarkers() const noexcept { return markers; }

private:
    bool horizontal = false;
    bool mirrored = false;
    juce::int64 rangeMin = 0;
    juce::int64 rangeMax = 100;
    AxisMode mode = linearAxis;
    juce::OwnedArray<Marker> markers;
    int tickLength = 6;
    int margin = 17;
    int labelGap = 2;
    float fontHeight = 12.0f;
    juce::String label;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Axis)
};
