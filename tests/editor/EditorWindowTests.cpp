/*
    Tests of the plug-in window on a real processor: size and layout, stacking,
    the preset box, the timer's refresh, the consent flows with the terms record
    on disk (written, missing, unwritable, given by another instance), the
    keyboard around a consent screen (focus and keys kept on it whichever way
    focus comes, focus starting inside it in a window that holds the focus,
    Tab in reading order, the scroll keys on the text, space and Return on its
    buttons, focus left where no key changes a setting after it closes by
    mouse or keyboard, and after a click where no control is), the consent
    screen's focus mark (round the control that Tab put the focus on, never
    for focus by mouse or by code, gone after a click or when the focus
    moves or leaves), the hover outline of every combo box as the window shows
    it (the pointer onto and off the box and its text, the list opened and
    closed), the About box and the look of the knobs' value boxes.
    Renders of the whole window, with and without the consent screen and
    with its focus mark, are saved as artefacts.
*/
#include "EditorTestHelpers.h"
#include "GuiSession.h"
#include "ProcessorFixture.h"
#include "TestSupport.h"

#include "PluginIdentity.h"
#include "Preset.h"
#include "TaluveroVoiceEditor.h"
#include "TaluveroVoiceProcessor.h"
#include "TermsStore.h"

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace juce
{
// The framework's own single-message pump (its plug-in message thread uses it); the
// timed dispatch loop is compiled out of this build.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using namespace taluvero;
using namespace taluvero::test;

namespace
{

// Delivers posted messages (asynchronous calls, clicks) for about the given time.
void pumpMessages (int milliseconds = 60)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (milliseconds);

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// The twelve values a preset sets, as the parameters should hold them.
std::vector<std::pair<const char*, float>> presetValues (int index)
{
    const auto& s = getPresets()[static_cast<std::size_t> (index)].settings;
    return { { "micA", static_cast<float> (s.micA) }, { "distA", s.distA }, { "angleA", s.angleA },
             { "colourA", s.colourA }, { "micB", static_cast<float> (s.micB) }, { "distB", s.distB },
             { "angleB", s.angleB }, { "colourB", s.colourB }, { "blend", s.blend },
             { "delayB", s.delayB }, { "invertB", s.invertB ? 1.0f : 0.0f }, { "lowCut", s.lowCut } };
}

// Parameters are stored normalised, so a value comes back within a small fraction of
// its range; 1e-3 of the widest range (cm, Hz) is far below any step a preset makes.
void expectPresetApplied (TaluveroVoiceProcessor& p, int index)
{
    for (const auto& [id, value] : presetValues (index))
    {
        SCOPED_TRACE (id);
        const auto range = p.apvts.getParameterRange (id);
        EXPECT_NEAR (rawValue (p, id), value, 1e-3f * (range.end - range.start));
    }
}

juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;

    return nullptr;
}

// Stereo blocks of a voice-like test tone: a 150 Hz fundamental with falling
// harmonics, well inside the range every microphone model colours.
juce::AudioBuffer<float> toneBlock (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);

    for (int n = 0; n < numSamples; ++n)
    {
        float x = 0.0f;
        for (int k = 1; k <= 8; ++k)
            x += 0.3f / static_cast<float> (k) * std::sin (2.0f * juce::MathConstants<float>::pi * 150.0f * static_cast<float> (k * n) / 48000.0f);

        buffer.setSample (0, n, x);
        buffer.setSample (1, n, x);
    }

    return buffer;
}

// Largest sample difference between what a block of the processor gives and its input.
float changeMadeByOneBlock (TaluveroVoiceProcessor& p)
{
    const auto input = toneBlock (512);
    auto buffer = input;
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);

    float largest = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int n = 0; n < input.getNumSamples(); ++n)
            largest = juce::jmax (largest, std::abs (buffer.getSample (ch, n) - input.getSample (ch, n)));

    return largest;
}

// A native window that always counts as the focused one. The framework gives keyboard
// focus only inside a focused window, and the X server has one focus for the whole
// display, which the test processes running alongside take for their own windows; this
// window does not depend on it. Focus moves, traversal and key routing are the
// framework's own, reached through the peer's handlers as the window system reaches them.
class FocusedPeer final : public juce::ComponentPeer
{
public:
    FocusedPeer (juce::Component& c, int windowStyle) : juce::ComponentPeer (c, windowStyle) {}

    bool isFocused() const override                                         { return true; }
    void grabFocus() override                                               {}
    void* getNativeHandle() const override                                  { return nullptr; }
    void setVisible (bool) override                                         {}
    void setTitle (const juce::String&) override                            {}
    void setBounds (const juce::Rectangle<int>& area, bool) override         { bounds = area; }
    juce::Rectangle<int> getBounds() const override                         { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override        { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override        { return p - bounds.getPosition().toFloat(); }
    using juce::ComponentPeer::localToGlobal;
    using juce::ComponentPeer::globalToLocal;
    void setMinimised (bool) override                                       {}
    bool isMinimised() const override                                       { return false; }
    void setFullScreen (bool) override                                      {}
    bool isFullScreen() const override                                      { return false; }
    void setIcon (const juce::Image&) override                              {}
    bool contains (juce::Point<int> p, bool) const override                 { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override               { return {}; }
    juce::BorderSize<int> getFrameSize() const override                     { return {}; }
    bool setAlwaysOnTop (bool) override                                     { return false; }
    void toFront (bool) override                                            {}
    void toBehind (juce::ComponentPeer*) override                           {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>& area) override                { pending.add (area); }
    void performAnyPendingRepaintsNow() override                            {}
    void setAlpha (float) override                                          {}
    juce::StringArray getAvailableRenderingEngines() override               { return {}; }

    // What the window shows. Like a real window it keeps its pixels: only the areas that
    // the framework asked to repaint are painted anew, so a part whose looks changed
    // without a repaint still shows as it was last drawn.
    const juce::Image& screen()
    {
        if (shown.getBounds() != bounds.withZeroOrigin())
        {
            shown = juce::Image (juce::Image::ARGB, juce::jmax (1, bounds.getWidth()), juce::jmax (1, bounds.getHeight()),
                                 true, juce::SoftwareImageType());
            pending = shown.getBounds();
        }

        if (! pending.isEmpty())
        {
            juce::LowLevelGraphicsSoftwareRenderer context (shown, {}, pending);
            pending.clear();
            handlePaint (context);
        }

        return shown;
    }

private:
    juce::Rectangle<int> bounds;
    juce::RectangleList<int> pending;
    juce::Image shown;
};

// The window around the editor, as a host or the standalone application gives it: the
// standalone's window takes keyboard focus itself, a plug-in host's holder does not.
class KeyboardWindow final : public juce::Component
{
public:
    KeyboardWindow (juce::Component& content, bool takesFocusItself)
    {
        setWantsKeyboardFocus (takesFocusItself);
        addAndMakeVisible (content);
        setSize (content.getWidth(), content.getHeight());
        addToDesktop (0);
        setVisible (true);
    }

    ~KeyboardWindow() override { removeFromDesktop(); }

    // A key typed into the window.
    void press (const juce::KeyPress& key) { getPeer()->handleKeyPress (key); }

    // The window system makes the window the active one, or another one.
    void activate()   { getPeer()->handleFocusGain(); }
    void deactivate() { getPeer()->handleFocusLoss(); }

    // A left click at the middle of a component in the window, or at a point of its own:
    // the pointer arrives, the button goes down and comes up again.
    void click (juce::Component& target) { click (target, target.getLocalBounds().getCentre()); }

    void click (juce::Component& target, juce::Point<int> pointInTarget)
    {
        const auto at = getLocalPoint (&target, pointInTarget).toFloat();

        for (const auto buttons : { juce::ModifierKeys(), juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
            getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, buttons,
                                         juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                         juce::Time::currentTimeMillis());
    }

    // The pointer moved onto a point of a component in the window, or beside it. The
    // framework checks hover against the pointer's real position, which every test keeps
    // at one spot of the shared display; so the window is moved to bring the point under
    // that spot, and the move is reported as the window system reports one.
    void hover (juce::Component& target, juce::Point<int> pointInTarget)
    {
        const auto at = getLocalPoint (&target, pointInTarget);
        juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (pointerSpot);
        setTopLeftPosition (pointerSpot.toInt() - at);
        getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at.toFloat(), juce::ModifierKeys(),
                                     juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                     juce::Time::currentTimeMillis());
    }

    const juce::Image& screen() { return static_cast<FocusedPeer*> (getPeer())->screen(); }

    // A turn of the mouse wheel, towards the user, over the middle of a component in the window.
    void turnWheel (juce::Component& target)
    {
        const auto at = getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
        const juce::MouseWheelDetails wheel { 0.0f, -0.25f, false, false, false };
        getPeer()->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, at, juce::Time::currentTimeMillis(), wheel);
    }

    // Wheel turns that came through everything inside the window to the window itself.
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheelTurnsHeard; }
    int wheelTurnsHeard = 0;

private:
    juce::ComponentPeer* createNewPeer (int windowStyle, void*) override { return new FocusedPeer (*this, windowStyle); }
};

const juce::KeyPress tabKey (juce::KeyPress::tabKey);
const juce::KeyPress shiftTabKey (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);

} // namespace

class EditorWindowTest : public ::testing::Test
{
protected:
    void SetUp() override { forgetTerms(); }

    void TearDown() override
    {
        editor.reset();
        pumpMessages (10);
        forgetTerms();
    }

    // The processor reads the record when it is built, so each test makes it after
    // setting up the record.
    TaluveroVoiceProcessor& makeProcessor()
    {
        processor = std::make_unique<TaluveroVoiceProcessor>();
        return *processor;
    }

