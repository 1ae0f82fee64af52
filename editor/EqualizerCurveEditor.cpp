/*
 * Draws an equalizer's bands on a logarithmic frequency axis and a normalised gain axis. It turns
 * handle drags, wheel steps and double clicks into band edits, and keeps the response curves in
 * step with them. Bands live in a map from index to definition, and each main handle uses its
 * band's index as its id. Edits go through commitBand, which notifies band listeners, stores the
 * band and rebuilds handles and curves from the map. Only the active band also gets bandwidth and
 * slope handles, whose positions encode those values. Curves are evaluated once per pixel column
 * and combined into left, right, side and mid views, and the active band's own response is drawn
 * over them.
 */
#include "EqualizerCurveEditor.h"

#include "BaseTheme.h"

#include "dsp/Butterworth.h"
#include "dsp/MathEx.h"

#include <cmath>
#include <limits>

using zarn::audio::Signal32;

namespace
{
// Only the six known types count. Any other value gets no handle, and its flat response leaves the
// combined curves unchanged.
bool isValidBandType (int type)
{
    switch (type)
    {
        case EqualizerCurveEditor::lowShelfFilter:
        case EqualizerCurveEditor::peakFilter:
        case EqualizerCurveEditor::highShelfFilter:
        case EqualizerCurveEditor::highPassFilter:
        case EqualizerCurveEditor::bandStopFilter:
        case EqualizerCurveEditor::lowPassFilter:
            return true;
        default:
            return false;
    }
}

/** Pass and stop bands have no gain: their handles sit on the top edge. */
bool isGainlessBandType (int type)
{
    return type == EqualizerCurveEditor::highPassFilter || type == EqualizerCurveEditor::bandStopFilter
           || type == EqualizerCurveEditor::lowPassFilter;
}

// Peak and band stop bands have a width in octaves, which two bandwidth handles show and read
// back.
bool hasBandwidth (int type)
{
    return type == EqualizerCurveEditor::peakFilter || type == EqualizerCurveEditor::bandStopFilter;
}

// Gives the label drawn on a band's main handle. All-channel and unknown modes get no label.
juce::String channelModeLetter (int channelMode)
{
    switch (channelMode)
    {
        case EqualizerCurveEditor::midChannel:   return "M";
        case EqualizerCurveEditor::sideChannel:  return "S";
        case EqualizerCurveEditor::leftChannel:  return "L";
        case EqualizerCurveEditor::rightChannel: return "R";
        default:                                 return {};
    }
}

/** How a band of a channel mode enters the combined response of one signal. */
enum class Combination
{
    none,
    multiply,
    addHalfDeviation
};

// A band on every channel, or on the source's own channel, multiplies into the curve. A band on
// the other stereo basis (mid or side for a left or right curve, left or right for a mid or side
// curve) adds half its deviation from unity. For example, a mid band at magnitude 2 lifts a left
// curve from 1 to 1 + 0.5 * (2 - 1) = 1.5.
Combination combinationFor (EqualizerCurveEditor::ResponseCurveSource source, int channelMode)
{
    using E = EqualizerCurveEditor;

    if (channelMode == E::allChannels)
        return Combination::multiply;

    switch (source)
    {
        case E::leftResponse:
        case E::rightResponse:
        {
            const auto own = source == E::leftResponse ? E::leftChannel : E::rightChannel;

            if (channelMode == own)
                return Combination::multiply;

            if (channelMode == E::midChannel || channelMode == E::sideChannel)
                return Combination::addHalfDeviation;

            return Combination::none;
        }

        case E::sideResponse:
        case E::midResponse:
        {
            const auto own = source == E::sideResponse ? E::sideChannel : E::midChannel;

            if (channelMode == own)
                return Combination::multiply;

            if (channelMode == E::leftChannel || channelMode == E::rightChannel)
                return Combination::addHalfDeviation;

            return Combination::none;
        }

        default:
            return Combination::none;
    }
}

/** A combined magnitude in dB, normalised to the gain range. A magnitude of
    zero or below (a band stop's centre, or added deviations that overshoot)
    has no finite level: it goes to minus infinity, which the curve editor
    draws below the bottom edge. */
float magnitudeToY (float magnitude, float gainMin, float gainMax)
{
    // With a gain range of -24 to 24 dB, a level of 0 dB maps to 0.5 and 12 dB maps to (12 + 24) /
    // 48 = 0.75.
    const auto db = magnitude > 0.0f ? zarn::MathEx::toDecibel (magnitude) : -std::numeric_limits<float>::infinity();
    return (db - gainMin) / (gainMax - gainMin);
}
} // namespace

