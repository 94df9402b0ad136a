// zoma_gui_gallery: every widget of the editor's toolkit in a real window, bound to a live engine.
//
//   zoma_gui_gallery [--size WIDTHxHEIGHT]
//
// It reads commands on stdin, one a line, and answers on stdout (the X test drives it this way):
//   layout        "widget NAME X Y W H PARAM" per widget in screen pixels, then "layout end"
//   value ID      "value ID V": the engine's value of parameter ID
//   meter L R     sets the master peaks the level meter shows (the engine renders no audio here)
//   shot PATH     grabs the window's pixels from the X server into a PNG, then per widget
//                 "pixels NAME DIFF INK HASH": mean difference (0-255) from the widget's own
//                 rendering, share of its pixels that differ from the background, a hash of them;
//                 then "shot end"
//   popover       "popover 1" while a menu popover is open, else "popover 0"
//   quit          "value ID V" for every bound parameter, then exits (also at the end of stdin)

#include "gui/gallery/Gallery.h"

#include "engine/CEngine.h"
#include "gui/toolkit/layer/Clock.h"
#include "gui/toolkit/layer/ViewHost.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

using zoma::gui::gallery::Gallery;

namespace {

// Our own connection to the X server: JUCE 7.0.5 fails with BadAtom on a server without a window
// manager unless the window-manager atoms exist, so they are created before the first window; the
// connection stays open (the server would forget them at its last client's exit) and serves the
// screen grabs, which read what the server shows, not what JUCE meant to draw.
Display* openDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return nullptr;
    for (const char* atom :
         {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "WM_STATE", "WM_CHANGE_STATE", "_NET_WM_PING",
          "_NET_WM_NAME", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE",
          "_NET_WM_WINDOW_TYPE_NORMAL", "_MOTIF_WM_HINTS", "_NET_FRAME_EXTENTS", "_NET_ACTIVE_WINDOW",
          "_NET_SUPPORTED", "UTF8_STRING"})
        XInternAtom(display, atom, False);
    XFlush(display);
    return display;
}

int channelOf(unsigned long pixel, unsigned long mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<int>(((pixel & mask) >> shift) * 255u / max);
}

// The screen's pixels in `area` (root-window coordinates), or an invalid image.
juce::Image grabScreen(Display* display, juce::Rectangle<int> area) {
    XImage* x = XGetImage(display, DefaultRootWindow(display), area.getX(), area.getY(),
                          static_cast<unsigned>(area.getWidth()), static_cast<unsigned>(area.getHeight()),
                          AllPlanes, ZPixmap);
    if (x == nullptr) return {};
    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
    for (int y = 0; y < area.getHeight(); ++y)
        for (int xx = 0; xx < area.getWidth(); ++xx) {
            const unsigned long p = XGetPixel(x, xx, y);
            image.setPixelAt(xx, y,
                             juce::Colour(static_cast<juce::uint8>(channelOf(p, x->red_mask)),
                                          static_cast<juce::uint8>(channelOf(p, x->green_mask)),
                                          static_cast<juce::uint8>(channelOf(p, x->blue_mask))));
        }
    XDestroyImage(x);
    return image;
}

struct RegionCheck {
    double diff = 0.0; // mean absolute channel difference, 0-255
    double ink = 0.0;  // share of pixels that differ from the background by more than a shade
    juce::uint32 hash = 2166136261u;
};

RegionCheck checkRegion(const juce::Image& screen, const juce::Image& expected, juce::Rectangle<int> r,
                        juce::Colour background) {
    RegionCheck c;
    r = r.getIntersection(screen.getBounds()).getIntersection(expected.getBounds());
    if (r.isEmpty()) return c;
    double sum = 0.0;
    long inked = 0;
    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x) {
            const juce::Colour s = screen.getPixelAt(x, y), e = expected.getPixelAt(x, y);
            sum += std::abs(s.getRed() - e.getRed()) + std::abs(s.getGreen() - e.getGreen()) +
                   std::abs(s.getBlue() - e.getBlue());
            const int d = std::abs(s.getRed() - background.getRed()) +
                          std::abs(s.getGreen() - background.getGreen()) +
                          std::abs(s.getBlue() - background.getBlue());
            inked += d > 24;
            for (juce::uint8 b : {s.getRed(), s.getGreen(), s.getBlue()}) c.hash = (c.hash ^ b) * 16777619u;
        }
    const double n = static_cast<double>(r.getWidth()) * r.getHeight();
    c.diff = sum / (3.0 * n);
    c.ink = static_cast<double>(inked) / n;
    return c;
}

// Cleared when the message loop ends, so the stdin reader stops posting to it.
std::atomic<bool> g_running{true};

void say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class GalleryWindow final : public juce::Component {
public:
    GalleryWindow(CEngine& engine, int width, int height)
        : m_Gallery(engine, static_cast<float>(width), static_cast<float>(height)), m_Host(m_Gallery) {
        setName("Zoma widget gallery");
        setOpaque(true);
        addAndMakeVisible(m_Host);
        setBounds(0, 0, width, height);
        addToDesktop(juce::ComponentPeer::windowAppearsOnTaskbar);
        setVisible(true);
    }
    void resized() override { m_Host.setBounds(getLocalBounds()); }
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }
    Gallery& gallery() { return m_Gallery; }

