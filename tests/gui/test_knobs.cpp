/*
 * Drives the knob and slider widgets through simulated touches and checks both the engine value
 * they write and the operations they draw into a recording context. The widgets here share the
 * parameter kPitch, so the engine is the meeting point: a touch or a learned MIDI controller
 * changes the value there, and the next draw reads it back. Gestures run on a simulated clock,
 * which makes finger speed, and with it the drag gain, exact. In MIDI edit mode a touch selects
 * the widget to be learned, and the next controller message binds to it.
 */
#include "GuiTestSupport.h"

#include "engine/MIDILearn.h"
#include "gui/toolkit/Knobs.h"
#include "gui/toolkit/Slider.h"

namespace zoma::gui::test {
namespace {

constexpr int kPitch = 153; // oscillator 1 coarse pitch: label "PITCH", default 0.5

class KnobTest : public GuiTest {
protected:
    // The base fixture comes first because the engine and the container are used here. The
    // container receives raw pointers, so the knobs stay owned by the fixture. The engine is
    // handed out last, once both knobs are in the tree it is passed down.
    void SetUp() override {
        GuiTest::SetUp();
        pageKnob = std::make_unique<ViewKnob>(kPitch, juce::Point<float>{100, 100}, 30.0, false);
        panelKnob = std::make_unique<GUIKnob>(kPitch, juce::Rectangle<float>{300, 50, 80, 100}, false);
        container.addSubview(pageKnob.get());
        container.addSubview(panelKnob.get());
        container.setEngineAllSubviews(engine.get());
    }
    // The knobs go before the base fixture is torn down, so they leave while the container and the
    // engine they were attached to are still in place.
    void TearDown() override {
        pageKnob.reset();
        panelKnob.reset();
        GuiTest::TearDown();
    }
    // A drag of `points` upward in 1-point steps that take no time (speed 0: the slowest gain).
    float dragUp(View& knob, float points) {
        // The frame centre is used directly as a touch position, so the knob has to sit directly
        // in the container.
        const auto c = knob.frame().getCentre();
        touchDown(c);
        for (int i = 1; i <= static_cast<int>(points); ++i) touchMove({c.x, c.y - static_cast<float>(i)});
        touchUp({c.x, c.y - points});
        return engine->getValue(kPitch);
    }
    std::unique_ptr<ViewKnob> pageKnob;
    std::unique_ptr<GUIKnob> panelKnob;
};

// At rest a page knob gains 1/16 per point over a full range of 300 points, so 300 points give 300
// / 16 / 300 = 0.0625. The panel knob moves at half that rate, and high resolution divides the
// page knob's rate by ten.
TEST_F(KnobTest, SlowDragOf300PointsMovesPageKnobBySixteenthAndPanelKnobByThirtySecond) {
    struct Case {
        KnobBase* knob;
        bool hiRes;
        float expected;
    };
    // The high resolution case stands last because it reuses the page knob and nothing switches
    // the mode off again.
    for (const Case& c :
         {Case{pageKnob.get(), false, 1.0f / 16.0f}, Case{panelKnob.get(), false, 1.0f / 32.0f},
          Case{pageKnob.get(), true, 1.0f / 160.0f}}) {
        // Starting at 0.2 leaves room above, so that clamping at 1 can't distort the measured
        // difference.
        engine->setValue(kPitch, 0.2f, false);
        if (c.hiRes) c.knob->setHiRes(true);
        EXPECT_NEAR(dragUp(*c.knob, 300.0f) - 0.2f, c.expected, 1e-5f);
    }
}

TEST_F(KnobTest, DragGainFollowsSpeedUpToTwo) {
    // 150 points at 1500 points per second: gain 2, a page knob goes from 0 to 1.
    engine->setValue(kPitch, 0.0f, false);
    const auto c = pageKnob->frame().getCentre();
    touchDown(c);
    // Each step covers 10 points in 1/150 second, which is 1500 points per second. At gain 2 the
    // sum is 150 * 2 / 300 = 1, exactly the end of the range.
    for (int i = 1; i <= 15; ++i) touchMove({c.x, c.y - 10.0f * i}, 10.0 / 1500.0);
    touchUp({c.x, c.y - 150.0f});
    EXPECT_FLOAT_EQ(engine->getValue(kPitch), 1.0f);

    // A steady 20 points per second: gain 20/160 + 1/16 per point, derived from the law.
    engine->setValue(kPitch, 0.0f, false);
    touchDown(c);
    for (int i = 1; i <= 40; ++i) touchMove({c.x, c.y - 2.0f * i}, 0.1);
    touchUp({c.x, c.y - 80.0f});
    // The gain is 0.125 + 0.0625 = 0.1875, so 80 points move the value by 80 * 0.1875 / 300 =
    // 0.05.
    EXPECT_NEAR(engine->getValue(kPitch), 80.0f * (20.0f / 160.0f + 1.0f / 16.0f) / 300.0f, 1e-5f);
}

// The default is written on the second press, not on its release. That press sends no state 0, yet
// the release still sends state 2.
TEST_F(KnobTest, DoubleTapRestoresDefaultWithoutStateZeroButStillEnds) {
    engine->setValue(kPitch, 0.9f, false);
    const auto c = pageKnob->frame().getCentre();
    touchDown(c);
    touchUp(c, 0.05);
    // Forgets what the first tap sent, so the counts below belong to the second tap alone.
    container.edits.clear();
    touchDown(c); // within the tap interval: tap count 2
    EXPECT_FLOAT_EQ(engine->getValue(kPitch), 0.5f);
    EXPECT_EQ(container.statesSent(0), 0);
    touchUp(c, 0.05);
    EXPECT_EQ(container.statesSent(2), 1);
}

TEST_F(KnobTest, HorizontalSwipeOnPageKnobChangesNothingUntilMoreVertical) {
    engine->setValue(kPitch, 0.5f, false);
    const auto c = pageKnob->frame().getCentre();
    touchDown(c);
    // 20 points sideways against 2 upward: the knob doesn't take this as a drag, and the value
    // stays. The next move brings the vertical travel to 40 against the same 20, and the drag
    // begins within the same touch.
    touchMove({c.x + 20, c.y - 2});
    EXPECT_FLOAT_EQ(engine->getValue(kPitch), 0.5f);
    EXPECT_FALSE(pageKnob->inDragging());
    touchMove({c.x + 20, c.y - 40});
    EXPECT_GT(engine->getValue(kPitch), 0.5f);
    touchUp({c.x + 20, c.y - 40});
}

// Travel beyond the end of the range isn't stored. From 0.99, 200 points at rest gain would reach
// about 1.032 and stop at 1; moving back 100 points then gives about 0.979. Were the excess kept,
// the value would still stand at 1 after the way back.
TEST_F(KnobTest, ValuesClampAndReverseAtOnce) {
    engine->setValue(kPitch, 0.99f, false);
    const auto c = pageKnob->frame().getCentre();
    touchDown(c);
    touchMove({c.x, c.y - 200}, 0.0);
    EXPECT_FLOAT_EQ(engine->getValue(kPitch), 1.0f);
    touchMove({c.x, c.y - 100}, 0.0);
    EXPECT_NEAR(engine->getValue(kPitch), 1.0f - 100.0f / 16.0f / 300.0f, 1e-5f);
    touchUp({c.x, c.y - 100});
}

TEST_F(KnobTest, DrawsLabelAndValueTextFromEngine) {
    RecordingContext g;
    panelKnob->draw(g);
    ASSERT_NE(g.findText("PITCH"), nullptr);
    const std::string value = engine->getValueText(kPitch);
    const auto* v = g.findText(value);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->font.name, "Helvetica");
    // The text size follows the radius the knob worked out from its rectangle, so the expectation
    // asks the knob for it instead of fixing a number.
    EXPECT_FLOAT_EQ(v->font.size, static_cast<float>(panelKnob->radiusValue()) * 10.0f / 32.0f);
    EXPECT_NEAR(v->bounds.getCentreY(), panelKnob->midPoint().y, 0.5f);
}

// Both knobs show the same parameter, yet just the touched one turns green while the other stays
// red: the choice for learning belongs to the widget, not to the parameter.
TEST_F(KnobTest, MidiEditShowsOverlaysAndLearnedControllerText) {
    RootView::setMidiEdit(true);
    const auto c = pageKnob->frame().getCentre();
    touchDown(c);
    touchUp(c);
    RecordingContext touched, other;
    pageKnob->draw(touched);
    panelKnob->draw(other);
    EXPECT_EQ(touched.findText(engine->getValueText(kPitch)), nullptr); // value texts vanish
    auto overlayColour = [](const RecordingContext& g) {
        Rgba last{};
        // Keeps the last quarter-opaque fill, since an overlay lies above what was drawn before
        // it. The exact comparison works because 0.25 has an exact float representation.
        for (const auto& op : g.ops())
            if (op.kind == RecordingContext::Kind::Fill && op.colour.a == 0.25f) last = op.colour;
        return last;
    };
    EXPECT_EQ(overlayColour(touched), (Rgba{0, 1, 0, 0.25f}));
    EXPECT_EQ(overlayColour(other), (Rgba{1, 0, 0, 0.25f}));

    engine->midiLearn->setValue(0.25f, 7, 0); // controller 7 on channel 1 arrives
    RecordingContext learned;
    pageKnob->draw(learned);
    // The channel is counted from 0 in the call but from 1 in the text, and the controller number
    // is padded to two digits.
    const auto* text = learned.findText("ch1::cc07");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->font.name, "Helvetica-Bold");
    EXPECT_EQ(text->colour, kHighlight);
}

