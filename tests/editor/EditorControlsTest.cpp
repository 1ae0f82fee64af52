// The product window's controls: which engine parameter each one drives, with
// which effectuate flag, how an edit reaches the engine and the host (values
// inside gestures), which edits become undo steps, how typed values are read,
// and the dry/reverb level link.

#include "EditorTestSupport.h"

using namespace editortest;
using Editor = SolvarentSurroundAudioProcessorEditor;

namespace
{
// One row per slider in the product window, so a single loop can check every slider against its
// engine parameter, effectuate flag and caption.
struct SliderBinding
{
    // A pointer to the editor's member, read as editor.*slider, so the table does not need an
    // editor to exist when it is built.
    std::unique_ptr<ParameterSlider> Editor::*slider;
    const char* name;
    // The engine's own parameter index, used with getParameterRange, value() and setParameterValue
    // and in the host event strings such as "begin 6".
    int internalId;
    // The effectuate flag the engine write must carry when this slider is edited.
    bool effectuate;
    std::unique_ptr<juce::Label> Editor::*label;  // its caption, with the unit in brackets
};

// The dry and reverb levels are ids 0 and 1; setLevels and the linked-level tests depend on that.
const SliderBinding sliderBindings[] = {
    { &Editor::dryLevelSlider, "dryLevelSlider", 0, true, &Editor::dryLevelLabel },
    { &Editor::reverbLevelSlider, "reverbLevelSlider", 1, true, &Editor::reverbLevelLabel },
    { &Editor::earlyReflectionsLevelSlider, "earlyReflectionsLevelSlider", 11, false, &Editor::erLevelLabel },
    { &Editor::reverbTimeSlider, "reverbTimeSlider", 2, false, &Editor::reverbTimeLabel },
    { &Editor::preDelaySlider, "preDelaySlider", 6, true, &Editor::preDelayLabel },
    { &Editor::roomSizeSlider, "roomSizeSlider", 7, false, &Editor::roomSizeLabel },
    { &Editor::stereoSpreadSlider, "stereoSpreadSlider", 8, true, &Editor::stereoSpreadLabel },
    { &Editor::modulationRateSlider, "modulationRateSlider", 9, true, &Editor::modulationRateLabel },
    { &Editor::modulationDepthSlider, "modulationDepthSlider", 10, true, &Editor::modulationDepthLabel },
};

/** One user edit as the framework slider reports it: drag start, value, drag end. */
void editSlider (juce::Slider& slider, double newValue)
{
    // Brackets the value change with drag start and drag end, so the editor sees one gesture, as
    // it would from a real drag; the drag ends when the function returns.
    juce::Slider::ScopedDragNotification drag (slider);
    // A synchronous notification makes the listener run before editSlider returns, so callers can
    // check engine writes and host events straight away.
    slider.setValue (newValue, juce::sendNotificationSync);
}

using ControlsTest = EditorFixture;

/** Dry and reverb levels set in the engine and shown by a refresh (no link involved). */
void setLevels (Editor& editor, float dry, float reverb)
{
    // The engine is reached only while the processor has an active editor; otherwise it stays null
    // and the assertion below ends the test.
    auto* engine = editor.getAudioProcessor()->getActiveEditor() != nullptr
                       ? dynamic_cast<BasePlugInProcessor*> (editor.getAudioProcessor())->getProcessor()
                       : nullptr;
    ASSERT_NE (engine, nullptr);
    // Writing the engine directly moves neither slider and starts no gesture, so the level link
    // never runs here.
    engine->setParameterValue (0, dry, false);
    engine->setParameterValue (1, reverb, false);
    // The refresh moves both level sliders to the new values without writing anything back.
    editor.updateParameterControls();
    // Drops the writes made above, so a test that follows counts only the writes its own edit
    // causes.
    dynamic_cast<RecordingReverberation*> (engine)->takeWrites();
}
} // namespace

