#pragma once

// Support for the editor tests. The program's main thread is the framework's
// message thread; the framework is initialised for the whole run (headless:
// no window is ever shown, no DISPLAY is needed).
//
// Every framework assertion (reported through juce::Logger, see
// ZARN_LOG_JUCE_ASSERTIONS) fails the running test with its file and line,
// unless a ScopedJuceAssertionsExpected is alive: then it is only counted.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace editortest
{
/** Framework assertions logged since the program started. Any thread. */
int juceAssertionCount();

/** True when the program was started with a display (DISPLAY named one): then the
    tests that open real windows (DesktopTest.*) run too. */
bool hasDisplay();

/** While alive, framework assertions are counted but do not fail the test. */
class ScopedJuceAssertionsExpected
{
public:
    ScopedJuceAssertionsExpected();
    ~ScopedJuceAssertionsExpected();

    /** Assertions logged since construction. */
    int count() const { return juceAssertionCount() - start; }

private:
    const int start;
};

/** Paints a component (and its children) into an ARGB image, as the screen would. */
inline juce::Image paintToImage (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

/** The colour of one pixel of an image. */
inline juce::Colour pixelAt (const juce::Image& image, int x, int y)
{
    return image.getPixelAt (x, y);
}

/** How many pixels differ between two images of the same size; the first one
    that does is described in firstDifference. */
inline int countDifferingPixels (const juce::Image& a, const juce::Image& b, juce::String* firstDifference = nullptr)
{
    int count = 0;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y) && count++ == 0 && firstDifference != nullptr)
                *firstDifference = "(" + juce::String (x) + ", " + juce::String (y) + "): "
                                   + a.getPixelAt (x, y).toDisplayString (true) + " vs "
                                   + b.getPixelAt (x, y).toDisplayString (true);

    return count;
}
} // namespace editortest