    // The window with its own timer stopped, so that each test drives the ticks.
    TaluveroVoiceEditor& openEditor()
    {
        editor = std::make_unique<TaluveroVoiceEditor> (*processor);
        editor->stopTimer();
        return *editor;
    }

    TaluveroVoiceEditor& openAccepted()
    {
        saveTermsAcceptance();
        makeProcessor();
        return openEditor();
    }

    std::unique_ptr<TaluveroVoiceProcessor> processor;
    std::unique_ptr<TaluveroVoiceEditor> editor;
};

//==============================================================================
TEST_F (EditorWindowTest, IsAFixedWindowWithItsTimerRunning)
{
    makeProcessor();
    TaluveroVoiceEditor window (*processor);

    EXPECT_EQ (window.getWidth(), 1000);
    EXPECT_EQ (window.getHeight(), 690);
    EXPECT_FALSE (window.isResizable());
    EXPECT_TRUE (window.isTimerRunning());
    EXPECT_EQ (window.getTimerInterval(), 33);
}

TEST_F (EditorWindowTest, ComponentsSitAtTheLayoutTable)
{
    makeProcessor();
    auto& e = openEditor();
    ASSERT_NE (e.termsOverlay, nullptr); // no record yet, so the consent screen is there to lay out too

    const struct
    {
        const char* name;
        juce::Component& component;
        juce::Rectangle<int> bounds;
    } table[] = {
        { "presetBox",      e.presetBox,      { 534, 20, 260, 30 } },
        { "termsButton",    e.termsButton,    { 806, 20, 84, 30 } },
        { "aboutButton",    e.aboutButton,    { 898, 20, 74, 30 } },
        { "micPanelA",      e.micPanelA,      { 24, 82, 469, 318 } },
        { "micPanelB",      e.micPanelB,      { 507, 82, 469, 318 } },
        { "responseView",   e.responseView,   { 24, 412, 420, 246 } },
        { "meter",          e.meter,          { 936, 418, 40, 234 } },
        { "blendKnob",      e.blendKnob,      { 458, 412, 118, 123 } },
        { "delayKnob",      e.delayKnob,      { 576, 412, 118, 123 } },
        { "lowCutKnob",     e.lowCutKnob,     { 694, 412, 118, 123 } },
        { "polarityButton", e.polarityButton, { 816, 416, 110, 30 } },
        { "noiseButton",    e.noiseButton,    { 816, 454, 110, 26 } },
        { "inputKnob",      e.inputKnob,      { 458, 535, 118, 123 } },
        { "outputKnob",     e.outputKnob,     { 576, 535, 118, 123 } },
        { "mixKnob",        e.mixKnob,        { 694, 535, 118, 123 } },
        { "sourceLabel",    e.sourceLabel,    { 814, 541, 114, 16 } },
        { "sourceBox",      e.sourceBox,      { 814, 561, 114, 28 } },
        { "termsOverlay",   *e.termsOverlay,  { 0, 0, 1000, 690 } },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (row.component.getBounds(), row.bounds);
    }

    // The response graph is evaluated once after the layout, at its full width.
    EXPECT_EQ (e.responseView.curveMix.size(), 420u);
}

