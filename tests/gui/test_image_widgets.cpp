/*
 * Drives the slider, radio button and number field by simulated touches at window points and
 * checks what reaches the engine, which edit messages go up to the container and what is drawn. A
 * widget must be in the container before the engine is handed to the subviews, and the last test
 * leaves that step out on purpose. Touches go through the host, drawings go into a recording
 * context, and UiClock supplies the time between taps. MIDI edit mode changes what a touch on the
 * slider means: it then picks the slider for learning instead of setting its value.
 */
#include "GuiTestSupport.h"

#include "core/params/VoiceIds.h"
#include "effects/EffectIds.h"
#include "engine/params/EngineIds.h"
#include "gui/toolkit/ImageWidgets.h"
#include "gui/toolkit/layer/Images.h"
#include "models/fm/FmParams.h"
#include "models/fm/FmTables.h"

#include <cmath>

namespace zoma::gui::test {
namespace {

namespace p = zoma::params;

// An effect parameter: ids from 2500 on show the slider's strokes.
constexpr int kStroked = zoma::fx::kFxDelayFeedback;
// A whole number 0..99 held as it is: the first FM operator's break point.
const int kWhole = fm::operatorId(1, fm::kOpBreakPoint);

// Each comparison adds 0 or 1, so the sum is the number of recorded operations of that kind.
int countOps(const RecordingContext& g, RecordingContext::Kind kind) {
    int n = 0;
    for (const auto& op : g.ops()) n += op.kind == kind;
    return n;
}

// Holds one slider on a stroked parameter, placed away from the origin so that a mix-up of local
// and window coordinates shows up as a wrong value.
class ViewSliderTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        slider = std::make_unique<ViewSlider>(kStroked, nullptr, juce::Rectangle<float>{100, 50, 40, 100});
        container.addSubview(slider.get());
        // Comes after addSubview, because the engine is passed on to the views that the container
        // holds at this moment.
        container.setEngineAllSubviews(engine.get());
    }
    void TearDown() override {
        // The slider goes first, while the fixture it is attached to is still up.
        slider.reset();
        GuiTest::TearDown();
    }
    // The window point of a height in the slider.
    juce::Point<float> at(float y) const { return slider->convertToWindow({20.0f, y}); }
    std::unique_ptr<ViewSlider> slider;
};

TEST_F(ViewSliderTest, FrameIsTallerAndTravelShorterThanTheRect) {
    // The rect asks for a height of 100 and the frame gets 110. The travel is what the 19-point
    // handle leaves free, 110 - 19 = 91, and starts half a handle down, at 9.5.
    EXPECT_EQ(slider->frame(), (juce::Rectangle<float>{100, 50, 40, 110}));
    EXPECT_FLOAT_EQ(slider->travel(), 91.0f);
    EXPECT_FLOAT_EQ(slider->travelTop(), 9.5f);
    // The handle (the 19-point bevel) fits inside the frame at both ends.
    EXPECT_FLOAT_EQ(slider->handleFrame(1.0f).getY(), 0.0f);
    // At value 0 the handle's centre is at 9.5 + 91 = 100.5, so its lower edge is at 100.5 + 9.5 =
    // 110, the frame's bottom.
    EXPECT_FLOAT_EQ(slider->handleFrame(0.0f).getBottom(), 110.0f);
    EXPECT_FLOAT_EQ(slider->handleFrame(0.5f).getCentreX(), 20.0f);
}

