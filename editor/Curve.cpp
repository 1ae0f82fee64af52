/*
 * Stores the given points, colours and stroke width; fillBaseline keeps its default of 0.
 */
#include "Curve.h"

Curve::Curve (const juce::Array<juce::Point<float>>& curvePoints, juce::Colour line, juce::Colour fill, float strokeThickness)
    : points (curvePoints), fillColour (fill), lineColour (line), thickness (strokeThickness)
{
}
