/*
 * The editor window of a reverb plug-in: it builds the level faders, rotary controls, toggles and
 * early-reflection list, a decay curve editor and an output equaliser editor below a shared
 * header, restores its size and two lock buttons from the processor's settings file and saves them
 * again when destroyed. Every control writes engine parameters through writeParameter, and every
 * user action runs inside an edit (beginEdit/endEdit, or a ScopedEdit for one call) that opens one
 * host gesture per touched public parameter and, when the outermost edit ends with changed
 * settings, adds a single undo step. Processor notifications only raise a flag; a 100 ms timer
 * follows sample-rate changes, calls effectuateParameterChanges on the engine and then refreshes
 * every control from the engine. Frequencies on both graphs map logarithmically to positions from
 * 0 at 10 Hz to 1 at the Nyquist frequency.
 */
#include "SolvarentSurroundAudioProcessorEditor.h"

#include "BinaryData.h"
#include "reverb/Reverberation.h"

#include <cmath>

namespace
{
// Sample-rate changes and parameter notifications reach the controls at most this long after they
// happen.
constexpr int refreshPeriodMs = 100;
// The default size is also the smallest allowed, because the constrainer takes its minimum from
// the size set just before it.
constexpr int defaultWidth = 800;
constexpr int defaultHeight = 560;
// Upper limit for a width or height read back from the settings file; below it only the minimum
// applies.
constexpr int maximumSize = 16384;
// Lower end of both frequency scales; the upper end is half the current sample rate.
constexpr float lowestFrequency = 10.0f;

// Keys in the processor's properties file; LockLevels holds ignoreLevelsButton's state and
// LockDryWetRelation holds lockLevelsButton's state.
constexpr const char* widthKey = "LastWindowWidth";
constexpr const char* heightKey = "LastWindowHeight";
constexpr const char* lockLevelsKey = "LockLevels";
constexpr const char* lockRelationKey = "LockDryWetRelation";

// The parameters of the four equaliser bands: frequency, gain (-1: none), slope.
struct BandParameters
{
    // Internal engine parameter ids; a gain of -1 means the band has none, so it is shown at 0 dB,
    // never written and skipped on reset.
    int frequency, gain, slope;
};

// Indexed by the equaliser editor's band number; the order must match the filter types and colours
// in updateBands.
constexpr BandParameters bandParameters[] = {
    { 13, -1, 14 },  // high pass
    { 15, 16, 17 },  // low shelf
    { 18, 19, 20 },  // high shelf
    { 21, -1, 22 },  // low pass
};

// Four entries, so valid band numbers are 0 to 3.
constexpr int numBands = (int) (sizeof (bandParameters) / sizeof (bandParameters[0]));

// The released Drawable is owned by whoever receives it; createFromImageData returns null when the
// data cannot be parsed.
juce::Drawable* createLockIcon()
{
    return juce::Drawable::createFromImageData (BinaryData::lock_svg, (size_t) BinaryData::lock_svgSize).release();
}

// Item i gets combo id i + 1 because id 0 means nothing selected, while the engine's
// earlyReflectionsType value is the plain index.
const char* const earlyReflectionModels[] = { "Room 1",       "Room 2",  "Hall 1",           "Hall 2",
                                              "Chamber",      "Mono plate", "Stereo plate", "Outdoor",
                                              "Digital 1 (short)", "Digital 2 (long)", "Tiles" };
} // namespace

