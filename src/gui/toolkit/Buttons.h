#pragma once

// The toolkit's buttons. Command buttons know only a command number: they ask their superview
// which state to show (isStateOnFor) and trigger the command (setStateFor), both passed up the view
// tree. Parameter buttons set an engine parameter directly and show its value.

#include "gui/toolkit/Learnable.h"

#include <string>
#include <vector>

// Image pair, text on a highlight box, or a labelled bar; optionally a toggle.
class ViewButton final : public RootView {
public:
    ViewButton(int command, const char* imgOn, const char* imgOff, juce::Point<float> at);
    ViewButton(int command, juce::Rectangle<float> rect, std::string onText, std::string offText);
    ViewButton(int command, juce::Rectangle<float> rect, std::string label);

    bool showState = false;       // a toggle showing the state its superview reports
    bool actionOnRelease = false; // act at touch-up instead of touch-down
    bool flipDraw = false, flipDrawReverse = false;
    bool isOn();

    void touchesBegan(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesEnded(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesCancelled(const std::vector<zoma::gui::Touch>& touches) override;
    void draw(zoma::gui::DrawContext& g) override;
    void layoutSubviews() override;

private:
    bool stateFromSuperview();
    juce::Image buttonImageOn, buttonImageOff;
    std::string imageOn, imageOff, onText, offText, labelText;
    int m_Command;
    bool bInTouch = false, bSelfDraw = false, bTextDraw = false;
    float m_fTextSize;
};

// Text in a rounded box of the module panels: a command or a parameter toggle.
class GUIButton final : public RootView {
public:
    static GUIButton* withCommand(int command, juce::Rectangle<float> frame, std::string label);
    static GUIButton* withParameter(int id, juce::Rectangle<float> frame, std::string label);
    bool isOn();
    void touchesBegan(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesEnded(const std::vector<zoma::gui::Touch>& touches) override;
    void draw(zoma::gui::DrawContext& g) override;
    juce::Rectangle<float> rect() const { return buttonRect; }

private:
    GUIButton(int command, int parameter, juce::Rectangle<float> frame, std::string label);
    std::string label;
    int command, parameter;
    juce::Rectangle<float> buttonRect;
};

class KeyboardButton final : public RootView {
public:
    static constexpr int kCommand = 163;
    explicit KeyboardButton(juce::Point<float> at);
    void touchesEnded(const std::vector<zoma::gui::Touch>& touches) override;
    void draw(zoma::gui::DrawContext& g) override;
    void layoutSubviews() override;
};

// The dice of randomize commands: spins half a turn and sends its command at once.
class DiceView final : public RootView {
public:
    static constexpr double kSpinTime = 0.5;
    static DiceView* atPoint(juce::Point<float> topLeft, const char* dice, int command);
    static DiceView* atMidPoint(juce::Point<float> centre, const char* dice, int command);
    void touchesBegan(const std::vector<zoma::gui::Touch>& touches) override;
    void draw(zoma::gui::DrawContext& g) override;
    void layoutSubviews() override;

private:
    DiceView(const char* dice, int command);
    std::string m_dice;
    int m_Command;
    juce::Image dice;
    juce::Rectangle<float> lastFrame;
};

// Learnable parameter toggle: image pair or a self-drawn box with the parameter's label.
class ViewPButton final : public LearnableView {
public:
    ViewPButton(int id, const char* imgOn, const char* imgOff, juce::Point<float> at);
    ViewPButton(int id, juce::Rectangle<float> rect);
    ~ViewPButton() override;
    int learnParameter() const override { return processIndex(m_iParameter); }
    void touchesBegan(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesEnded(const std::vector<zoma::gui::Touch>& touches) override;
    void draw(zoma::gui::DrawContext& g) override;
    void layoutSubviews() override;

private:
    int m_iParameter;
    std::string imageOn, imageOff;
    juce::Image buttonImageOn, buttonImageOff;
    bool bSelfDraw = false;
};

// Learnable on/off of an effect: the power symbol.
class ViewPowerButton final : public LearnableView {
public:
    ViewPowerButton(int id, juce::Rectangle<float> rect);
    ~ViewPowerButton() override;
    int learnParameter() const override { return processIndex(m_iParameter); }
    void touchesBegan(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesEnded(const std::vector<zoma::gui::Touch>& touches) override;
    void draw(zoma::gui::DrawContext& g) override;

private:
    int m_iParameter;
};

// Cycles a parameter through a list of values, showing the label of the current one.
class GUIValueButton final : public RootView {
public:
    // Needs as many values as labels and at least one; otherwise null.
    static GUIValueButton* create(int id, juce::Rectangle<float> frame, std::vector<std::string> labels,
                                  std::vector<int> values);
    int currentIndex();
    void touchesBegan(const std::vector<zoma::gui::Touch>& touches) override;
    void touchesEnded(const std::vector<zoma::gui::Touch>& touches) override;
    void draw(zoma::gui::DrawContext& g) override;

private:
    GUIValueButton(int id, juce::Rectangle<float> frame, std::vector<std::string> labels,
                   std::vector<int> values);
    std::vector<std::string> buttonLabels;
    std::vector<int> buttonValues;
    juce::Rectangle<float> buttonRect;
    int parameter;
};

// What a radio list asks of its module when the selected LFO row is tapped again.
class DetailDialogOpener {
public:
    virtual ~DetailDialogOpener() = default;
    // Opens or closes the detail dialog of this code (type << 20 | right edge in page points).
    virtual void openDetailDialog(int code) = 0;
};

// One of n rows; a second tap on a selected LFO row toggles that LFO's detail dialog.
class GUIRadioButtons final : public RootView {
public:
    static constexpr int kMaxRows = 32;
    // Fewer than two labels: null.
    static GUIRadioButtons* create(int id, DetailDialogOpener* modul, juce::Rectangle<float> frame,
                                   std::vector<std::string> labels, std::string title);
    juce::Rectangle<float> rowRect(int i) const { return radioButtons[static_cast<size_t>(i)]; }
    // The dialog type of a row label (1-4 for the LFOs), 0 for none.
    static int dialogTypeFor(const std::string& label);
    void touchesEnded(const std::vector<zoma::gui::Touch>& touches) override;
    void draw(zoma::gui::DrawContext& g) override;

private:
    GUIRadioButtons(int id, DetailDialogOpener* modul, juce::Rectangle<float> frame,
                    std::vector<std::string> labels, std::string title);
    int parameter;
    DetailDialogOpener* modul;
    std::vector<std::string> radioLabels;
    std::string title;
    juce::Rectangle<float> titleRect;
    std::vector<juce::Rectangle<float>> radioButtons;
};
