// The product window as a whole: the refresh after processor notifications, the
// sample-rate scales, the stored window size and lock states, the layout, the
// decay and equaliser editors' bindings, the AAX highlight, and painting in both
// themes without a framework assertion.

#include "EditorTestSupport.h"

#include <cmath>
#include <set>
#include <thread>

using namespace editortest;
using Editor = SolvarentSurroundAudioProcessorEditor;

namespace
{
using WindowTest = EditorFixture;

// Maps a plain engine value into the 0 to 1 span that the processor's setParameter expects, from
// the range the processor reports for that public index. For example, a range of 0 to 20 turns a
// plain 9 into 0.45. A range whose minimum equals its maximum would divide by zero.
float normalised (TestProcessor& processor, int publicIndex, float plain)
{
    float minimum = 0, maximum = 0;
    processor.getProcessor()->getParameterRange (publicIndex, minimum, maximum);
    return (plain - minimum) / (maximum - minimum);
}
} // namespace

TEST_F (WindowTest, ANotificationFromAnotherThreadOnlyMarksTheControlsAndTheTimerReReadsTheEngine)
{
    auto& editor = openEditor();
    const double before = editor.reverbTimeSlider->getValue();

    // The write comes from a second thread, which is how a host's automation reaches the
    // processor. Joining before the checks means the notification has finished before the editor
    // is inspected.
    std::thread automation ([this] { processor->setParameter (2, normalised (*processor, 2, 9.0f)); });
    automation.join();

    // The notification only sets a flag here, so the slider still shows the value it had before.
    EXPECT_TRUE (editor.areParametersChanged());
    EXPECT_EQ (editor.reverbTimeSlider->getValue(), before);  // nothing touched off the message thread

    // The engine's effectuate count before the tick lets the test see that the timer's re-read
    // makes the engine rebuild at least once.
    const int rebuilds = engine->effectuateCalls.load();
    // The timer is driven by hand rather than waited for, so the refresh happens exactly here. It
    // clears the flag and pulls the new reverb time into the slider.
    editor.timerCallback();

    EXPECT_FALSE (editor.areParametersChanged());
    EXPECT_NEAR (editor.reverbTimeSlider->getValue(), 9.0, 0.01);
    EXPECT_GT (engine->effectuateCalls.load(), rebuilds);
    // The tick reads values but writes none back, so the single write left is the one made on the
    // automation thread.
    EXPECT_TRUE (engine->takeWrites().size() == 1u);  // only the host's own write
}

TEST_F (WindowTest, TheRunningTimerRefreshesTheControlsAfterAHostStateRestore)
{
    auto& editor = openEditor();
    // Store 7 in the state, then change the engine to 1 and refresh by hand. The combo box then
    // shows id 2 before the restore, so a later id of 8 can only come from the restored state.
    engine->setParameterValue (12, 7.0f, false);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    engine->setParameterValue (12, 1.0f, false);
    editor.updateParameterControls();
    ASSERT_EQ (editor.earlyReflectionsModeList->getSelectedId(), 2);

    processor->setStateInformation (state.getData(), (int) state.getSize());  // notifies -1
    // Right after the restore the list is unchanged. The restore only notifies, and the controls
    // wait for the editor's own timer.
    EXPECT_EQ (editor.earlyReflectionsModeList->getSelectedId(), 2);

    // Pumps the message loop until the running timer has re-read the engine. The shown pairs (1
    // gives id 2, 7 gives id 8) put the list id one above the stored value.
    EXPECT_TRUE (pumpUntil ([&] { return editor.earlyReflectionsModeList->getSelectedId() == 8; }));
    EXPECT_FALSE (editor.areParametersChanged());
}

TEST_F (WindowTest, TheFrequencyScalesFollowTheHostSampleRateOnTheNextTick)
{
    auto& editor = openEditor();
    EXPECT_EQ (editor.getScaleSampleRate(), 44100.0);

    // A new host rate is taken up on the next tick. At 96 kHz the scale's right end becomes half
    // the rate, 48000 Hz, and its left end stays at 10 Hz.
    processor->setRateAndBufferSizeDetails (96000.0, 512);
    editor.timerCallback();

    EXPECT_EQ (editor.getScaleSampleRate(), 96000.0);
    EXPECT_FLOAT_EQ (editor.positionToFrequency (1.0f), 48000.0f);
    EXPECT_FLOAT_EQ (editor.positionToFrequency (0.0f), 10.0f);
    // The equaliser keeps its own copy of the rate and the minimum frequency, and the tick must
    // update that copy too.
    EXPECT_EQ (editor.equalizerEditor->getSampleRate(), 96000.0f);
    EXPECT_EQ (editor.equalizerEditor->getMinFrequency(), 10.0f);

    // The decade grid stops below half the rate. At 96 kHz its last two lines are 30 kHz and 40
    // kHz, which the 44.1 kHz grid does not reach.
    const auto grid = editor.reverbTimeEditor->getVerticalGridPositions();
    ASSERT_GE (grid.size(), 3);
    EXPECT_NEAR (editor.positionToFrequency (grid.getLast()), 40000.0f, 1.0f);
    EXPECT_NEAR (editor.positionToFrequency (grid[grid.size() - 2]), 30000.0f, 1.0f);

    // A rate of 0 (not prepared) leaves the scales alone.
    processor->setRateAndBufferSizeDetails (0.0, 512);
    editor.timerCallback();
    EXPECT_EQ (editor.getScaleSampleRate(), 96000.0);
}