//==============================================================================
SolvarentSurroundAudioProcessorEditor::SolvarentSurroundAudioProcessorEditor (BasePlugInProcessor* processor_)
    : BasePluginEditor (processor_),
      parameterEngine (processor_->getProcessor())
{
    using S = juce::Slider;

    // The panels are added first so that every later child is drawn on top of them.
    lowerPanel = std::make_unique<juce::Component> ("lowerPanel");
    addAndMakeVisible (lowerPanel.get());
    upperPanel = std::make_unique<juce::Component> ("upperPanel");
    addAndMakeVisible (upperPanel.get());
    header = std::make_unique<PlugInEditorHeader>();
    addAndMakeVisible (header.get());
    timeAxis = std::make_unique<Axis>();
    timeAxis->setName ("timeAxis");
    addAndMakeVisible (timeAxis.get());

    // The last two arguments are the value box width and the skew; a skew below 1 gives the lower
    // end of the range more travel.
    earlyReflectionsLevelSlider = createSlider ("earlyReflectionsLevelSlider",
                                                "The amount of early reflections relative to the reverb level in dB.",
                                                S::LinearVertical, 50, 1.0);
    reverbLevelSlider = createSlider ("reverbLevelSlider", "The amount of reverberation in the output mix in dB.",
                                      S::LinearVertical, 50, 1.0);
    reverbLevelLabel = createLabel ("reverbLevelLabel", "Reverb\nlevel (dB)");
    roomSizeSlider = createSlider ("roomSizeSlider", "The size of the room", S::RotaryVerticalDrag, 60, 0.7);
    roomSizeLabel = createLabel ("roomSizeLabel", "Room\nsize (%)");
    modulationRateSlider = createSlider ("modulationRateSlider", "The feedback modulation rate in Hertz",
                                         S::RotaryVerticalDrag, 60, 0.7);
    modulationRateLabel = createLabel ("modulationRateLabel", "Modulation\nrate (Hz)");
    modulationDepthSlider = createSlider ("modulationDepthSlider", "The feedback modulation depth in percent",
                                          S::RotaryVerticalDrag, 60, 0.7);
    modulationDepthLabel = createLabel ("modulationDepthLabel", "Modulation\ndepth (%)");
    preDelaySlider = createSlider ("preDelaySlider", "The pre-delay in milliseconds", S::RotaryVerticalDrag, 60, 0.4);
    preDelayLabel = createLabel ("preDelayLabel", "Pre-delay\n(ms)");

    // The list shows nothing when no item is selected and cannot be typed into; its choices come
    // from earlyReflectionModels below.
    earlyReflectionsModeList = std::make_unique<juce::ComboBox> ("earlyReflectionsModeList");
    addAndMakeVisible (earlyReflectionsModeList.get());
    earlyReflectionsModeList->setTooltip (juce::translate ("List of available early reflection models"));
    earlyReflectionsModeList->setEditableText (false);
    earlyReflectionsModeList->setJustificationType (juce::Justification::centredLeft);
    earlyReflectionsModeList->setTextWhenNothingSelected ({});
    earlyReflectionsModeList->setTextWhenNoChoicesAvailable (juce::translate ("(no choices)"));

    // Each name is translated as it is added; the ids run from 1 to the number of models.
    for (int model = 0; model < (int) std::size (earlyReflectionModels); ++model)
        earlyReflectionsModeList->addItem (juce::translate (earlyReflectionModels[model]), model + 1);

    // Selections reach comboBoxChanged, which writes the engine value.
    earlyReflectionsModeList->addListener (this);
    earlyReflectionsModeLabel = createLabel ("earlyReflectionsModeLabel", "Early reflections mode");
    earlyReflectionsModeLabel->setJustificationType (juce::Justification::centredLeft);

    stereoSpreadSlider = createSlider ("stereoSpreadSlider", "The stereo width in percent (0% = mono)",
                                       S::RotaryVerticalDrag, 60, 1.0);
    stereoSpreadLabel = createLabel ("stereoSpreadLabel", "Stereo\nspread (%)");
    dryLevelSlider = createSlider ("dryLevelSlider", "The amount of dry signal in the output mix in dB.",
                                   S::LinearVertical, 50, 1.0);
    dryLevelLabel = createLabel ("dryLevelLabel", "Dry level\n(dB)");

    rtFrequencyAxis = std::make_unique<Axis>();
    rtFrequencyAxis->setName ("rtFrequencyAxis");
    addAndMakeVisible (rtFrequencyAxis.get());
    reverbTimeEditor = std::make_unique<CurveEditor>();
    reverbTimeEditor->setName ("reverbTimeEditor");
    addAndMakeVisible (reverbTimeEditor.get());
    gainAxis = std::make_unique<Axis>();
    gainAxis->setName ("gainAxis");
    addAndMakeVisible (gainAxis.get());
    eqFrequencyAxis = std::make_unique<Axis>();
    eqFrequencyAxis->setName ("eqFrequencyAxis");
    addAndMakeVisible (eqFrequencyAxis.get());
    equalizerEditor = std::make_unique<EqualizerCurveEditor>();
    equalizerEditor->setName ("equalizerEditor");
    addAndMakeVisible (equalizerEditor.get());

    // The third argument makes these two graph titles bold.
    reverbTimeEditorLabel = createLabel ("reverbTimeEditorLabel", "Decay editor", true);
    reverbTimeEditorLabel->setJustificationType (juce::Justification::centredLeft);
    equalizerLabel = createLabel ("equalizerLabel", "Output equalizer", true);
    equalizerLabel->setJustificationType (juce::Justification::centredLeft);

    reverbTimeSlider = createSlider ("reverbTimeSlider", "The reverberation time in seconds", S::RotaryVerticalDrag, 60, 0.5);
    reverbTimeLabel = createLabel ("reverbTimeLabel", "Reverb\ntime (s)");
    erLevelLabel = createLabel ("erLevelLabel", "ER\nlevel (dB)");

    // Toggles carry no text; their name is set so they can be found by name, and their clicks
    // reach buttonClicked.
    auto createToggle = [this] (const juce::String& name, const juce::String& tooltip)
    {
        auto toggle = std::make_unique<juce::ToggleButton> (juce::String());
        toggle->setName (name);
        toggle->setTooltip (juce::translate (tooltip));
        addAndMakeVisible (toggle.get());
        toggle->addListener (this);
        return toggle;
    };

    // Each toggle reads as on when its engine bypass parameter is off; buttonClicked writes the
    // inverse.
    dryToggle = createToggle ("dryToggle", "Enable or disable the dry signal");
    reverbToggle = createToggle ("reverbToggle", "Enable or disable the late reverberation");
    earlyReflectionsToggle = createToggle ("earlyReflectionsToggle", "Enable or disable the early reflections");

    // When on, presets leave the dry level, reverb level and dry bypass alone (see
    // updateIgnoreList).
    ignoreLevelsButton = std::make_unique<IconButton> (
        "ignoreLevelsButton",
        juce::translate ("Activate this if you don't want the reverb and dry levels to be affected by the presets"));
    // The letter shows until the lock icon is set further down.
    ignoreLevelsButton->setButtonText ("L");
    addAndMakeVisible (ignoreLevelsButton.get());
    ignoreLevelsButton->addListener (this);

    // When on, moving either level fader moves the other by the same amount (see
    // followLinkedLevel).
    lockLevelsButton = std::make_unique<IconButton> (
        "lockLevelsButton", juce::translate ("Activate this to lock the relationship between the dry and the reverb level."));
    lockLevelsButton->setButtonText ("L");
    addAndMakeVisible (lockLevelsButton.get());
    lockLevelsButton->addListener (this);

    // The corner resizer obeys the same constrainer whose minimum is set after the first setSize.
    resizer = std::make_unique<juce::ResizableCornerComponent> (this, &constrainer);
    addAndMakeVisible (resizer.get());

    // Attaching must come before the window shows; the header copies the current settings into its
    // B slot here.
    header->attach (this, processor);
    header->enablePresets (true, 16);
    header->addListener (this);

    // The default size is set first so the constrainer's minimum becomes 800 by 560; a stored
    // 20000 is cut to 16384 and a stored 300 raised to 800.
    setSize (defaultWidth, defaultHeight);
    constrainer.setMinimumSize (getWidth(), getHeight());
    setConstrainer (&constrainer);
    setResizable (true, false);

    // A size from a damaged settings file never makes the window unusable: it is
    // kept within the minimum and a generous maximum.
    if (auto* settings = processor->propertiesFile.get())
        setSize (juce::jlimit (getWidth(), maximumSize, settings->getIntValue (widthKey, getWidth())),
                 juce::jlimit (getHeight(), maximumSize, settings->getIntValue (heightKey, getHeight())));

    // The decay curve needs the reverb engine's own decay evaluation; over any other
    // engine with the same parameters the window works without it.
    engine = dynamic_cast<zarn::audio::Reverberation*> (parameterEngine);
    // Placeholder rate until the timer sees the processor's own rate; at 44100 the scales end at
    // 22050 Hz.
    sampleRate = 44100.0;
    // Recomputed whenever a level fader drag starts or the lock is toggled.
    levelOffset = 0.0f;

    ignoreLevelsButton->setIcon (createLockIcon());
    lockLevelsButton->setIcon (createLockIcon());

    // These must be set before updateReverbTimeHandles, which maps frequencies and divides by
    // lowBoostRange's maximum.
    minFrequency = lowestFrequency;
    maxFrequency = (float) (sampleRate / 2.0);
    // The decay editor's vertical axis is the low boost divided by this maximum, so the top of the
    // graph is the top of the boost range.
    readRange (lowBoost, lowBoostRange[0], lowBoostRange[1]);

    eqFrequencyAxis->setMode (Axis::logarithmicAxis, true, false);
    eqFrequencyAxis->setLabel (juce::translate ("Frequency (Hz)"));
    gainAxis->setLabel (juce::translate ("Gain (dB)"));

    equalizerEditor->setSampleRate ((float) sampleRate);
    equalizerEditor->setMinFrequency (minFrequency);
    // Both frequency axes show 10 Hz up to the Nyquist frequency, rounded to whole hertz.
    eqFrequencyAxis->setRange (juce::roundToInt (minFrequency), juce::roundToInt (sampleRate / 2.0));
    rtFrequencyAxis->setRange (juce::roundToInt (minFrequency), juce::roundToInt (sampleRate / 2.0));

    updateReverbTimeHandles();

    // The low shelf gain's range serves as the gain scale for all bands; the axis takes it
    // truncated to whole decibels.
    float gainMinimum = 0.0f, gainMaximum = 0.0f;
    readRange (lowShelfGain, gainMinimum, gainMaximum);
    gainAxis->setRange ((juce::int64) gainMinimum, (juce::int64) gainMaximum);
    // The window implements several Listener interfaces; the cast picks the one this editor calls.
    equalizerEditor->addListener (static_cast<EqualizerCurveEditor::Listener*> (this));
    equalizerEditor->setGainRange (gainMinimum, gainMaximum);

    // Handle drags, moves and double clicks then arrive at the handle callbacks below.
    reverbTimeEditor->addListener (static_cast<CurveEditor::Listener*> (this));

    rtFrequencyAxis->setMode (Axis::logarithmicAxis, true, false);
    rtFrequencyAxis->setLabel (juce::translate ("Frequency (Hz)"));
    timeAxis->setLabel (juce::translate ("Decay (% of reverb time)"));
    // The time axis runs from 0 to the maximum low boost, in percent.
    timeAxis->setRange (0, juce::roundToInt (lowBoostRange[1]));

    // Reads every control from the engine and clears parametersChanged.
    updateParameterControls();

    // Listening starts only after the controls already show the engine's values.
    processor->addListener (static_cast<BasePlugInProcessor::Listener*> (this));

    // With no settings file or no stored key both buttons start on.
    const bool lockLevels = processor->propertiesFile != nullptr ? processor->propertiesFile->getBoolValue (lockLevelsKey, true) : true;
    const bool lockRelation = processor->propertiesFile != nullptr ? processor->propertiesFile->getBoolValue (lockRelationKey, true) : true;
    // No notification, so buttonClicked does not flip the states again or open an edit.
    ignoreLevelsButton->setToggleState (lockLevels, juce::dontSendNotification);
    lockLevelsButton->setToggleState (lockRelation, juce::dontSendNotification);

    // Hands the processor the ignore list that matches the restored button state.
    updateIgnoreList();
    updateTheme();

    parametersChanged = false;
    // From now on the timer drives all refreshes.
    startTimer (refreshPeriodMs);
}