TEST_F(ViewSliderTest, ValueFollowsTheFingerOnTheTravel) {
    const float top = slider->travelTop(), travel = slider->travel();
    // The value counts from the bottom, so a quarter of the way down gives 1 - 0.25 = 0.75, and it
    // is set on touch down, before any move.
    touchDown(at(top + 0.25f * travel));
    EXPECT_NEAR(engine->getValue(kStroked), 0.75f, 1e-4f);
    touchMove(at(top + 0.6f * travel), 0.05);
    EXPECT_NEAR(engine->getValue(kStroked), 0.4f, 1e-4f);
    touchMove(at(top + travel + 30.0f), 0.05); // past the bottom end
    EXPECT_FLOAT_EQ(engine->getValue(kStroked), 0.0f);
    touchMove(at(top - 30.0f), 0.05); // past the top end
    EXPECT_FLOAT_EQ(engine->getValue(kStroked), 1.0f);
    touchUp(at(top - 30.0f), 0.05);

    // One message of state 0 for the touch down, three of state 1 for the moves and one of state 2
    // for the release, which carries the point (0, 0) instead of the finger's position.
    ASSERT_EQ(container.edits.size(), 5u);
    EXPECT_EQ(container.edits.front().state, 0);
    EXPECT_EQ(container.edits.front().id, kStroked);
    EXPECT_EQ(container.statesSent(1), 3);
    EXPECT_EQ(container.edits.back().state, 2);
    EXPECT_EQ(container.edits.back().at, (juce::Point<float>{0.0f, 0.0f}));
    EXPECT_FALSE(slider->inDragging());
}

TEST_F(ViewSliderTest, StrokesEveryTwoPointsFromTheMiddleOnlyFromId2500) {
    engine->setValue(kStroked, 0.75f, false);
    RecordingContext g;
    slider->draw(g);
    // With a value of 0.75 the middle is at 9.5 + 45.5 = 55 and the handle at 9.5 + 22.75 = 32.25.
    // The 22.75 points between them hold floor(11.375) + 1 = 12 strokes, the one at the starting
    // end included.
    const float mid = slider->travelTop() + slider->travel() / 2.0f;
    const float pos = slider->travelTop() + 0.25f * slider->travel();
    EXPECT_EQ(countOps(g, RecordingContext::Kind::Stroke),
              static_cast<int>(std::floor((mid - pos) / 2.0f)) + 1);
    EXPECT_EQ(countOps(g, RecordingContext::Kind::Image), 1);

    // The value is far from the middle here too, so the missing strokes are due to the parameter's
    // id and not to a handle resting at the centre.
    ViewSlider low(p::kFilter1Cutoff, nullptr, {0, 0, 40, 100});
    container.addSubview(&low);
    low.setEngineAllSubviews(engine.get());
    engine->setValue(p::kFilter1Cutoff, 0.9f, false);
    RecordingContext none;
    low.draw(none);
    EXPECT_EQ(countOps(none, RecordingContext::Kind::Stroke), 0);
    EXPECT_EQ(countOps(none, RecordingContext::Kind::Image), 1);
}

TEST_F(ViewSliderTest, MidiEditLearnsAndShowsChannelAndController) {
    RootView::setMidiEdit(true);
    const float before = engine->getValue(kStroked);
    // In MIDI edit mode this touch at the top of the travel would otherwise set the value to 1,
    // which the unchanged value below rules out.
    touchDown(at(slider->travelTop()));
    touchUp(at(slider->travelTop()));
    EXPECT_FLOAT_EQ(engine->getValue(kStroked), before); // learning writes nothing
    EXPECT_TRUE(container.edits.empty());
    engine->midiLearn->setValue(0.3f, 7, 0); // binds controller 7 of channel 1
    engine->midiLearn->setValue(0.8f, 7, 0); // and now moves the slider's parameter
    EXPECT_FLOAT_EQ(engine->getValue(kStroked), 0.8f);
    // The value changed through the controller and not through a touch, so the slider has to be
    // marked for redrawing by that path as well.
    EXPECT_TRUE(slider->needsRedrawFlag());
    RecordingContext g;
    slider->draw(g);
    // The channel is passed as 0 but shown counting from 1 in two digits, followed by the
    // controller in three.
    const auto* text = g.findText("01.007");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->font.name, "Arial-BoldMT");
    EXPECT_EQ(text->colour, (Rgba{1, 1, 1, 1}));
    EXPECT_EQ(text->bounds.getPosition(), (juce::Point<float>{0.0f, 10.0f}));
}

