/*
 * Checks the views that show engine data as text, the custom oscillator view and the small panel
 * for naming, copying, pasting and clearing an object. The displays read the engine, or the owner
 * attached to it, when they draw, so a test changes the source first and then inspects the
 * recorded text. Several objects here refer to something they don't own, such as an editor, an
 * opener or a readout's timer, and the tests end those lifetimes in turn to check that the link is
 * dropped.
 */
#include "GuiTestSupport.h"

#include "core/params/VoiceIds.h"
#include "engine/EngineViewController.h"
#include "gui/toolkit/ObjectDetail.h"
#include "gui/toolkit/ValueDisplays.h"

#include <cmath>

namespace zoma::gui::test {
namespace {

namespace p = zoma::params;

// An owner of the engine that answers the CPU readout.
class LoadOwner final : public EngineViewController, public CPULoadReporter {
public:
    // Just the CPU text matters to these tests; the other overrides are there to complete the
    // interface.
    void updateView() override {}
    void newPresetView() override {}
    bool activeMPE() override { return false; }
    void saveRecord() override {}
    std::string GetCPULoad() override { return "12.5"; }
};

class ValueDisplayTest : public GuiTest {};

TEST_F(ValueDisplayTest, ParameterTextCentredAtTheTop) {
    ViewPText text(p::kFilter1Cutoff, 13.0f, {10, 10, 120, 20});
    container.addSubview(&text);
    text.setEngineAllSubviews(engine.get());
    engine->setValue(p::kFilter1Cutoff, 0.3f, false);
    RecordingContext g;
    text.draw(g);
    const std::string value = engine->getValueText(p::kFilter1Cutoff);
    ASSERT_FALSE(value.empty());
    const auto* op = g.findText(value);
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->font.name, "Trebuchet MS");
    EXPECT_FLOAT_EQ(op->font.size, 13.0f);
    EXPECT_EQ(op->colour, (Rgba{0.8f, 0.9f, 1.0f, 1.0f}));
    // Positions are recorded in the view's own coordinates, so the frame's origin at (10, 10)
    // doesn't appear.
    EXPECT_FLOAT_EQ(op->bounds.getY(), 0.0f);
    const float width = Fonts::measure(value, {"Trebuchet MS", 13.0f}).x;
    // The left edge is rounded down to a whole point: a text 31 points wide would start at 44, not
    // 44.5.
    EXPECT_FLOAT_EQ(op->bounds.getX(), std::floor((120.0f - width) / 2.0f));
}

TEST_F(ValueDisplayTest, CpuReadoutShowsTheOwnersTextOrNoLoad) {
    // The layout size is set to something other than 1024 wide so that scaling shows: the font
    // becomes 10 * 1200 / 1024, about 11.72 points.
    RootView::setUiwidth(1200.0f);
    RootView::setUiheight(800.0f);
    ViewCPUWindow cpu({0, 0, 80, 24});
    container.addSubview(&cpu);
    cpu.setEngineAllSubviews(engine.get());
    RecordingContext plain;
    cpu.draw(plain);
    ASSERT_EQ(plain.texts().size(), 1u);
    EXPECT_EQ(plain.texts()[0].text, "-.-"); // the application's answer: no measurement

    LoadOwner owner;
    engine->viewController = &owner;
    RecordingContext g;
    cpu.draw(g);
    // The engine outlives the local owner, so the pointer is cleared right after drawing. It has
    // to happen before the assertions, because a failing ASSERT leaves the function early.
    engine->viewController = nullptr;
    const auto* op = g.findText("12.5");
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op->font.name, "Helvetica");
    EXPECT_FLOAT_EQ(op->font.size, 10.0f * 1200.0f / 1024.0f);
    EXPECT_EQ(op->colour, (Rgba{1.0f, 0.92f, 0.8f, 1.0f}));
    EXPECT_EQ(op->bounds.getPosition(), (juce::Point<float>{0.0f, 10.0f}));
}

