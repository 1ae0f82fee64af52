// The window on a desktop (CTest runs these on a private virtual display, see
// tools/run_with_virtual_display.sh; they are left out where there is no
// display): what only real windows and menus show.
// The plug-in menu opens from its button and a dismissed menu reaches the
// header's listeners; "About ..." opens the about box in a window of its own,
// centred on the plug-in window and on top of it, and OK or Escape close it.

#include "EditorTestSupport.h"

#include "AboutDialog.h"

using namespace editortest;

namespace
{
/** The about box's window on the desktop, or null when there is none. */
juce::DialogWindow* findAboutWindow()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::DialogWindow*> (desktop.getComponent (i)))
            if (dynamic_cast<AboutDialog*> (window->getContentComponent()) != nullptr)
                return window;

    return nullptr;
}

bool aboutBoxShows()
{
    auto* window = findAboutWindow();
    return window != nullptr && window->isShowing();
}

juce::Component* childNamed (juce::Component& parent, const juce::String& name, int which = 0)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name && which-- == 0)
            return child;

    return nullptr;
}

struct MenuResults : PlugInEditorHeader::Listener
{
    void menuCommand (int commandId) override { results.push_back (commandId); }
    std::vector<int> results;
};

/** The product window shown on the desktop, as a host's window holds it. */
class DesktopTest : public EditorFixture
{
protected:
    SolvarentSurroundAudioProcessorEditor& showEditor()
    {
        auto& editor = openEditor();
        editor.setTopLeftPosition (100, 80);
        editor.addToDesktop (0);
        editor.setVisible (true);
        EXPECT_TRUE (pumpUntil ([&] { return editor.isShowing(); })) << "the window was not shown";
        return editor;
    }

    void TearDown() override
    {
        if (editorObject != nullptr)
            editorObject->removeFromDesktop();

        EditorFixture::TearDown();
    }
};
} // namespace

TEST_F (DesktopTest, AboutFromThePlugInMenuOpensTheAboutBoxCentredOnTheWindowAndOnTopAndOkClosesIt)
{
    auto& editor = showEditor();
    ASSERT_TRUE (editor.isShowing());
    ASSERT_EQ (findAboutWindow(), nullptr);

    PlugInEditorHeader::plugInMenuCallback (PlugInEditorHeader::aboutMenuId, editor.header.get());
    pumpUntil (aboutBoxShows);

    auto* window = findAboutWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isShowing());
    EXPECT_EQ (window->getName(), "About Zarn Digital Solvarent Surround");
    EXPECT_TRUE (window->isAlwaysOnTop());
    EXPECT_FALSE (window->isResizable());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_LE (window->getScreenBounds().getCentre().getDistanceFrom (editor.getScreenBounds().getCentre()), 30)
        << window->getScreenBounds().toString() << " around " << editor.getScreenBounds().toString();

    auto* about = window->getContentComponent();
    ASSERT_NE (about, nullptr);
    EXPECT_GE (about->getWidth(), 400) << "the whole panel shows";
    EXPECT_GE (about->getHeight(), 240);
    auto* name = dynamic_cast<juce::Label*> (childNamed (*about, "zarnLabel", 1));
    ASSERT_NE (name, nullptr);
    EXPECT_EQ (name->getText(), "Solvarent Surround");
    EXPECT_TRUE (editor.isShowing()) << "the plug-in window stays open and usable";

    auto* ok = dynamic_cast<juce::Button*> (childNamed (*about, "okButton"));
    ASSERT_NE (ok, nullptr);
    ok->triggerClick();
    EXPECT_TRUE (pumpUntil ([] { return findAboutWindow() == nullptr; })) << "closed and deleted";
}

TEST_F (DesktopTest, EscapeClosesTheAboutBoxAndItMayOutliveThePlugInWindow)
{
    auto& editor = showEditor();
    PlugInEditorHeader::plugInMenuCallback (PlugInEditorHeader::aboutMenuId, editor.header.get());
    ASSERT_TRUE (pumpUntil (aboutBoxShows));

    // The host closes the plug-in window first: the about box stays and still paints.
    editor.removeFromDesktop();
    closeEditor();
    pumpMessages (100);
    auto* window = findAboutWindow();
    ASSERT_NE (window, nullptr);
    paintToImage (*window->getContentComponent());

    static_cast<juce::Component*> (window)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_TRUE (pumpUntil ([] { return findAboutWindow() == nullptr; }));
}

TEST_F (DesktopTest, TheMenuButtonOpensThePlugInMenuAndADismissedMenuReachesTheListeners)
{
    auto& editor = showEditor();
    MenuResults listener;
    editor.header->addListener (&listener);

    juce::Button* menuButton = nullptr;

    for (auto* child : editor.header->getChildren())
        if (child->getName() == "menuButton")
            menuButton = dynamic_cast<juce::Button*> (child);

    ASSERT_NE (menuButton, nullptr);
    menuButton->triggerClick();
    pumpUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; });

    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu was open";
    pumpUntil ([&] { return ! listener.results.empty(); });
    EXPECT_EQ (listener.results, std::vector<int> { 0 });
    editor.header->removeListener (&listener);
}