TEST_F (WindowTest, AFirstOpeningIsDefaultSizedWithBothLocksOnAndALaterOneRestoresTheStoredState)
{
    {
        auto& editor = openEditor();
        // 800 by 560 is the default size when no width or height has been stored. Later tests show
        // it is also the minimum.
        EXPECT_EQ (editor.getWidth(), 800);
        EXPECT_EQ (editor.getHeight(), 560);
        EXPECT_TRUE (editor.ignoreLevelsButton->getToggleState());
        EXPECT_TRUE (editor.lockLevelsButton->getToggleState());
        // With the ignore button on, the processor's preset ignore list holds these three indices.
        // Turning the button off empties the list.
        EXPECT_EQ (processor->presetParametersToIgnore, (juce::Array<int> { 0, 1, 23 }));

        // The size and the toggled button are written to the properties only when the editor
        // closes, and the checks after the block rely on that.
        editor.setSize (1000, 700);
        editor.buttonClicked (editor.ignoreLevelsButton.get());
        closeEditor();
    }

    EXPECT_EQ (processor->propertiesFile->getIntValue ("LastWindowWidth"), 1000);
    EXPECT_EQ (processor->propertiesFile->getIntValue ("LastWindowHeight"), 700);
    EXPECT_FALSE (processor->propertiesFile->getBoolValue ("LockLevels", true));
    // The second lock was not touched, so it stays stored as on even though the default passed
    // here is false.
    EXPECT_TRUE (processor->propertiesFile->getBoolValue ("LockDryWetRelation", false));

    auto& editor = openEditor();
    EXPECT_EQ (editor.getWidth(), 1000);
    EXPECT_EQ (editor.getHeight(), 700);
    EXPECT_FALSE (editor.ignoreLevelsButton->getToggleState());
    EXPECT_TRUE (editor.lockLevelsButton->getToggleState());
    EXPECT_TRUE (processor->presetParametersToIgnore.isEmpty());
}

TEST_F (WindowTest, TheStoredSizeAndLocksSurviveTheSettingsFileOnDisk)
{
    {
        auto& editor = openEditor();
        editor.setSize (900, 640);
        closeEditor();
    }

    // Writing the pending properties to disk, then pointing the fixture at that file, means the
    // next editor gets its size from the saved file and not from the object already in memory.
    ASSERT_TRUE (processor->propertiesFile->saveIfNeeded());
    useSettingsFile (processor->propertiesFile->getFile());

    auto& editor = openEditor();
    // The stored size comes back with the editor at the origin, so the comparison covers position
    // as well as size.
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 900, 640));
}

TEST_F (WindowTest, AChosenThemeAndTheClosedWindowsSizeAndLocksAreOnDiskAtOnce)
{
    // Another instance reads the file when it is created; nothing waits for a timer.
    const auto onDisk = [this] (const char* key) {
        // A second PropertiesFile reads the file when it is built. It shows what another instance
        // would see, without going through the processor's object.
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // A negative delay means this reader never writes the file back, so it cannot disturb what
        // it is checking.
        options.millisecondsBeforeSaving = -1;
        return juce::PropertiesFile (processor->propertiesFile->getFile(), options).getValue (key).toStdString();
    };

    {
        auto& editor = openEditor();
        editor.setTheme (BasePluginEditor::steelTheme);
        // The theme choice is on disk at once, while the editor is still open.
        EXPECT_EQ (onDisk ("ThemeId"), "1");

        editor.setSize (900, 640);
        editor.buttonClicked (editor.ignoreLevelsButton.get());
        closeEditor();
    }

    // Nothing is left pending after the close, which means the size and the lock state were saved
    // synchronously.
    EXPECT_FALSE (processor->propertiesFile->needsToBeSaved());
    EXPECT_EQ (onDisk ("LastWindowWidth"), "900");
    EXPECT_EQ (onDisk ("LastWindowHeight"), "640");
    EXPECT_EQ (onDisk ("LockLevels"), "0");
}

TEST_F (WindowTest, AStoredSizeOutsideTheUsableRangeIsKeptWithinIt)
{
    // Each case pairs stored strings with the size the editor must open at.
    const struct
    {
        juce::String width, height;
        int expectedWidth, expectedHeight;
    } cases[] = {
        { "500", "300", 800, 560 },
        { "-20", "0", 800, 560 },
        { "100000", "900", 16384, 900 },
        { "garbage", "", 800, 560 },
    };

    // A width of 500 and a height of 300 fall below the minimum, and -20, 0 and unparsable or
    // empty text fall back to 800 by 560. 100000 is capped at 16384, while a height of 900 is kept
    // as stored.
    for (const auto& c : cases)
    {
        // Tags any failure with the stored pair, so the case that failed can be told apart.
        SCOPED_TRACE (c.width + " x " + c.height);
        processor->propertiesFile->setValue ("LastWindowWidth", c.width);
        processor->propertiesFile->setValue ("LastWindowHeight", c.height);

        auto& editor = openEditor();
        EXPECT_EQ (editor.getWidth(), c.expectedWidth);
        EXPECT_EQ (editor.getHeight(), c.expectedHeight);
        // Closing in each pass lets the next pass open a fresh editor, which reads the values just
        // stored.
        closeEditor();
    }
}

TEST_F (WindowTest, ResizingMovesOnlyTheGraphArea)
{
    auto& editor = openEditor();
    const auto fader = editor.dryLevelSlider->getBounds();
    const auto knob = editor.reverbTimeSlider->getBounds();

    // Only the graphs and the header follow the new size. The left column's controls keep the
    // bounds they had at the default size.
    editor.setSize (1000, 700);

    EXPECT_EQ (editor.dryLevelSlider->getBounds(), fader);
    EXPECT_EQ (editor.reverbTimeSlider->getBounds(), knob);
    EXPECT_EQ (editor.equalizerLabel->getY(), 380);
    // Both graphs start at x 344 and are 368 narrower than the window. At a height of 700 the
    // equaliser runs from 401 down to 653, under its label at 380.
    EXPECT_EQ (editor.equalizerEditor->getBounds(), juce::Rectangle<int> (344, 401, 1000 - 368, 252));
    EXPECT_EQ (editor.reverbTimeEditor->getBounds(), juce::Rectangle<int> (344, 72, 1000 - 368, 320 - 64));
    EXPECT_EQ (editor.header->getBounds(), juce::Rectangle<int> (0, 0, 1000, 56));
}

