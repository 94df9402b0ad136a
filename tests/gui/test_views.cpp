/*
 * Checks the base behaviour that the widgets build on: layout scale, hit testing, touch routing,
 * scrolling, delayed calls, animation and the passing of engine and commands through the view
 * tree. Touches enter through the host's router, which picks an owner by hit test and sends it the
 * later phases until the touch ends or is cancelled. Scale, background colour and animation mode
 * are static and shared by all views, so tests that change them put them back. Time passes only
 * when a test moves the simulated clock.
 */
#include "GuiTestSupport.h"

#include "gui/toolkit/Buttons.h"
#include "gui/toolkit/layer/Notifications.h"
#include "gui/toolkit/layer/ScrollView.h"

namespace zoma::gui::test {
namespace {

// A view that logs the touch phases it receives.
class Pad : public View {
public:
    explicit Pad(juce::Rectangle<float> f) : View(f) {}
    std::vector<std::pair<Touch::Phase, int>> log; // phase, tap count
    // Logs the first touch of the group alone, which is enough while a pad is touched by one
    // finger.
    void touchesBegan(const std::vector<Touch>& t) override { log.push_back({t[0].phase, t[0].tapCount}); }
    void touchesMoved(const std::vector<Touch>& t) override { log.push_back({t[0].phase, t[0].tapCount}); }
    void touchesEnded(const std::vector<Touch>& t) override { log.push_back({t[0].phase, t[0].tapCount}); }
    void touchesCancelled(const std::vector<Touch>& t) override {
        log.push_back({t[0].phase, t[0].tapCount});
    }
};

TEST(UiScale, FollowsLayoutSize) {
    struct Case {
        float w, h, scale;
    };
    RootView::resetState();
    // The reference width changes just above 844: up to there the scale is width / 844, beyond it
    // width / 1024. One point more therefore drops the scale from 1 to about 0.825.
    for (const Case& c : {Case{1024, 768, 1.0f}, Case{844, 390, 1.0f}, Case{845, 390, 845.0f / 1024.0f},
                          Case{568, 320, 568.0f / 844.0f}}) {
        RootView::setUiwidth(c.w);
        RootView::setUiheight(c.h);
        EXPECT_FLOAT_EQ(RootView::uiscale(), c.scale) << c.w;
        EXPECT_FLOAT_EQ(RootView::imageScale(), c.scale);
    }
    // In extension mode the scale is 1 whatever the size, here still 568 by 320.
    RootView::setExtension(true);
    EXPECT_FLOAT_EQ(RootView::uiscale(), 1.0f);
    RootView::resetState();
}

// Either a low brightness or a low alpha makes the mode dark. The second colour is bright but
// nearly transparent; the third, at 0.7 and 0.25, meets neither condition.
TEST(DarkMode, FollowsBrightnessAndAlpha) {
    RootView::setBackColor({0.69f, 0.69f, 0.69f, 1.0f});
    EXPECT_TRUE(RootView::darkMode());
    RootView::setBackColor({0.9f, 0.9f, 0.9f, 0.2f});
    EXPECT_TRUE(RootView::darkMode());
    RootView::setBackColor({0.7f, 0.7f, 0.7f, 0.25f});
    EXPECT_FALSE(RootView::darkMode());
    RootView::resetState();
}

TEST(Idiom, DecidedByWindowSize) {
    EXPECT_EQ(idiomForSize(844, 390), Idiom::Phone);
    EXPECT_EQ(idiomForSize(1024, 768), Idiom::Tablet);
}

class ViewTest : public GuiTest {};

// The view added later lies on top. Each property is put back before the next one is tried, so a
// single cause explains each result.
TEST_F(ViewTest, HitTestSkipsHiddenTouchOffAndTransparentViews) {
    Pad below({0, 0, 100, 100}), top({0, 0, 100, 100});
    container.addSubview(&below);
    container.addSubview(&top);
    EXPECT_EQ(container.hitTestView({50, 50}), &top);
    top.setHidden(true);
    EXPECT_EQ(container.hitTestView({50, 50}), &below);
    top.setHidden(false);
    top.setUserInteractionEnabled(false);
    EXPECT_EQ(container.hitTestView({50, 50}), &below);
    top.setUserInteractionEnabled(true);
    // The cut-off for transparency lies between 0.005 and 0.02: a view can be almost invisible and
    // still take touches.
    top.setViewAlpha(0.005f);
    EXPECT_EQ(container.hitTestView({50, 50}), &below);
    top.setViewAlpha(0.02f);
    EXPECT_EQ(container.hitTestView({50, 50}), &top);
    // A point outside both pads falls through to the container itself.
    EXPECT_EQ(container.hitTestView({500, 500}), &container);
}

TEST_F(ViewTest, TapsCountUpAndSeveralTouchesAreApart) {
    Pad a({0, 0, 100, 100}), b({200, 0, 100, 100});
    container.addSubview(&a);
    container.addSubview(&b);
    touchDown({50, 50});
    touchUp({50, 50}, 0.1);
    touchDown({52, 50});
    touchUp({52, 50}, 0.1);
    // Entries 0 and 1 are the first press and release, so entry 2 is the second press. It counts
    // as a second tap although it lands 2 points away.
    EXPECT_EQ(a.log[2].second, 2);
    UiClock::advance(1.0);
    touchDown({50, 50});
    EXPECT_EQ(a.log.back().second, 1);
    // The second finger goes to the router directly under id 1, while finger 0 is still down on
    // the other pad. Both keep their own owner.
    host->router().began(1, {250, 50}, UiClock::now());
    host->router().moved(1, {260, 50}, UiClock::now());
    EXPECT_EQ(host->router().ownerOf(0), &a);
    EXPECT_EQ(host->router().ownerOf(1), &b);
    EXPECT_EQ(b.log.size(), 2u);
}

TEST_F(ViewTest, FocusLossAndHidingCancelTouches) {
    Pad a({0, 0, 100, 100});
    container.addSubview(&a);
    touchDown({50, 50});
    host->cancelAllTouches();
    EXPECT_EQ(a.log.back().first, Touch::Phase::Cancelled);
    touchDown({50, 50});
    // Hiding a view in mid-touch ends the touch at once, so the view gets its Cancelled phase and
    // the router holds no active touch.
    a.setHidden(true);
    EXPECT_EQ(a.log.back().first, Touch::Phase::Cancelled);
    EXPECT_EQ(host->router().activeCount(), 0);
}

class VetoScroll : public ScrollView {
public:
    using ScrollView::ScrollView;
    bool veto = false;
    // The scroll view asks this before taking a touch away from its content; false leaves the
    // touch with the content.
    bool touchesShouldCancelInContentView(View*) override { return !veto; }
};

TEST_F(ViewTest, ScrollViewTakesOverUnlessVetoed) {
    VetoScroll scroll({0, 0, 200, 200});
    scroll.setContentSize({200, 1000});
    Pad content({0, 0, 200, 100});
    scroll.contentView().addSubview(&content);
    container.addSubview(&scroll);
    touchDown({50, 50});
    touchMove({50, 30});
    EXPECT_EQ(content.log.back().first, Touch::Phase::Cancelled);
    // The finger moves up from 50 to 30, so the content follows and the offset grows by 20.
    EXPECT_FLOAT_EQ(scroll.contentOffset().y, 20.0f);
    touchUp({50, 30});

    // The first half left the offset at 20; it has to be 0 again for the last check to show that
    // nothing scrolled.
    scroll.setContentOffset({0, 0});
    scroll.veto = true;
    content.log.clear();
    touchDown({50, 50});
    touchMove({50, 30});
    EXPECT_EQ(content.log.back().first, Touch::Phase::Moved);
    EXPECT_FLOAT_EQ(scroll.contentOffset().y, 0.0f);
    touchUp({50, 30});
}

TEST_F(ViewTest, DelayedCallsAndObserversEndWithTheView) {
    int ran = 0;
    {
        // Both callbacks are tied to the view, which dies before the clock moves. The post then
        // reaches 0 observers, and the counter stays 0.
        Pad temp({0, 0, 10, 10});
        temp.performAfter(0.5, [&] { ++ran; });
        Notifications::addObserver("GUIWave", &temp, [&](const void*) { ++ran; });
    }
    UiClock::advance(1.0);
    EXPECT_EQ(Notifications::post("GUIWave"), 0);
    EXPECT_EQ(ran, 0);
    Pad kept({0, 0, 10, 10});
    kept.performAfter(0.5, [&] { ++ran; });
    // 0.4 is short of the delay of 0.5, and the next 0.2 passes it.
    UiClock::advance(0.4);
    EXPECT_EQ(ran, 0);
    UiClock::advance(0.2);
    EXPECT_EQ(ran, 1);
}

TEST_F(ViewTest, AnimationsRunOnTheClockOrJumpInTestMode) {
    Pad v({0, 0, 10, 10});
    bool done = false;
    // The three targets are frame, alpha and rotation; an empty one leaves that property alone.
    v.animate(0.5, {juce::Rectangle<float>{100, 0, 10, 10}, 0.5f, std::nullopt}, [&] { done = true; });
    UiClock::advance(0.25);
    // Halfway through, x is expected near 50; the wide limits leave room for an eased curve.
    EXPECT_GT(v.frame().getX(), 30.0f);
    EXPECT_LT(v.frame().getX(), 70.0f);
    UiClock::advance(0.5);
    EXPECT_TRUE(done);
    EXPECT_FLOAT_EQ(v.viewAlpha(), 0.5f);
    // In this mode the end state applies immediately, so the rotation is checked without moving
    // the clock, despite the duration of 10 seconds.
    View::setAnimationTestMode(true);
    v.animate(10.0, {std::nullopt, std::nullopt, 3.14f});
    EXPECT_FLOAT_EQ(v.rotation(), 3.14f);
    View::setAnimationTestMode(false);
}

// The engine is handed from RootView to RootView. A plain View in between breaks the chain, so the
// inner view gets none.
TEST_F(ViewTest, EngineReachesOnlyBaseViewsAndUnhandledCommandsAreSwallowed) {
    View plain({0, 0, 100, 100});
    RootView inner({0, 0, 50, 50});
    RootView direct({100, 0, 50, 50});
    plain.addSubview(&inner);
    container.addSubview(&plain);
    container.addSubview(&direct);
    container.setEngineAllSubviews(engine.get());
    EXPECT_EQ(direct.engine(), engine.get());
    EXPECT_EQ(inner.engine(), nullptr);

    RootView swallowing({0, 200, 100, 100});
    container.addSubview(&swallowing);
    auto* button = GUIButton::withCommand(130, {0, 0, 60, 30}, "Go");
    // The factory returns a raw pointer, and the parent takes ownership here.
    swallowing.addOwnedSubview(std::unique_ptr<View>(button));
    swallowing.setEngineAllSubviews(engine.get());
    touchDown({10, 210});
    touchUp({10, 210});
    // The press lands on the button, and its command stops at the RootView around it, which
    // doesn't handle it. It isn't passed on to the container.
    EXPECT_TRUE(container.commands.empty());
}

TEST_F(ViewTest, DiceSendsItsCommandAtOnceAndSpins) {
    auto* dice = DiceView::atPoint({10, 10}, "dice", 130);
    container.addOwnedSubview(std::unique_ptr<View>(dice));
    // There is no release: the command goes out on the press, before the spin has run.
    touchDown({20, 20});
    ASSERT_EQ(container.commands.size(), 1u);
    EXPECT_EQ(container.commands[0], (std::pair<int, bool>{130, true}));
    UiClock::advance(1.0);
    EXPECT_NEAR(dice->rotation(), 3.14f, 1e-4f);
}

TEST_F(ViewTest, KnobRendersItsArcIntoAnImageWithoutDisplay) {
    GUIButton* on = GUIButton::withParameter(0xc00001, {0, 0, 120, 60}, "VEL");
    container.addOwnedSubview(std::unique_ptr<View>(on));
    container.setEngineAllSubviews(engine.get());
    engine->setValue(0xc00001, 1.0f, false);
    const juce::Image image = renderToImage(*on);
    // The box is filled with the highlight colour where the label is not.
    const juce::Colour px = image.getPixelAt(15, 15);
    EXPECT_NEAR(px.getFloatRed(), 1.0f, 0.02f);
    // The tolerance allows for eight-bit colour channels, where 0.7 can't be stored exactly.
    EXPECT_NEAR(px.getFloatBlue(), 0.7f, 0.02f);
    EXPECT_EQ(image.getPixelAt(2, 2).getAlpha(), 0); // outside the box nothing is drawn
}

} // namespace
} // namespace zoma::gui::test