SolvarentSurroundAudioProcessorEditor::~SolvarentSurroundAudioProcessorEditor()
{
    // Stopped first so no refresh runs while children are being released.
    stopTimer();

    // A window closed in the middle of an edit (by the host, during a drag) still
    // ends the edit's gestures and keeps its undo step.
    if (editDepth > 0)
    {
        // Forcing the depth to 1 makes the next endEdit the outermost one, so every open gesture
        // ends and the undo step is added; a depth of 2 would otherwise leave both open.
        editDepth = 1;
        endEdit();
    }

    // saveIfNeeded writes the file only when a value changed.
    if (auto* settings = processor->propertiesFile.get())
    {
        settings->setValue (widthKey, getWidth());
        settings->setValue (heightKey, getHeight());
        settings->setValue (lockLevelsKey, ignoreLevelsButton->getToggleState());
        settings->setValue (lockRelationKey, lockLevelsButton->getToggleState());
        settings->saveIfNeeded();
    }

    // Both registrations are removed before any child is released.
    processor->removeListener (static_cast<BasePlugInProcessor::Listener*> (this));
    header->removeListener (this);

    lowerPanel.reset();
    upperPanel.reset();
    header.reset();
    timeAxis.reset();
    earlyReflectionsLevelSlider.reset();
    reverbLevelSlider.reset();
    reverbLevelLabel.reset();
    roomSizeSlider.reset();
    roomSizeLabel.reset();
    modulationRateSlider.reset();
    modulationRateLabel.reset();
    modulationDepthSlider.reset();
    modulationDepthLabel.reset();
    preDelaySlider.reset();
    preDelayLabel.reset();
    earlyReflectionsModeList.reset();
    earlyReflectionsModeLabel.reset();
    stereoSpreadSlider.reset();
    stereoSpreadLabel.reset();
    dryLevelSlider.reset();
    dryLevelLabel.reset();
    rtFrequencyAxis.reset();
    reverbTimeEditor.reset();
    gainAxis.reset();
    eqFrequencyAxis.reset();
    equalizerEditor.reset();
    reverbTimeEditorLabel.reset();
    equalizerLabel.reset();
    reverbTimeSlider.reset();
    reverbTimeLabel.reset();
    erLevelLabel.reset();
    dryToggle.reset();
    reverbToggle.reset();
    earlyReflectionsToggle.reset();
    ignoreLevelsButton.reset();
    lockLevelsButton.reset();

    // The constrainer is detached before the corner resizer that uses it is released.
    setConstrainer (nullptr);
    resizer.reset();
}

// Returns a centred, non-editable, translated label in a 13-point font, already added to the
// window; its position comes from resized.
std::unique_ptr<juce::Label> SolvarentSurroundAudioProcessorEditor::createLabel (const juce::String& name,
                                                                                const juce::String& text, bool bold)
{
    auto label = std::make_unique<juce::Label> (name, juce::translate (text));
    label->setFont (juce::Font (13.0f, bold ? juce::Font::bold : juce::Font::plain));
    label->setJustificationType (juce::Justification::centred);
    label->setEditable (false, false, false);
    label->setColour (juce::TextEditor::textColourId, juce::Colours::black);
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    addAndMakeVisible (label.get());
    return label;
}