TEST_F (WindowTest, NoTwoControlsOfTheLeftColumnOverlap)
{
    auto& editor = openEditor();
    juce::Array<juce::Component*> controls { editor.dryLevelSlider.get(), editor.reverbLevelSlider.get(),
                                             editor.earlyReflectionsLevelSlider.get(), editor.earlyReflectionsModeList.get(),
                                             editor.reverbTimeSlider.get(), editor.roomSizeSlider.get(),
                                             editor.preDelaySlider.get(), editor.modulationRateSlider.get(),
                                             editor.modulationDepthSlider.get(), editor.stereoSpreadSlider.get() };

    // Each pair is checked once, since j starts after i. The ten controls make 45 pairs.
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j)
            EXPECT_FALSE (controls[i]->getBounds().intersects (controls[j]->getBounds()))
                << controls[i]->getName() << " and " << controls[j]->getName();

    // Every control must also lie wholly inside the window at the default size.
    for (auto* control : controls)
        EXPECT_TRUE (editor.getLocalBounds().contains (control->getBounds())) << control->getName();
}

TEST_F (WindowTest, TheDecayHandlesAreClampedToTheEngineRangesAndWriteWithoutEffectuating)
{
    auto& editor = openEditor();
    auto& decay = *editor.reverbTimeEditor;
    auto handle = decay.getHandle (0);
    // The boost handle's height is the boost over 200, so 100 sits at 0.5. Its x is the crossover
    // frequency on the log scale.
    EXPECT_NEAR (handle.position.y, value (3) / 200.0f, 1e-6);
    EXPECT_NEAR (handle.position.x, editor.frequencyToPosition (value (4)), 1e-6);

    // The position asks for a boost above the top and a crossover left of the lowest frequency
    // allowed.
    handle.position = { 0.0f, 1.0f };  // above the top, left of 50 Hz
    editor.handlePositionChanged (&decay, 0, handle);

    // The editor clamps to the engine's ranges, 200 for the boost and 50 Hz for the crossover, and
    // writes the clamped values back into the handle the caller passed.
    EXPECT_EQ (value (3), 200.0f);
    EXPECT_EQ (value (4), 50.0f);
    EXPECT_FLOAT_EQ (handle.position.y, 1.0f);
    EXPECT_NEAR (handle.position.x, editor.frequencyToPosition (50.0f), 1e-6);

    // Handle moves store values without making the engine rebuild, so each write carries
    // effectuate false.
    for (const auto& write : engine->takeWrites())
        EXPECT_FALSE (write.effectuate);

    auto cutOff = decay.getHandle (1);
    cutOff.position = { editor.frequencyToPosition (5000.0f), 0.2f };
    editor.handlePositionChanged (&decay, 1, cutOff);
    EXPECT_NEAR (value (5), 5000.0f, 1.0f);
    // The cut-off handle is held at the top whatever height is asked for, and only its frequency
    // takes effect.
    EXPECT_EQ (cutOff.position.y, 1.0f);

    // A double click resets the handle's parameters to their defaults: 12000 Hz for the cut-off,
    // and 100 and 50 Hz for the boost and the crossover.
    editor.handleDoubleClick (&decay, 1, cutOff);
    EXPECT_EQ (value (5), 12000.0f);
    editor.handleDoubleClick (&decay, 0, handle);
    EXPECT_EQ (value (3), 100.0f);
    EXPECT_EQ (value (4), 50.0f);
}

TEST_F (WindowTest, HandlePressesWithoutMovementAndResetsOfDefaultsLeaveNoUndoStepButAResetThatChangesLeavesOne)
{
    auto& editor = openEditor();
    auto& decay = *editor.reverbTimeEditor;
    auto& eq = *editor.equalizerEditor;
    auto handle = decay.getHandle (0);
    // The snapshot count stands for the number of undo steps, and the later checks compare against
    // it.
    const int before = snapshots();

    // The cast gives both editors the common type CurveEditor*, which the braced list needs in
    // order to deduce one element type.
    for (auto* graph : { &decay, static_cast<CurveEditor*> (&eq) })
    {
        editor.handleDragStarted (graph, 0, handle);
        // The press reports the handle where it already is, so no value changes and nothing is
        // written.
        editor.handlePositionChanged (graph, 0, handle);  // as the press itself reports
        editor.handleDragEnded (graph, 0, handle);
    }

    EXPECT_EQ (snapshots(), before);
    EXPECT_TRUE (engine->takeWrites().empty());
    EXPECT_TRUE (host.events.empty());

    // Resets of values already at their defaults, and a refresh.
    engine->setParameterValue (3, 100.0f, false);
    editor.handleDoubleClick (&decay, 0, handle);
    editor.resetBand (&eq, 1);
    editor.updateParameterControls();
    EXPECT_EQ (snapshots(), before);

    // A reset that changes the value is one step, with its gesture.
    engine->setParameterValue (3, 150.0f, false);
    // Takes the setup write out of the log, so that only the reset's writes remain.
    engine->takeWrites();
    editor.handleDoubleClick (&decay, 0, handle);
    EXPECT_EQ (value (3), 100.0f);
    EXPECT_EQ (snapshots(), before + 1);
    // A reset that changes something is wrapped in its own begin and end around its single value,
    // as a host gesture.
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin 3", "value 3", "end 3" }));
    processor->undo();
    EXPECT_EQ (value (3), 150.0f);
}