// For every slider, the name, internal id, flag, public index, range, step, current value and
// double-click default must all match the engine and the host parameter description.
TEST_F (ControlsTest, EverySliderIsBoundToItsEngineParameterWithItsEffectuateFlagRangeValueAndDefault)
{
    auto& editor = openEditor();

    for (const auto& binding : sliderBindings)
    {
        SCOPED_TRACE (binding.name);
        auto& slider = *(editor.*binding.slider);
        float minimum = 0, maximum = 0;
        engine->getParameterRange (binding.internalId, minimum, maximum);

        EXPECT_EQ (slider.getName(), binding.name);
        EXPECT_EQ (slider.getInternalParameterId(), binding.internalId);
        EXPECT_EQ (slider.getEffectuate(), binding.effectuate);
        EXPECT_EQ (slider.getPublicParameterIndex(), processor->findPublicParameterIndex (binding.internalId));
        // Sliders report their internal id; the list reports 12, and the dry switch and the reverb
        // time editor report -1.
        EXPECT_EQ (editor.getControlParameterIndex (slider), binding.internalId);
        EXPECT_FLOAT_EQ ((float) slider.getMinimum(), minimum);
        EXPECT_FLOAT_EQ ((float) slider.getMaximum(), maximum);
        EXPECT_FLOAT_EQ ((float) slider.getInterval(), processor->findPublicParameter (binding.internalId)->interval);
        // A tolerance is used because the slider holds a double while the engine holds a float.
        EXPECT_NEAR (slider.getValue(), value (binding.internalId), 1e-4);
        EXPECT_FLOAT_EQ ((float) slider.getDoubleClickReturnValue(),
                         processor->findPublicParameter (binding.internalId)->defaultValue);
    }

    EXPECT_EQ (editor.getControlParameterIndex (*editor.earlyReflectionsModeList), 12);
    EXPECT_EQ (editor.getControlParameterIndex (*editor.dryToggle), -1);
    EXPECT_EQ (editor.getControlParameterIndex (*editor.reverbTimeEditor), -1);
}

TEST_F (ControlsTest, ASliderEditWritesTheEngineWithItsFlagAndReachesTheHostInsideOneGesture)
{
    auto& editor = openEditor();
    // With the link off, a level edit writes only its own parameter, which the single-write check
    // below needs.
    editor.lockLevelsButton->setToggleState (false, juce::dontSendNotification);

    for (const auto& binding : sliderBindings)
    {
        SCOPED_TRACE (binding.name);
        auto& slider = *(editor.*binding.slider);
        const int before = snapshots();
        // A quarter of the way up the range: for a range of -60 to 20 this is -60 + 0.25 * 80 =
        // -40.
        const double target = slider.getMinimum() + 0.25 * (slider.getMaximum() - slider.getMinimum());
        const float old = value (binding.internalId);
        engine->takeWrites();
        host.events.clear();

        editSlider (slider, target);

        const auto writes = engine->takeWrites();
        // Exactly one engine write per edit; a second write would mean a linked or repeated write.
        ASSERT_EQ (writes.size(), 1u);
        EXPECT_EQ (writes[0].index, binding.internalId);
        EXPECT_EQ (writes[0].effectuate, binding.effectuate);
        EXPECT_NEAR (value (binding.internalId), slider.getValue(), 1e-3);

        const auto index = std::to_string (binding.internalId);
        // The host must see the begin, value and end of one gesture for this one parameter, in
        // that order.
        EXPECT_EQ (host.events, (std::vector<std::string> { "begin " + index, "value " + index, "end " + index }));

        // The snapshot was taken before the value changed: undo brings the old value back.
        EXPECT_EQ (snapshots(), before + 1);
        // Undo must bring back the value read before the edit.
        processor->undo();
        EXPECT_NEAR (value (binding.internalId), old, 1e-4);
    }
}

TEST_F (ControlsTest, MouseWheelAndDoubleClickOnASliderAreEachOneGestureAndOneUndoStep)
{
    auto& editor = openEditor();
    auto& slider = *editor.preDelaySlider;
    // The setup value is set before events are cleared and snapshots are counted, so it is not
    // part of what the test checks.
    slider.setValue (100.0, juce::sendNotificationSync);
    host.events.clear();
    const int before = snapshots();

    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    // A click count of 2 lets the same event serve for the double click; no modifier keys are
    // held.
    const juce::MouseEvent event (source, centre, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &slider, &slider,
                                  juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 2, false);

    // The fields are horizontal delta 0, vertical delta 0.25, and not reversed, smooth or
    // inertial; the upward step raises the value above 100.
    juce::MouseWheelDetails wheel { 0.0f, 0.25f, false, false, false };
    slider.mouseWheelMove (event, wheel);
    EXPECT_EQ (snapshots(), before + 1);
    EXPECT_GT (slider.getValue(), 100.0);

    slider.mouseDoubleClick (event);
    // A double click returns pre-delay (id 6) to the default in the parameter description.
    EXPECT_FLOAT_EQ (value (6), processor->findPublicParameter (6)->defaultValue);
    EXPECT_EQ (snapshots(), before + 2);

    // The wheel step and the double click each form their own begin-value-end gesture.
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin 6", "value 6", "end 6", "begin 6", "value 6", "end 6" }));
}

