/*
 * Checks the level meter, the load readout and the edit popup in two ways. Static functions get
 * fixed inputs and are judged by the levels, colours and strings they return, while live widgets
 * go into the container and two of them are drawn into a recording context whose texts are read
 * back. UiClock is advanced by hand, so polling and hiding are tested without real waiting.
 */
#include "GuiTestSupport.h"

#include "gui/toolkit/Displays.h"

#include <cmath>

namespace zoma::gui::test {
namespace {

TEST(LevelMeterLaw, ColoursAndLengthsByLevel) {
    // A peak of 0.5 is 20 * log10(0.5) = -6.02 dB; the expected length is 1 - 6.0206 / 50 =
    // 0.87959.
    const float half = LevelMeter::levelOf(0.5f);
    EXPECT_NEAR(half, -6.0206f, 1e-3f);
    EXPECT_NEAR(LevelMeter::lengthOf(half), 0.87959f, 1e-4f);
    EXPECT_EQ(LevelMeter::leftColour(half), (Rgba{0.3f, 1.0f, 0.3f, 1.0f}));
    EXPECT_EQ(LevelMeter::rightColour(half), (Rgba{1.0f, 1.0f, 0.3f, 1.0f}));
    const float full = LevelMeter::levelOf(1.0f);
    EXPECT_FLOAT_EQ(LevelMeter::lengthOf(full), 1.0f);
    EXPECT_EQ(LevelMeter::leftColour(full), (Rgba{1.0f, 0.9f, 0.5f, 1.0f}));
    EXPECT_EQ(LevelMeter::rightColour(full), (Rgba{1.0f, 0.3f, 0.3f, 1.0f}));
    // By the decibel formula 0.0001 would be -80, but so quiet a peak is expected at the floor of
    // -100, where the bar has no length.
    EXPECT_FLOAT_EQ(LevelMeter::levelOf(0.0001f), -100.0f);
    EXPECT_FLOAT_EQ(LevelMeter::lengthOf(-100.0f), 0.0f);
}

TEST(InfoViewText, VoicesRightAlignedAndLoadInPercent) {
    EXPECT_EQ(InfoView::textFor(12, 0.76f), " 12 | 76%");
    EXPECT_EQ(InfoView::textFor(128, 0.05f), "128 | 5 %");
}

TEST(EditPopupText, CutsAtCharacterBoundary) {
    std::string text(98, 'a');
    text += "\xC3\xA9"; // a two-byte character across byte 99
    // The text has 100 bytes, so keeping 99 would split the last character; it is dropped whole
    // and 98 bytes remain.
    EXPECT_EQ(ViewEditWindow::cutUtf8(text, 99), std::string(98, 'a'));
    EXPECT_EQ(ViewEditWindow::cutUtf8("short", 99), "short");
}

class DisplayTest : public GuiTest {};

TEST_F(DisplayTest, ReadoutIsRedAboveThreeQuartersLoad) {
    InfoView info({0, 0, 120, 20});
    container.addSubview(&info);
    info.setEngineAllSubviews(engine.get());
    engine->cpu_load = 0.76f;
    RecordingContext g;
    info.draw(g);
    const auto texts = g.texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, InfoView::textFor(info.soundingVoices(), 0.76f));
    EXPECT_EQ(texts[0].colour, (Rgba{1.0f, 0.3f, 0.3f, 1.0f}));
    EXPECT_EQ(texts[0].font.name, "HelveticaNeue-Light");
}

TEST_F(DisplayTest, MeterTicksOnlyWhileInWindow) {
    auto meter = std::make_unique<LevelMeter>(juce::Rectangle<float>{0, 0, 100, 6}, 14, 15);
    EXPECT_FALSE(meter->isPolling());
    container.addSubview(meter.get());
    EXPECT_TRUE(meter->isPolling());
    UiClock::advance(1.0);
    // A second of ticking must leave one pending call, not a pile of them, and removal must leave
    // none.
    EXPECT_EQ(DelayedCalls::pendingCount(meter.get()), 1);
    meter->removeFromSuperview();
    EXPECT_FALSE(meter->isPolling());
    EXPECT_EQ(DelayedCalls::pendingCount(meter.get()), 0);
}

TEST_F(DisplayTest, PopupStaysUpUntilTwoSecondsAfterLastChange) {
    ViewEditWindow popup({0, 0, 200, 30});
    container.addSubview(&popup);
    popup.setEngineAllSubviews(engine.get());
    popup.setHidden(true);
    popup.updateParameter(153, 0);
    EXPECT_FALSE(popup.isHidden());
    // These steps add up to five seconds, so the popup survives only if each change restarts the
    // two-second wait.
    for (int i = 0; i < 50; ++i) {
        UiClock::advance(0.1);
        popup.updateParameter(153, 1);
    }
    popup.updateParameter(153, 2);
    UiClock::advance(1.9);
    EXPECT_FALSE(popup.isHidden());
    UiClock::advance(0.2);
    EXPECT_TRUE(popup.isHidden());

    RecordingContext g;
    popup.draw(g);
    const std::string label = engine->getLabelText(153);
    const std::string value = engine->getValueText(153);
    const auto* text = g.findText(label + ":  " + value);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->bounds.getPosition(), (juce::Point<float>{10.0f, 7.0f}));
}

} // namespace
} // namespace zoma::gui::test