TEST_F (WindowTest, TheDecayGridHasLinesAtTheDecadeStepsBelowHalfTheSampleRate)
{
    auto& editor = openEditor();
    juce::Array<float> expected;

    // The expected lines are the decade steps 20 to 90, 100 to 900, 1000 to 9000, then 10000 and
    // 20000, which makes 28. At 44.1 kHz, 30000 lies above half the rate and is left out.
    for (float f : { 20.f, 30.f, 40.f, 50.f, 60.f, 70.f, 80.f, 90.f, 100.f, 200.f, 300.f, 400.f, 500.f, 600.f, 700.f,
                     800.f, 900.f, 1000.f, 2000.f, 3000.f, 4000.f, 5000.f, 6000.f, 7000.f, 8000.f, 9000.f, 10000.f, 20000.f })
        expected.add (editor.frequencyToPosition (f));

    const auto grid = editor.reverbTimeEditor->getVerticalGridPositions();
    ASSERT_EQ (grid.size(), expected.size());

    for (int i = 0; i < grid.size(); ++i)
        EXPECT_NEAR (grid[i], expected[i], 1e-6);

    // The horizontal grid is checked only for its count of lines.
    EXPECT_EQ (editor.reverbTimeEditor->getHorizontalGridPositions().size(), 9);
}

TEST_F (WindowTest, TheDecayCurveIsTheEnginesDecayScaledSoTheReverbTimeLiesAtHalfHeight)
{
    auto& editor = openEditor();
    // An empty curve for getCurve to fill. getCurve returns false if it has no curve at that
    // index.
    Curve curve ({}, {}, {}, 1.0f);
    ASSERT_TRUE (editor.reverbTimeEditor->getCurve (0, curve));
    const int n = editor.reverbTimeEditor->getWidth();
    // One point per pixel of the editor's width.
    ASSERT_EQ (curve.points.size(), n);

    const float rt = value (2);

    for (int i : { 0, n / 3, n - 1 })
    {
        const float f = editor.positionToFrequency (curve.points[i].x);
        // The plotted height is 100 times the engine's decay time at that frequency, divided by
        // 200 times the reverb time. Where the decay equals the reverb time, this gives 100/200,
        // which is half height.
        EXPECT_NEAR (curve.points[i].y, 100.0f * engine->evaluateReverbTime (f, 0) / (200.0f * rt), 1e-3) << i;
    }

    // The points are sampled at i/n, so the last point stops one step short of 1.
    EXPECT_NEAR (curve.points[n - 1].x, (float) (n - 1) / (float) n, 1e-3);
}

TEST_F (WindowTest, EqualiserBandsAreClampedWrittenAndResetThroughTheHostParameters)
{
    auto& editor = openEditor();
    auto& eq = *editor.equalizerEditor;
    EXPECT_EQ (eq.getBand (1).frequency, value (15));
    EXPECT_EQ (eq.getBand (1).gain, value (16));

    auto band = eq.getBand (1);
    // The frequency is far above the range, the gain below it, and the slope a value the slope
    // parameter takes as it is.
    band.frequency = 1.0e6f;
    band.gain = -40.0f;
    band.slope = 6.0f;
    editor.bandDefinitionChanged (&eq, 1, band);

    float minimum = 0, maximum = 0;
    engine->getParameterRange (15, minimum, maximum);
    EXPECT_EQ (band.frequency, maximum);
    EXPECT_EQ (value (15), maximum);
    engine->getParameterRange (16, minimum, maximum);
    EXPECT_EQ (band.gain, minimum);
    EXPECT_EQ (value (17), 6.0f);

    // The three fields are written in index order: frequency, gain, then slope.
    const auto writes = engine->takeWrites();
    ASSERT_EQ (writes.size(), 3u);
    EXPECT_EQ (writes[0].index, 15);
    EXPECT_EQ (writes[1].index, 16);
    EXPECT_EQ (writes[2].index, 17);

    // Outside a drag (a wheel step) the change is an edit of its own: gestures, one undo step.
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin 15", "value 15", "begin 16", "value 16", "begin 17",
                                                        "value 17", "end 15", "end 16", "end 17" }));
    EXPECT_EQ (snapshots(), 1);

    host.events.clear();
    // Only frequency and gain are reset. The slope write and its gesture are absent from the
    // events.
    editor.resetBand (&eq, 1);
    engine->takeWrites();
    EXPECT_EQ (value (15), processor->findPublicParameter (15)->defaultValue);
    EXPECT_EQ (value (16), processor->findPublicParameter (16)->defaultValue);
    EXPECT_EQ (value (17), 6.0f);  // the slope stays
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin 15", "value 15", "begin 16", "value 16", "end 15", "end 16" }));
    EXPECT_EQ (eq.getBand (1).frequency, value (15));
    EXPECT_EQ (snapshots(), 2);

    // A pass band writes no gain, and an unchanged field nothing.
    auto highPass = eq.getBand (0);
    highPass.gain = 5.0f;
    highPass.frequency = 100.0f;
    editor.bandDefinitionChanged (&eq, 0, highPass);
    const auto passWrites = engine->takeWrites();
    ASSERT_EQ (passWrites.size(), 1u);
    EXPECT_EQ (passWrites[0].index, 13);
}

TEST_F (WindowTest, TheHostHighlightColoursTheControlOfAParameterAndRestoresTheThemeColour)
{
    auto& editor = openEditor();
    // The theme's fill colour, as found through the look and feel, to compare with after the
    // highlight is turned off.
    const auto themed = editor.getLookAndFeel().findColour (juce::Slider::rotarySliderFillColourId);

    // The highlight takes an index, an on flag and a colour. Turning it off puts back the theme's
    // colour and does not keep the red.
    editor.setControlHighlight ({ 2, true, juce::Colours::red });
    EXPECT_EQ (editor.reverbTimeSlider->findColour (juce::Slider::rotarySliderFillColourId), juce::Colours::red);
    editor.setControlHighlight ({ 2, false, juce::Colours::red });
    EXPECT_EQ (editor.reverbTimeSlider->findColour (juce::Slider::rotarySliderFillColourId), themed);

    // For the combo box, the highlight goes to its text colour and not to a fill colour.
    editor.setControlHighlight ({ 12, true, juce::Colours::green });
    EXPECT_EQ (editor.earlyReflectionsModeList->findColour (juce::ComboBox::textColourId), juce::Colours::green);

    // Graph parameters and indices outside the list change nothing.
    editor.setControlHighlight ({ 16, true, juce::Colours::blue });
    editor.setControlHighlight ({ 26, true, juce::Colours::blue });
    editor.setControlHighlight ({ -1, true, juce::Colours::blue });
    // Index 16 belongs to a graph, and 26 and -1 are outside the list. None of them gives the
    // equaliser a colour of its own.
    EXPECT_FALSE (editor.equalizerEditor->isColourSpecified (juce::Slider::rotarySliderFillColourId));
}