//==============================================================================
EqualizerCurveEditor::EqualizerCurveEditor()
{
    // Only the grid can be built here: handles and curves need bands, which arrive through setBand
    // or commitBand.
    updateGrid();
}

void EqualizerCurveEditor::setGainRange (float min, float max)
{
    gainMin = min;
    gainMax = max;
    updateGrid();
    updateHandles();
}

void EqualizerCurveEditor::setMinFrequency (float frequency)
{
    minFrequency = frequency;
    updateGrid();
    updateHandles();
    repaint();
}

// Nyquist defines the right edge of the axis, so the grid, the handle positions and the evaluated
// curves all have to move with it.
void EqualizerCurveEditor::setSampleRate (float rate)
{
    sampleRate = rate;
    updateGrid();
    updateHandles();
    updateCurves();
    repaint();
}

// Unlike commitBand, this stores the band without telling band listeners.
void EqualizerCurveEditor::setBand (int index, const BandDefinition& band)
{
    bands.set (index, band);
    updateHandles();
    updateCurves();
}

EqualizerCurveEditor::BandDefinition EqualizerCurveEditor::getBand (int index) const
{
    // An unknown index yields a default-constructed band rather than failing.
    return bands.contains (index) ? bands[index] : BandDefinition();
}

void EqualizerCurveEditor::addListener (Listener* listener)
{
    if (listener == nullptr)
        return;

    // Duplicate registrations are ignored. A listener that also implements the base editor's
    // listener interface is registered there too, so it receives handle events as well.
    bandListeners.addIfNotAlreadyThere (listener);

    if (auto* handleListener = dynamic_cast<CurveEditor::Listener*> (listener))
        CurveEditor::addListener (handleListener);
}

//==============================================================================
float EqualizerCurveEditor::frequencyToX (float frequency) const noexcept
{
    // Maps minFrequency to 0 and Nyquist to 1 on a log scale, clamped to that range. With
    // minFrequency 20 and sampleRate 44100, 1000 Hz gives log10(50) / log10(1102.5) ≈ 0.56. Values
    // at or below minFrequency land on 0.
    const auto x = std::log10 (frequency / minFrequency) / std::log10 (sampleRate / (2.0f * minFrequency));
    return x > 0.0f ? juce::jmin (x, 1.0f) : 0.0f;
}

float EqualizerCurveEditor::xToFrequency (float x) const noexcept
{
    // This inverts frequencyToX without clamping, so an x outside 0..1 gives a frequency below
    // minFrequency or above Nyquist.
    return minFrequency * std::pow (10.0f, x * std::log10 (sampleRate / (2.0f * minFrequency)));
}

void EqualizerCurveEditor::updateGrid()
{
    juce::Array<float> verticalLines;
    juce::Array<float> horizontalLines;

    // 20, 30, ... 100, 200, ... 1000, 2000, ...: the step grows by ten at each decade.
    const auto nyquist = sampleRate / 2.0f;
    float step = 10.0f;

    // The first vertical line sits 10 Hz above minFrequency, so the left edge itself gets none.
    // The step grows once f reaches ten steps, so at f = 100 the step becomes 100 and the next
    // line is at 200.
    for (auto f = minFrequency + 10.0f; f < nyquist; f += step)
    {
        verticalLines.add (frequencyToX (f));

        if (step * 10.0f <= f)
            step *= 10.0f;
    }

    // Each multiple of gainGridStep below 1 becomes a gain line, counted from the bottom edge at
    // 0.
    for (double p = 0.0; p < 1.0; p += (double) gainGridStep)
        horizontalLines.add ((float) p);

    setGridPositions (horizontalLines, verticalLines);
}