TEST_F (EditorWindowTest, ChildrenAreStackedInOrderWithTheConsentScreenOnTop)
{
    makeProcessor();
    auto& e = openEditor();

    const std::vector<juce::Component*> expected {
        &e.presetBox, &e.termsButton, &e.aboutButton, &e.micPanelA, &e.micPanelB, &e.responseView,
        &e.blendKnob, &e.delayKnob, &e.lowCutKnob, &e.inputKnob, &e.outputKnob, &e.mixKnob,
        &e.polarityButton, &e.noiseButton, &e.sourceLabel, &e.sourceBox, &e.meter, e.termsOverlay.get()
    };

    ASSERT_EQ (e.getNumChildComponents(), static_cast<int> (expected.size()));
    for (int i = 0; i < e.getNumChildComponents(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (e.getChildComponent (i), expected[static_cast<std::size_t> (i)]);
        EXPECT_TRUE (e.getChildComponent (i)->isVisible());
    }

    // The screen takes every click: what lies under the "TERMOS" button is the screen.
    e.setVisible (true);
    const auto termsCentre = e.termsButton.getBounds().getCentre();
    auto* hit = e.getComponentAt (termsCentre);
    ASSERT_NE (hit, nullptr);
    EXPECT_TRUE (hit == e.termsOverlay.get() || e.termsOverlay->isParentOf (hit));
}

TEST_F (EditorWindowTest, ControlsAreBuiltAndBound)
{
    auto& e = openAccepted();

    EXPECT_EQ (e.termsButton.getButtonText(), "TERMOS");
    EXPECT_EQ (e.aboutButton.getButtonText(), "SOBRE");
    EXPECT_EQ (e.polarityButton.getButtonText(), juce::String::fromUTF8 ("Ø  POLARIDADE B"));
    EXPECT_EQ (e.noiseButton.getButtonText(), juce::String::fromUTF8 ("Ruído próprio"));
    EXPECT_EQ (e.sourceLabel.getText(), "GRAVADO COM");
    EXPECT_EQ (e.outputKnob.label.getText(), juce::String::fromUTF8 ("SAÍDA"));
    EXPECT_TRUE (e.polarityButton.getClickingTogglesState());

    // Preset box: one item per program, ids from 1.
    ASSERT_EQ (e.presetBox.getNumItems(), processor->getNumPrograms());
    for (int i = 0; i < e.presetBox.getNumItems(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (e.presetBox.getItemText (i), processor->getProgramName (i));
        EXPECT_EQ (e.presetBox.getItemId (i), i + 1);
    }
    EXPECT_EQ (e.presetBox.getTextWhenNothingSelected(), "Presets");

    // Source box: the choices of `source` in order, bound both ways.
    auto* source = dynamic_cast<juce::AudioParameterChoice*> (processor->apvts.getParameter ("source"));
    ASSERT_NE (source, nullptr);
    ASSERT_EQ (e.sourceBox.getNumItems(), source->choices.size());
    for (int i = 0; i < e.sourceBox.getNumItems(); ++i)
        EXPECT_EQ (e.sourceBox.getItemText (i), source->choices[i]);

    setParameter (*processor, "source", 2.0f);
    EXPECT_EQ (e.sourceBox.getSelectedItemIndex(), 2);
    e.sourceBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    EXPECT_EQ (rawValue (*processor, "source"), 1.0f);

    // Polarity and self-noise follow their switches.
    e.polarityButton.setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (rawValue (*processor, "invertB"), 1.0f);
    setParameter (*processor, "noise", 1.0f);
    EXPECT_TRUE (e.noiseButton.getToggleState());
}

//==============================================================================
TEST_F (EditorWindowTest, ChoosingAPresetMakesItCurrentAndAppliesIt)
{
    auto& e = openAccepted();
    setParameter (*processor, "mix", 0.4f);

    e.presetBox.setSelectedItemIndex (2, juce::sendNotificationSync);

    EXPECT_EQ (processor->getCurrentProgram(), 2);
    expectPresetApplied (*processor, 2);
    EXPECT_NEAR (rawValue (*processor, "mix"), 0.4f, 1e-3f); // not among a preset's values
}

TEST_F (EditorWindowTest, ChoosingTheCurrentProgramAppliesItAgain)
{
    auto& e = openAccepted();
    e.presetBox.setSelectedItemIndex (2, juce::sendNotificationSync);

    // The host moves to program 4; before the next tick the box still shows 2, so the
    // user can choose 4, which is already current, after changing a value of it.
    processor->setCurrentProgram (4);
    setParameter (*processor, "blend", 0.37f);
    setParameter (*processor, "distA", 29.0f);

    e.presetBox.setSelectedItemIndex (4, juce::sendNotificationSync);

    EXPECT_EQ (processor->getCurrentProgram(), 4);
    expectPresetApplied (*processor, 4);
}

TEST_F (EditorWindowTest, HostProgramChangeShowsWithinOneTickWithoutBeingApplied)
{
    auto& e = openAccepted();
    EXPECT_EQ (e.presetBox.getSelectedItemIndex(), 0);

    processor->setCurrentProgram (6);
    setParameter (*processor, "blend", 0.37f); // an edit made after the host's change
    EXPECT_EQ (e.presetBox.getSelectedItemIndex(), 0);

    e.timerCallback();

    EXPECT_EQ (e.presetBox.getSelectedItemIndex(), 6);
    EXPECT_EQ (e.lastProgram, 6);
    EXPECT_EQ (processor->getCurrentProgram(), 6);
    EXPECT_NEAR (rawValue (*processor, "blend"), 0.37f, 1e-4f);
}

TEST_F (EditorWindowTest, OpensOnARestoredProgramWithoutApplyingIt)
{
    saveTermsAcceptance();

    juce::MemoryBlock state;
    {
        TaluveroVoiceProcessor original;
        original.setCurrentProgram (3);
        setParameter (original, "blend", 0.37f);
        original.getStateInformation (state);
    }

    makeProcessor().setStateInformation (state.getData(), static_cast<int> (state.getSize()));
    auto& e = openEditor();

    EXPECT_EQ (e.presetBox.getSelectedItemIndex(), 3);
    EXPECT_EQ (e.presetBox.getText(), juce::String::fromUTF8 (getPresets()[3].name));
    EXPECT_EQ (e.lastProgram, 3);
    EXPECT_NEAR (rawValue (*processor, "blend"), 0.37f, 1e-4f);
}

//==============================================================================
TEST_F (EditorWindowTest, TickDimsThePanelsByTheBlend)
{
    auto& e = openAccepted();

    // Component opacity is kept in eight bits, hence the tolerance of one step.
    const float step = 1.0f / 255.0f;
    const struct { float blend, alphaA, alphaB; } cases[] = {
        { 0.0f, 1.0f, 0.35f },
        { 0.5f, 0.85f, 0.85f },
        { 1.0f, 0.35f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blend);
        setParameter (*processor, "blend", c.blend);
        e.timerCallback();

        EXPECT_NEAR (e.micPanelA.getAlpha(), c.alphaA, step);
        EXPECT_NEAR (e.micPanelB.getAlpha(), c.alphaB, step);
        EXPECT_NEAR (e.responseView.blend, c.blend, 1e-6f); // the graph was recomputed on the tick
    }
}

TEST_F (EditorWindowTest, TickCopiesTheMeterLevelsAndFollowsTheModels)
{
    auto& e = openAccepted();
    processor->inputLevel = 0.5f;
    processor->outputLevel = 0.25f;

    // A model change that reached the panel by no other path (no change message).
    processor->apvts.getRawParameterValue ("micB")->store (8.0f);

    e.timerCallback();

    EXPECT_EQ (e.meter.inLevel, 0.5f);
    EXPECT_EQ (e.meter.outLevel, 0.25f);
    EXPECT_EQ (e.micPanelB.shownModel, 8);
}

//==============================================================================
TEST_F (EditorWindowTest, WithoutARecordTheMandatoryScreenCoversTheWindow)
{
    auto& p = makeProcessor();
    ASSERT_FALSE (p.termsAccepted.load());
    auto& e = openEditor();

    ASSERT_NE (e.termsOverlay, nullptr);
    EXPECT_FALSE (e.termsOverlay->viewOnly);
    EXPECT_EQ (e.termsOverlay->getBounds(), e.getLocalBounds());
    EXPECT_EQ (e.getChildComponent (e.getNumChildComponents() - 1), e.termsOverlay.get());
    EXPECT_FALSE (e.termsOverlay->acceptButton.isEnabled());
    EXPECT_FALSE (p.termsAccepted.load());

    // With the screen open the tick reads nothing and shows no second screen.
    auto* screen = e.termsOverlay.get();
    e.timerCallback();
    EXPECT_EQ (e.termsOverlay.get(), screen);
}

TEST_F (EditorWindowTest, AcceptingRecordsTheTermsAndSwitchesProcessingOn)
{
    auto& p = makeProcessor();
    p.prepareToPlay (48000.0, 512);
    auto& e = openEditor();
    ASSERT_NE (e.termsOverlay, nullptr);

    EXPECT_EQ (changeMadeByOneBlock (p), 0.0f); // passed through untouched before

    auto& screen = *e.termsOverlay;
    screen.consentBox.setToggleState (true, juce::sendNotificationSync);
    ASSERT_TRUE (screen.acceptButton.isEnabled());
    screen.acceptButton.onClick();

    // Recorded and read back at once; the screen stays until the posted removal runs.
    EXPECT_TRUE (isTermsAccepted());
    EXPECT_TRUE (p.termsAccepted.load());
    EXPECT_EQ (e.termsOverlay.get(), &screen);

    pumpMessages();
    EXPECT_EQ (e.termsOverlay, nullptr);
    EXPECT_EQ (e.getNumChildComponents(), 17);

    // The next block is processed: the microphone models change the tone audibly
    // (well above 1e-3 of a signal peaking near 0.8).
    EXPECT_GT (changeMadeByOneBlock (p), 1e-3f);

    e.timerCallback();
    EXPECT_EQ (e.termsOverlay, nullptr);
}

TEST_F (EditorWindowTest, AnUnwritableRecordBringsAFreshMandatoryScreenBackWithinOneTick)
{
    ASSERT_TRUE (blockTermsFolder());
    auto& p = makeProcessor();
    auto& e = openEditor();
    ASSERT_NE (e.termsOverlay, nullptr);

    e.termsOverlay->languageBox.setSelectedItemIndex (2, juce::sendNotificationSync);
    e.termsOverlay->consentBox.setToggleState (true, juce::sendNotificationSync);
    e.termsOverlay->acceptButton.onClick();

    EXPECT_FALSE (isTermsAccepted());
    EXPECT_FALSE (p.termsAccepted.load());

    pumpMessages();
    EXPECT_EQ (e.termsOverlay, nullptr);

    e.timerCallback();
    ASSERT_NE (e.termsOverlay, nullptr);
    EXPECT_FALSE (e.termsOverlay->viewOnly);
    EXPECT_FALSE (e.termsOverlay->consentBox.getToggleState());
    EXPECT_FALSE (e.termsOverlay->acceptButton.isEnabled());
    EXPECT_EQ (e.termsOverlay->languageBox.getSelectedItemIndex(), defaultLanguageIndex());
    EXPECT_EQ (e.termsOverlay->getBounds(), e.getLocalBounds());
    EXPECT_FALSE (p.termsAccepted.load());
}

TEST_F (EditorWindowTest, TermsButtonOpensTheReadOnlyScreen)
{
    auto& e = openAccepted();
    ASSERT_EQ (e.termsOverlay, nullptr);

    e.termsButton.triggerClick();
    pumpMessages();

    ASSERT_NE (e.termsOverlay, nullptr);
    EXPECT_TRUE (e.termsOverlay->viewOnly);
    EXPECT_EQ (e.termsOverlay->getBounds(), e.getLocalBounds());
    EXPECT_TRUE (e.termsOverlay->closeButton.isVisible());
    EXPECT_FALSE (e.termsOverlay->acceptButton.isShowing());

    // Closing with the record in place keeps processing on.
    e.termsOverlay->closeButton.onClick();
    pumpMessages();
    EXPECT_EQ (e.termsOverlay, nullptr);
    EXPECT_TRUE (processor->termsAccepted.load());
}

TEST_F (EditorWindowTest, ClosingTheReadOnlyScreenAfterTheRecordVanishedStopsProcessing)
{
    auto& e = openAccepted();
    e.termsButton.triggerClick();
    pumpMessages();
    ASSERT_NE (e.termsOverlay, nullptr);

    forgetTerms();
    e.termsOverlay->closeButton.onClick();
    EXPECT_FALSE (processor->termsAccepted.load());

    pumpMessages();
    EXPECT_EQ (e.termsOverlay, nullptr);

    e.timerCallback();
    ASSERT_NE (e.termsOverlay, nullptr);
    EXPECT_FALSE (e.termsOverlay->viewOnly);
}

TEST_F (EditorWindowTest, DeletingTheWindowBeforeTheRemovalMessageIsHarmless)
{
    auto& p = makeProcessor();
    openEditor();

    editor->termsOverlay->consentBox.setToggleState (true, juce::sendNotificationSync);
    editor->termsOverlay->acceptButton.onClick();
    editor.reset();

    pumpMessages(); // the removal finds no window
    EXPECT_TRUE (p.termsAccepted.load());

    // The next window opens without a screen.
    auto& e = openEditor();
    EXPECT_EQ (e.termsOverlay, nullptr);
}

TEST_F (EditorWindowTest, AnAcceptanceGivenElsewhereIsPickedUpAtOpen)
{
    auto& p = makeProcessor();
    ASSERT_FALSE (p.termsAccepted.load());

    saveTermsAcceptance(); // another instance, after this processor was built
    EXPECT_FALSE (p.termsAccepted.load());

    auto& e = openEditor();
    EXPECT_EQ (e.termsOverlay, nullptr);
    EXPECT_TRUE (p.termsAccepted.load());
}

TEST_F (EditorWindowTest, AnAcceptanceGivenElsewhereIsPickedUpOnATick)
{
    // A screen closed without a record; the other instance accepts before the tick.
    auto& e = openAccepted();
    forgetTerms();
    processor->termsAccepted = false;

    saveTermsAcceptance();
    e.timerCallback();

    EXPECT_EQ (e.termsOverlay, nullptr);
    EXPECT_TRUE (processor->termsAccepted.load());
}

//==============================================================================
// The keyboard around the consent screen, in both of its modes: whichever way focus
// comes to the window, Tab and the keys that work controls stay on the screen; the
// screen works from the keyboard; and once it closes, focus is left where no key
// changes a setting.

class ConsentKeyboardTest : public EditorWindowTest
{
protected:
    // The mandatory screen comes when the record has gone and the timer ticks; the
    // read-only one from the "TERMOS" button.
    TermsOverlay* showScreen (bool viewOnly)
    {
        if (viewOnly)
        {
            editor->termsButton.triggerClick();
            pumpMessages();
        }
        else
        {
            forgetTerms();
            processor->termsAccepted = false;
            editor->timerCallback();
        }

        return editor->termsOverlay.get();
    }

    std::vector<float> parameterValues() const
    {
        std::vector<float> values;
        for (auto* parameter : processor->getParameters())
            values.push_back (parameter->getValue());
        return values;
    }

    // Closes what a key let through, so the next case starts clean.
    void closeAndForget()
    {
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()))
            alert->exitModalState (0);

        juce::PopupMenu::dismissAllActiveMenus();
        editor.reset();
        pumpMessages (10);
        forgetTerms();
    }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

    // Tab until the target has focus; false if a few rounds do not reach it.
    static bool tabTo (KeyboardWindow& window, juce::Component& target)
    {
        for (int i = 0; i < 8 && focused() != &target; ++i)
            window.press (tabKey);

        return focused() == &target;
    }
};

