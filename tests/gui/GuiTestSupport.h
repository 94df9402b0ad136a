#pragma once

// What the editor's tests share: a private home folder (MIDI learn reads and writes its file
// there), JUCE's GUI singletons without a display, the virtual clock, and a view tree under a view
// host that synthetic touches drive.

#include "engine/CEngine.h"
#include "gui/toolkit/RootView.h"
#include "gui/toolkit/layer/Clock.h"
#include "gui/toolkit/layer/ViewHost.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace zoma::gui::test {

// A container that records the protocol messages its widgets send up.
class RecordingContainer : public RootView {
public:
    struct Edit {
        int id, state;
        juce::Point<float> at;
    };
    std::vector<Edit> edits;
    std::vector<int> touched;
    std::vector<std::pair<int, bool>> commands;
    bool stateOn = false;

    void updateParameter(int id, int state, juce::Point<float> at) override {
        edits.push_back({id, state, at});
    }
    void updateParameter(int id) override { touched.push_back(id); }
    bool isStateOnFor(int) override { return stateOn; }
    void setStateFor(int command, bool on) override { commands.push_back({command, on}); }
    int statesSent(int state) const {
        int n = 0;
        for (const Edit& e : edits) n += e.state == state;
        return n;
    }
};

class GuiTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Home = std::filesystem::temp_directory_path() /
                 ("zoma-gui-" + std::to_string(::getpid()) + "-" + std::to_string(++s_Counter));
        std::filesystem::create_directories(m_Home);
        ::setenv("ZOMA_HOME", m_Home.c_str(), 1);
        RootView::resetState();
        UiClock::useVirtual();
        View::setAnimationTestMode(false);
        setCurrentIdiom(Idiom::Phone);
        engine = std::make_unique<CEngine>();
        container.setFrame({0, 0, 800, 600});
        host = std::make_unique<ViewHost>(container);
        host->setSize(800, 600);
        setCurrentIdiom(Idiom::Phone);
    }
    void TearDown() override {
        host.reset();
        engine.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_Home, ec);
    }

    // One finger: down, moves, up on the virtual clock (dt seconds between events).
    void touchDown(juce::Point<float> p) { host->router().began(0, p, UiClock::now()); }
    void touchMove(juce::Point<float> p, double dt = 0.0) {
        UiClock::advance(dt);
        host->router().moved(0, p, UiClock::now());
    }
    void touchUp(juce::Point<float> p, double dt = 0.0) {
        UiClock::advance(dt);
        host->router().ended(0, p, UiClock::now());
    }

    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<CEngine> engine;
    RecordingContainer container;
    std::unique_ptr<ViewHost> host;

private:
    std::filesystem::path m_Home;
    static inline int s_Counter = 0;
};

} // namespace zoma::gui::test