void EqualizerCurveEditor::updateHandles()
{
    // All five auxiliary ids are dropped on every rebuild, so only the current active band's edge
    // and slope handles come back below.
    for (int id = lowerBandwidthHandle; id <= lowerBandwidthHandle + 4; ++id)
        removeHandle (id);

    juce::Array<int> stale;

    // Stale ids are collected first and removed afterwards, so the handle map is never changed
    // while it is being iterated.
    for (juce::HashMap<int, Handle>::Iterator it (handles); it.next();)
        if (! bands.contains (it.getKey()))
            stale.add (it.getKey());

    for (auto id : stale)
        removeHandle (id);

    for (juce::HashMap<int, BandDefinition>::Iterator it (bands); it.next();)
    {
        const auto index = it.getKey();
        const auto band = it.getValue();
        const auto x = frequencyToX (band.frequency);

        if (! isValidBandType (band.type))
        {
            removeHandle (index);
            continue;
        }

        Handle main;

        // Gainless bands sit on the top edge (y = 1) as triangles with a vertical line. Every
        // other band sits at its gain as an ellipse.
        if (isGainlessBandType (band.type))
            main = Handle ({ x, 1.0f }, 24.0f, triangleHandle, 0, band.colour, verticalLineFlag, channelModeLetter (band.channelMode));
        else
            main = Handle ({ x, gainToY (band.gain) }, 12.0f, ellipseHandle, 0, band.colour, 0, channelModeLetter (band.channelMode));

        main.selectable = true;
        setHandle (index, main);

        // Only the active band gets auxiliary handles.
        if (index != activeBand)
            continue;

        // The active band's edges and slopes, each just outside the frequency it stands for.
        const auto y = gainToY (band.gain);
        const auto lower = [&] (int id, float frequency)
        { setHandle (id, Handle ({ frequencyToX (frequency) - handleOffset, y }, 12.0f, triangleHandle, 1, band.colour, 0, {})); };
        const auto upper = [&] (int id, float frequency)
        { setHandle (id, Handle ({ frequencyToX (frequency) + handleOffset, y }, 12.0f, triangleHandle, 3, band.colour, 0, {})); };

        // For a 2-octave peak at 1000 Hz, e = 2, so the band edges are at 500 Hz and 2000 Hz.
        const auto e = std::pow (2.0f, band.bandwidth / 2.0f);
        const auto fLow = band.frequency / e;
        const auto fHigh = band.frequency * e;
        // k is the frequency ratio that stands for the slope: 12 dB/oct gives 2 and 24 dB/oct
        // gives 1.5. The same peak with a 12 dB/oct slope gets slope handles at 250 Hz and 4000
        // Hz.
        const auto k = 12.0f / band.slope + 1.0f;

        if (hasBandwidth (band.type))
        {
            lower (lowerBandwidthHandle, fLow);
            upper (upperBandwidthHandle, fHigh);
        }

        // A locked slope gets no slope handles, so it cannot be dragged.
        if (band.slopeLocked)
            continue;

        // Low shelf and high pass get their slope handle above the corner, and high shelf and low
        // pass get it below. Peak and stop bands get one handle beyond each edge.
        switch (band.type)
        {
            case lowShelfFilter:
            case highPassFilter:
                upper (upperSlopeHandle, band.frequency * k);
                break;

            case highShelfFilter:
            case lowPassFilter:
                lower (lowerSlopeHandle, band.frequency / k);
                break;

            case peakFilter:
            case bandStopFilter:
                lower (lowerSlopeHandle, fLow / k);
                upper (upperSlopeHandle, fHigh * k);
                break;

            default:
                break;
        }
    }
}

void EqualizerCurveEditor::commitBand (int index, BandDefinition& band)
{
    // Listeners hear of the change before it is stored and applied. The stored value is whatever
    // band holds once they return.
    callBandListeners ([this, index, &band] (Listener& l) { l.bandDefinitionChanged (this, index, band); });
    bands.set (index, band);
    updateHandles();
    updateCurves();
}