namespace
{
enum class Road
{
    tabRound,              // Tab, again and again, from the terms text
    shiftTabRound,         // Shift-Tab, the same backwards
    tabWithNothingFocused, // Tab in a window where nothing has focus yet
    windowActivated,       // the window becomes the active one with nothing focused in it
    windowHeldFocus,       // the window was active, with nothing chosen in it, as the screen appeared
    focusUnderneath,       // focus sat on the preset box when the screen appeared
    focusGivenBack,        // the window, made active again, gives focus back to the preset box
};

struct RoadCase
{
    const char* name;
    Road road;
    bool windowTakesFocus;
};

const RoadCase roads[] = {
    { "Tab round from the terms text",                 Road::tabRound,              false },
    { "Shift-Tab round from the terms text",           Road::shiftTabRound,         false },
    { "Tab with nothing focused, plug-in window",      Road::tabWithNothingFocused, false },
    { "Tab with nothing focused, standalone window",   Road::tabWithNothingFocused, true },
    { "window activated, plug-in window",              Road::windowActivated,       false },
    { "window activated, standalone window",           Road::windowActivated,       true },
    { "window held focus, plug-in window",             Road::windowHeldFocus,       false },
    { "window held focus, standalone window",          Road::windowHeldFocus,       true },
    { "focus on the preset box as the screen appears", Road::focusUnderneath,       false },
    { "focus given back to the preset box",            Road::focusGivenBack,        false },
};

// The keys that work controls: arrows and page keys move a box's choice, Return clicks
// a button or opens a box, space ticks a box.
const juce::KeyPress controlKeys[] = {
    juce::KeyPress (juce::KeyPress::downKey),     juce::KeyPress (juce::KeyPress::upKey),
    juce::KeyPress (juce::KeyPress::leftKey),     juce::KeyPress (juce::KeyPress::rightKey),
    juce::KeyPress (juce::KeyPress::pageDownKey), juce::KeyPress (juce::KeyPress::homeKey),
    juce::KeyPress (juce::KeyPress::endKey),      juce::KeyPress (juce::KeyPress::returnKey),
    juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '),
};
} // namespace

TEST_F (ConsentKeyboardTest, KeysStayOnTheScreenWhicheverWayFocusComes)
{
    for (const bool viewOnly : { false, true })
    {
        for (const auto& row : roads)
        {
            SCOPED_TRACE (juce::String (viewOnly ? "read-only, " : "mandatory, ") + row.name);
            auto& e = openAccepted();

            {
                KeyboardWindow window (e, row.windowTakesFocus);

                if (row.road == Road::focusUnderneath || row.road == Road::focusGivenBack)
                {
                    e.presetBox.grabKeyboardFocus();
                    ASSERT_EQ (focused(), &e.presetBox);
                }

                if (row.road == Road::focusGivenBack)
                    window.deactivate();

                if (row.road == Road::windowHeldFocus)
                {
                    juce::Component::unfocusAllComponents();
                    window.activate();
                    ASSERT_TRUE (focused() == &window || focused() == &e);
                }

                auto* screen = showScreen (viewOnly);
                ASSERT_NE (screen, nullptr);
                ASSERT_EQ (screen->viewOnly, viewOnly);

                const int program = processor->getCurrentProgram();
                const auto values = parameterValues();

                // Focus on the screen, on nothing, or on the window itself, whose keys
                // work no control; never on a control under the screen.
                const auto onTheScreen = [&]
                {
                    auto* f = focused();
                    return f == nullptr || f == &window || screen->isParentOf (f);
                };

                switch (row.road)
                {
                    case Road::tabRound:
                    case Road::shiftTabRound:
                    {
                        // The screen's controls that take focus; the accept button is
                        // disabled until the box is ticked.
                        const std::set<juce::Component*> controls = viewOnly
                            ? std::set<juce::Component*> { &screen->languageBox, &screen->termsText, &screen->closeButton }
                            : std::set<juce::Component*> { &screen->languageBox, &screen->termsText, &screen->consentBox };
                        std::set<juce::Component*> visited;

                        screen->termsText.grabKeyboardFocus();

                        // Three times round; after each stop an arrow each way, as a
                        // user trying the control would.
                        for (std::size_t i = 0; i < 3 * controls.size(); ++i)
                        {
                            window.press (row.road == Road::tabRound ? tabKey : shiftTabKey);
                            EXPECT_TRUE (screen->isParentOf (focused())) << "Tab " << i;
                            visited.insert (focused());

                            window.press (juce::KeyPress (juce::KeyPress::downKey));
                            window.press (juce::KeyPress (juce::KeyPress::upKey));
                            EXPECT_TRUE (onTheScreen()) << "Tab " << i;
                        }

                        EXPECT_EQ (visited, controls);
                        EXPECT_EQ (focused(), &screen->termsText);
                        break;
                    }

                    case Road::tabWithNothingFocused:
                        juce::Component::unfocusAllComponents();
                        for (int i = 0; i < 3; ++i)
                            window.press (tabKey);
                        EXPECT_EQ (focused(), nullptr);
                        break;

                    case Road::windowActivated:
                        juce::Component::unfocusAllComponents();
                        window.activate();
                        // The standalone's window takes focus itself, and the editor hears
                        // of it through the framework's posted focus notice; a plug-in's
                        // holder passes it to the editor at once.
                        pumpMessages (10);
                        EXPECT_EQ (focused(), &screen->termsText);
                        break;

                    case Road::windowHeldFocus:
                        EXPECT_EQ (focused(), &screen->termsText);
                        break;

                    case Road::focusUnderneath:
                        EXPECT_EQ (focused(), &screen->termsText);
                        break;

                    case Road::focusGivenBack:
                        window.activate();
                        EXPECT_EQ (focused(), &screen->termsText);
                        break;
                }

                for (const auto& key : controlKeys)
                {
                    window.press (key);
                    EXPECT_TRUE (onTheScreen()) << key.getTextDescription();
                }

                // Clicks that keys post, and the About box, come through the message queue.
                pumpMessages();

                EXPECT_EQ (e.termsOverlay.get(), screen);
                EXPECT_EQ (screen->viewOnly, viewOnly);
                EXPECT_EQ (processor->getCurrentProgram(), program);
                EXPECT_EQ (parameterValues(), values);
                EXPECT_EQ (dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()), nullptr);
            }

            closeAndForget();
        }
    }
}

namespace
{
enum class Closing { mouse, returnKey, spaceKey };

// Where the keyboard focus was when the screen appeared.
enum class Before { nothing, termsButton, noiseButton };

struct ClosingCase
{
    const char* name;
    Before before;
    bool windowTakesFocus;
};

const ClosingCase closingCases[] = {
    { "nothing chosen, plug-in window",          Before::nothing,     false },
    { "nothing chosen, standalone window",       Before::nothing,     true },
    { "on the TERMOS button",                    Before::termsButton, false },
    { "on the self-noise switch",                Before::noiseButton, false },
};

// The keys that move a box's choice or a knob.
const juce::KeyPress settingKeys[] = {
    juce::KeyPress (juce::KeyPress::downKey),     juce::KeyPress (juce::KeyPress::upKey),
    juce::KeyPress (juce::KeyPress::pageDownKey), juce::KeyPress (juce::KeyPress::pageUpKey),
    juce::KeyPress (juce::KeyPress::homeKey),     juce::KeyPress (juce::KeyPress::endKey),
    juce::KeyPress (juce::KeyPress::leftKey),     juce::KeyPress (juce::KeyPress::rightKey),
};

const juce::KeyPress returnKey (juce::KeyPress::returnKey);
const juce::KeyPress spaceKey (juce::KeyPress::spaceKey, {}, ' ');
} // namespace

// After a screen closes, by mouse or keyboard, the focus is back where it was before
// the screen came, or on the window itself; the keys that work a box or a knob then
// change nothing, and Tab goes round the window's controls again.
TEST_F (ConsentKeyboardTest, ClosingTheScreenLeavesTheKeyboardWhereNoKeyChangesASetting)
{
    for (const bool viewOnly : { false, true })
    {
        for (const auto closing : { Closing::mouse, Closing::returnKey, Closing::spaceKey })
        {
            for (const auto& row : closingCases)
            {
                SCOPED_TRACE (juce::String (viewOnly ? "read-only, " : "mandatory, ")
                              + (closing == Closing::mouse ? "mouse, " : closing == Closing::returnKey ? "Return, " : "space, ")
                              + row.name);
                auto& e = openAccepted();

                {
                    KeyboardWindow window (e, row.windowTakesFocus);
                    juce::Component* focusBefore = &e;

                    if (row.before == Before::termsButton)
                        focusBefore = &e.termsButton;
                    else if (row.before == Before::noiseButton)
                        focusBefore = &e.noiseButton;

                    if (focusBefore != &e)
                    {
                        focusBefore->grabKeyboardFocus();
                        ASSERT_EQ (focused(), focusBefore);
                    }

                    auto* screen = showScreen (viewOnly);
                    ASSERT_NE (screen, nullptr);

                    // With nothing chosen, the window is made active after the screen came.
                    if (row.before == Before::nothing)
                    {
                        window.activate();
                        pumpMessages (10);
                    }

                    ASSERT_EQ (focused(), &screen->termsText);

                    const auto use = [&] (juce::Button& button)
                    {
                        if (closing == Closing::mouse)
                        {
                            window.click (button);
                        }
                        else
                        {
                            ASSERT_TRUE (tabTo (window, button));
                            window.press (closing == Closing::returnKey ? returnKey : spaceKey);
                        }

                        pumpMessages();
                    };

                    if (viewOnly)
                    {
                        use (screen->closeButton);
                    }
                    else
                    {
                        use (screen->consentBox);
                        ASSERT_TRUE (screen->acceptButton.isEnabled());
                        use (screen->acceptButton);
                    }

                    ASSERT_EQ (e.termsOverlay, nullptr);
                    EXPECT_TRUE (processor->termsAccepted.load());
                    EXPECT_EQ (focused(), focusBefore);

                    const int program = processor->getCurrentProgram();
                    const auto values = parameterValues();

                    for (const auto& key : settingKeys)
                        window.press (key);

                    pumpMessages();
                    EXPECT_EQ (processor->getCurrentProgram(), program);
                    EXPECT_EQ (parameterValues(), values);
                    EXPECT_EQ (e.termsOverlay, nullptr);
                    EXPECT_EQ (dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()), nullptr);

                    // Tab goes round the window's controls again.
                    std::set<juce::Component*> visited;

                    for (int i = 0; i < 40; ++i)
                    {
                        window.press (tabKey);
                        visited.insert (focused());
                    }

                    const std::pair<const char*, juce::Component*> controls[] = {
                        { "presetBox", &e.presetBox }, { "termsButton", &e.termsButton },
                        { "aboutButton", &e.aboutButton }, { "sourceBox", &e.sourceBox },
                    };

                    for (const auto& [name, control] : controls)
                        EXPECT_EQ (visited.count (control), 1u) << name;
                }

                closeAndForget();
            }
        }
    }
}

