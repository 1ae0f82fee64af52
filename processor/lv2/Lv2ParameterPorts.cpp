#include "Lv2ParameterPorts.h"

#include <cmath>

namespace zarn::lv2
{
PortLayout PortLayout::forProcessor (const juce::AudioProcessor& processor)
{
    return { processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels() };
}

namespace
{
    float toPlainValue (const juce::AudioProcessorParameter& parameter, float normalised)
    {
        auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter);

        if (ranged == nullptr)
            return normalised;

        // The way through the normalised value rounds: a stored 30 comes back as
        // 30.000002. The shortest decimal within the parameter's tolerance is the
        // value that was set (presets and the editor's steps are short decimals).
        const double value = ranged->convertFrom0to1 (normalised);
        const double tolerance = getTolerance (parameter);

        for (double scale = 1.0; scale <= 1.0e6; scale *= 10.0)
        {
            const double decimal = std::round (value * scale) / scale;

            if (std::abs (decimal - value) <= tolerance)
                return (float) decimal;
        }

        return (float) value;
    }
} // namespace

float getPlainValue (const juce::AudioProcessorParameter& parameter)
{
    return toPlainValue (parameter, parameter.getValue());
}

float getPlainDefaultValue (const juce::AudioProcessorParameter& parameter)
{
    return toPlainValue (parameter, parameter.getDefaultValue());
}

float getTolerance (const juce::AudioProcessorParameter& parameter)
{
    return 1.0e-6f * getPlainRange (parameter).getLength();
}

float toNormalisedValue (const juce::AudioProcessorParameter& parameter, float plain)
{
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter))
    {
        const auto& range = ranged->getNormalisableRange();
        return juce::jlimit (0.0f, 1.0f, ranged->convertTo0to1 (juce::jlimit (range.start, range.end, plain)));
    }

    return juce::jlimit (0.0f, 1.0f, plain);
}

juce::Range<float> getPlainRange (const juce::AudioProcessorParameter& parameter)
{
    if (auto* ranged = dynamic_cast<const juce::RangedAudioParameter*> (&parameter))
        return { ranged->getNormalisableRange().start, ranged->getNormalisableRange().end };

    return { 0.0f, 1.0f };
}

//==============================================================================
ParameterPorts::ParameterPorts (juce::AudioProcessor& processor_)
    : processor (processor_),
      firstPortIndex (PortLayout::forProcessor (processor_).firstParameter()),
      numPorts (processor_.getParameters().size()),
      ports (new Port[(size_t) numPorts])
{
    for (int i = 0; i < numPorts; ++i)
    {
        auto& port = ports[(size_t) i];
        port.parameter = processor.getParameters()[i];
        port.tolerance = getTolerance (*port.parameter);
        // The host starts each port at its default, the value the instance starts with.
        port.hostValue.store (getPlainValue (*port.parameter));
    }

    processor.addListener (this);
}

ParameterPorts::~ParameterPorts()
{
    processor.removeListener (this);
}

bool ParameterPorts::connect (int portIndex, void* data) noexcept
{
    const int i = portIndex - firstPortIndex;

    if (! juce::isPositiveAndBelow (i, numPorts))
        return false;

    ports[(size_t) i].buffer = static_cast<const float*> (data);
    return true;
}

void ParameterPorts::readHostValues() noexcept
{
    for (int i = 0; i < numPorts; ++i)
    {
        auto& port = ports[(size_t) i];

        if (port.buffer == nullptr)
            continue;

        const float value = *port.buffer;

        if (! std::isfinite (value) || value == port.hostValue.load (std::memory_order_relaxed))
            continue;

        // The host's own echo of what the UI reported changes nothing: the plug-in
        // may have moved on since (a drag in the editor).
        const bool isEcho = value == port.reported.load (std::memory_order_relaxed);

        if (! isEcho)
        {
            if (std::abs (value - getPlainValue (*port.parameter)) > port.tolerance)
                port.parameter->setValue (toNormalisedValue (*port.parameter, value));

            // A later change in the plug-in back to the reported value must be sent again.
            port.reported.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
        }

        // Stored after the parameter took the value, so that the UI never sees the
        // new host value beside the old parameter value and reports the old one back.
        port.hostValue.store (value, std::memory_order_relaxed);
    }
}

void ParameterPorts::attachUi (LV2UI_Write_Function write, LV2UI_Controller controller,
                               const LV2UI_Touch* touch) noexcept
{
    uiWrite = write;
    uiController = controller;
    uiTouch = touch != nullptr && touch->touch != nullptr ? touch : nullptr;

    // A new UI starts with the host holding no gesture of ours.
    for (int i = 0; i < numPorts; ++i)
        ports[(size_t) i].hostTouching = false;
}

void ParameterPorts::detachUi (LV2UI_Controller controller) noexcept
{
    if (controller != uiController)
        return;

    uiWrite = nullptr;
    uiController = nullptr;
    uiTouch = nullptr;
}

void ParameterPorts::reportToHost()
{
    if (uiWrite == nullptr)
        return;

    for (int i = 0; i < numPorts; ++i)
    {
        auto& port = ports[(size_t) i];
        const auto portIndex = (uint32_t) (firstPortIndex + i);
        const int begun = port.gesturesBegun.exchange (0);
        const bool running = port.inGesture.load();

        if (uiTouch != nullptr && begun > 0)
        {
            // The gesture the host holds ended since the last call, and another began.
            if (port.hostTouching)
                uiTouch->touch (uiTouch->handle, portIndex, false);

            uiTouch->touch (uiTouch->handle, portIndex, true);
            port.hostTouching = true;
        }

        const float value = getPlainValue (*port.parameter);
        const bool hostHasIt = std::abs (value - port.hostValue.load (std::memory_order_relaxed)) <= port.tolerance;
        const bool alreadySent = value == port.reported.load (std::memory_order_relaxed);

        if (! hostHasIt && ! alreadySent)
        {
            port.reported.store (value, std::memory_order_relaxed);
            uiWrite (uiController, portIndex, sizeof (float), 0, &value);
        }

        if (uiTouch != nullptr && port.hostTouching && ! running)
        {
            uiTouch->touch (uiTouch->handle, portIndex, false);
            port.hostTouching = false;
        }
    }
}

void ParameterPorts::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int parameterIndex)
{
    if (juce::isPositiveAndBelow (parameterIndex, numPorts))
    {
        auto& port = ports[(size_t) parameterIndex];
        port.inGesture.store (true);
        port.gesturesBegun.fetch_add (1);
    }
}

void ParameterPorts::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int parameterIndex)
{
    if (juce::isPositiveAndBelow (parameterIndex, numPorts))
        ports[(size_t) parameterIndex].inGesture.store (false);
}
} // namespace zarn::lv2