void EqualizerCurveEditor::handlePositionChanged (int id, Handle& handle)
{
    // An id from 0 to the band count minus one is a main handle. Dragging it sets the frequency,
    // and also the gain unless the type is gainless.
    if (id >= 0 && id < bands.size())
    {
        auto band = getBand (id);
        band.frequency = xToFrequency (handle.position.x);
        band.gain = isGainlessBandType (band.type) ? 0.0f : yToGain (handle.position.y);

        commitBand (id, band);

        // The dragged handle snaps to what the band now holds.
        handle = getHandle (id);
        repaint();
        updateCursorText();
        return;
    }

    // Auxiliary handles only have meaning while a band is active.
    if (activeBand < 0)
    {
        updateCursorText();
        return;
    }

    auto band = getBand (activeBand);
    const auto f0 = band.frequency;
    const auto isUpper = id == upperBandwidthHandle || id == upperSlopeHandle;
    const auto isSlope = id == lowerSlopeHandle || id == upperSlopeHandle;
    // This removes the offset the handle was drawn with, so an unmoved handle reads back exactly
    // the frequency it stands for.
    const auto fh = xToFrequency (isUpper ? handle.position.x - handleOffset : handle.position.x + handleOffset);

    // A slope handle of a peak or stop band measures from the band edge on the pointer's side.
    auto ref = f0;

    // For a 2-octave peak at 1000 Hz, an upper slope handle dragged to 4000 Hz is measured from
    // the 2000 Hz edge, giving r = 2.
    if (isSlope && hasBandwidth (band.type))
    {
        const auto e = std::pow (2.0f, band.bandwidth / 2.0f);
        ref = fh > f0 ? f0 * e : f0 / e;
    }

    auto r = 1.0f;

    // r is the ratio from the reference outward to the pointer. A pointer on the inner side of the
    // reference collapses it to 1.
    if (isUpper)
        r = fh > f0 ? fh / ref : 1.0f;
    else
        r = f0 > fh ? ref / fh : 1.0f;

    // Writing the test as a negation also turns a NaN ratio into 1.
    if (! (r > 1.0f))
        r = 1.0f;

    // This inverts updateHandles: r = 2 gives a slope of 12 dB/oct or a bandwidth of 2 octaves. r
    // = 1 gives an infinite slope or zero bandwidth.
    if (isSlope)
        band.slope = r - 1.0f > 0.0f ? 12.0f / (r - 1.0f) : std::numeric_limits<float>::infinity();
    else
        band.bandwidth = r > 1.0f ? 2.0f * std::log (r) / std::log (2.0f) : 0.0f;

    commitBand (activeBand, band);
    handle = getHandle (id);
    updateCursorText();
}

void EqualizerCurveEditor::handleFocusChanged (int id)
{
    // Auxiliary handles and the background (-1) keep the active band.
    if ((unsigned int) id > 8190u)
    {
        updateCursorText();
        return;
    }

    // Focusing a main handle makes its band active. Rebuilding handles and curves then shows that
    // band's auxiliary handles and its own response.
    activeBand = id;
    callBandListeners ([this, id] (Listener& l) { l.activeBandChanged (this, id); });
    updateHandles();
    updateCurves();
    repaint();
    updateCursorText();
}

void EqualizerCurveEditor::handleDoubleClick (int id, Handle&)
{
    // The editor only asks listeners to reset the band and changes nothing itself.
    if (id >= 0 && id < handles.size())
        callBandListeners ([this, id] (Listener& l) { l.resetBand (this, id); });
}

void EqualizerCurveEditor::backGroundDoubleClick (const juce::Point<float>& position)
{
    // The click becomes a frequency and gain for listeners to act on. No band is added here.
    const auto frequency = xToFrequency (position.x);
    const auto gain = yToGain (position.y);
    callBandListeners ([this, frequency, gain] (Listener& l) { l.newBandRequest (this, frequency, gain); });
}

void EqualizerCurveEditor::notifyBandMode (const juce::ModifierKeys& modifiers)
{
    // Exactly one of Ctrl and Shift selects a mode; both together or neither report no mode.
    const auto ctrl = modifiers.isCtrlDown() && ! modifiers.isShiftDown();
    const auto shift = modifiers.isShiftDown() && ! modifiers.isCtrlDown();
    callBandListeners ([this, ctrl, shift] (Listener& l) { l.bandModeChanged (this, ctrl, shift); });
}