std::unique_ptr<ParameterSlider> SolvarentSurroundAudioProcessorEditor::createSlider (const juce::String& name,
                                                                                     const juce::String& tooltip,
                                                                                     juce::Slider::SliderStyle style,
                                                                                     int textBoxWidth, double skew)
{
    // Added first: the slider builds its value box from the look-and-feel it finds
    // when its text box is set up, and only a child of the window finds the theme.
    // The framework does not rebuild the box when a slider is added to a parent.
    auto slider = std::make_unique<ParameterSlider> (name);
    addAndMakeVisible (slider.get());
    slider->setTooltip (juce::translate (tooltip));
    slider->setSliderStyle (style);
    slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, textBoxWidth, 20);

    // A skew of exactly 1 keeps the slider's default linear mapping.
    if (skew != 1.0)
        slider->setSkewFactor (skew);

    // Drags reach sliderDragStarted and sliderDragEnded, which bracket an edit; value changes
    // reach sliderValueChanged.
    slider->addListener (this);
    return slider;
}

//==============================================================================
void SolvarentSurroundAudioProcessorEditor::paint (juce::Graphics& g)
{
    // The background is whatever the current theme paints; all controls draw over it.
    theme->paintBackground (g, getWidth(), getHeight());
}

void SolvarentSurroundAudioProcessorEditor::resized()
{
    // Every line below uses each child without a check, so the layout waits until the header
    // exists.
    if (header == nullptr)
        return;

    // The left column is laid out in fixed pixels; only the right-hand graphs grow with the
    // window.
    const int W = getWidth();
    const int H = getHeight();
    // A and B split the height; at 560 they are 304 and 256, so the lower panel starts at 304 and
    // ends at the bottom edge.
    const int A = proportionOfHeight (0.5429f);
    const int B = proportionOfHeight (0.4571f);

    lowerPanel->setBounds (300, A, W - 308, B);
    upperPanel->setBounds (300, 48, W - 308, B);
    header->setBounds (0, 0, W, 56);
    timeAxis->setBounds (300, 55, 44, B - 32);
    earlyReflectionsLevelSlider->setBounds (200, 88, 80, 160);
    reverbLevelSlider->setBounds (112, 88, 80, 160);
    reverbLevelLabel->setBounds (112, 56, 80, 32);
    roomSizeSlider->setBounds (112, 344, 88, 88);
    roomSizeLabel->setBounds (112, 312, 88, 32);
    modulationRateSlider->setBounds (16, 472, 88, 72);
    modulationRateLabel->setBounds (16, 440, 88, 32);
    modulationDepthSlider->setBounds (112, 472, 88, 72);
    modulationDepthLabel->setBounds (112, 440, 88, 32);
    preDelaySlider->setBounds (208, 360, 88, 72);
    preDelayLabel->setBounds (208, 328, 88, 32);
    earlyReflectionsModeList->setBounds (24, 280, 256, 24);
    earlyReflectionsModeLabel->setBounds (16, 256, 264, 24);
    stereoSpreadSlider->setBounds (208, 472, 88, 72);
    stereoSpreadLabel->setBounds (208, 440, 88, 32);
    dryLevelSlider->setBounds (24, 88, 80, 160);
    dryLevelLabel->setBounds (24, 56, 80, 32);
    // The decay frequency axis sits just under the upper graph, whose height also follows B.
    rtFrequencyAxis->setBounds (328, B + 8, W - 336, 40);
    reverbTimeEditor->setBounds (344, 72, W - 368, B - 64);
    gainAxis->setBounds (300, A + 4, 44, B - 36);
    // The equaliser frequency axis sits 48 pixels above the bottom edge (A + B equals the height).
    eqFrequencyAxis->setBounds (328, A + B - 48, W - 336, 40);
    equalizerEditor->setBounds (344, A + 21, W - 368, B - 68);
    reverbTimeEditorLabel->setBounds (340, 51, W - 364, 24);
    equalizerLabel->setBounds (340, A, W - 364, 24);
    reverbTimeSlider->setBounds (15, 344, 88, 88);
    reverbTimeLabel->setBounds (15, 312, 88, 32);
    erLevelLabel->setBounds (200, 56, 80, 32);
    dryToggle->setBounds (15, 226, 24, 24);
    reverbToggle->setBounds (103, 226, 24, 24);
    earlyReflectionsToggle->setBounds (191, 226, 24, 24);
    ignoreLevelsButton->setBounds (352, 8, 24, 24);
    // The button ends up 32 pixels left of the header's preset controls, whatever bounds were set
    // on it.
    ignoreLevelsButton->setTopLeftPosition (header->getPresetBoxIndent() - 32, 8);
    lockLevelsButton->setBounds (99, 148, 18, 18);
    // A 16-pixel grip in the bottom right corner.
    resizer->setBounds (W - 16, H - 16, 16, 16);
}

// After the base installs the new theme, the decay curve and the equaliser sum curve are
// recoloured, since their colours are set explicitly.
void SolvarentSurroundAudioProcessorEditor::setTheme (ThemeId id)
{
    BasePluginEditor::setTheme (id);
    updateReverbTimeCurve();
    updateTheme();
}

// The steel theme gets fixed sum-curve colours; every other theme supplies its own through
// findColour.
void SolvarentSurroundAudioProcessorEditor::updateTheme()
{
    // Any id but the steel one installs the dark theme, whose own colours then apply.
    if (themeId == steelTheme)
    {
        equalizerEditor->setColour (EqualizerCurveEditor::sumCurveColourId, juce::Colour (0x00000000));
        equalizerEditor->setColour (EqualizerCurveEditor::sumCurveFillColourId, juce::Colour (0xa0ec6400));
    }
    else
    {
        equalizerEditor->setColour (EqualizerCurveEditor::sumCurveColourId,
                                    theme->findColour (EqualizerCurveEditor::sumCurveColourId));
        equalizerEditor->setColour (EqualizerCurveEditor::sumCurveFillColourId,
                                    theme->findColour (EqualizerCurveEditor::sumCurveFillColourId));
    }
}

//==============================================================================
// Engine access