TEST_F (ControlsTest, LinkedLevelsKeepTheirOffsetAndTheLinkedLevelHasAGestureOfItsOwn)
{
    auto& editor = openEditor();
    // This sets an offset of 5 between dry and reverb: dry -10 and reverb -15.
    setLevels (editor, -10.0f, -15.0f);
    ASSERT_TRUE (editor.lockLevelsButton->getToggleState());
    host.events.clear();

    editSlider (*editor.dryLevelSlider, -4.0);
    // Dry moved to -4, so reverb follows to -4 - 5 = -9. It is written at once, before any
    // messages are pumped.
    EXPECT_NEAR (value (1), -9.0f, 1e-4);  // the linked fader wrote the engine at once
    pumpMessages (50);

    EXPECT_NEAR (value (0), -4.0f, 1e-4);
    EXPECT_NEAR (value (1), -9.0f, 1e-4);
    EXPECT_NEAR (editor.reverbLevelSlider->getValue(), -9.0, 1e-4);
    // The linked gesture opens inside the edited one and closes after it, so the host sees the two
    // gestures interleaved.
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin 0", "value 0", "begin 1", "value 1", "end 0", "end 1" }));

    // One edit of both levels: one undo step brings both back.
    processor->undo();
    EXPECT_NEAR (value (0), -10.0f, 1e-4);
    EXPECT_NEAR (value (1), -15.0f, 1e-4);
    // Redo restores -4 and -9, and the refresh puts the sliders back on those values before the
    // link is switched off.
    processor->redo();
    editor.updateParameterControls();

    // Link off: only the edited fader moves.
    editor.buttonClicked (editor.lockLevelsButton.get());
    ASSERT_FALSE (editor.lockLevelsButton->getToggleState());
    editSlider (*editor.dryLevelSlider, 2.0);
    pumpMessages (50);
    EXPECT_NEAR (value (0), 2.0f, 1e-4);
    // Reverb keeps -9 because the link is now off.
    EXPECT_NEAR (value (1), -9.0f, 1e-4);
}

TEST_F (ControlsTest, LinkedLevelsKeepTheirOffsetAtTheEndOfTheRange)
{
    auto& editor = openEditor();
    // This sets an offset of 10. Dry at 18 pulls reverb to 8.
    setLevels (editor, 5.0f, -5.0f);

    editSlider (*editor.dryLevelSlider, 18.0);
    pumpMessages (50);
    EXPECT_NEAR (value (0), 18.0f, 1e-4);
    EXPECT_NEAR (value (1), 8.0f, 1e-4);

    // Reverb at 18 would need dry at 28, which the dry fader cannot reach, so reverb is held at 8
    // to keep the offset.
    editSlider (*editor.reverbLevelSlider, 18.0);
    pumpMessages (100);
    EXPECT_NEAR (value (0), 18.0f, 1e-4);
    EXPECT_NEAR (value (1), 8.0f, 1e-4);
    // The reverb slider itself is moved back to 8, not only the engine value.
    EXPECT_NEAR (editor.reverbLevelSlider->getValue(), 8.0, 1e-4);

    // Pulling the reverb level to the top drives the dry level to its top and back off.
    setLevels (editor, 5.0f, -5.0f);
    // Starting again from 5 and -5, pulling reverb up drives dry to 18, and reverb stops at 8 with
    // the offset of 10 kept.
    editSlider (*editor.reverbLevelSlider, 18.0);
    pumpMessages (100);
    EXPECT_NEAR (value (0), 18.0f, 1e-4);
    EXPECT_NEAR (value (1), 8.0f, 1e-4);
    EXPECT_NEAR (editor.dryLevelSlider->getValue(), 18.0, 1e-4);
}

