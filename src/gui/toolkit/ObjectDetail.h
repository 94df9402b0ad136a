#pragma once

// The small arpeggio-object panel: a "Name:" label and a field that renames the selected
// arpeggio, and the controller's copy, save, paste and clear commands. No page opens it.
//
// Threads: main thread only.

#include "gui/toolkit/RootView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

// The arpeggio-name panel.
class ObjectDetailView final : public RootView {
public:
    explicit ObjectDetailView(juce::Rectangle<float> frame);
    ~ObjectDetailView() override;
    // The field shows the selected arpeggio's name again.
    void updateName();
    // What the field does on return: renames the selected arpeggio, then shows the name it has.
    void rename(const std::string& name);
    std::string fieldText() const;
    juce::TextEditor& field() { return m_Field; }
    void draw(zoma::gui::DrawContext& g) override;
    void layoutSubviews() override;

private:
    juce::TextEditor m_Field;
};

class ObjectDetailController {
public:
    static constexpr float kWidth = 320.0f, kHeight = 120.0f;

    // `from` is the view to refresh after paste and clear; watched, not owned.
    ObjectDetailController(zoma::gui::View* from, CEngine* engine);
    ObjectDetailView& view() { return *m_Panel; }
    juce::Point<float> preferredContentSize() const { return {kWidth, kHeight}; }

    void copyObject();
    void saveObject();
    void pasteObject();
    void clearObject();

private:
    void updateViews();
    std::unique_ptr<ObjectDetailView> m_Panel;
    juce::Component::SafePointer<zoma::gui::View> m_View;
    CEngine* engine;
};
