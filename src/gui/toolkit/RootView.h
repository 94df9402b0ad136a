#pragma once

// The two base views of the editor and what they share: the engine pointer handed down the tree,
// the interface-wide state (layout size and scale, background colour and dark mode, MIDI-edit mode,
// page and channel), images by name at the interface scale, and the upward view protocol whose
// messages a widget sends to its superview.
//
// Threads: main thread only.

#include "gui/toolkit/MenuItem.h"
#include "gui/toolkit/layer/DrawContext.h"
#include "gui/toolkit/layer/ScrollView.h"
#include "gui/toolkit/layer/View.h"

#include <string>

class CEngine;

// The messages a view sends up the tree. Defaults do nothing and do not forward: a chain stops at
// the first view that does not handle a message.
class ViewProtocol {
public:
    virtual ~ViewProtocol() = default;
    // An edit gesture on parameter id: state 0 began, 1 changed, 2 ended.
    virtual void updateParameter(int /*id*/, int /*state*/, juce::Point<float> /*location*/) {}
    // The widget under the finger edits id.
    virtual void updateParameter(int /*id*/) {}
    virtual bool isStateOnFor(int /*command*/) { return false; }
    virtual void setStateFor(int /*command*/, bool /*on*/) {}
    virtual void setCommand(int /*command*/, int /*argument*/) {}
    virtual void menuItemSelected(const sMenuItem& /*row*/, int /*menu*/) {}
    virtual bool isMenuItemSelected(const sMenuItem& /*row*/, int /*menu*/) { return false; }
    virtual bool inDragging() { return false; }
    virtual void updateParameterDisplay() {}
    virtual void updateData() {}
    virtual void updateCurrentView() {}
    virtual void wakeup() {}
    virtual void terminate() {}
    virtual void viewDidShow() {}
    virtual void viewDidHide() {}
    virtual int getHelpID() { return 0; }
    virtual int getMenuIDFor(int) { return 0; }
    // Stores the engine and hands it to every direct subview that is a base view.
    virtual void setEngineAllSubviews(CEngine* engine) = 0;
};

// The base views' engine distribution: the direct subviews of `view` that are base views.
void distributeEngine(zoma::gui::View& view, CEngine* engine);

class RootView : public zoma::gui::View, public ViewProtocol {
public:
    RootView() = default;
    explicit RootView(juce::Rectangle<float> frame) : View(frame) {}

    // --- engine (borrowed)
    CEngine* engine() const { return m_pEngine; }
    void setEngine(CEngine* engine) { m_pEngine = engine; }
    void setEngineAllSubviews(CEngine* engine) override;

    // Nesting depth of the module panel that shows the view (0 main panels).
    void setRecursion(int recursion) { m_iRecursion = recursion; }
    int getRecursion() const { return m_iRecursion; }

    // The superview as a base view, or null (then protocol messages go nowhere).
    ViewProtocol* upward() const;

    // --- interface-wide state
    static int channel();
    static void setChannel(int channel);
    static int drumchannel();
    static void setDrumchannel(int channel);
    static bool midiEdit();
    static void setMidiEdit(bool on);
    static int page();
    static void setPage(int page);
    static int fxpage();
    static void setFXPage(int page);
    static float uiwidth();
    static void setUiwidth(float width);
    static float uiheight();
    static void setUiheight(float height);
    // The interface scale from the layout size (1.0 in the plugin); also kept as the image scale.
    static float uiscale();
    static bool darkMode();
    static void setDarkMode(bool on);
    static zoma::gui::Rgba backColor();
    // Keeps the colour; dark mode when its brightness is below 0.7 or its alpha below 0.25.
    static void setBackColor(zoma::gui::Rgba colour);
    static float backBrightness();
    // The plugin build: the scale is always 1.
    static void setExtension(bool on);
    static bool isExtension();
    // Widgets that do not translate ids pass them through here.
    static int processIndex(int id) { return id; }
    // Resets every interface-wide value to its start value (for tests and a new window).
    static void resetState();

    // --- images by name, at the interface scale
    static juce::Image loadImage(const char* name);
    static juce::Image loadImage(const char* name, float factor);
    static float imageScale();

    static bool isMonophonic() { return true; }
    static int getDrumFromPad(int pad);

protected:
    CEngine* m_pEngine = nullptr;
    int m_iRecursion = 0;
};

class RootScrollView : public zoma::gui::ScrollView, public ViewProtocol {
public:
    RootScrollView() = default;
    explicit RootScrollView(juce::Rectangle<float> frame) : ScrollView(frame) {}

    CEngine* engine() const { return m_pEngine; }
    void setEngine(CEngine* engine) { m_pEngine = engine; }
    void setEngineAllSubviews(CEngine* engine) override;
    ViewProtocol* upward() const;

    // Whether the first part is the one in use, as the engine says (no engine: no).
    bool isStateOnFor(int command) override;
    // Selects the first part (the scroll views' own channel copy goes to 0).
    void setStateFor(int command, bool on) override;

    // Its own copies, kept apart from RootView's; nothing in the editor reads them.
    static int channel();
    static void setChannel(int channel);

    // Plain lookup of the name, then the device variant; no "-568h" variant and no scaling.
    static juce::Image loadImage(const char* name);

protected:
    CEngine* m_pEngine = nullptr;
};

// Unit conversions of the EQ graph.
class Utils {
public:
    static float convertToNormGain(float dB) { return (dB + 12.5f) / 25.0f; }
    static float convertToNormF0(float hz) { return hz / 2000.0f; }
    static float convertToLogFrequency(float x);
    static float convertToBandwidth(float q);
    static float intepolateValueFrom(float a, float b, float t) { return a + (b - a) * t; }
};