TEST_F (ControlsTest, TheModelListWritesTheModelNumberAsOneGestureAndOneUndoStep)
{
    auto& editor = openEditor();
    const int before = snapshots();
    const float old = value (12);

    ASSERT_NE (old, 6.0f);
    // List ids are one above the stored model number: id 7 writes 6.
    editor.earlyReflectionsModeList->setSelectedId (7, juce::sendNotificationSync);

    EXPECT_EQ (value (12), 6.0f);
    EXPECT_EQ (snapshots(), before + 1);
    const auto writes = engine->takeWrites();
    ASSERT_EQ (writes.size(), 1u);
    // A model write does not carry the effectuate flag.
    EXPECT_FALSE (writes[0].effectuate);
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin 12", "value 12", "end 12" }));

    // A notification for the model that is already chosen changes nothing.
    host.events.clear();
    // Calling the handler again for the same selection must write nothing, notify nothing and add
    // no undo step.
    editor.comboBoxChanged (editor.earlyReflectionsModeList.get());
    EXPECT_EQ (snapshots(), before + 1);
    EXPECT_TRUE (host.events.empty());
    EXPECT_TRUE (engine->takeWrites().empty());

    processor->undo();
    EXPECT_EQ (value (12), old);
}

TEST_F (ControlsTest, SwitchesWriteTheirBypassParametersAndTheRefreshShowsEnabledSignals)
{
    auto& editor = openEditor();

    // Each switch drives a bypass parameter. Switched on means the signal is enabled; a click
    // switches it off and writes 1.
    const struct
    {
        std::unique_ptr<juce::ToggleButton> Editor::*toggle;
        int internalId;
    } switches[] = { { &Editor::dryToggle, 23 }, { &Editor::reverbToggle, 24 }, { &Editor::earlyReflectionsToggle, 25 } };

    for (const auto& s : switches)
    {
        auto& toggle = *(editor.*s.toggle);
        SCOPED_TRACE (toggle.getName());
        ASSERT_TRUE (toggle.getToggleState());
        const int before = snapshots();
        host.events.clear();

        toggle.triggerClick();
        // triggerClick delivers the click asynchronously, so messages are pumped before anything
        // is checked.
        pumpMessages (20);

        const auto index = std::to_string (s.internalId);
        EXPECT_EQ (host.events, (std::vector<std::string> { "begin " + index, "value " + index, "end " + index }));

        EXPECT_FALSE (toggle.getToggleState());
        EXPECT_EQ (value (s.internalId), 1.0f);
        EXPECT_EQ (snapshots(), before + 1);
        const auto writes = engine->takeWrites();
        ASSERT_EQ (writes.size(), 1u);
        EXPECT_FALSE (writes[0].effectuate);

        // A value of 0.5 is still shown as enabled, so the refresh does not treat every non-zero
        // value as bypassed.
        engine->setParameterValue (s.internalId, 0.5f, false);
        engine->takeWrites();
        editor.updateParameterControls();
        EXPECT_TRUE (toggle.getToggleState());
    }
}

TEST_F (ControlsTest, LockButtonsFlipThemselvesAndSetTheIgnoreListWithoutAnUndoStepOrGesture)
{
    auto& editor = openEditor();
    EXPECT_TRUE (editor.ignoreLevelsButton->getToggleState());
    // At the start, the dry level, the reverb level and the dry switch's bypass (0, 1 and 23) are
    // kept out of preset loads.
    EXPECT_EQ (processor->presetParametersToIgnore, (juce::Array<int> { 0, 1, 23 }));

    int before = snapshots();
    editor.ignoreLevelsButton->triggerClick();
    pumpMessages (20);
    EXPECT_FALSE (editor.ignoreLevelsButton->getToggleState());
    // Switching this button off empties the ignore list.
    EXPECT_TRUE (processor->presetParametersToIgnore.isEmpty());
    EXPECT_EQ (snapshots(), before) << "the settings did not change: nothing to undo";

    // This gives an offset of -3 - (-20) = 17, which is checked below.
    setLevels (editor, -3.0f, -20.0f);
    before = snapshots();
    editor.lockLevelsButton->triggerClick();
    pumpMessages (20);
    EXPECT_FALSE (editor.lockLevelsButton->getToggleState());
    EXPECT_EQ (snapshots(), before);
    // After the link is toggled, the stored offset equals the current dry-minus-reverb difference.
    EXPECT_FLOAT_EQ (editor.getLevelOffset(), (float) (editor.dryLevelSlider->getValue() - editor.reverbLevelSlider->getValue()));
    EXPECT_FLOAT_EQ (editor.getLevelOffset(), 17.0f);
    EXPECT_TRUE (engine->takeWrites().empty());
    EXPECT_TRUE (host.events.empty());
}