TEST_F(KnobTest, LearnedControllerWritesEngineAndRedrawsThroughFlag) {
    RootView::setMidiEdit(true);
    touchDown(pageKnob->frame().getCentre());
    touchUp(pageKnob->frame().getCentre());
    // The first message after the touch makes the binding. With edit mode off again, the next
    // message on the same controller sets the parameter.
    engine->midiLearn->setValue(0.1f, 7, 0);
    RootView::setMidiEdit(false);
    engine->midiLearn->setValue(0.8f, 7, 0);
    EXPECT_FLOAT_EQ(engine->getValue(kPitch), 0.8f);
    // The message only marks the knob as needing a redraw; the poll clears the mark later.
    // Advancing two periods makes sure that a poll falls inside the interval.
    EXPECT_TRUE(pageKnob->needsRedrawFlag());
    UiClock::advance(LearnableView::kRedrawPollPeriod * 2);
    EXPECT_FALSE(pageKnob->needsRedrawFlag());
}

// A binding has two parts, the widget and the parameter. Destroying the widget clears the first,
// while the controller keeps its parameter.
TEST_F(KnobTest, DestroyedKnobLeavesMidiLearn) {
    RootView::setMidiEdit(true);
    touchDown(pageKnob->frame().getCentre());
    touchUp(pageKnob->frame().getCentre());
    engine->midiLearn->setValue(0.1f, 7, 0);
    pageKnob.reset();
    EXPECT_EQ(engine->midiLearn->boundObject(0, 7), nullptr);
    engine->midiLearn->setValue(0.6f, 7, 0); // must not reach the dead widget
    EXPECT_EQ(engine->midiLearn->boundParameter(0, 7), kPitch);
}

