#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The typeface of every text the editor draws: DejaVu Sans, plain and bold,
    compiled into the plug-in.

    The window's texts sit in boxes of fixed pixel sizes, so they must measure
    the same on every machine: a face looked up on the system differs from one
    machine to the next (the framework prefers Verdana or Liberation Sans where
    they are installed, a named face such as "Segoe UI" exists only on Windows,
    and a machine without fonts draws no text at all).

    The framework resolves every font through the default look-and-feel only,
    whatever look-and-feel a component uses. So while an EmbeddedTypeface exists
    it is this module's default look-and-feel: the framework's own default
    (juce::LookAndFeel_V4) except that the default sans-serif font, plain or
    bold, is the embedded face. Fonts named after another face are looked up as
    before. Every theme holds the one instance through a
    juce::SharedResourcePointer; the last theme to go restores the framework's
    default and drops the resolved faces from the framework's cache.

    Message thread only.
*/
class EmbeddedTypeface : public juce::LookAndFeel_V4
{
public:
    EmbeddedTypeface();
    ~EmbeddedTypeface() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    /** The embedded faces themselves. */
    juce::Typeface::Ptr getPlainTypeface() const { return plain; }
    juce::Typeface::Ptr getBoldTypeface() const { return bold; }

private:
    juce::Typeface::Ptr plain, bold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedTypeface)
};