private:
    Gallery m_Gallery;
    zoma::gui::ViewHost m_Host;
};

class Driver {
public:
    Driver(Display* display, CEngine& engine, GalleryWindow& window)
        : m_Display(display), m_Engine(engine), m_Window(window) {}

    void run(const std::string& line) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "layout") {
            layout();
        } else if (command == "value") {
            int id = 0;
            in >> id;
            value(id);
        } else if (command == "meter") {
            // What the render thread leaves for the meters; the gallery's engine renders no audio.
            float left = 0.0f, right = 0.0f;
            in >> left >> right;
            m_Engine.peakMasterL = left;
            m_Engine.peakMasterR = right;
            say("meter");
        } else if (command == "shot") {
            std::string path;
            in >> path;
            // Paint everything that is pending, give the server a moment to show it, then grab.
            if (auto* peer = m_Window.getPeer()) peer->performAnyPendingRepaintsNow();
            juce::Timer::callAfterDelay(300, [this, path] { shot(path); });
        } else if (command == "popover") {
            say(m_Window.gallery().popoverShown() ? "popover 1" : "popover 0");
        } else if (command == "quit") {
            quit();
        } else if (!command.empty()) {
            say("error unknown command " + command);
        }
    }

    void quit() {
        for (const auto& e : m_Window.gallery().entries())
            if (e.parameter >= 0) value(e.parameter);
        say("bye");
        juce::MessageManager::getInstance()->stopDispatchLoop();
    }

private:
    void layout() {
        for (const auto& e : m_Window.gallery().entries()) {
            const auto b = e.view->getScreenBounds();
            char text[256];
            std::snprintf(text, sizeof text, "widget %s %d %d %d %d %d", e.name.c_str(), b.getX(), b.getY(),
                          b.getWidth(), b.getHeight(), e.parameter);
            say(text);
        }
        say("layout end");
    }

    void value(int id) {
        char text[64];
        std::snprintf(text, sizeof text, "value %d %.6f", id, static_cast<double>(m_Engine.getValue(id)));
        say(text);
    }

    void shot(const std::string& path) {
        const auto area = m_Window.getScreenBounds();
        XSync(m_Display, False);
        const juce::Image screen = grabScreen(m_Display, area);
        if (!screen.isValid()) {
            say("error the X server returned no image");
            return;
        }
        juce::File file(path);
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat png;
        if (!out.openedOk() || !png.writeImageToStream(screen, out)) {
            say("error cannot write " + path);
            return;
        }
        out.flush();
        // What the window's components render now, at the same size, as the reference.
        const juce::Image expected = m_Window.createComponentSnapshot(m_Window.getLocalBounds(), true, 1.0f);
        const juce::Colour background = RootView::backColor().colour();
        for (const auto& e : m_Window.gallery().entries()) {
            const auto r = m_Window.getLocalArea(e.view, e.view->getLocalBounds());
            const RegionCheck c = checkRegion(screen, expected, r, background);
            char text[256];
            std::snprintf(text, sizeof text, "pixels %s %.3f %.4f %08x", e.name.c_str(), c.diff, c.ink,
                          static_cast<unsigned>(c.hash));
            say(text);
        }
        say("shot end");
    }

    Display* m_Display;
    CEngine& m_Engine;
    GalleryWindow& m_Window;
};

} // namespace

int main(int argc, char** argv) {
    int width = 844, height = 390;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
            if (std::sscanf(argv[++i], "%dx%d", &width, &height) != 2 || width < 320 || height < 240 ||
                width > 4096 || height > 4096) {
                std::fprintf(stderr, "zoma_gui_gallery: --size wants WIDTHxHEIGHT (320x240 to 4096x4096)\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: zoma_gui_gallery [--size WIDTHxHEIGHT]\n");
            return 2;
        }
    }
    Display* display = openDisplay();
    if (display == nullptr) {
        std::fprintf(stderr, "zoma_gui_gallery: no X display (run it under xvfb-run or a desktop)\n");
        return 1;
    }
    int rc = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceGui;
        zoma::gui::UiClock::useReal();
        auto engine = std::make_unique<CEngine>();
        engine->m_ZOMA.newInstrument();
        engine->presetPrintName = "Widget gallery";
        auto window = std::make_unique<GalleryWindow>(*engine, width, height);
        Driver driver(display, *engine, *window);

        // Commands arrive on a reader thread and run on the message thread, one by one.
        std::thread reader([&driver] {
            std::string line;
            while (std::getline(std::cin, line) && g_running.load())
                juce::MessageManager::callAsync([&driver, line] { driver.run(line); });
            if (g_running.load()) juce::MessageManager::callAsync([&driver] { driver.quit(); });
        });
        juce::Timer::callAfterDelay(500, [] { say("ready"); });
        juce::MessageManager::getInstance()->runDispatchLoop();
        g_running = false;
        window.reset();
        engine.reset();
        // The reader blocks on stdin; it ended with stdin or leaves with the process.
        reader.detach();
        rc = 0;
    }
    XCloseDisplay(display);
    std::fflush(stdout);
    // A detached reader may still wait on stdin: leave without running static destructors under it.
    std::_Exit(rc);
}