// The channel sits in the id from bit 20 up. Channel 2 adds 0x200000 and channel 1 adds 0x100000;
// if the old bits stayed, the two would combine to 0x300000, where the effect ids begin. A channel
// of -1 leaves the id as it is.
TEST_F(ViewSliderTest, ChannelReplacesTheOldOneAndMovesTheBinding) {
    ViewSlider voice(p::kFilter1Cutoff, nullptr, {0, 0, 40, 100});
    voice.setChannel(2);
    EXPECT_EQ(voice.parameter(), p::kFilter1Cutoff | (2 << 20));
    voice.setChannel(1); // replaces channel 2 rather than mixing bits into it
    EXPECT_EQ(voice.parameter(), p::kFilter1Cutoff | (1 << 20));
    voice.setChannel(-1);
    EXPECT_EQ(voice.parameter(), p::kFilter1Cutoff | (1 << 20));
    slider->setChannel(3); // an effect id (0x300000 and above) takes no channel
    EXPECT_EQ(slider->parameter(), kStroked);

    // Once registered, a binding of the old id no longer reaches the slider under its new id.
    container.addSubview(&voice);
    voice.setEngineAllSubviews(engine.get());
    // Channel 0 adds no bits, which is why the binding below is expected under the plain id.
    voice.setChannel(0);
    RecordingContext g;
    voice.draw(g); // registers with MIDI learn
    RootView::setMidiEdit(true);
    touchDown(voice.convertToWindow({20, 50}));
    touchUp(voice.convertToWindow({20, 50}));
    engine->midiLearn->setValue(0.2f, 9, 0);
    EXPECT_EQ(engine->midiLearn->boundParameter(0, 9), p::kFilter1Cutoff);
    // The binding was made under the channel 0 id, so changing the channel must detach the slider
    // from it, or controller 9 would go on moving a slider that now shows another parameter.
    voice.setChannel(1);
    EXPECT_EQ(engine->midiLearn->boundObject(0, 9), nullptr);
}

class RadioAndFieldTest : public GuiTest {};

// The buttons share one parameter and differ only in their item number. Each must derive its state
// from the engine's selection, so choosing item 1 turns button 2 off without a touch on it.
TEST_F(RadioAndFieldTest, RadioButtonSelectsItsItemAndShowsIt) {
    std::vector<std::unique_ptr<ViewRButton>> group;
    for (int i = 0; i < 3; ++i) {
        group.push_back(std::make_unique<ViewRButton>(p::kGlobalCategory, i, "rbutton_on", "rbutton_off",
                                                      juce::Point<float>{10.0f + 40.0f * i, 10.0f}));
        container.addSubview(group.back().get());
    }
    container.setEngineAllSubviews(engine.get());
    // The constructor takes a position but no size; the width comes from the image.
    EXPECT_EQ(group[0]->frame().getWidth(), Images::named("rbutton_on").getWidth());

    touchDown(group[2]->frame().getCentre());
    // Checked before the release: the selection is made on touch down, unlike the number field,
    // which waits for the finger to lift.
    EXPECT_EQ(engine->getSelectionValue(p::kGlobalCategory), 2);
    touchUp(group[2]->frame().getCentre());
    EXPECT_FALSE(group[0]->isOn());
    EXPECT_TRUE(group[2]->isOn());
    touchDown(group[1]->frame().getCentre());
    touchUp(group[1]->frame().getCentre());
    EXPECT_EQ(engine->getSelectionValue(p::kGlobalCategory), 1);
    EXPECT_TRUE(group[1]->isOn());
    EXPECT_FALSE(group[2]->isOn());
}