TEST_F (WindowTest, SwitchingToSteelAndBackRestoresTheDarkEqualiserColours)
{
    auto& editor = openEditor();
    const auto darkLine = editor.equalizerEditor->findColour (EqualizerCurveEditor::sumCurveColourId);
    const auto darkFill = editor.equalizerEditor->findColour (EqualizerCurveEditor::sumCurveFillColourId);

    editor.setTheme (BasePluginEditor::steelTheme);
    // In steel, the equaliser fill and the decay curve's fill share one colour. The choice is also
    // saved as theme id 1.
    EXPECT_EQ (editor.equalizerEditor->findColour (EqualizerCurveEditor::sumCurveFillColourId), juce::Colour (0xa0ec6400));
    Curve curve ({}, {}, {}, 1.0f);
    ASSERT_TRUE (editor.reverbTimeEditor->getCurve (0, curve));
    EXPECT_EQ (curve.fillColour, juce::Colour (0xa0ec6400));
    EXPECT_EQ (processor->propertiesFile->getIntValue ("ThemeId"), 1);

    // Returning to dark must restore the exact line and fill colours taken before the switch, and
    // a white decay line.
    editor.setTheme (BasePluginEditor::darkTheme);
    EXPECT_EQ (editor.equalizerEditor->findColour (EqualizerCurveEditor::sumCurveColourId), darkLine);
    EXPECT_EQ (editor.equalizerEditor->findColour (EqualizerCurveEditor::sumCurveFillColourId), darkFill);
    ASSERT_TRUE (editor.reverbTimeEditor->getCurve (0, curve));
    EXPECT_EQ (curve.lineColour, juce::Colours::white);
}

TEST_F (WindowTest, TheWindowBuildsPaintsAndClosesInBothThemesWithoutAFrameworkAssertion)
{
    for (int themeId : { 0, 1 })
    {
        SCOPED_TRACE (themeId);
        // The stored width and height are removed, so each theme opens at the default 800 by 560.
        processor->propertiesFile->setValue ("ThemeId", themeId);
        processor->propertiesFile->removeValue ("LastWindowWidth");
        processor->propertiesFile->removeValue ("LastWindowHeight");
        // The assertion count before opening. The window must build, paint at two sizes and close
        // without adding to it.
        const int assertions = juceAssertionCount();

        auto& editor = openEditor();
        EXPECT_EQ ((int) editor.getTheme(), themeId);
        const auto image = paintToImage (editor);
        editor.setSize (1100, 760);
        const auto larger = paintToImage (editor);
        closeEditor();

        EXPECT_EQ (juceAssertionCount(), assertions);
        EXPECT_EQ (image.getWidth(), 800);
        EXPECT_EQ (larger.getHeight(), 760);
        // The header bar and the decay editor stand out from the window background.
        const auto background = pixelAt (image, 292, 300);
        EXPECT_NE (pixelAt (image, 250, 37), background);
        EXPECT_NE (pixelAt (image, 500, 100), background);
    }
}

TEST_F (WindowTest, AStoredUnknownThemeIdInstallsTheDarkThemeAndIsKept)
{
    // 7 matches neither theme id that the other tests use.
    processor->propertiesFile->setValue ("ThemeId", 7);
    auto& editor = openEditor();
    EXPECT_EQ ((int) editor.getTheme(), 7);
    // The look and feel is still a BaseTheme. Painting must not fail, and the unknown id is saved
    // back unchanged when the window closes.
    EXPECT_NE (dynamic_cast<BaseTheme*> (&editor.getLookAndFeel()), nullptr);
    paintToImage (editor);
    closeEditor();
    EXPECT_EQ (processor->propertiesFile->getIntValue ("ThemeId"), 7);
}

namespace
{
/** A mouse event at pixel (x, y) of a component, as the framework delivers it. */
juce::MouseEvent mouseAt (juce::Component& component, float x, float y, int clicks = 1)
{
    // The event uses the desktop's main mouse source and no modifier keys, and the same point
    // serves as both its position and its mouse-down position. With clicks set to 2, it can stand
    // for the second press of a double click.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const juce::Point<float> position (x, y);
    return juce::MouseEvent (source, position, juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component,
                             juce::Time::getCurrentTime(), position, juce::Time::getCurrentTime(), clicks, false);
}

/** The parameters that the events change, after checking that every value comes
    inside one gesture of its parameter: begun once before its first value and
    ended once after its last. */
std::set<int> parametersInGestures (const std::vector<std::string>& events)
{
    // Three sets track the gestures now open, the ones already ended, and the indices that
    // received a value.
    std::set<int> open, closed, valued;

    for (const auto& event : events)
    {
        // The index is the number after the first space. For example, "value 17" gives 17.
        const int index = std::stoi (event.substr (event.find (' ') + 1));

        // rfind with position 0 matches only at the start, so this is a prefix test.
        if (event.rfind ("begin", 0) == 0)
        {
            // A second begin of an index fails here, even after that index's gesture has closed.
            EXPECT_TRUE (open.count (index) == 0 && closed.count (index) == 0) << "a second begin of " << index;
            open.insert (index);
        }
        else if (event.rfind ("end", 0) == 0)
        {
            EXPECT_TRUE (open.count (index) == 1) << "an end of " << index << " without a begin";
            open.erase (index);
            closed.insert (index);
        }
        else
        {
            EXPECT_TRUE (open.count (index) == 1) << "a value of " << index << " outside its gesture";
            valued.insert (index);
        }
    }

    // For the events begin 15, value 15, end 15, nothing is left open, the closed and valued sets
    // both hold 15, and the function returns {15}.
    EXPECT_TRUE (open.empty()) << "gestures left open";
    EXPECT_EQ (closed, valued) << "a gesture without a value";
    return valued;
}

juce::Point<float> pixelOf (CurveEditor& editor, juce::Point<float> position)
{
    // Turns a 0 to 1 position, with y running upward, into a pixel with a one-pixel inset. For an
    // editor 432 wide, x 0.5 gives 1 + 431 × 0.5 = 216.5. A y of 1 gives pixel row 1, the top.
    return { 1.0f + (float) (editor.getWidth() - 1) * position.x,
             1.0f + (float) (editor.getHeight() - 1) * (1.0f - position.y) };
}

/** A click and then a double click at a pixel, with the events the framework sends for them. */
void clickThenDoubleClick (juce::Component& component, juce::Point<float> pixel)
{
    // First a single click, then a second press and release marked as two clicks, then the
    // double-click call, in the order the framework sends them.
    component.mouseDown (mouseAt (component, pixel.x, pixel.y));
    component.mouseUp (mouseAt (component, pixel.x, pixel.y));
    component.mouseDown (mouseAt (component, pixel.x, pixel.y, 2));
    component.mouseUp (mouseAt (component, pixel.x, pixel.y, 2));
    component.mouseDoubleClick (mouseAt (component, pixel.x, pixel.y, 2));
}
} // namespace