namespace
{
// A part of the window that is no control, and where to click it (its middle if not given).
struct Spot
{
    std::string name;
    std::function<juce::Component& (TaluveroVoiceEditor&)> part;
    std::optional<juce::Point<int>> at = {};
};

std::vector<Spot> spotsWhereNoControlIs()
{
    std::vector<Spot> spots {
        { "the window's title", [] (auto& e) -> juce::Component& { return e; }, juce::Point<int> (100, 34) },
        { "the window's footer", [] (auto& e) -> juce::Component& { return e; }, juce::Point<int> (500, 680) },
        { "the response graph", [] (auto& e) -> juce::Component& { return e.responseView; } },
        { "the meter", [] (auto& e) -> juce::Component& { return e.meter; } },
        { "the source caption", [] (auto& e) -> juce::Component& { return e.sourceLabel; } },
    };

    const std::pair<const char*, Knob TaluveroVoiceEditor::*> windowKnobs[] = {
        { "BLEND", &TaluveroVoiceEditor::blendKnob }, { "ATRASO B", &TaluveroVoiceEditor::delayKnob },
        { "LOW CUT", &TaluveroVoiceEditor::lowCutKnob }, { "ENTRADA", &TaluveroVoiceEditor::inputKnob },
        { "SAIDA", &TaluveroVoiceEditor::outputKnob }, { "MIX", &TaluveroVoiceEditor::mixKnob },
    };

    for (const auto& [caption, knob] : windowKnobs)
        spots.push_back ({ std::string ("the caption ") + caption, [knob = knob] (auto& e) -> juce::Component& { return (e.*knob).label; } });

    for (const auto panel : { &TaluveroVoiceEditor::micPanelA, &TaluveroVoiceEditor::micPanelB })
    {
        const std::string mic = panel == &TaluveroVoiceEditor::micPanelA ? "MIC A " : "MIC B ";
        const auto inPanel = [panel] (auto part) { return [panel, part] (TaluveroVoiceEditor& e) -> juce::Component& { return part (e.*panel); }; };
        const auto card = inPanel ([] (MicPanel& p) -> juce::Component& { return p; });

        spots.push_back ({ mic + "caption", card, juce::Point<int> (30, 19) });
        spots.push_back ({ mic + "card between the caption and the model box", card, juce::Point<int> (150, 24) });
        spots.push_back ({ mic + "card under the texts", card, juce::Point<int> (300, 180) });
        spots.push_back ({ mic + "drawing", inPanel ([] (MicPanel& p) -> juce::Component& { return p.art; }) });
        spots.push_back ({ mic + "name", inPanel ([] (MicPanel& p) -> juce::Component& { return p.nameLabel; }) });
        spots.push_back ({ mic + "information line", inPanel ([] (MicPanel& p) -> juce::Component& { return p.infoLabel; }) });
        spots.push_back ({ mic + "description", inPanel ([] (MicPanel& p) -> juce::Component& { return p.descriptionLabel; }) });
        spots.push_back ({ mic + "distance caption", inPanel ([] (MicPanel& p) -> juce::Component& { return p.distanceKnob.label; }) });
        spots.push_back ({ mic + "angle caption", inPanel ([] (MicPanel& p) -> juce::Component& { return p.angleKnob.label; }) });
        spots.push_back ({ mic + "colour caption", inPanel ([] (MicPanel& p) -> juce::Component& { return p.colourKnob.label; }) });
    }

    return spots;
}
} // namespace

// A click on a part of the window that is no control leaves the keyboard on the window
// itself, whether nothing had it or a box did. The framework would give it to the first
// control of the panel clicked, or leave it on the box inside it, where the next arrow key
// loads another microphone or preset.
TEST_F (ConsentKeyboardTest, AClickWhereNoControlIsLeavesTheKeysWhereNoKeyChangesASetting)
{
    auto& e = openAccepted();
    KeyboardWindow window (e, false);

    const std::pair<const char*, juce::Component*> before[] = {
        { "nothing focused", nullptr }, { "MIC A's model box focused", &e.micPanelA.modelBox },
        { "MIC B's model box focused", &e.micPanelB.modelBox }, { "the preset box focused", &e.presetBox },
    };

    for (const auto& spot : spotsWhereNoControlIs())
    {
        for (const auto& [focusName, focusBefore] : before)
        {
            SCOPED_TRACE (spot.name + ", " + focusName);
            auto& part = spot.part (e);

            // The spot really is where no control is.
            const auto at = spot.at.value_or (part.getLocalBounds().getCentre());
            auto* hit = e.getComponentAt (e.getLocalPoint (&part, at));
            bool partTakesClicks = false, childrenTakeClicks = false;
            part.getInterceptsMouseClicks (partTakesClicks, childrenTakeClicks);
            ASSERT_TRUE (hit == &part || (hit == &e && ! partTakesClicks));

            if (focusBefore != nullptr)
                focusBefore->grabKeyboardFocus();
            else
                juce::Component::unfocusAllComponents();

            window.click (part, at);
            EXPECT_EQ (focused(), &e);

            const int program = processor->getCurrentProgram();
            const auto values = parameterValues();

            for (const auto& key : settingKeys)
                window.press (key);

            pumpMessages (10);
            EXPECT_EQ (processor->getCurrentProgram(), program);
            EXPECT_EQ (parameterValues(), values);
        }
    }
}

// A click on a control still gives it the focus, and its keys still work it.
TEST_F (ConsentKeyboardTest, AClickOnABoxStillFocusesItAndItsKeysWork)
{
    auto& e = openAccepted();
    KeyboardWindow window (e, false);

    const std::pair<const char*, juce::ComboBox*> boxes[] = {
        { "MIC A's model box", &e.micPanelA.modelBox }, { "MIC B's model box", &e.micPanelB.modelBox },
        { "the source box", &e.sourceBox }, { "the preset box", &e.presetBox },
    };

    for (const auto& [name, box] : boxes)
    {
        SCOPED_TRACE (name);
        juce::Component::unfocusAllComponents();
        window.click (*box);
        EXPECT_EQ (focused(), box);

        const int program = processor->getCurrentProgram();
        const auto values = parameterValues();
        window.press (juce::KeyPress (juce::KeyPress::downKey));
        pumpMessages (10);
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessages (10);

        EXPECT_TRUE (processor->getCurrentProgram() != program || parameterValues() != values);
    }
}

// A wheel turned over a control moves it and goes no further: the window and the consent
// screen hear the clicks of their parts, but take none of their wheel turns on to the
// window around them.
TEST_F (ConsentKeyboardTest, AWheelOverAControlGoesNoFurther)
{
    auto& e = openAccepted();
    KeyboardWindow window (e, false);

    e.blendKnob.slider.setValue (0.5);
    window.turnWheel (e.blendKnob.slider);
    EXPECT_LT (e.blendKnob.slider.getValue(), 0.5);
    EXPECT_EQ (window.wheelTurnsHeard, 0);

    auto* screen = showScreen (true);
    ASSERT_NE (screen, nullptr);
    window.turnWheel (screen->termsText);
    EXPECT_EQ (window.wheelTurnsHeard, 0);

    closeAndForget();
}

// Tab and Shift-Tab go round the screen's controls in the order they are read: the
// language box, the text, the consent box, the button.
TEST_F (ConsentKeyboardTest, TabFollowsTheScreenInReadingOrder)
{
    enum class Screen { mandatory, mandatoryTicked, readOnly };

    for (const auto kind : { Screen::mandatory, Screen::mandatoryTicked, Screen::readOnly })
    {
        SCOPED_TRACE (kind == Screen::mandatory ? "mandatory" : kind == Screen::mandatoryTicked ? "mandatory, ticked" : "read-only");
        auto& e = openAccepted();

        {
            KeyboardWindow window (e, false);
            auto* screen = showScreen (kind == Screen::readOnly);
            ASSERT_NE (screen, nullptr);

            // The accept button takes no focus while it is disabled.
            std::vector<juce::Component*> order { &screen->languageBox, &screen->termsText };

            if (kind == Screen::readOnly)
                order.push_back (&screen->closeButton);
            else
                order.push_back (&screen->consentBox);

            if (kind == Screen::mandatoryTicked)
            {
                screen->consentBox.setToggleState (true, juce::sendNotificationSync);
                order.push_back (&screen->acceptButton);
            }

            const auto n = order.size();

            for (const bool forwards : { true, false })
            {
                screen->languageBox.grabKeyboardFocus();

                for (std::size_t i = 1; i <= 2 * n; ++i)
                {
                    window.press (forwards ? tabKey : shiftTabKey);
                    EXPECT_EQ (focused(), order[(forwards ? i : 2 * n - i) % n]) << (forwards ? "Tab " : "Shift-Tab ") << i;
                }
            }
        }

        closeAndForget();
    }
}