float SolvarentSurroundAudioProcessorEditor::readParameter (int internalId) const
{
    // Values are in the engine's own units (dB, Hz, percent), not normalised.
    return parameterEngine->getParameterValue (internalId);
}

void SolvarentSurroundAudioProcessorEditor::readRange (int internalId, float& minimum, float& maximum) const
{
    // Fills both outputs with the engine's bounds for the parameter.
    parameterEngine->getParameterRange (internalId, minimum, maximum);
}

float SolvarentSurroundAudioProcessorEditor::clampToRange (int internalId, float value) const
{
    // Returns the value clamped into the parameter's range, used before any value mapped from a
    // screen position is written.
    float minimum = 0.0f, maximum = 0.0f;
    readRange (internalId, minimum, maximum);
    return juce::jlimit (minimum, maximum, value);
}

// The gesture is opened before the value changes, so the host sees the begin first; the processor
// is then told of the internal change.
void SolvarentSurroundAudioProcessorEditor::writeParameter (int internalId, float value)
{
    // A value the parameter already holds is no change: the host hears nothing of it.
    if (readParameter (internalId) == value)
        return;

    touchParameter (internalId);
    parameterEngine->setParameterValue (internalId, value, false);
    processor->notifyInternalParameterChange (internalId);
}

//==============================================================================
// Edits: undo steps and host gestures

void SolvarentSurroundAudioProcessorEditor::beginEdit()
{
    // Edits nest; only the outermost begin records the settings for the undo step. A ScopedEdit
    // inside a drag raises the depth from 1 to 2 and records nothing.
    if (editDepth++ > 0)
        return;

    settingsBeforeEdit = getCurrentSettings();
    editGestures.clearQuick();
}

// Outside an edit no gesture is opened; inside one each public parameter gets at most one begin,
// and parameters with no public index (-1) get none.
void SolvarentSurroundAudioProcessorEditor::touchParameter (int internalId)
{
    if (editDepth == 0)
        return;

    const int publicIndex = processor->findPublicParameterIndex (internalId);

    if (publicIndex < 0 || editGestures.contains (publicIndex))
        return;

    // A parameter the processor does not provide is not recorded, so endEdit never ends a gesture
    // that was not begun.
    if (auto* parameter = processor->getParameters()[publicIndex])
    {
        editGestures.add (publicIndex);
        parameter->beginChangeGesture();
    }
}

// A surplus end at depth 0 is ignored; only the end that brings the depth back to 0 ends gestures
// and decides on the undo step.
void SolvarentSurroundAudioProcessorEditor::endEdit()
{
    if (editDepth == 0 || --editDepth > 0)
        return;

    // Ends exactly the gestures opened during this edit, one per public parameter.
    for (const int publicIndex : editGestures)
        if (auto* parameter = processor->getParameters()[publicIndex])
            parameter->endChangeGesture();

    editGestures.clearQuick();

    // An edit that changed nothing (a press without movement, a reset of a value
    // already at its default) leaves no undo step.
    if (getCurrentSettings() != settingsBeforeEdit)
        processor->addUndoState (settingsBeforeEdit);

    settingsBeforeEdit.reset();
}

// Example with 10 Hz to 22050 Hz: 10 Hz maps to 0, 22050 Hz to 1, and 1000 Hz to
// log10(100)/log10(2205) = 2/3.343, about 0.598.
float SolvarentSurroundAudioProcessorEditor::frequencyToPosition (float frequency) const
{
    return std::log10 (frequency / minFrequency) / std::log10 (maxFrequency / minFrequency);
}

// The inverse of frequencyToPosition; position 0.5 gives 10 times the square root of 2205, about
// 470 Hz.
float SolvarentSurroundAudioProcessorEditor::positionToFrequency (float position) const
{
    return minFrequency * std::pow (10.0f, position * std::log10 (maxFrequency / minFrequency));
}

//==============================================================================
// Refresh

void SolvarentSurroundAudioProcessorEditor::parameterChanged (int)
{
    // Only raises the flag; the controls are refreshed on the next timer tick, on the message
    // thread.
    parametersChanged = true;
}

void SolvarentSurroundAudioProcessorEditor::updateParameterControls()
{
    // Cleared first: a notification that arrives during the refresh causes another one.
    parametersChanged = false;

    // The sliders are reattached on every refresh so they take their values and ranges from the
    // engine again.
    dryLevelSlider->attachParameter (processor, parameterEngine, dryLevel, true);
    reverbLevelSlider->attachParameter (processor, parameterEngine, reverbLevel, true);
    earlyReflectionsLevelSlider->attachParameter (processor, parameterEngine, earlyReflectionsLevel, false);
    reverbTimeSlider->attachParameter (processor, parameterEngine, reverbTime, false);
    preDelaySlider->attachParameter (processor, parameterEngine, preDelay, true);
    roomSizeSlider->attachParameter (processor, parameterEngine, roomSize, false);
    stereoSpreadSlider->attachParameter (processor, parameterEngine, stereoSpread, true);
    modulationRateSlider->attachParameter (processor, parameterEngine, modulationRate, true);
    modulationDepthSlider->attachParameter (processor, parameterEngine, modulationDepth, true);

    // Adding 1.5 and truncating rounds the stored index and adds 1: 2.0 gives id 3, 1.6 gives 3
    // and 1.4 gives 2.
    earlyReflectionsModeList->setSelectedId ((int) (readParameter (earlyReflectionsType) + 1.5f), juce::dontSendNotification);

    // A bypass value of 0.5 or less counts as off, so the toggle reads as on.
    dryToggle->setToggleState (readParameter (bypassDrySignal) <= 0.5f, juce::dontSendNotification);
    reverbToggle->setToggleState (readParameter (bypassLateReverb) <= 0.5f, juce::dontSendNotification);
    earlyReflectionsToggle->setToggleState (readParameter (bypassEarlyReflections) <= 0.5f, juce::dontSendNotification);

    // Then the graphs and the header's preset name are brought up to date with the engine.
    updateReverbTimeHandles();
    updateReverbTimeCurve();
    updateBands();
    header->updatePresetName();
}