TEST_F (WindowTest, AHandleDragIsOneGestureAndOneUndoStepAPressWithoutMovementNeitherAndEachWheelStepOne)
{
    auto& editor = openEditor();
    auto& decay = *editor.reverbTimeEditor;
    auto& eq = *editor.equalizerEditor;
    const int before = snapshots();
    const float boostBefore = value (3), crossOverBefore = value (4);

    // A press on the decay editor's boost handle, a drag straight up to the top over
    // several steps, a release: the boost changes, the crossover stays.
    const auto boost = pixelOf (decay, decay.getHandle (0).position);
    decay.mouseDown (mouseAt (decay, boost.x, boost.y));
    EXPECT_EQ (snapshots(), before);
    EXPECT_TRUE (host.events.empty()) << "nothing has changed yet";

    // The drags keep the handle centre's current x and move only upward, reaching y 0 on the last
    // step.
    for (float y : { boost.y - 10.0f, boost.y - 20.0f, 0.0f })
        decay.mouseDrag (mouseAt (decay, decay.getHandleCentre (decay.getHandle (0)).x, y));

    EXPECT_EQ (snapshots(), before) << "the step is stored when the edit ends";
    // The undo step is stored at the release, and a single step covers the whole drag.
    decay.mouseUp (mouseAt (decay, boost.x, 0.0f));
    EXPECT_EQ (value (3), 200.0f);
    EXPECT_EQ (snapshots(), before + 1);

    // The handle's centre jumps under the pointer, so the crossover may move a little too.
    const auto gestures = parametersInGestures (host.events);
    EXPECT_TRUE (gestures.count (3) == 1);
    EXPECT_TRUE (gestures.size() == 1 || (gestures.size() == 2 && gestures.count (4) == 1));

    processor->undo();
    EXPECT_EQ (value (3), boostBefore);
    EXPECT_EQ (value (4), crossOverBefore);
    // Redo brings the drag back, and the refresh makes the equaliser and its handles match the
    // engine before the next part.
    processor->redo();
    editor.updateParameterControls();

    // A press on an equaliser band, a double click on it at its defaults: nothing changes, nothing to undo.
    host.events.clear();
    // Handle 1 is the low shelf. The press makes it the active band, which the wheel steps below
    // act on.
    const auto shelfPixel = pixelOf (eq, eq.getHandle (1).position);
    clickThenDoubleClick (eq, shelfPixel);
    EXPECT_EQ (snapshots(), before + 1);
    EXPECT_TRUE (host.events.empty());

    // Each wheel step over the equaliser (on the active band, the low shelf) is one step with its gesture.
    const float slope = value (17);
    // Each wheel notch changes the active band's slope. This gives two steps, so three in all with
    // the earlier drag.
    eq.mouseWheelMove (mouseAt (eq, shelfPixel.x, shelfPixel.y), juce::MouseWheelDetails { 0.0f, 1.0f, false, false, false });
    eq.mouseWheelMove (mouseAt (eq, shelfPixel.x, shelfPixel.y), juce::MouseWheelDetails { 0.0f, 1.0f, false, false, false });
    EXPECT_EQ (snapshots(), before + 3);
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin 17", "value 17", "end 17", "begin 17", "value 17", "end 17" }));
    processor->undo();
    // Two undos take back both wheel steps and return the slope to its starting value.
    processor->undo();
    EXPECT_EQ (value (17), slope);

    // Neither drags nor wheel steps make the engine rebuild.
    for (const auto& write : engine->takeWrites())
        EXPECT_FALSE (write.effectuate);
}

TEST_F (WindowTest, DraggingAnEqualiserBandIsOneGestureOfItsFrequencyAndGainAndOneUndoStep)
{
    auto& editor = openEditor();
    auto& eq = *editor.equalizerEditor;
    const float frequency = value (15), gain = value (16), slope = value (17);
    const int before = snapshots();

    const auto shelf = pixelOf (eq, eq.getHandle (1).position);
    eq.mouseDown (mouseAt (eq, shelf.x, shelf.y));

    // Four drag steps, each 15 pixels right and 8 up, end 60 right and 32 up. That raises both
    // frequency and gain.
    for (int step = 1; step <= 4; ++step)
        eq.mouseDrag (mouseAt (eq, shelf.x + 15.0f * (float) step, shelf.y - 8.0f * (float) step));

    eq.mouseUp (mouseAt (eq, shelf.x + 60.0f, shelf.y - 32.0f));

    EXPECT_GT (value (15), frequency);
    EXPECT_GT (value (16), gain);
    EXPECT_EQ (value (17), slope);
    // Only frequency and gain are in gestures. The slope is not touched.
    EXPECT_EQ (parametersInGestures (host.events), (std::set<int> { 15, 16 }));
    EXPECT_EQ (snapshots(), before + 1);

    processor->undo();
    EXPECT_EQ (value (15), frequency);
    EXPECT_EQ (value (16), gain);
}

