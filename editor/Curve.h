#pragma once

// A polyline that a CurveEditor draws: points in normalised coordinates (x from
// 0 at the left to 1 at the right, y from 0 at the bottom to 1 at the top), an
// optional stroke and an optional fill against a horizontal baseline. A fully
// transparent colour switches that part of the drawing off. Copied by value.

#include <juce_graphics/juce_graphics.h>

class Curve
{
public:
    Curve() = default;

    /** Note the argument order: the line colour comes before the fill colour. */
    Curve (const juce::Array<juce::Point<float>>& points, juce::Colour lineColour, juce::Colour fillColour, float thickness);

    virtual ~Curve() = default;

    Curve (const Curve&) = default;
    Curve& operator= (const Curve&) = default;

    juce::Array<juce::Point<float>> points;
    juce::Colour fillColour;
    juce::Colour lineColour;
    float thickness = 1.0f;

    /** Normalised y of the edge that the fill runs to (0: the bottom). */
    float fillBaseline = 0.0f;
};