void EqualizerCurveEditor::mouseDown (const juce::MouseEvent& e)
{
    CurveEditor::mouseDown (e);
    notifyBandMode (e.mods);
}

void EqualizerCurveEditor::mouseUp (const juce::MouseEvent& e)
{
    CurveEditor::mouseUp (e);
    // Releasing the mouse always clears the mode, whatever keys are still held.
    callBandListeners ([this] (Listener& l) { l.bandModeChanged (this, false, false); });
}

void EqualizerCurveEditor::modifierKeysChanged (const juce::ModifierKeys& modifiers)
{
    if (mouseMode == 1)
        notifyBandMode (modifiers);
}

void EqualizerCurveEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel edits the active band wherever the pointer is; the event stops here.
    if (activeBand < 0)
        return;

    auto band = getBand (activeBand);
    const auto dx = wheel.deltaX;
    const auto dy = wheel.deltaY;

    // Shelves and pass filters use only the vertical wheel, and only for slope. Peak and stop
    // bands choose slope, gain or bandwidth by modifier key. For example, deltaY 0.5 with no
    // modifier widens a peak by 0.25 octave.
    switch (band.type)
    {
        case lowShelfFilter:
        case highShelfFilter:
        case highPassFilter:
        case lowPassFilter:
            if (! band.slopeLocked)
                band.slope += 6.0f * dy;
            break;

        case peakFilter:
        case bandStopFilter:
            if (e.mods.isCtrlDown())
            {
                band.slope += 6.0f * dy;
            }
            else if (e.mods.isShiftDown())
            {
                band.gain += dy;
            }
            else
            {
                band.bandwidth += 0.5f * dy;
                band.slope += 6.0f * dx;
            }
            break;

        default:
            break;
    }

    // The band is committed even when nothing changed, as with other types, so listeners still
    // hear about every wheel step.
    commitBand (activeBand, band);
    repaint();
}

void EqualizerCurveEditor::updateCursorText()
{
    if (activeBand < 0)
    {
        setCursorInfo ({});
        return;
    }

    const auto band = getBand (activeBand);

    // The main handle shows the frequency, plus the gain except for pass filters. Bandwidth
    // handles show octaves, and any other focus, slope handles included, shows the slope.
    if (focusedHandle == activeBand)
    {
        switch (band.type)
        {
            case lowShelfFilter:
            case peakFilter:
            case highShelfFilter:
            case bandStopFilter:
                setCursorInfo (getFrequencyInfo (band.frequency) + juce::String::formatted (", %.1f dB", (double) band.gain));
                break;

            case highPassFilter:
            case lowPassFilter:
                setCursorInfo (getFrequencyInfo (band.frequency));
                break;

            default:
                setCursorInfo ({});
                break;
        }
    }
    else if (focusedHandle == lowerBandwidthHandle || focusedHandle == upperBandwidthHandle)
    {
        setCursorInfo (juce::String::formatted (juce::translate ("%.2f oct."), (double) band.bandwidth));
    }
    else
    {
        setCursorInfo (juce::String::formatted (juce::translate ("%.1f dB / oct."), (double) band.slope));
    }
}

juce::String EqualizerCurveEditor::getFrequencyInfo (float frequency)
{
    auto text = juce::String::formatted ("%.1f Hz", (double) frequency);

    // The nearest equal-tempered note, counted in semitones from A0 (27.5 Hz).
    const auto semitones = std::nearbyint (std::log (frequency / 27.5f) * 12.0f / std::log (2.0f));

    // Frequencies below 27.5 Hz, and zero or negative frequencies, give no finite non-negative
    // count and get no note name.
    if (std::isfinite (semitones) && semitones >= 0.0f && semitones < 1.0e6f)
    {
        static const char* const names[] = { "A", "Bb", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "Ab" };
        // 440 Hz is 48 semitones above A0, so names[0] gives "A" and (48 + 9) / 12 = 4 gives A4.
        // The +9 makes the octave number step up at C, so 39 semitones gives C4.
        const auto n = (int) semitones;
        text << " (" << names[n % 12] << juce::String ((n + 9) / 12) << ")";
    }

    return text;
}

//==============================================================================
void EqualizerCurveEditor::paint (juce::Graphics& g)
{
    CurveEditor::paint (g);
}