TEST_F (ControlsTest, ARefreshMovesTheControlsWithoutWritingNotifyingOrSnapshotting)
{
    auto& editor = openEditor();
    // The engine is changed directly, and the refresh below has to bring the controls into line
    // with it.
    engine->setParameterValue (12, 2.0f, false);
    engine->setParameterValue (2, 7.5f, false);
    engine->takeWrites();
    const int before = snapshots();

    editor.updateParameterControls();

    // Model number 2 shows as list id 3 (id = number + 1).
    EXPECT_EQ (editor.earlyReflectionsModeList->getSelectedId(), 3);
    EXPECT_NEAR (editor.reverbTimeSlider->getValue(), 7.5, 1e-4);
    EXPECT_TRUE (engine->takeWrites().empty());
    EXPECT_TRUE (host.events.empty());
    EXPECT_EQ (snapshots(), before);
}

TEST_F (ControlsTest, ASliderEditThatChangesNothingIsAGestureButNoUndoStep)
{
    auto& editor = openEditor();
    auto& slider = *editor.preDelaySlider;
    const auto* description = processor->findPublicParameter (6);
    // Starting on the default means neither a still press nor a double click can change the value.
    slider.setValue (description->defaultValue, juce::sendNotificationSync);
    host.events.clear();
    engine->takeWrites();
    const int before = snapshots();

    // A press and release without movement, and a double click on the default.
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent press (source, centre, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  &slider, &slider, now, centre, now, 1, false);
    slider.mouseDown (press);
    // The release is at the press point, so there is no movement.
    slider.mouseUp (press.withNewPosition (centre));
    slider.mouseDoubleClick (press);

    EXPECT_EQ (value (6), description->defaultValue);
    EXPECT_EQ (snapshots(), before);
    EXPECT_TRUE (engine->takeWrites().empty());
    // Each action still opens and closes a gesture, but no value event is sent because the value
    // did not change.
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin 6", "end 6", "begin 6", "end 6" }));
}

TEST_F (ControlsTest, EachArrowKeyStepOnAKnobIsOneGestureAndOneUndoStep)
{
    auto& editor = openEditor();
    auto& slider = *editor.roomSizeSlider;
    slider.setValue (50.0, juce::sendNotificationSync);
    host.events.clear();
    const int before = snapshots();

    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey)));
    // Whichever way left steps, the two up steps keep the value above 50; every key step is its
    // own gesture and undo step.
    EXPECT_TRUE (slider.keyPressed (juce::KeyPress (juce::KeyPress::leftKey)));
    EXPECT_GT (value (7), 50.0f);
    EXPECT_EQ (snapshots(), before + 3);
    EXPECT_EQ (host.events, (std::vector<std::string> { "begin 7", "value 7", "end 7", "begin 7", "value 7", "end 7",
                                                        "begin 7", "value 7", "end 7" }));

    processor->undo();
    processor->undo();
    processor->undo();
    // Three undos, one per step, bring the value back to exactly 50.
    EXPECT_FLOAT_EQ (value (7), 50.0f);

    // At the end of the range a step changes nothing and leaves no undo step; other keys are not ours.
    editor.updateParameterControls();
    slider.setValue (slider.getMaximum(), juce::sendNotificationSync);
    const int atEnd = snapshots();
    slider.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (snapshots(), atEnd);
    // Returning false for a key it does not handle lets the key go on to other components.
    EXPECT_FALSE (slider.keyPressed (juce::KeyPress ('a')));
}