// With the terms text focused, the arrow, page and Home/End keys scroll it, so the
// whole text can be read from the keyboard; the keys go no further than the screen.
TEST_F (ConsentKeyboardTest, ScrollKeysMoveTheTermsTextOverItsWholeLength)
{
    for (const bool viewOnly : { false, true })
    {
        SCOPED_TRACE (viewOnly ? "read-only" : "mandatory");
        auto& e = openAccepted();

        {
            KeyboardWindow window (e, false);
            auto* screen = showScreen (viewOnly);
            ASSERT_NE (screen, nullptr);
            auto& text = screen->termsText;
            text.grabKeyboardFocus();

            juce::Viewport* view = nullptr;
            for (auto* child : text.getChildren())
                if (auto* v = dynamic_cast<juce::Viewport*> (child))
                    view = v;

            ASSERT_NE (view, nullptr);
            ASSERT_NE (view->getViewedComponent(), nullptr);

            const int page = view->getViewHeight();
            const int bottom = view->getViewedComponent()->getHeight() - page;
            ASSERT_GT (bottom, page / 2); // well over a boxful of text

            const int program = processor->getCurrentProgram();
            const auto values = parameterValues();

            // A step is a line or so, a page most of the box's height.
            const auto aStep = [page] (int distance) { return distance > 0 && distance < page / 4; };
            const auto aPage = [page] (int distance) { return distance >= page / 2 && distance <= page; };

            const struct
            {
                const char* name;
                int from;
                juce::KeyPress key;
                std::function<bool (int)> landsAt;
            } cases[] = {
                { "Down from the top",          0,          juce::KeyPress (juce::KeyPress::downKey),     [&] (int y) { return aStep (y); } },
                { "Up from the middle",         bottom / 2, juce::KeyPress (juce::KeyPress::upKey),       [&] (int y) { return aStep (bottom / 2 - y); } },
                { "Page Down from the top",     0,          juce::KeyPress (juce::KeyPress::pageDownKey), [&] (int y) { return aPage (y); } },
                { "Page Up from the bottom",    bottom,     juce::KeyPress (juce::KeyPress::pageUpKey),   [&] (int y) { return aPage (bottom - y); } },
                { "End from the top",           0,          juce::KeyPress (juce::KeyPress::endKey),      [&] (int y) { return y == bottom; } },
                { "Home from the bottom",       bottom,     juce::KeyPress (juce::KeyPress::homeKey),     [&] (int y) { return y == 0; } },
                { "Down at the bottom",         bottom,     juce::KeyPress (juce::KeyPress::downKey),     [&] (int y) { return y == bottom; } },
                { "Up at the top",              0,          juce::KeyPress (juce::KeyPress::upKey),       [&] (int y) { return y == 0; } },
            };

            for (const auto& c : cases)
            {
                SCOPED_TRACE (c.name);
                view->setViewPosition (0, c.from);
                ASSERT_EQ (view->getViewPositionY(), c.from);

                window.press (c.key);
                EXPECT_TRUE (c.landsAt (view->getViewPositionY())) << "at " << view->getViewPositionY() << " of " << bottom;
                EXPECT_EQ (focused(), &text);
            }

            // After End the last line of the text is in view.
            window.press (juce::KeyPress (juce::KeyPress::endKey));
            const auto last = text.getCaretRectangleForCharIndex (text.getTotalNumChars());
            EXPECT_GE (last.getY(), 0);
            EXPECT_LE (last.getBottom(), text.getHeight());

            pumpMessages();
            EXPECT_EQ (e.termsOverlay.get(), screen);
            EXPECT_EQ (processor->getCurrentProgram(), program);
            EXPECT_EQ (parameterValues(), values);
        }

        closeAndForget();
    }
}

// Space works a focused check box or button as Return does.
TEST_F (ConsentKeyboardTest, SpaceAndReturnWorkTheFocusedCheckBoxAndButton)
{
    enum class Use { tick, accept, close };

    for (const auto& key : { returnKey, spaceKey })
    {
        for (const auto use : { Use::tick, Use::accept, Use::close })
        {
            SCOPED_TRACE (juce::String (key == spaceKey ? "space, " : "Return, ")
                          + (use == Use::tick ? "consent box" : use == Use::accept ? "accept button" : "close button"));
            auto& e = openAccepted();

            {
                KeyboardWindow window (e, false);
                auto* screen = showScreen (use == Use::close);
                ASSERT_NE (screen, nullptr);

                switch (use)
                {
                    case Use::tick:
                        screen->consentBox.grabKeyboardFocus();

                        for (const bool ticked : { true, false })
                        {
                            window.press (key);
                            pumpMessages();
                            EXPECT_EQ (screen->consentBox.getToggleState(), ticked);
                            EXPECT_EQ (screen->acceptButton.isEnabled(), ticked);
                        }

                        EXPECT_EQ (e.termsOverlay.get(), screen);
                        EXPECT_FALSE (isTermsAccepted());
                        break;

                    case Use::accept:
                        screen->consentBox.setToggleState (true, juce::sendNotificationSync);
                        screen->acceptButton.grabKeyboardFocus();
                        window.press (key);
                        pumpMessages();
                        EXPECT_TRUE (isTermsAccepted());
                        EXPECT_TRUE (processor->termsAccepted.load());
                        EXPECT_EQ (e.termsOverlay, nullptr);
                        break;

                    case Use::close:
                        screen->closeButton.grabKeyboardFocus();
                        window.press (key);
                        pumpMessages();
                        EXPECT_EQ (e.termsOverlay, nullptr);
                        EXPECT_TRUE (processor->termsAccepted.load());
                        break;
                }
            }

            closeAndForget();
        }
    }
}

namespace
{
// The screen's controls that take the focus, in Tab order; the accept button takes it
// only while the box is ticked.
std::vector<std::pair<const char*, juce::Component*>> focusTakers (TermsOverlay& screen)
{
    if (screen.viewOnly)
        return { { "language box", &screen.languageBox }, { "terms text", &screen.termsText },
                 { "close button", &screen.closeButton } };

    return { { "language box", &screen.languageBox }, { "terms text", &screen.termsText },
             { "consent box", &screen.consentBox }, { "accept button", &screen.acceptButton } };
}

// Where a focus mark round a control would show: its bounds and a few pixels round
// them, room for an outline just outside the control and its blended edges.
juce::Rectangle<int> markZone (const juce::Component& control)
{
    return control.getBounds().expanded (6);
}

// The pixels in an area, outside `except`, where two renders of the screen differ. Both
// come from the same software renderer drawing the same state but for the mark, so
// everything else matches to the bit: the tolerance is zero, and even a faint mark
// where none belongs counts.
int changedPixels (const juce::Image& image, const juce::Image& reference,
                   juce::Rectangle<int> area, juce::Rectangle<int> except = {})
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (! except.contains (x, y) && image.getPixelAt (x, y) != reference.getPixelAt (x, y))
                ++count;

    return count;
}

// The pixels where a control paints (its own render is not transparent there) that
// differ between two renders of the screen, with the same tolerance of zero.
int changedPixelsOver (juce::Component& control, const juce::Image& image, const juce::Image& reference)
{
    const auto own = render (control);
    const auto origin = control.getPosition();
    int count = 0;

    for (int y = 0; y < own.getHeight(); ++y)
        for (int x = 0; x < own.getWidth(); ++x)
            if (own.getPixelAt (x, y).getAlpha() > 0 && image.getPixelAt (origin.x + x, origin.y + y) != reference.getPixelAt (origin.x + x, origin.y + y))
                ++count;

    return count;
}

// The pixels in an area that the mark turned the screen's gold. Its straight edges are
// whole pixels of full gold; the tolerance of 8 leaves out only the blended pixels at
// its corners, so the count is the clearly gold line.
int newGoldPixels (const juce::Image& image, const juce::Image& reference, juce::Rectangle<int> area)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (image.getPixelAt (x, y), goldColour) <= 8
                && channelDistance (reference.getPixelAt (x, y), goldColour) > 8)
                ++count;

    return count;
}

// A line once round the control; the mark's line is two pixels wide.
int onceRound (const juce::Component& control)
{
    return 2 * (control.getWidth() + control.getHeight());
}
} // namespace

// Tab and Shift-Tab put a gold mark round the control they move the focus to, and
// nowhere else. The reference is the same control focused by code, which leaves the
// screen unmarked, so the controls' own looks with focus cancel out.
TEST_F (ConsentKeyboardTest, TabMarksTheFocusedControlAndNothingElse)
{
    for (const bool viewOnly : { false, true })
    {
        auto& e = openAccepted();

        {
            KeyboardWindow window (e, false);
            auto* screen = showScreen (viewOnly);
            ASSERT_NE (screen, nullptr);

            if (! viewOnly)
                screen->consentBox.setToggleState (true, juce::sendNotificationSync);

            const auto controls = focusTakers (*screen);
            const auto n = controls.size();

            for (std::size_t i = 0; i < n; ++i)
            {
                const auto& [name, control] = controls[i];

                for (const bool forwards : { true, false })
                {
                    SCOPED_TRACE (juce::String (viewOnly ? "read-only, " : "mandatory, ") + (forwards ? "Tab to the " : "Shift-Tab to the ") + name);

                    // Focus that arrives by code; focus already there would keep a mark.
                    juce::Component::unfocusAllComponents();
                    control->grabKeyboardFocus();
                    ASSERT_EQ (focused(), control);
                    const auto unmarked = render (*screen);

                    // One key press from the neighbour, which got the focus by code.
                    controls[(forwards ? i + n - 1 : i + 1) % n].second->grabKeyboardFocus();
                    window.press (forwards ? tabKey : shiftTabKey);
                    ASSERT_EQ (focused(), control);
                    const auto marked = render (*screen);

                    const auto zone = markZone (*control);
                    EXPECT_GE (newGoldPixels (marked, unmarked, zone), onceRound (*control));

                    // No mark round another control, and none over what another paints:
                    // the consent box's empty right end, next to the accept button, may
                    // carry the button's mark, but the button never the box's.
                    for (const auto& [otherName, other] : controls)
                    {
                        if (other != control)
                        {
                            EXPECT_EQ (changedPixels (marked, unmarked, markZone (*other), zone), 0) << "round the " << otherName;
                            EXPECT_EQ (changedPixelsOver (*other, marked, unmarked), 0) << "over the " << otherName;
                        }
                    }

                    EXPECT_EQ (changedPixels (marked, unmarked, screen->getLocalBounds(), zone), 0) << "elsewhere on the screen";

                    if (! viewOnly && control == &screen->consentBox && forwards)
                        saveArtefact (render (e), "editor-consent-focus-mark");
                }
            }
        }

        closeAndForget();
    }
}