TEST_F(KnobTest, BipolarKnobAtMiddleDrawsShortTickOnTop) {
    ViewKnob knob(kPitch, {100, 300}, 30.0, true);
    container.addSubview(&knob);
    knob.setEngineAllSubviews(engine.get());
    engine->setValue(kPitch, 0.5f, false);
    RecordingContext g;
    knob.draw(g);
    // The second filled arc is the value arc: a 0.06 rad tick centred over the top of the knob.
    std::vector<juce::Rectangle<float>> arcs;
    for (const auto& op : g.ops())
        if (op.kind == RecordingContext::Kind::Fill) arcs.push_back(op.bounds);
    ASSERT_GE(arcs.size(), 2u);
    EXPECT_NEAR(arcs[1].getCentreX(), knob.midPoint().x, 0.5f);
    // The limit is 0.06 * 27 + 5 = 6.62 points, far too narrow for an arc that starts at one end
    // of the scale. The bottom check then places the tick in the upper part of the knob.
    EXPECT_LT(arcs[1].getWidth(), 0.06f * 27.0f + 5.0f);
    EXPECT_LT(arcs[1].getBottom(), knob.midPoint().y - 20.0f);
}

// Drawing and learning are independent: a knob of radius 4 records no operations, but a touch in
// edit mode still binds it. Before that, the lookup answers -1 for no controller.
TEST_F(KnobTest, SmallKnobDrawsNothingButRegisters) {
    ViewKnob tiny(kPitch, {50, 400}, 4.0, false);
    container.addSubview(&tiny);
    tiny.setEngineAllSubviews(engine.get());
    RecordingContext g;
    tiny.draw(g);
    EXPECT_TRUE(g.ops().empty());
    EXPECT_EQ(engine->midiLearn->getMIDIControllerForObject(&tiny), -1);
    RootView::setMidiEdit(true);
    touchDown(tiny.frame().getCentre());
    touchUp(tiny.frame().getCentre());
    engine->midiLearn->setValue(0.3f, 9, 0);
    EXPECT_EQ(engine->midiLearn->getMIDIControllerForObject(&tiny), 9);
}

class SliderTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        slider = std::make_unique<GUISlider>(kPitch, juce::Rectangle<float>{100, 100, 40, 200});
        container.addSubview(slider.get());
        container.setEngineAllSubviews(engine.get());
    }
    void TearDown() override {
        slider.reset();
        GuiTest::TearDown();
    }
    std::unique_ptr<GUISlider> slider;
};

TEST_F(SliderTest, TapChangesNothingAndSlowDragFollowsTravel) {
    engine->setValue(kPitch, 0.3f, false);
    const auto c = slider->frame().getCentre();
    touchDown(c);
    touchUp(c);
    EXPECT_FLOAT_EQ(engine->getValue(kPitch), 0.3f);

    // The first move starts from the value plus half a bevel of travel; then gain 0.02 at rest.
    const float S = slider->activeRect().getHeight(), b = slider->bevel();
    UiClock::advance(1.0); // a separate touch, not a double tap
    touchDown(c);
    for (int i = 1; i <= 100; ++i) touchMove({c.x, c.y - static_cast<float>(i)});
    touchUp({c.x, c.y - 100});
    EXPECT_NEAR(engine->getValue(kPitch), 0.3f + (b / 2.0f) / S + 100.0f * 0.02f / S, 1e-5f);
}

TEST_F(SliderTest, ValueBarAndMidiOverlay) {
    engine->setValue(kPitch, 0.5f, false);
    RecordingContext g;
    slider->draw(g);
    // The bar at 0.5 is a one-point line at the middle of the travel.
    const auto A = slider->activeRect();
    // The flag keeps the test from passing when no highlighted fill is drawn, in which case the
    // checks inside the loop would never run.
    bool found = false;
    for (const auto& op : g.ops())
        if (op.kind == RecordingContext::Kind::Fill && op.colour == kHighlight) {
            EXPECT_FLOAT_EQ(op.bounds.getHeight(), 1.0f);
            EXPECT_FLOAT_EQ(op.bounds.getY(), A.getY() + A.getHeight() / 2.0f);
            found = true;
        }
    EXPECT_TRUE(found);

    RootView::setMidiEdit(true);
    touchDown(slider->frame().getCentre());
    touchUp(slider->frame().getCentre());
    engine->midiLearn->setValue(0.5f, 7, 0);
    RecordingContext learned;
    slider->draw(learned);
    // The slider writes the same binding differently from the knob: channel 1 in two digits, a
    // dot, then the controller in three.
    ASSERT_NE(learned.findText("01.007"), nullptr);
    EXPECT_EQ(learned.findText("01.007")->font.name, "Arial-BoldMT");
}

} // namespace
} // namespace zoma::gui::test