TEST_F (ControlsTest, ATypedValueIsReadAsTheHostReadsItAndUnreadableTextKeepsTheValue)
{
    auto& editor = openEditor();
    // With the link off, a typed dry level writes only parameter 0.
    editor.lockLevelsButton->setToggleState (false, juce::dontSendNotification);
    auto& slider = *editor.dryLevelSlider;
    auto* box = valueBoxOf (slider);
    ASSERT_NE (box, nullptr);
    auto* hostParameter = processor->getParameters()[0];
    float minimum = 0, maximum = 0;
    engine->getParameterRange (0, minimum, maximum);

    struct Case
    {
        const char* text;
        bool readable;
        float value;  // when readable
    };

    // Readable text may have a sign, an exponent, surrounding spaces and a dB unit in any case; an
    // out-of-range value is clamped. Infinity, a comma decimal, a wrong unit and empty text are
    // refused.
    const Case cases[] = {
        { "-6", true, -6.0f },
        { "-7.5 dB", true, -7.5f },
        { "-1e1", true, -10.0f },
        { " +3db ", true, 3.0f },
        { "-1000", true, minimum },   // clamped to the range
        { "-inf", false, 0.0f },
        { "abc", false, 0.0f },
        { "", false, 0.0f },
        { "4,5", false, 0.0f },
        { "-6 Hz", false, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Each case starts at -18, so a refused text can be checked against -18 and against the
        // text the box showed for it.
        slider.setValue (-18.0, juce::sendNotificationSync);
        const auto shown = box->getText();
        engine->takeWrites();
        host.events.clear();
        const int before = snapshots();

        box->setText (c.text, juce::sendNotificationSync);

        if (c.readable)
        {
            EXPECT_FLOAT_EQ (value (0), c.value);
            EXPECT_EQ (snapshots(), before + 1);
            EXPECT_EQ (host.events, (std::vector<std::string> { "begin 0", "value 0", "end 0" }));

            // The host's own text reading gives the same value.
            EXPECT_NEAR (hostParameter->getValueForText (c.text), dynamic_cast<juce::RangedAudioParameter*> (hostParameter)->convertTo0to1 (c.value), 1e-6);
        }
        else
        {
            EXPECT_EQ (value (0), -18.0f);
            EXPECT_EQ (box->getText(), shown) << "the box shows the value again";
            EXPECT_EQ (snapshots(), before);
            EXPECT_TRUE (host.events.empty());
            EXPECT_TRUE (engine->takeWrites().empty());
            // For text it cannot read, the host gives back its current value.
            EXPECT_NEAR (hostParameter->getValueForText (c.text), hostParameter->getValue(), 1e-6);
        }
    }
}

TEST_F (ControlsTest, EveryValueBoxReadsAValueWithTheUnitItsCaptionShowsInEveryLanguage)
{
    // The empty entry stands for English in the trace label.
    for (const auto& language : everyLanguage())
    {
        SCOPED_TRACE (language.isEmpty() ? juce::String ("English") : language);
        // The editor is opened inside the language scope, so its captions and value boxes use that
        // language.
        const ScopedLanguage scoped (language);
        auto& editor = openEditor();
        editor.lockLevelsButton->setToggleState (false, juce::dontSendNotification);

        for (const auto& binding : sliderBindings)
        {
            SCOPED_TRACE (binding.name);
            auto& slider = *(editor.*binding.slider);
            auto* box = valueBoxOf (slider);
            ASSERT_NE (box, nullptr);

            // "Reverb\ntime (s)" -> "s"
            const auto caption = (editor.*binding.label)->getText();
            // The unit is the text between the last "(" and the next ")"; the assertion rejects a
            // caption that has no bracketed unit at its end.
            const auto unit = caption.fromLastOccurrenceOf ("(", false, false).upToFirstOccurrenceOf (")", false, false);
            ASSERT_TRUE (unit.isNotEmpty() && caption.trimEnd().endsWith (")")) << caption;

            // A value a third of the way up the range, on the slider's step.
            const double step = slider.getInterval();
            // A third of the way up the range, rounded to the step: for 0 to 10 with step 0.1,
            // 3.333 / 0.1 = 33.33, which rounds to 33 and gives 3.3.
            const double target = std::round ((slider.getMinimum() + (slider.getMaximum() - slider.getMinimum()) / 3.0) / step) * step;
            // Two decimals when the step is below 0.1, otherwise one, so the text can show the
            // step exactly (step 0.01 gives "3.33").
            const auto number = juce::String (target, step < 0.1 ? 2 : 1);
            auto* hostParameter = dynamic_cast<juce::RangedAudioParameter*> (processor->getParameters()[binding.internalId]);
            ASSERT_NE (hostParameter, nullptr);

            // The unit is tried both with and without a space before it.
            for (const auto& text : { number + " " + unit, number + unit })
            {
                SCOPED_TRACE (text);
                // Starting from the minimum means the typed text has to move the value.
                slider.setValue (slider.getMinimum(), juce::sendNotificationSync);
                box->setText (text, juce::sendNotificationSync);
                // Half a step is allowed, for the value snapping to the step.
                EXPECT_NEAR (slider.getValue(), target, step * 0.5);
                EXPECT_NEAR (value (binding.internalId), target, step * 0.5);

                // The host reads the same text as the same value.
                EXPECT_NEAR (hostParameter->getValueForText (text), hostParameter->convertTo0to1 ((float) target), 1e-5);
            }
        }

        // Closing the editor lets the next language open a fresh one with its own captions.
        closeEditor();
    }
}
