#include "gui/toolkit/ObjectDetail.h"

#include "engine/CEngine.h"

using namespace zoma::gui;

namespace {
const FontSpec kLabelFont{"ArialMT", 16.0f};
constexpr float kMargin = 10.0f;
} // namespace

// ---------------------------------------------------------------- ObjectDetailView

ObjectDetailView::ObjectDetailView(juce::Rectangle<float> frame) {
    m_Field.setMultiLine(false);
    m_Field.setReturnKeyStartsNewLine(false);
    m_Field.onReturnKey = [this] { rename(m_Field.getText().toStdString()); };
    addAndMakeVisible(m_Field);
    setFrame(frame);
    layoutSubviews();
}

ObjectDetailView::~ObjectDetailView() {
    removeChildComponent(&m_Field);
}

void ObjectDetailView::layoutSubviews() {
    const float labelWidth = Fonts::measure("Name:", kLabelFont).x;
    const float x = kMargin + labelWidth + kMargin;
    m_Field.setBounds(
        juce::Rectangle<float>(x, kMargin, std::max(0.0f, width() - x - kMargin), 28.0f).toNearestInt());
}

void ObjectDetailView::updateName() {
    if (m_pEngine == nullptr) {
        m_Field.setText({}, false);
        return;
    }
    // The list is read first so the name is that of the list as it stands on disk now.
    m_pEngine->getObjectList();
    m_Field.setText(m_pEngine->getObjectName(), false);
}

void ObjectDetailView::rename(const std::string& name) {
    // The engine refuses names that are not plain file names and names already taken; the field
    // then shows the name that stayed.
    if (m_pEngine != nullptr && !name.empty()) m_pEngine->renameObject(name);
    updateName();
}

std::string ObjectDetailView::fieldText() const {
    return m_Field.getText().toStdString();
}

void ObjectDetailView::draw(DrawContext& g) {
    if (m_pEngine == nullptr) return;
    const auto size = Fonts::measure("Name:", kLabelFont);
    g.drawText("Name:", kLabelFont, {kMargin, kMargin + (28.0f - size.y) / 2.0f},
               darkMode() ? Rgba{1, 1, 1, 1} : Rgba{0, 0, 0, 1});
}

// ---------------------------------------------------------------- ObjectDetailController

ObjectDetailController::ObjectDetailController(View* from, CEngine* e)
    : m_Panel(std::make_unique<ObjectDetailView>(juce::Rectangle<float>{0.0f, 0.0f, kWidth, kHeight})),
      m_View(from), engine(e) {
    m_Panel->setEngineAllSubviews(engine);
    m_Panel->updateName();
}

void ObjectDetailController::copyObject() {
    // A negative selection names no entry: it must not turn into a huge unsigned number.
    if (engine != nullptr && engine->getObjectNo() >= 0)
        engine->copyObject(static_cast<unsigned>(engine->getObjectNo()));
}

void ObjectDetailController::saveObject() {
    if (engine != nullptr && engine->getObjectNo() >= 0)
        engine->saveObject(static_cast<unsigned>(engine->getObjectNo()));
}

void ObjectDetailController::pasteObject() {
    updateViews();
}

void ObjectDetailController::clearObject() {
    updateViews();
}

void ObjectDetailController::updateViews() {
    m_Panel->updateName();
    // The view that opened the panel may be gone by now: then there is nothing to refresh.
    if (View* owner = m_View.getComponent()) {
        if (auto* proto = dynamic_cast<ViewProtocol*>(owner)) proto->updateCurrentView();
        owner->repaint();
    }
}