TEST_F (WindowTest, ADoubleClickResetOfABandThenAWheelStepAreTwoUndoStepsEachUndoingOneChange)
{
    auto& editor = openEditor();
    auto& eq = *editor.equalizerEditor;
    // The shelf gain is moved away from its default, so that the double click below makes a real
    // change.
    engine->setParameterValue (16, 6.0f, false);  // the low shelf's gain away from its default
    editor.updateParameterControls();
    const float slope = value (17);
    const int before = snapshots();

    const auto shelf = pixelOf (eq, eq.getHandle (1).position);
    clickThenDoubleClick (eq, shelf);
    ASSERT_EQ (value (16), processor->findPublicParameter (16)->defaultValue);
    // A downward notch changes the slope, which makes a second undo step apart from the reset.
    eq.mouseWheelMove (mouseAt (eq, shelf.x, shelf.y), juce::MouseWheelDetails { 0.0f, -1.0f, false, false, false });
    ASSERT_NE (value (17), slope);
    EXPECT_EQ (snapshots(), before + 2);

    processor->undo();  // the wheel step
    EXPECT_EQ (value (17), slope);
    EXPECT_EQ (value (16), processor->findPublicParameter (16)->defaultValue);
    processor->undo();  // the reset
    EXPECT_EQ (value (16), 6.0f);
}

TEST_F (WindowTest, TheCornerResizerStopsAtTheMinimumSizeAndHostsAreToldTheSame)
{
    // A stored size above the minimum gives the corner room to shrink.
    processor->propertiesFile->setValue ("LastWindowWidth", 1000);
    processor->propertiesFile->setValue ("LastWindowHeight", 700);
    auto& editor = openEditor();

    juce::Component* resizer = nullptr;

    // The corner is found by type among the editor's children. If there is more than one, the last
    // one found is kept.
    for (auto* child : editor.getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            resizer = child;

    ASSERT_NE (resizer, nullptr);
    // The corner is a 16-pixel square in the bottom-right corner.
    EXPECT_EQ (resizer->getBounds(), juce::Rectangle<int> (1000 - 16, 700 - 16, 16, 16));

    // A drag of the corner by (dx, dy) from where it was pressed.
    auto dragCorner = [resizer] (float dx, float dy)
    {
        // Each event carries the left button and the mouse-down point (8, 8), so the drag is
        // measured from the press.
        const juce::Point<float> down (8.0f, 8.0f);
        auto event = [resizer, down] (juce::Point<float> at)
        {
            const auto now = juce::Time::getCurrentTime();
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                     juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, resizer,
                                     resizer, now, down, now, 1, true);
        };
        resizer->mouseDown (event (down));
        resizer->mouseDrag (event (down + juce::Point<float> (dx, dy)));
        resizer->mouseUp (event (down + juce::Point<float> (dx, dy)));
    };

    // From 1000 by 700, a drag of -150 and -100 gives 850 by 600.
    dragCorner (-150.0f, -100.0f);
    EXPECT_EQ (editor.getWidth(), 850);
    EXPECT_EQ (editor.getHeight(), 600);

    // A much larger shrink stops at the 800 by 560 minimum, and the corner moves with it.
    dragCorner (-1000.0f, -1000.0f);
    EXPECT_EQ (editor.getWidth(), 800);
    EXPECT_EQ (editor.getHeight(), 560);
    EXPECT_EQ (resizer->getBounds(), juce::Rectangle<int> (800 - 16, 560 - 16, 16, 16)) << "it moves with the corner";

    // Growing from 800 by 560 by 300 and 200 gives 1100 by 760.
    dragCorner (300.0f, 200.0f);
    EXPECT_EQ (editor.getWidth(), 1100);
    EXPECT_EQ (editor.getHeight(), 760);

    // A host resizing its window asks the same constrainer.
    ASSERT_NE (editor.getConstrainer(), nullptr);
    EXPECT_EQ (editor.getConstrainer()->getMinimumWidth(), 800);
    EXPECT_EQ (editor.getConstrainer()->getMinimumHeight(), 560);
    EXPECT_TRUE (editor.isResizable());
}

TEST_F (WindowTest, TheEqualiserHandlesAtTheEndsOfTheirRangesShowWhollyAndAPressWhereTheyShowGrabsThem)
{
    auto& editor = openEditor();
    auto& eq = *editor.equalizerEditor;
    float minimum = 0, maximum = 0;
    // The high pass is left at 10 Hz, the left end of the scale, and the test checks later that
    // pressing it does not move it.
    engine->setParameterValue (13, 10.0f, false);     // the high pass at the left edge (its default)
    engine->getParameterRange (21, minimum, maximum);
    engine->setParameterValue (21, maximum, false);   // the low pass at its highest
    engine->getParameterRange (16, minimum, maximum);
    engine->setParameterValue (16, maximum, false);   // the low shelf at its highest gain
    editor.updateParameterControls();

    for (int band : { 0, 1, 3 })
    {
        SCOPED_TRACE (band);
        const auto handle = eq.getHandle (band);
        // The drawn area is the handle's path bounds, scaled by its size and moved to its centre
        // in pixels.
        const auto shape = handle.getPath().getBounds() * handle.size + eq.getHandleCentre (handle);
        // The area must fit inside a one-pixel inset of the graph, even at the edge of the range.
        EXPECT_TRUE (juce::Rectangle<float> (1.0f, 1.0f, (float) eq.getWidth() - 2.0f, (float) eq.getHeight() - 2.0f)
                         .contains (shape))
            << shape.toString() << " in " << eq.getWidth() << " x " << eq.getHeight();

        const auto centre = shape.getCentre();
        // Pressing the middle of that area must focus this band. For bands pinned to an edge, that
        // is how the test shows the shown handle can be grabbed.
        eq.mouseDown (mouseAt (eq, centre.x, centre.y));
        eq.mouseUp (mouseAt (eq, centre.x, centre.y));
        EXPECT_EQ (eq.getFocusedHandle(), band);
    }

    EXPECT_EQ (value (13), 10.0f) << "pressing did not move the high pass";
}