// Being added to a view tree starts the timer and being removed stops it.
TEST_F(ValueDisplayTest, CpuReadoutTicksEveryTenthOfASecondOnlyInAWindow) {
    auto cpu = std::make_unique<ViewCPUWindow>(juce::Rectangle<float>{0, 0, 80, 24});
    EXPECT_FALSE(cpu->isPolling());
    container.addSubview(cpu.get());
    EXPECT_TRUE(cpu->isPolling());
    EXPECT_EQ(DelayedCalls::pendingCount(cpu.get()), 1);
    UiClock::advance(1.0);
    // After a second of ticks there is still one pending call, so ticks replace one another
    // instead of piling up.
    EXPECT_EQ(DelayedCalls::pendingCount(cpu.get()), 1);
    cpu->removeFromSuperview();
    EXPECT_FALSE(cpu->isPolling());
    EXPECT_EQ(DelayedCalls::pendingCount(cpu.get()), 0);
}

TEST_F(ValueDisplayTest, CustomOscDrawsNothingAndForgetsADeadEditor) {
    CustomOsc osc({0, 0, 100, 40}, p::kOsc1Wave);
    container.addSubview(&osc);
    osc.setEngineAllSubviews(engine.get());
    RecordingContext g;
    osc.draw(g);
    EXPECT_TRUE(g.ops().empty());
    // The editor is owned by the test and never added to the container, so the link set below is
    // the one connection between the two views.
    auto editor = std::make_unique<RootView>(juce::Rectangle<float>{0, 0, 100, 40});
    osc.setEditorView(editor.get());
    EXPECT_EQ(osc.editorView(), editor.get());
    osc.redraw();
    editor.reset();
    EXPECT_EQ(osc.editorView(), nullptr);
    osc.redraw(); // reaches nothing, and does not touch the dead editor
}

// The view that opened the object panel; counts its refreshes.
class Opener final : public RootView {
public:
    // Lets a test tell one refresh from two, which a plain flag couldn't.
    int refreshed = 0;
    void updateCurrentView() override { ++refreshed; }
};

class ObjectDetailTest : public GuiTest {};

TEST_F(ObjectDetailTest, PanelSizeLabelAndName) {
    Opener opener;
    ObjectDetailController controller(&opener, engine.get());
    EXPECT_EQ(controller.preferredContentSize(), (juce::Point<float>{320.0f, 120.0f}));
    EXPECT_EQ(controller.view().frame(), (juce::Rectangle<float>{0, 0, 320, 120}));
    EXPECT_EQ(controller.view().engine(), engine.get());
    // The name field is filled during construction, with no draw or refresh needed.
    EXPECT_EQ(controller.view().fieldText(), engine->getObjectName());
    RecordingContext g;
    controller.view().draw(g);
    const auto* label = g.findText("Name:");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->font.name, "ArialMT");
    EXPECT_FLOAT_EQ(label->font.size, 16.0f);
}

// Copying stores the selected index as the source for a later paste. With index -1 the source
// keeps the 2 from the copy before, so an empty selection doesn't overwrite an earlier copy.
TEST_F(ObjectDetailTest, CopyTakesTheSelectedEntryAndANegativeOneNothing) {
    Opener opener;
    ObjectDetailController controller(&opener, engine.get());
    engine->m_iArpeggioNo = 2;
    engine->m_PopupObjectSource = 0;
    controller.copyObject();
    EXPECT_EQ(engine->m_PopupObjectSource, 2u);
    engine->m_iArpeggioNo = -1;
    controller.copyObject();
    EXPECT_EQ(engine->m_PopupObjectSource, 2u);
    controller.saveObject(); // no entry: nothing saved, nothing breaks
}

TEST_F(ObjectDetailTest, PasteAndClearRefreshTheOpenerWhileItLives) {
    auto opener = std::make_unique<Opener>();
    ObjectDetailController controller(opener.get(), engine.get());
    controller.pasteObject();
    controller.clearObject();
    // Paste and clear account for one refresh apiece.
    EXPECT_EQ(opener->refreshed, 2);
    opener.reset();
    controller.pasteObject(); // the opener is gone: only the panel's own name field refreshes
    EXPECT_EQ(controller.view().fieldText(), engine->getObjectName());
}

} // namespace
} // namespace zoma::gui::test