namespace
{
enum class Part { none, title, languageBox, termsText, consentBox, acceptButton, closeButton };

juce::Component* partOf (TermsOverlay& screen, Part part)
{
    switch (part)
    {
        case Part::none:         return nullptr;
        case Part::title:        return &screen.titleLabel;
        case Part::languageBox:  return &screen.languageBox;
        case Part::termsText:    return &screen.termsText;
        case Part::consentBox:   return &screen.consentBox;
        case Part::acceptButton: return &screen.acceptButton;
        case Part::closeButton:  return &screen.closeButton;
    }

    return nullptr;
}

enum class Then
{
    click,             // a left click on the target
    giveByCode,        // the target's grabKeyboardFocus
    windowLeft,        // another window becomes the active one
    windowLeftAndBack, // and then this window again
};

struct UnmarkedCase
{
    const char* name;
    bool viewOnly;
    Part tabbedTo;   // where Tab first put the focus, and a mark; none for no Tab
    Then then;
    Part target;     // what is clicked or given the focus
    Part focusAfter;
};

const UnmarkedCase unmarkedCases[] = {
    // name                                                           read-only  Tab first to        then                     target              focus after
    { "terms text clicked",                                           false,     Part::none,         Then::click,             Part::termsText,    Part::termsText },
    { "consent box clicked",                                          false,     Part::none,         Then::click,             Part::consentBox,   Part::consentBox },
    { "language box focused by code",                                 false,     Part::none,         Then::giveByCode,        Part::languageBox,  Part::languageBox },
    { "accept button focused by code",                                false,     Part::none,         Then::giveByCode,        Part::acceptButton, Part::acceptButton },
    { "close button focused by code",                                 true,      Part::none,         Then::giveByCode,        Part::closeButton,  Part::closeButton },
    { "Tab to the consent box, a click on the title",                 false,     Part::consentBox,   Then::click,             Part::title,        Part::consentBox },
    { "Tab to the close button, a click on the title",                true,      Part::closeButton,  Then::click,             Part::title,        Part::closeButton },
    { "Tab to the language box, a click on the text",                 true,      Part::languageBox,  Then::click,             Part::termsText,    Part::termsText },
    { "Tab to the accept button, the consent box focused by code",    false,     Part::acceptButton, Then::giveByCode,        Part::consentBox,   Part::consentBox },
    { "Tab to the terms text, the window left",                       false,     Part::termsText,    Then::windowLeft,        Part::none,         Part::none },
    { "Tab to the terms text, the window left and made active again", true,      Part::termsText,    Then::windowLeftAndBack, Part::none,         Part::termsText },
};
} // namespace

// Focus that comes by mouse or by code shows no mark, and a mouse press, focus moved by
// code or focus leaving the screen takes a mark made by Tab away. The comparison is with
// the screen before anything had the focus, round each control but not over it, where
// a control's own looks with focus or under the pointer do not reach.
TEST_F (ConsentKeyboardTest, FocusByMouseOrCodeShowsNoMarkAndTakesAwayOneMadeByTab)
{
    for (const auto& row : unmarkedCases)
    {
        SCOPED_TRACE (juce::String (row.viewOnly ? "read-only, " : "mandatory, ") + row.name);
        auto& e = openAccepted();

        {
            KeyboardWindow window (e, false);
            auto* screen = showScreen (row.viewOnly);
            ASSERT_NE (screen, nullptr);

            if (! row.viewOnly)
                screen->consentBox.setToggleState (true, juce::sendNotificationSync);

            juce::Component::unfocusAllComponents();
            const auto unmarked = render (*screen);
            const auto controls = focusTakers (*screen);

            if (auto* tabbed = partOf (*screen, row.tabbedTo))
            {
                // From the control before it in Tab order.
                for (std::size_t i = 0; i < controls.size(); ++i)
                    if (controls[i].second == tabbed)
                        controls[(i + controls.size() - 1) % controls.size()].second->grabKeyboardFocus();

                window.press (tabKey);
                ASSERT_EQ (focused(), tabbed);
                ASSERT_GT (changedPixels (render (*screen), unmarked, markZone (*tabbed), tabbed->getBounds()), 0) << "no mark after Tab";
            }

            auto* target = partOf (*screen, row.target);

            switch (row.then)
            {
                case Then::click:             window.click (*target); break;
                case Then::giveByCode:        target->grabKeyboardFocus(); break;
                case Then::windowLeft:        window.deactivate(); break;
                case Then::windowLeftAndBack: window.deactivate(); window.activate(); break;
            }

            pumpMessages (10);
            ASSERT_EQ (e.termsOverlay.get(), screen);
            EXPECT_EQ (focused(), partOf (*screen, row.focusAfter));

            const auto after = render (*screen);

            for (const auto& [name, control] : controls)
                EXPECT_EQ (changedPixels (after, unmarked, markZone (*control), control->getBounds()), 0) << name;
        }

        closeAndForget();
    }
}

TEST_F (ConsentKeyboardTest, TermsButtonShowsTheReadOnlyScreenOnlyWhenNoneCoversIt)
{
    for (const bool viewOnly : { false, true })
    {
        SCOPED_TRACE (viewOnly ? "read-only" : "mandatory");
        openAccepted();
        auto* screen = showScreen (viewOnly);
        ASSERT_NE (screen, nullptr);

        // A click that reaches the button all the same leaves the screen as it is.
        editor->termsButton.triggerClick();
        pumpMessages();

        EXPECT_EQ (editor->termsOverlay.get(), screen);
        EXPECT_EQ (screen->viewOnly, viewOnly);
        closeAndForget();
    }
}

//==============================================================================
// A combo box outlines itself in its accent darker by 0.3 while the mouse is over it
// or its text, in lineColour otherwise. What counts is what the window shows, which
// changes only where something asks for a repaint: a box that is not repainted when
// the pointer comes or goes keeps the outline it was last drawn with.

class ComboBoxHoverTest : public ConsentKeyboardTest
{
protected:
    // The framework keeps a box's list open only in the active application, which the
    // process is when the user clicks in its window; the window system tells it so.
    void SetUp() override
    {
        ConsentKeyboardTest::SetUp();

        juce::Component window;
        window.setBounds (0, 0, 1, 1);
        window.addToDesktop (0);
        sendFocusNotice (window);
        ASSERT_TRUE (pumpUntil ([] { return juce::Process::isForegroundProcess(); }));
    }

    // Delivers posted messages until the condition holds; false if it never does.
    static bool pumpUntil (const std::function<bool()>& condition)
    {
        for (int i = 0; i < 2000 && ! condition(); ++i)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);

        return condition();
    }
};

namespace
{
enum class Shown { window, mandatoryScreen, readOnlyScreen };

struct HoverBox
{
    const char* name;
    Shown shown;
    juce::ComboBox& (*box) (TaluveroVoiceEditor&);
};

const HoverBox hoverBoxes[] = {
    { "preset box",                     Shown::window,          [] (TaluveroVoiceEditor& e) -> juce::ComboBox& { return e.presetBox; } },
    { "MIC A's model box",              Shown::window,          [] (TaluveroVoiceEditor& e) -> juce::ComboBox& { return e.micPanelA.modelBox; } },
    { "MIC B's model box",              Shown::window,          [] (TaluveroVoiceEditor& e) -> juce::ComboBox& { return e.micPanelB.modelBox; } },
    { "source box",                     Shown::window,          [] (TaluveroVoiceEditor& e) -> juce::ComboBox& { return e.sourceBox; } },
    { "language box, mandatory screen", Shown::mandatoryScreen, [] (TaluveroVoiceEditor& e) -> juce::ComboBox& { return e.termsOverlay->languageBox; } },
    { "language box, read-only screen", Shown::readOnlyScreen,  [] (TaluveroVoiceEditor& e) -> juce::ComboBox& { return e.termsOverlay->languageBox; } },
};

// The pixels of an area where the window shows something else than painting it afresh
// gives. Where a repaint's area ends, the renderer may blend a rounded corner that
// touches the edge a level apart from a full paint, so differences up to 2 levels count
// as none; a stale outline differs by over 100.
int stalePixels (const juce::Image& screen, const juce::Image& fresh, juce::Rectangle<int> area)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance (screen.getPixelAt (x, y), fresh.getPixelAt (x, y)) > 2)
                ++count;

    return count;
}

enum class Move
{
    away,         // to a spot just below the box, where no part of it is
    ontoText,     // to the middle of the box's text, which covers most of it
    ontoArrow,    // to the arrow end, where the box itself is under the pointer
    escapedList,  // a click on the text opens the list, Escape closes it
    leftOpenList, // a click on the text opens the list, the pointer goes away, Escape closes it
    pickedItem,   // a click on the text opens the list, Down and Return pick the next item
};