void EqualizerCurveEditor::resized()
{
    // Handles move to the new offset at their next rebuild.
    handleOffset = 9.0f / (float) getWidth();
}

void EqualizerCurveEditor::colourChanged()
{
    // Curve colours are looked up when curves are built, so a colour change has to rebuild them.
    updateCurves();
}

//==============================================================================
void EqualizerCurveEditor::updateCurves()
{
    const auto n = getWidth();

    // With no bands or no width, the existing curves are left as they were.
    if (bands.size() == 0 || n <= 0)
        return;

    // One frequency per pixel column, logarithmically from minFrequency up to one column short of Nyquist.
    std::vector<float> frequencies ((size_t) n);
    const auto decades = std::log10 (sampleRate / (2.0f * minFrequency));

    for (int i = 0; i < n; ++i)
        frequencies[(size_t) i] = minFrequency * std::pow (10.0f, ((float) i / (float) n) * decades);

    juce::HashMap<int, Signal32> responses (101);
    std::vector<bool> inUse;
    getBandResponses (frequencies, responses, inUse);

    // The mid (sum) curve is always drawn.
    inUse[midResponse] = true;

    // Sources are visited in order from leftResponse to midResponse, and any unused source has its
    // curve removed.
    for (int source = leftResponse; source <= midResponse; ++source)
    {
        if (inUse[(size_t) source])
            updateSumCurve ((ResponseCurveSource) source, responses);
        else
            removeCurve (leftResponseCurve + source);
    }

    if (activeBand >= 0 && responses.contains (activeBand))
    {
        const auto response = responses[activeBand];
        const auto* magnitudes = response.getChannelData (0);
        juce::Array<juce::Point<float>> points;
        points.ensureStorageAllocated (n);

        for (int i = 0; i < n; ++i)
            points.add ({ (float) i / (float) n, magnitudeToY (magnitudes[i], gainMin, gainMax) });

        const auto bandColour = getBand (activeBand).colour;
        auto line = bandColour;
        auto fill = juce::Colours::transparentBlack;

        // A theme derived from BaseTheme may recolour the curve. Otherwise it keeps the band
        // colour with no fill.
        if (auto* theme = dynamic_cast<BaseTheme*> (&getLookAndFeel()))
            theme->getActiveBandCurveColours (bandColour, line, fill);

        // Filled against the middle: the band's deviation from 0 dB.
        Curve curve (points, line, fill, 0.5f);
        curve.fillBaseline = 0.5f;
        setCurve (activeBandCurve, curve);
    }
    else
    {
        removeCurve (activeBandCurve);
    }
}

void EqualizerCurveEditor::getBandResponses (const std::vector<float>& frequencies,
                                             juce::HashMap<int, Signal32>& responses,
                                             std::vector<bool>& sourcesInUse) const
{
    using zarn::audio::Butterworth;

    // This grows the flags to the four sources without changing any flag that is already present.
    sourcesInUse.resize (4, false);

    for (juce::HashMap<int, BandDefinition>::Iterator it (bands); it.next();)
    {
        const auto& b = it.getValue();
        // The slope in dB/oct becomes a filter order at 6 dB/oct per order, so 12 gives 2 and 24
        // gives 4.
        const auto order = b.slope / 6.0f;
        Signal32 response;

        switch (b.type)
        {
            case lowShelfFilter:  response = Butterworth::evaluateLowShelfFilter (frequencies, b.gain, b.frequency, order, b.cornerGain); break;
            case peakFilter:      response = Butterworth::evaluatePeakFilter (frequencies, b.gain, b.frequency, b.bandwidth, order); break;
            case highShelfFilter: response = Butterworth::evaluateHighShelfFilter (frequencies, b.gain, b.frequency, order, b.cornerGain); break;
            case highPassFilter:  response = Butterworth::evaluateHighPassFilter (frequencies, b.frequency, order, b.cornerGain); break;
            case bandStopFilter:  response = Butterworth::evaluateBandStopFilter (frequencies, b.frequency, b.bandwidth, order); break;
            case lowPassFilter:   response = Butterworth::evaluateLowPassFilter (frequencies, b.frequency, order, b.cornerGain); break;
            // An unknown type still gets a flat response of ones, so it has a map entry but
            // changes no combined curve.
            default:              response = Signal32 (1, (int) frequencies.size(), 1.0f); break;
        }

        responses.set (it.getKey(), response);

        if (! isValidBandType (b.type))
            continue;

        // A left or right band turns on both the left and right curves, and a side band turns on
        // the side and mid curves. All-channel bands mark nothing, since the mid curve is drawn
        // anyway.
        switch (b.channelMode)
        {
            case leftChannel:
            case rightChannel:
                sourcesInUse[leftResponse] = true;
                sourcesInUse[rightResponse] = true;
                break;

            case sideChannel:
                sourcesInUse[sideResponse] = true;
                sourcesInUse[midResponse] = true;
                break;

            case midChannel:
                sourcesInUse[midResponse] = true;
                break;

            default:
                break;
        }
    }
}

