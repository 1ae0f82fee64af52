/*
 * Draws a numeric scale along one edge of the component. prepareList turns the integer range, the
 * mode and the component's size into markers, each a label text with a position from 0 to 1. paint
 * then draws a tick and a label for each marker, skips any label that would crowd the last one
 * shown, and draws the title last. The setters only store values and repaint, so the markers are
 * rebuilt on every paint. A vertical axis has position 0 at the bottom and its ticks on the right
 * edge; a horizontal one has its ticks along the top.
 */
#include "Axis.h"

#include <cmath>
#include <limits>

namespace
{
/** The component's or its look-and-feel's colour for an axis id; a
    look-and-feel that is no theme of ours does not know the ids. */
juce::Colour findAxisColour (const juce::Component& c, int colourId)
{
    if (c.isColourSpecified (colourId) || c.getLookAndFeel().isColourSpecified (colourId))
        return c.findColour (colourId);

    // A fixed fallback colour, so the axis still draws under a look-and-feel that does not define
    // the ids.
    return juce::Colour (0xffc3c6cc);
}
} // namespace

Axis::Axis()
{
    setSize (96, 256);
}

void Axis::setRange (juce::int64 min, juce::int64 max)
{
    rangeMin = min;
    rangeMax = max;
    repaint();
}

void Axis::setMode (AxisMode newMode, bool isHorizontal, bool isMirrored)
{
    mode = newMode;
    horizontal = isHorizontal;
    mirrored = isMirrored;
    repaint();
}

void Axis::setLabel (const juce::String& newLabel)
{
    label = newLabel;
    repaint();
}

void Axis::resized() {}

bool Axis::prepareList()
{
    // An empty range has no scale, and a logarithmic scale needs positive values.
    if (rangeMax == rangeMin || (mode == logarithmicAxis && rangeMin < 1))
        return false;

    const auto fh = fontHeight;
    const auto span = (float) (rangeMax - rangeMin);
    float pixelsPerUnit, labelSpacing;

    if (horizontal)
    {
        // Wider labels for larger numbers: about one character per decade.
        const auto largest = (double) juce::jmax (std::abs (rangeMax), std::abs (rangeMin));
        pixelsPerUnit = (float) getWidth() / span;
        // The spacing grows with the digits of the largest magnitude: a font height of 10 and a
        // largest value of 1000 give 0.8 * 10 * (3 + 3) = 48 pixels.
        labelSpacing = (float) (0.8 * fh * (std::log10 (largest) + 3.0));
    }
    else
    {
        pixelsPerUnit = (float) getHeight() / span;
        labelSpacing = 1.2f * fh;
    }

    // This also rejects a reversed range and a component of zero size, where pixelsPerUnit is not
    // positive and no step could fit.
    if (! (pixelsPerUnit > 0.0f))
        return false;

    // The step: the first of 1, 2, 5, 10, 20, 50, ... that leaves room for a label.
    static constexpr juce::int64 mantissas[] = { 1, 2, 5 };
    juce::int64 step = 0;

    for (int i = 0; i < 3 * 18; ++i)
    {
        // i / 3 is the exponent of the decade and i % 3 picks the mantissa, so the candidates run
        // from 1 to 5e17. At 2 pixels per unit with a spacing of 14.4, 1, 2 and 5 fall short and
        // 10 is chosen.
        const auto decade = (juce::int64) std::ceil (std::pow (10.0, (double) (i / 3)));
        const auto candidate = mantissas[i % 3] * decade;

        if ((float) candidate * pixelsPerUnit >= labelSpacing)
        {
            step = candidate;
            break;
        }
    }

    if (step == 0)
        return false;

    juce::int64 v = rangeMin;

    if (mode == logarithmicAxis)
    {
        // The logarithmic scale starts at the first power of ten not below rangeMin: 20 gives
        // 1.301 + 0.9999999, truncated to 2, so 100; and 100 gives 2.9999999, also truncated to 2.
        const auto t = (juce::int64) (std::log10 ((double) rangeMin) + 0.9999999);
        v = (juce::int64) std::ceil (std::pow (10.0, (double) t));
    }

    markers.clear();

    const auto lo = juce::jmin (rangeMin, rangeMax);
    const auto hi = juce::jmax (rangeMin, rangeMax);
    constexpr auto largestValue = std::numeric_limits<juce::int64>::max();

    while (lo <= v && v <= hi)
    {
        float position;

        if (mode == logarithmicAxis)
            position = (float) (std::log10 ((double) ((float) v / (float) rangeMin))
                                / std::log10 ((double) ((float) rangeMax / (float) rangeMin)));
        else
            position = (float) (v - rangeMin) / span;

        markers.add (new Marker (juce::String (v), position));

        if (mode == logarithmicAxis)
        {
            // Each branch stops before the next value would overflow int64.
            if (v > largestValue / 10)
                break;

            v *= 10;
        }
        else
        {
            if (v > largestValue - step)
                break;

            v += step;
        }
    }

    return true;
}

void Axis::paint (juce::Graphics& g)
{
    if (! prepareList())
        return;

    g.setFont (fontHeight);
    const auto font = g.getCurrentFont();
    const auto fh = font.getHeight();
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    float minDistance = fh;

    if (horizontal)
    {
        // A horizontal label needs its widest text plus two spaces; a vertical label needs one
        // font height.
        minDistance = 0.0f;

        for (auto* marker : markers)
            minDistance = juce::jmax (minDistance, font.getStringWidthFloat (marker->text + "  "));
    }

    float last = 0.0f;

    for (int i = 0; i < markers.size(); ++i)
    {
        const auto* marker = markers.getUnchecked (i);
        const auto tw = font.getStringWidthFloat (marker->text);
        // Positions are inset by margin at both ends, and the vertical position is flipped so that
        // 0 lands at the bottom.
        const auto pos = horizontal ? (width - 2.0f * (float) margin) * marker->position + (float) margin
                                    : height - ((height - 2.0f * (float) margin) * marker->position + (float) margin);

        // The first label always shows; later ones only where they do not crowd the last one shown.
        if (i > 0 && ! ((float) (int) std::abs (pos - last) > minDistance))
            continue;

        g.setColour (findAxisColour (*this, lineColourId));

        if (horizontal)
            g.drawLine (pos, 0.0f, pos, (float) tickLength, 0.5f);
        else
            g.drawLine (width, pos, width - (float) tickLength, pos, 0.5f);

        g.setColour (findAxisColour (*this, textColourId));

        if (horizontal)
            g.drawText (marker->text, (int) (pos - tw / 2.0f), tickLength, (int) tw, (int) fh,
                        juce::Justification::centredLeft, false);
        else
            g.drawText (marker->text, (int) (width - (float) tickLength - tw - (float) labelGap), (int) (pos - fh / 2.0f), (int) tw, (int) fh,
                        juce::Justification::centredLeft, false);

        last = pos;
    }

    // The title takes whatever colour the context holds now: the label colour
    // once a marker has been drawn.
    if (horizontal)
    {
        g.drawSingleLineText (label, getWidth() / 2, (int) (height - fh), juce::Justification::horizontallyCentred);
    }
    else
    {
        // Saving and restoring the state keeps the rotation to the title alone.
        g.saveState();
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi));
        // After the quarter turn anticlockwise, x runs up the component. An x of -(height / 2)
        // therefore centres the title vertically, y = fh puts it near the left edge, and it reads
        // from bottom to top.
        g.drawSingleLineText (label, -(getHeight() / 2), (int) fh, juce::Justification::horizontallyCentred);
        g.restoreState();
    }
}