struct HoverStep
{
    const char* name;
    Move move;
    bool outlined;
};

// The pointer stays where the last step left it: after a closed list, on the text.
const HoverStep hoverSteps[] = {
    { "away from the box",                      Move::away,         false },
    { "onto the text",                          Move::ontoText,     true },
    { "off the text",                           Move::away,         false },
    { "onto the arrow end",                     Move::ontoArrow,    true },
    { "from the arrow end onto the text",       Move::ontoText,     true },
    { "off the text again",                     Move::away,         false },
    { "list opened and closed with Escape",     Move::escapedList,  true },
    { "away after the list closed with Escape", Move::away,         false },
    { "list opened and an item picked",         Move::pickedItem,   true },
    { "away after an item was picked",          Move::away,         false },
    { "list closed after the pointer left it",  Move::leftOpenList, false },
    { "back onto the text",                     Move::ontoText,     true },
};
} // namespace

TEST_F (ComboBoxHoverTest, OutlineShowsExactlyWhileTheMouseIsOverTheBox)
{
    for (const auto& row : hoverBoxes)
    {
        SCOPED_TRACE (row.name);
        auto& e = openAccepted();

        {
            KeyboardWindow window (e, false);

            if (row.shown != Shown::window)
            {
                ASSERT_NE (showScreen (row.shown == Shown::readOnlyScreen), nullptr);
            }

            auto& box = row.box (e);
            const int w = box.getWidth();
            const int h = box.getHeight();
            const juce::Point<int> text (w / 2 - 10, h / 2), arrow (w - 16, h / 2), away (w / 2, h + 12);
            ASSERT_EQ (box.getComponentAt (text), box.getChildComponent (0));
            ASSERT_EQ (box.getComponentAt (arrow), &box);

            // The list opens from a posted message and tells its box it closed through
            // another one.
            const auto openListAndPress = [&] (std::initializer_list<juce::KeyPress> keys, bool leaveFirst = false)
            {
                window.hover (box, text);
                window.click (box, text);
                ASSERT_TRUE (pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; }));

                if (leaveFirst)
                    window.hover (box, away);

                for (const auto& key : keys)
                    window.press (key);

                ASSERT_TRUE (pumpUntil ([&] { return ! box.isPopupActive(); }));
            };

            for (const auto& step : hoverSteps)
            {
                SCOPED_TRACE (step.name);
                const int chosenBefore = box.getSelectedId();
                const juce::KeyPress escape (juce::KeyPress::escapeKey), down (juce::KeyPress::downKey), enter (juce::KeyPress::returnKey);

                switch (step.move)
                {
                    case Move::away:         window.hover (box, away); break;
                    case Move::ontoText:     window.hover (box, text); break;
                    case Move::ontoArrow:    window.hover (box, arrow); break;
                    case Move::escapedList:  openListAndPress ({ escape }); break;
                    case Move::leftOpenList: openListAndPress ({ escape }, true); break;
                    case Move::pickedItem:   openListAndPress ({ down, enter }); break;
                }

                ASSERT_FALSE (HasFatalFailure());
                EXPECT_EQ (box.getSelectedId() != chosenBefore, step.move == Move::pickedItem);
                EXPECT_EQ (box.isMouseOver (true), step.outlined);

                // The middle of the top edge: the 1 px line lies wholly on that pixel row,
                // so the pixel is the line's colour up to the renderer's rounding of its
                // coverage, a level or two.
                const auto& screen = window.screen();
                const auto edge = window.getLocalPoint (&box, juce::Point<int> (w / 2, 0));
                const auto expected = step.outlined ? getAccentColour (box).darker (0.3f) : lineColour;
                EXPECT_TRUE (coloursNear (screen.getPixelAt (edge.x, edge.y), expected, 2));

                // Nothing else of the box is stale either: it shows what painting the whole
                // window afresh shows there.
                EXPECT_EQ (stalePixels (screen, render (window), window.getLocalArea (&box, box.getLocalBounds())), 0);
            }
        }

        closeAndForget();
    }
}

//==============================================================================
TEST_F (EditorWindowTest, AboutMessageReadsExactly)
{
    const auto expected = juce::String::fromUTF8 (
        "Taluvero Voice 0.1.0\n")
        + juce::String::fromUTF8 (PluginIdentity::copyrightLine) + "\n\n"
        + juce::String::fromUTF8 (
            "Os microfones do Taluvero Voice são emulações digitais criadas a partir de características sonoras "
            "de referência e de dados técnicos publicados. Não são reproduções nem medições oficiais de nenhum "
            "microfone físico.\n\n"
            "* Sennheiser, Shure, Electro-Voice, Neumann, AKG, Sony e Royer, e os nomes de modelos citados, são "
            "marcas de seus respectivos titulares, usadas só para descrever o som de referência. Sem afiliação, "
            "patrocínio ou endosso desses fabricantes.");

    EXPECT_EQ (aboutMessage(), expected);
    EXPECT_TRUE (aboutMessage().endsWith ("desses fabricantes."));
}

TEST_F (EditorWindowTest, AboutButtonOpensOneAlertWithOneOkButton)
{
    auto& e = openAccepted();
    const float blendBefore = rawValue (*processor, "blend");

    e.aboutButton.triggerClick();
    pumpMessages();

    auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Taluvero Voice");
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::NoIcon);
    ASSERT_EQ (alert->getNumButtons(), 1);

    juce::StringArray buttonTexts;
    for (auto* child : alert->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child))
            buttonTexts.add (button->getButtonText());
    EXPECT_EQ (buttonTexts, juce::StringArray ("OK"));

    alert->exitModalState (0);
    pumpMessages();
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
    EXPECT_EQ (rawValue (*processor, "blend"), blendBefore);
    EXPECT_TRUE (isTermsAccepted());
}

//==============================================================================
TEST_F (EditorWindowTest, KnobValueBoxesUseTheWindowsLookAndFeel)
{
    auto& e = openAccepted();

    juce::Slider* sliders[] = { &e.blendKnob.slider, &e.mixKnob.slider, &e.micPanelA.distanceKnob.slider };

    for (auto* slider : sliders)
    {
        auto* box = valueBoxOf (*slider);
        ASSERT_NE (box, nullptr);

        const auto expected = getUiFont (11.5f, false);
        EXPECT_EQ (box->getFont().getTypefaceName(), expected.getTypefaceName());
        EXPECT_EQ (box->getFont().getTypefacePtr(), expected.getTypefacePtr());
        EXPECT_FLOAT_EQ (box->getFont().getHeight(), 11.5f);
        EXPECT_EQ (box->findColour (juce::Label::textColourId), mutedColour);
        EXPECT_EQ (box->getJustificationType(), juce::Justification::centred);
    }

    EXPECT_EQ (&e.getLookAndFeel(), &e.lookAndFeel);
    EXPECT_EQ (&e.blendKnob.slider.getLookAndFeel(), &e.lookAndFeel);
}

TEST_F (EditorWindowTest, FooterFitsOneLineWithoutBeingCut)
{
    const auto text = footerText();
    EXPECT_TRUE (text.startsWith ("* Marcas e nomes de modelos citados"));
    EXPECT_TRUE (text.endsWith (juce::String ("   ") + juce::String::fromUTF8 (PluginIdentity::copyrightLine)));

    // The fitted text may squeeze to 0.7 of its width before it cuts anything.
    EXPECT_LE (getUiFont (10.0f, false).getStringWidthFloat (text) * 0.7f, 1000.0f - 56.0f);
}

TEST_F (EditorWindowTest, RendersTheWindowWithAndWithoutTheConsentScreen)
{
    makeProcessor();
    auto& e = openEditor();
    ASSERT_NE (e.termsOverlay, nullptr);
    const auto consent = render (e);
    saveArtefact (consent, "editor-consent");

    // The consent screen shows its backdrop over the window: nearly bgColour.
    EXPECT_TRUE (coloursNear (consent.getPixelAt (10, 10), bgColour, 12));

    e.termsOverlay->consentBox.setToggleState (true, juce::sendNotificationSync);
    e.termsOverlay->acceptButton.onClick();
    pumpMessages();
    ASSERT_EQ (e.termsOverlay, nullptr);

    // Two different microphones half blended, so the render shows both panels and all three curves.
    e.presetBox.setSelectedItemIndex (1, juce::sendNotificationSync);
    setParameter (*processor, "blend", 0.5f);
    e.timerCallback();
    const auto window = render (e);
    saveArtefact (window, "editor-window");

    // The header separator at y 72, left of the glow's reach: gold dark at 0.6 over
    // the background gradient (0xff1b1b1f to bgColour down the window).
    const auto background = juce::Colour (0xff1b1b1fu).interpolatedWith (bgColour, 72.0f / 690.0f);
    EXPECT_TRUE (coloursNear (window.getPixelAt (30, 72), blended (background, goldDarkColour.withAlpha (0.6f)), 2));
    EXPECT_TRUE (coloursNear (window.getPixelAt (30, 74), background, 2));

    // The title and the footer put ink where the background alone would be.
    auto inkIn = [&window] (juce::Rectangle<int> area, juce::Colour ink)
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (channelDistance (window.getPixelAt (x, y), ink) < 40)
                    ++count;
        return count;
    };
    EXPECT_GT (inkIn ({ 28, 12, 150, 44 }, goldLightColour), 20);
    EXPECT_GT (inkIn ({ 176, 12, 110, 44 }, goldColour), 20);
    EXPECT_GT (inkIn ({ 28, 690 - 24, 944, 24 }, blended (bgColour, mutedColour.withAlpha (0.75f))), 20);
}