// The same setup as in the constructor, rerun when the host's rate changes; at 48000 the scales
// end at 24000 Hz.
void SolvarentSurroundAudioProcessorEditor::setFrequencyScales (double newSampleRate)
{
    sampleRate = newSampleRate;
    minFrequency = lowestFrequency;
    maxFrequency = (float) (sampleRate / 2.0);
    equalizerEditor->setSampleRate ((float) sampleRate);
    equalizerEditor->setMinFrequency (minFrequency);
    eqFrequencyAxis->setRange (juce::roundToInt (minFrequency), juce::roundToInt (sampleRate / 2.0));
    rtFrequencyAxis->setRange (juce::roundToInt (minFrequency), juce::roundToInt (sampleRate / 2.0));
    updateReverbTimeHandles();
}

void SolvarentSurroundAudioProcessorEditor::timerCallback()
{
    // A rate of 0 is ignored, so the scales keep their last valid rate.
    const float rate = (float) processor->getSampleRate();

    if ((double) rate != sampleRate && rate > 0.0f)
        setFrequencyScales (rate);

    // Called on every tick, before the refresh reads the engine.
    parameterEngine->effectuateParameterChanges();

    // Controls are only rebuilt after a notification, not every 100 ms.
    if (parametersChanged.load())
        updateParameterControls();
}

//==============================================================================
// Controls

void SolvarentSurroundAudioProcessorEditor::sliderDragStarted (juce::Slider* slider)
{
    // The offset is taken at the start of either level drag; dry at -6 dB and reverb at -18 dB
    // give an offset of 12.
    if (slider == dryLevelSlider.get() || slider == reverbLevelSlider.get())
        levelOffset = (float) (dryLevelSlider->getValue() - reverbLevelSlider->getValue());

    // Each slider drag is one edit with one undo step, however many values it passes.
    beginEdit();
}

void SolvarentSurroundAudioProcessorEditor::sliderDragEnded (juce::Slider*)
{
    endEdit();
}

void SolvarentSurroundAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    // With the lock on, a dry move drags the reverb to dry minus the offset, and a reverb move
    // drags the dry to reverb plus the offset.
    if (slider == dryLevelSlider.get())
    {
        if (lockLevelsButton->getToggleState())
            followLinkedLevel (*dryLevelSlider, *reverbLevelSlider, -levelOffset);
    }
    else if (slider == reverbLevelSlider.get())
    {
        if (lockLevelsButton->getToggleState())
            followLinkedLevel (*reverbLevelSlider, *dryLevelSlider, levelOffset);
    }
    else if (slider == roomSizeSlider.get() || slider == reverbTimeSlider.get())
    {
        // The decay curve depends on the reverb time and the engine's evaluation, so it is redrawn
        // while these move.
        updateReverbTimeCurve();
    }
}

void SolvarentSurroundAudioProcessorEditor::followLinkedLevel (juce::Slider& edited, juce::Slider& linked, float offset)
{
    // The linked fader writes the engine and tells the host at once (without a gesture
    // of its own); its listener call comes later. When it stops at the end of its range,
    // the edited fader is sent back so that the pair keeps its offset, also when the
    // linked fader already stood at that end.
    const double target = edited.getValue() + offset;
    // Example with an offset of -12 and a linked range of -60 to 0 dB: the edited fader at -50
    // targets -62, the linked stops at -60 and the edited fader is sent back to -48.
    const double reachable = juce::jlimit (linked.getMinimum(), linked.getMaximum(), target);

    // Inside the edited fader's edit the linked level is one of its parameters, with
    // a gesture of its own.
    if (auto* parameterSlider = dynamic_cast<ParameterSlider*> (&linked))
        if (reachable != linked.getValue())
            touchParameter (parameterSlider->getInternalParameterId());

    // When the linked fader's listener call arrives, its follow call targets exactly the edited
    // fader's current value, so no further change is sent back.
    linked.setValue (reachable, juce::sendNotificationAsync);

    if (reachable != target)
        edited.setValue (reachable - offset, juce::sendNotificationAsync);
}

void SolvarentSurroundAudioProcessorEditor::comboBoxChanged (juce::ComboBox* box)
{
    // Opens an edit for this call only, so a selection becomes one gesture and one undo step.
    const ScopedEdit edit (*this);

    // Nothing selected (id 0) writes nothing; id n writes engine value n - 1.
    if (box == earlyReflectionsModeList.get() && box->getSelectedId() > 0)
        writeParameter (earlyReflectionsType, (float) (box->getSelectedId() - 1));
}

void SolvarentSurroundAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    // The edit covers whichever branch runs; a click that writes no parameter leaves no gesture.
    const ScopedEdit edit (*this);

    if (button == dryToggle.get())
    {
        // The toggle's on state means enabled, so it is written as bypass 0.
        writeParameter (bypassDrySignal, dryToggle->getToggleState() ? 0.0f : 1.0f);
    }
    else if (button == reverbToggle.get())
    {
        writeParameter (bypassLateReverb, reverbToggle->getToggleState() ? 0.0f : 1.0f);
    }
    else if (button == earlyReflectionsToggle.get())
    {
        writeParameter (bypassEarlyReflections, earlyReflectionsToggle->getToggleState() ? 0.0f : 1.0f);
    }
    else if (button == ignoreLevelsButton.get())
    {
        // The state is flipped here without a notification, and the processor's ignore list
        // follows at once.
        ignoreLevelsButton->setToggleState (! ignoreLevelsButton->getToggleState(), juce::dontSendNotification);
        updateIgnoreList();
    }
    else if (button == lockLevelsButton.get())
    {
        lockLevelsButton->setToggleState (! lockLevelsButton->getToggleState(), juce::dontSendNotification);
        // The offset is taken again so the lock keeps the distance the faders have when it is
        // switched.
        levelOffset = (float) (dryLevelSlider->getValue() - reverbLevelSlider->getValue());
    }
}

void SolvarentSurroundAudioProcessorEditor::updateIgnoreList()
{
    // An empty list when the button is off tells the processor to ignore nothing.
    juce::Array<int> ignored;

    if (ignoreLevelsButton->getToggleState())
        ignored = { dryLevel, reverbLevel, bypassDrySignal };

    processor->setPresetParametersToIgnore (ignored);
}

//==============================================================================
// Decay editor

void SolvarentSurroundAudioProcessorEditor::handleDragStarted (CurveEditor*, int, CurveEditor::Handle&)
{
    // A handle drag is one edit; the position changes during it nest inside it.
    beginEdit();
}

void SolvarentSurroundAudioProcessorEditor::handleDragEnded (CurveEditor*, int, CurveEditor::Handle&)
{
    endEdit();
}