TEST_F(RadioAndFieldTest, FieldStepsByOneWithinOneToNinetyNine) {
    ViewIField field(kWhole, "ifield_plus", "ifield_minus", "ifield_off", {20, 20});
    container.addSubview(&field);
    field.setEngineAllSubviews(engine.get());
    // A tap at a fifth of the width falls in the minus half, one at four fifths in the plus half.
    const auto left = field.convertToWindow({field.width() * 0.2f, field.height() / 2.0f});
    const auto right = field.convertToWindow({field.width() * 0.8f, field.height() / 2.0f});
    // The cases cover a plain step each way, both limits and a start below the range: 99 plus
    // stays 99, 1 minus stays 1, and 0 ends at 1 whichever half is tapped.
    struct Case {
        float start;
        bool plus;
        float expected;
    };
    // Taps further apart than a double tap, so each is a single one.
    for (const Case c : {Case{50, false, 49}, Case{50, true, 51}, Case{99, true, 99}, Case{1, false, 1},
                         Case{0, true, 1}, Case{0, false, 1}}) {
        engine->setValue(kWhole, c.start, false);
        // Makes sure the start value is stored unscaled and unrounded, since otherwise a wrong
        // result after the tap could not be blamed on the step.
        ASSERT_FLOAT_EQ(engine->getValue(kWhole), c.start) << "the parameter holds whole numbers";
        touchDown(c.plus ? right : left);
        EXPECT_EQ(field.armed(), c.plus ? ViewIField::Armed::Plus : ViewIField::Armed::Minus);
        EXPECT_FLOAT_EQ(engine->getValue(kWhole), c.start); // nothing changes before the release
        touchUp(c.plus ? right : left, 0.1);
        EXPECT_FLOAT_EQ(engine->getValue(kWhole), c.expected) << c.start << (c.plus ? " plus" : " minus");
        EXPECT_EQ(field.armed(), ViewIField::Armed::None);
        UiClock::advance(1.0);
    }
}

TEST_F(RadioAndFieldTest, CancelledFieldTouchStepsNothing) {
    ViewIField field(kWhole, "ifield_plus", "ifield_minus", "ifield_off", {20, 20});
    container.addSubview(&field);
    field.setEngineAllSubviews(engine.get());
    engine->setValue(kWhole, 40.0f, false);
    touchDown(field.frame().getCentre() + juce::Point<float>{10.0f, 0.0f});
    // The touch ends without a release, so the armed half must be cleared and the step dropped; a
    // half left armed would stay shown as pressed.
    host->router().cancelAll();
    EXPECT_EQ(field.armed(), ViewIField::Armed::None);
    EXPECT_FLOAT_EQ(engine->getValue(kWhole), 40.0f);
}

TEST_F(RadioAndFieldTest, FieldDrawsTheNumberTwoPlacesWideInWhite) {
    ViewIField field(kWhole, "ifield_plus", "ifield_minus", "ifield_off", {20, 20});
    container.addSubview(&field);
    field.setEngineAllSubviews(engine.get());
    engine->setValue(kWhole, 7.0f, false);
    RecordingContext g;
    field.draw(g);
    // The number is padded to two places, so 7 is drawn with a leading space.
    const auto* text = g.findText(" 7");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->font.name, "Arial-BoldMT");
    EXPECT_FLOAT_EQ(text->font.size, 14.0f);
    EXPECT_EQ(text->colour, (Rgba{1, 1, 1, 1}));
    EXPECT_NEAR(text->bounds.getCentreX(), field.width() / 2.0f, 0.5f);
}

// Neither widget is given the engine, though the fixture has one, so touches must leave its values
// alone and drawing must record nothing at all.
TEST_F(RadioAndFieldTest, NothingDrawnOrWrittenWithoutEngine) {
    ViewIField field(kWhole, "ifield_plus", "ifield_minus", "ifield_off", {20, 20});
    ViewRButton radio(p::kGlobalCategory, 3, "rbutton_on", "rbutton_off", {100, 20});
    container.addSubview(&field);
    container.addSubview(&radio);
    engine->setValue(kWhole, 10.0f, false);
    touchDown(field.frame().getCentre());
    touchUp(field.frame().getCentre());
    UiClock::advance(1.0);
    touchDown(radio.frame().getCentre());
    touchUp(radio.frame().getCentre());
    EXPECT_FLOAT_EQ(engine->getValue(kWhole), 10.0f);
    // The radio button stands for item 3, so any other selection shows that its touch did not get
    // through.
    EXPECT_NE(engine->getSelectionValue(p::kGlobalCategory), 3);
    RecordingContext g;
    field.draw(g);
    radio.draw(g);
    EXPECT_TRUE(g.ops().empty());
}

} // namespace
} // namespace zoma::gui::test
