// The about panel: its texts, its fixed layout, its own steel theme and its OK button.

#include "GuiTestSupport.h"

#include "AboutDialog.h"

#include <gtest/gtest.h>

namespace
{
// Returns the which-th direct child with the given name, counting from 0, cast to a label. The
// post-decrement lets which reach 0 only on the wanted match, so with two children named alike, a
// which of 1 skips the first and returns the second. The result is null when there are fewer
// matches or the match is not a label.
juce::Label* labelNamed (juce::Component& parent, const juce::String& name, int which = 0)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name && which-- == 0)
            return dynamic_cast<juce::Label*> (child);
    return nullptr;
}

// Returns the first direct child with the given name, or null. Grandchildren are not searched.
juce::Component* childNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            return child;
    return nullptr;
}
} // namespace

TEST (AboutDialog, showsTheMakerTheVersionAndTheNameGivenByTheHeader)
{
    AboutDialog dialog;

    // Two labels share one name, so they are told apart by their order among the children: the
    // first holds the maker and the second the plug-in name.
    auto* company = labelNamed (dialog, "zarnLabel", 0);
    auto* name = labelNamed (dialog, "zarnLabel", 1);
    auto* version = labelNamed (dialog, "versionLabel");
    auto* copyright = labelNamed (dialog, "copyrightLabel");
    ASSERT_NE (company, nullptr);
    ASSERT_NE (name, nullptr);
    ASSERT_NE (version, nullptr);
    ASSERT_NE (copyright, nullptr);

    EXPECT_EQ (company->getText(), "Zarn Digital");
    EXPECT_EQ (name->getText(), "#NAME") << "before the header names the plug-in";
    EXPECT_EQ (version->getText(), "Version 1.6.2");
    EXPECT_TRUE (copyright->getText().contains ("Zarn Digital"));
    EXPECT_EQ (juce::StringArray::fromLines (copyright->getText()).size(), 2);

    dialog.setPlugInName ("Solvarent Surround");
    EXPECT_EQ (name->getText(), "Solvarent Surround");

    for (auto* label : { company, name, version, copyright })
    {
        EXPECT_FALSE (label->isEditableOnSingleClick());
        EXPECT_FALSE (label->isEditableOnDoubleClick());
        EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colours::black) << "from the steel theme";
    }
}

TEST (AboutDialog, keepsEveryChildAtItsFixedPlaceWhateverItsSize)
{
    AboutDialog dialog;
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (0, 0, 400, 240));

    // One size equals the default, one is larger and one is smaller than the children's extents.
    // Each child must keep the same bounds at every size, so the layout neither scales nor moves
    // with the dialog.
    for (const auto& size : { juce::Point<int> (400, 240), { 800, 600 }, { 100, 50 } })
    {
        dialog.setSize (size.x, size.y);
        EXPECT_EQ (childNamed (dialog, "okButton")->getBounds(), juce::Rectangle<int> (288, 200, 94, 24));
        EXPECT_EQ (labelNamed (dialog, "versionLabel")->getBounds(), juce::Rectangle<int> (16, 112, 368, 24));
        EXPECT_EQ (labelNamed (dialog, "copyrightLabel")->getBounds(), juce::Rectangle<int> (16, 192, 256, 40));
        EXPECT_EQ (labelNamed (dialog, "zarnLabel", 0)->getBounds(), juce::Rectangle<int> (16, 32, 368, 32));
        EXPECT_EQ (labelNamed (dialog, "zarnLabel", 1)->getBounds(), juce::Rectangle<int> (13, 64, 371, 48));
    }
}

TEST (AboutDialog, paintsWhiteWithTheWaveLogoAndAWarmYellowOkButtonInItsOwnSteelTheme)
{
    AboutDialog dialog;
    EXPECT_NE (dynamic_cast<SteelTheme*> (&dialog.getLookAndFeel()), nullptr);

    const auto image = editortest::paintToImage (dialog);
    // The pixel at (10, 10) lies left of and above every child's bounds, so it shows the dialog's
    // own background.
    EXPECT_EQ (image.getPixelAt (10, 10).getARGB(), 0xffffffffu);

    // Counts pixels whose green exceeds red by more than 8 and is above 180. The search region is
    // x 48 to 399 and y 20 to 119, which is 35,200 pixels, and more than 2000 of them must match.
    int pale = 0;
    for (int x = 48; x < 400; ++x)
        for (int y = 20; y < 120; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            pale += c.getGreen() > c.getRed() + 8 && c.getGreen() > 180 ? 1 : 0;
        }
    EXPECT_GT (pale, 2000) << "the logo's waves show";

    // The OK button's bounds are (288, 200, 94, 24), so this samples 47 pixels in from its left
    // edge (half its width) and 20 pixels down its 24-pixel height.
    const auto okFace = image.getPixelAt (288 + 47, 200 + 20);
    EXPECT_GT (okFace.getRed(), 200);
    EXPECT_GT (okFace.getGreen(), 180);
    EXPECT_LT (okFace.getBlue(), 160);
}

TEST (AboutDialog, okHidesTheWindowHoldingThePanelAndOtherButtonsDoNothing)
{
    // The plain parent stands in for the window, since OK is expected to hide the component
    // holding the dialog and not the dialog itself.
    juce::Component window;
    window.setVisible (true);
    auto* dialog = new AboutDialog();
    window.addAndMakeVisible (dialog);

    juce::TextButton other ("other");
    // buttonClicked is called directly, so no real click or display is needed. A button that is
    // not one of the dialog's own must leave the parent visible.
    dialog->buttonClicked (&other);
    EXPECT_TRUE (window.isVisible());

    dialog->buttonClicked (dynamic_cast<juce::Button*> (childNamed (*dialog, "okButton")));
    EXPECT_FALSE (window.isVisible());

    // The dialog was created with new and added as a child, so it is removed first. This ensures
    // the parent holds no pointer to it once it is deleted.
    window.removeChildComponent (dialog);
    delete dialog;
}

TEST (AboutDialog, isDestroyedWithoutAssertionWhileItsChildrenStillUseItsTheme)
{
    // Builds, names, paints and destroys the dialog three times. A framework assertion raised on
    // destruction fails the test through the logger in the test main, so no explicit expectation
    // is needed.
    for (int i = 0; i < 3; ++i)
    {
        AboutDialog dialog;
        dialog.setPlugInName ("Solvarent Surround");
        editortest::paintToImage (dialog);
    }
}