void SolvarentSurroundAudioProcessorEditor::handlePositionChanged (CurveEditor* editor, int id, CurveEditor::Handle& handle)
{
    if (editor != reverbTimeEditor.get())
        return;

    // Also covers moves that come without a drag around them.
    const ScopedEdit edit (*this);

    // A coordinate the handle still has where the engine's value put it (the press
    // itself, a drag along the other axis) leaves its parameter alone: mapping it
    // back and forth would change the value in its last bits.
    const auto shown = reverbTimeEditor->getHandle (id).position;

    // Handle 0 carries the crossover frequency on x and the low boost on y; handle 1 carries the
    // cut-off frequency on x only.
    if (id == 0)
    {
        float frequency = readParameter (crossOverFrequency);

        if (handle.position.x != shown.x)
        {
            frequency = clampToRange (crossOverFrequency, positionToFrequency (handle.position.x));
            writeParameter (crossOverFrequency, frequency);
        }

        // The handle is put back where the stored, clamped value lies, so it never rests beyond
        // the parameter's range.
        handle.position.x = frequencyToPosition (frequency);

        float boost = readParameter (lowBoost);

        if (handle.position.y != shown.y)
        {
            // The y position is a fraction of the boost maximum; with a maximum of 200, y = 0.5
            // writes 100.
            boost = clampToRange (lowBoost, handle.position.y * lowBoostRange[1]);
            writeParameter (lowBoost, boost);
        }

        handle.position.y = boost / lowBoostRange[1];

        // The cursor text shows the frequency in hertz and the boost in percent, each to one
        // decimal.
        reverbTimeEditor->setCursorInfo (juce::String::formatted (juce::translate ("%.1f Hz, %.1f %%"), frequency, boost));
    }
    else if (id == 1)
    {
        float frequency = readParameter (cutOffFrequency);

        if (handle.position.x != shown.x)
        {
            frequency = clampToRange (cutOffFrequency, positionToFrequency (handle.position.x));
            writeParameter (cutOffFrequency, frequency);
        }

        handle.position.x = frequencyToPosition (frequency);
        // The cut-off handle stays at the top of the graph; only its frequency moves.
        handle.position.y = 1.0f;

        reverbTimeEditor->setCursorInfo (juce::String::formatted (juce::translate ("%.1f Hz"), frequency));
    }

    // Rebuilds both handles, the grid and the curve from the engine values just written.
    updateReverbTimeHandles();
}

void SolvarentSurroundAudioProcessorEditor::handleDoubleClick (CurveEditor* editor, int id, CurveEditor::Handle& handle)
{
    if (editor != reverbTimeEditor.get())
        return;

    const ScopedEdit edit (*this);

    // Double clicks set fixed values directly: 100 for the low boost and 12000 Hz for the cut-off.
    if (id == 0)
    {
        writeParameter (lowBoost, 100.0f);
    }
    else if (id == 1)
    {
        handle.position.y = 1.0f;
        writeParameter (cutOffFrequency, 12000.0f);
    }

    updateReverbTimeHandles();
}

void SolvarentSurroundAudioProcessorEditor::updateReverbTimeHandles()
{
    // Handle ids 0 and 1 are those handlePositionChanged and handleDoubleClick test for; their
    // positions come only from engine values.
    const CurveEditor::Handle boostHandle ({ frequencyToPosition (readParameter (crossOverFrequency)),
                                             readParameter (lowBoost) / lowBoostRange[1] },
                                           12.0f, CurveEditor::ellipseHandle, 0, juce::Colour (0xffff0000),
                                           CurveEditor::horizontalLineFlag | CurveEditor::verticalLineFlag, {});
    const CurveEditor::Handle cutOffHandle ({ frequencyToPosition (readParameter (cutOffFrequency)), 1.0f },
                                            24.0f, CurveEditor::triangleHandle, 0, juce::Colour (0xff008000),
                                            CurveEditor::verticalLineFlag, {});
    reverbTimeEditor->setHandle (0, boostHandle);
    reverbTimeEditor->setHandle (1, cutOffHandle);

    // Vertical grid lines fall at 20 to 90 Hz in steps of 10, 100 to 900 in steps of 100, then
    // 1000, 2000 and so on, stopping below the Nyquist frequency.
    juce::Array<float> xGrid;
    const float nyquist = (float) (sampleRate / 2.0);

    // Without this check the do-while would add a 20 Hz line even when the scale ends below it.
    if (nyquist > 20.0f)
    {
        float frequency = 20.0f;
        float step = 10.0f;

        do
        {
            xGrid.add (frequencyToPosition (frequency));

            if (10.0f * step <= frequency)
                step *= 10.0f;

            frequency += step;
        } while (nyquist > frequency);
    }

    juce::Array<float> yGrid;

    // Horizontal lines at 10% to 90% of the graph height.
    for (int i = 1; i <= 9; ++i)
        yGrid.add ((float) i / 10.0f);

    // The horizontal positions come first, then the vertical ones.
    reverbTimeEditor->setGridPositions (yGrid, xGrid);

    updateReverbTimeCurve();
    reverbTimeEditor->repaint();
}

void SolvarentSurroundAudioProcessorEditor::updateReverbTimeCurve()
{
    // One curve point per pixel of the editor's width; before layout the width is 0 and nothing is
    // computed.
    const int n = reverbTimeEditor->getWidth();

    if (engine == nullptr || n <= 0)
    {
        reverbTimeEditor->repaint();
        return;
    }

    // The frequency grows by a fixed factor per point; at width 432 and 10 to 22050 Hz the factor
    // is 2205 to the power 1/432, about 1.018.
    const float ratio = std::pow (maxFrequency / minFrequency, 1.0f / (float) n);
    const float time = readParameter (reverbTime);
    // Turns the engine's decay time into percent of the reverb time and then into the graph's
    // 0-to-1 scale: a decay equal to the reverb time lies at 100 divided by the boost maximum.
    const float scale = 100.0f / (lowBoostRange[1] * time);

    juce::Array<juce::Point<float>> points;
    points.ensureStorageAllocated (n);
    float frequency = minFrequency;

    for (int i = 0; i < n; ++i)
    {
        points.add ({ frequencyToPosition (frequency), engine->evaluateReverbTime (frequency, 0) * scale });
        frequency *= ratio;
    }

    // Any id but the steel one installs the dark theme, so it gets the dark colours.
    const bool dark = themeId != steelTheme;
    const auto line = dark ? juce::Colour (0xffffffff) : juce::Colour (0x00000000);
    const auto fill = dark ? juce::Colour (0xffeeac18).withAlpha (0.2f) : juce::Colour (0xa0ec6400);
    reverbTimeEditor->setCurve (0, Curve (points, line, fill, 1.5f));
    reverbTimeEditor->repaint();
}