TEST_F (WindowTest, TheReadoutOfAHeldHandleStaysInsideItsGraphAndCoversNoHandleWhereverTheHandleGoes)
{
    // The area a handle's shape covers as drawn.
    const auto shapeOf = [] (CurveEditor& graph, const CurveEditor::Handle& handle)
    {
        return handle.getPath().getBounds() * handle.size + graph.getHandleCentre (handle);
    };

    for (const auto theme : { BasePluginEditor::darkTheme, BasePluginEditor::steelTheme })
    {
        for (const auto& language : everyLanguage())
        {
            // The label names the theme and the language, since the readout text changes with
            // both.
            SCOPED_TRACE ((theme == BasePluginEditor::darkTheme ? "dark, " : "steel, ") + language);
            // The language is set before the editor is opened, and the editor is closed at the end
            // of each pass.
            const ScopedLanguage scoped (language);
            auto& editor = openEditor();
            editor.setTheme (theme);
            juce::MemoryOutputStream initial;
            // A snapshot of the starting settings. Each drag target begins from it again, so
            // earlier drags do not change where later handles start.
            processor->getParameterSettings (initial);

            for (auto* graph : { static_cast<CurveEditor*> (editor.reverbTimeEditor.get()),
                                 static_cast<CurveEditor*> (editor.equalizerEditor.get()) })
            {
                SCOPED_TRACE (graph->getName());
                const auto w = (float) graph->getWidth(), h = (float) graph->getHeight();
                const bool isEqualiser = graph == editor.equalizerEditor.get();
                // The equaliser has four main bands, and the decay editor two handles.
                const std::vector<int> mainIds = isEqualiser ? std::vector<int> { 0, 1, 2, 3 } : std::vector<int> { 0, 1 };

                // Every handle: each main one, and for the equaliser the slope handle
                // that pressing a band shows.
                for (const int band : mainIds)
                {
                    std::vector<int> ids { band };

                    // For the equaliser, each band is paired with the extra ids 8192 to 8195,
                    // skipping one equal to the band. An extra handle that a band does not show is
                    // skipped later.
                    for (int aux = 8192; aux <= 8195 && isEqualiser; ++aux)
                        if (aux != band)
                            ids.push_back (aux);

                    for (const int id : ids)
                    {
                        // Corners, edges and the middle, and beyond each edge.
                        for (const float x : { -30.0f, 1.0f, w * 0.5f, w - 2.0f, w + 30.0f })
                        {
                            // Five x values times five y values give 25 drag targets for each
                            // handle. They cover the corners, the edges, the middle and points 30
                            // pixels beyond each side.
                            for (const float y : { -30.0f, 1.0f, h * 0.5f, h - 2.0f, h + 30.0f })
                            {
                                // From the settings at the start; pressing the band shows its auxiliary handles.
                                juce::MemoryInputStream settings (initial.getData(), initial.getDataSize(), false);
                                processor->setParameterSettings (settings);
                                editor.updateParameterControls();
                                const auto bandCentre = graph->getHandleCentre (graph->getHandle (band));
                                // The press and release on the band make it active, so its extra
                                // handles become visible before the handle under test is picked.
                                graph->mouseDown (mouseAt (*graph, bandCentre.x, bandCentre.y));
                                graph->mouseUp (mouseAt (*graph, bandCentre.x, bandCentre.y));

                                // A size of zero or below means the handle is not drawn, so it
                                // cannot be pressed.
                                if (graph->getHandle (id).size <= 0.0f)
                                    continue;  // this band has no such handle

                                const auto start = graph->getHandleCentre (graph->getHandle (id));
                                graph->mouseDown (mouseAt (*graph, start.x, start.y));
                                // If the press focuses another handle, the test stops, because the
                                // drag would move the wrong handle.
                                ASSERT_EQ (graph->getFocusedHandle(), id);
                                graph->mouseDrag (mouseAt (*graph, x, y));

                                SCOPED_TRACE ("handle " + juce::String (id) + " dragged to " + juce::String (x) + ", "
                                              + juce::String (y) + ": \"" + graph->getCursorInfo() + "\"");
                                // While the handle is held, the readout has text, and its box is
                                // measured around the handle.
                                ASSERT_TRUE (graph->getCursorInfo().isNotEmpty());
                                const auto box = graph->getCursorBox (graph->getHandle (id)).toFloat();
                                EXPECT_TRUE (juce::Rectangle<float> (1.0f, 1.0f, w - 2.0f, h - 2.0f).contains (box))
                                    << box.toString() << " in " << w << " x " << h;

                                // The box must stay clear of every drawn handle, including the one
                                // being held.
                                for (const int other : { 0, 1, 2, 3, 8192, 8193, 8194, 8195 })
                                {
                                    const auto handle = graph->getHandle (other);

                                    if (handle.size > 0.0f)
                                    {
                                        EXPECT_FALSE (box.intersects (shapeOf (*graph, handle)))
                                            << box.toString() << " covers handle " << other << " at "
                                            << shapeOf (*graph, handle).toString();
                                    }
                                }

                                // The release ends the drag, so the next pass starts with no
                                // handle held.
                                graph->mouseUp (mouseAt (*graph, x, y));
                            }
                        }
                    }
                }
            }

            // Closing here means each language builds its own editor.
            closeEditor();
        }
    }
}