Signal32 EqualizerCurveEditor::getChannelModeResponse (ResponseCurveSource source,
                                                       const juce::HashMap<int, Signal32>& responses) const
{
    Signal32 result;
    Signal32 ones;

    for (juce::HashMap<int, BandDefinition>::Iterator it (bands); it.next();)
    {
        // A band missing from the map, or with a response shorter than the first, cannot be combined.
        if (! responses.contains (it.getKey()))
            continue;

        const auto r = responses[it.getKey()];

        if (! r.hasStorage())
            continue;

        // The first band with data sizes result and fills it with ones, which leaves both
        // multiplying and adding neutral at the start.
        if (! result.hasStorage())
        {
            ones = Signal32 (1, r.getNumSamples(), 1.0f);
            result = ones.copy();
        }

        // A longer response is read only up to the length of result.
        if (r.getNumSamples() < result.getNumSamples())
            continue;

        const auto length = result.getNumSamples();

        switch (combinationFor (source, it.getValue().channelMode))
        {
            case Combination::multiply:
                for (int c = 0; c < result.getNumChannels(); ++c)
                    zarn::audio::vec::mul (r.getChannelData (0), result.getChannelData (c), length);
                break;

            case Combination::addHalfDeviation:
            {
                const Signal32 halfDeviation = 0.5f * (r - ones);

                for (int c = 0; c < result.getNumChannels(); ++c)
                    zarn::audio::vec::add (halfDeviation.getChannelData (0), result.getChannelData (c), length);
                break;
            }

            case Combination::none:
                break;
        }
    }

    // result is empty when no band had data, and updateSumCurve then removes the curve.
    return result;
}

void EqualizerCurveEditor::updateSumCurve (ResponseCurveSource source, const juce::HashMap<int, Signal32>& responses)
{
    // Left, right and side use consecutive curve ids starting at leftResponseCurve, while mid has
    // its own id.
    const auto id = source <= sideResponse ? leftResponseCurve + (int) source : midResponseCurve;
    juce::Colour line;

    switch (source)
    {
        case leftResponse:  line = juce::Colours::red.withAlpha (0.5f); break;
        case rightResponse: line = juce::Colours::green.withAlpha (0.5f); break;
        case sideResponse:  line = juce::Colours::steelblue.withAlpha (0.8f); break;
        default:            line = findColourOr (sumCurveColourId, juce::Colours::white); break;
    }

    const auto response = getChannelModeResponse (source, responses);

    if (! response.hasStorage())
    {
        removeCurve (id);
        return;
    }

    const auto m = response.getNumSamples();
    const auto* magnitudes = response.getChannelData (0);
    juce::Array<juce::Point<float>> points;
    points.ensureStorageAllocated (m);

    for (int i = 0; i < m; ++i)
        points.add ({ (float) i / (float) m, magnitudeToY (magnitudes[i], gainMin, gainMax) });

    auto thickness = 1.0f;

    // A look-and-feel that does not derive from BaseTheme keeps a thickness of 1.
    if (auto* theme = dynamic_cast<BaseTheme*> (&getLookAndFeel()))
        thickness = theme->getDefaultCurveThickness();

    setCurve (id, Curve (points, line, findColourOr (sumCurveFillColourId, juce::Colour (0x26eeac18)), thickness));
}