//==============================================================================
// Output equaliser

void SolvarentSurroundAudioProcessorEditor::bandDefinitionChanged (EqualizerCurveEditor* editor, int band,
                                                                   EqualizerCurveEditor::BandDefinition& definition)
{
    // Band numbers outside the table are ignored.
    if (editor != equalizerEditor.get() || band < 0 || band >= numBands)
        return;

    // A wheel step is an edit of its own; a handle drag's steps belong to the drag.
    const ScopedEdit edit (*this);
    const auto& parameters = bandParameters[band];

    // Each value is clamped in place, so the editor keeps showing what the engine stores;
    // writeParameter skips values that did not change, so only the moved parameters get gestures.
    definition.frequency = clampToRange (parameters.frequency, definition.frequency);
    writeParameter (parameters.frequency, definition.frequency);

    // Bands without a gain parameter keep whatever gain the editor sent.
    if (parameters.gain >= 0)
    {
        definition.gain = clampToRange (parameters.gain, definition.gain);
        writeParameter (parameters.gain, definition.gain);
    }

    definition.slope = clampToRange (parameters.slope, definition.slope);
    writeParameter (parameters.slope, definition.slope);
}

void SolvarentSurroundAudioProcessorEditor::resetBand (EqualizerCurveEditor* editor, int band)
{
    if (editor != equalizerEditor.get())
        return;

    // Only frequency and gain are reset; the slope keeps its value.
    if (band >= 0 && band < numBands)
    {
        const ScopedEdit edit (*this);
        const auto& parameters = bandParameters[band];

        for (const int internalId : { parameters.frequency, parameters.gain })
        {
            // The -1 gain of high pass and low pass bands is skipped here.
            const auto* description = internalId >= 0 ? processor->findPublicParameter (internalId) : nullptr;

            // A value already at its default is left alone, so a reset with nothing to do opens no
            // gesture.
            if (description == nullptr || readParameter (internalId) == description->defaultValue)
                continue;

            // The gesture is opened before the processor resets the value.
            touchParameter (internalId);
            processor->resetParameter (processor->findPublicParameterIndex (internalId), true);
        }
    }

    // The display is rebuilt from the engine even when the band number was out of range.
    updateBands();
}

void SolvarentSurroundAudioProcessorEditor::updateBands()
{
    using Eq = EqualizerCurveEditor;

    // Types and colours are indexed by band, in the same order as bandParameters.
    const int types[] = { Eq::highPassFilter, Eq::lowShelfFilter, Eq::highShelfFilter, Eq::lowPassFilter };
    const juce::Colour colours[] = { juce::Colour (0xffff0000), juce::Colour (0xffee82ee), juce::Colour (0xff0000ff),
                                     juce::Colour (0xff008000) };

    for (int band = 0; band < numBands; ++band)
    {
        const auto& parameters = bandParameters[band];
        Eq::BandDefinition definition;
        definition.type = types[band];
        definition.frequency = readParameter (parameters.frequency);
        // Bands without a gain parameter are shown at 0 dB; bandwidth and corner gain are fixed.
        definition.gain = parameters.gain >= 0 ? readParameter (parameters.gain) : 0.0f;
        definition.bandwidth = 1.0f;
        definition.slope = readParameter (parameters.slope);
        definition.cornerGain = 0.0f;
        definition.channelMode = Eq::allChannels;
        definition.slopeLocked = false;
        definition.colour = colours[band];
        equalizerEditor->setBand (band, definition);
    }

    equalizerEditor->repaint();
}

//==============================================================================
// AAX control highlight

int SolvarentSurroundAudioProcessorEditor::getControlParameterIndex (juce::Component& component)
{
    // Sliders know their own public index; the list is matched by name, and every other component
    // returns -1.
    if (auto* slider = dynamic_cast<ParameterSlider*> (&component))
        return slider->getPublicParameterIndex();

    if (component.getName() == earlyReflectionsModeList->getName())
        return processor->findPublicParameterIndex (earlyReflectionsType);

    return -1;
}

void SolvarentSurroundAudioProcessorEditor::setControlHighlight (ParameterControlHighlightInfo info)
{
    // Indexes outside the processor's public parameters are ignored.
    if (info.parameterIndex < 0 || info.parameterIndex >= processor->getNumParameters())
        return;

    juce::Component* control = nullptr;
    int colourId = 0;

    // Equaliser and decay parameters have no single control here, so they fall through to the
    // default and nothing is highlighted.
    switch (processor->getInternalParameterId (info.parameterIndex))
    {
        case dryLevel:              control = dryLevelSlider.get(); break;
        case reverbLevel:           control = reverbLevelSlider.get(); break;
        case reverbTime:            control = reverbTimeSlider.get(); break;
        case preDelay:              control = preDelaySlider.get(); break;
        case roomSize:              control = roomSizeSlider.get(); break;
        case stereoSpread:          control = stereoSpreadSlider.get(); break;
        case modulationRate:        control = modulationRateSlider.get(); break;
        case modulationDepth:       control = modulationDepthSlider.get(); break;
        case earlyReflectionsLevel: control = earlyReflectionsLevelSlider.get(); break;
        case earlyReflectionsType:  control = earlyReflectionsModeList.get(); colourId = juce::ComboBox::textColourId; break;
        case bypassDrySignal:       control = dryToggle.get(); colourId = juce::ToggleButton::textColourId; break;
        case bypassLateReverb:      control = reverbToggle.get(); colourId = juce::ToggleButton::textColourId; break;
        case bypassEarlyReflections:control = earlyReflectionsToggle.get(); colourId = juce::ToggleButton::textColourId; break;
        default: return;
    }

    // Sliders, linear ones included, are highlighted through their rotary fill colour.
    if (colourId == 0)
        colourId = juce::Slider::rotarySliderFillColourId;

    // Removing a highlight restores the theme's colour for the same id.
    control->setColour (colourId, info.isHighlighted ? info.suggestedColour : theme->findColour (colourId));
}
