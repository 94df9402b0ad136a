#pragma once

// What the engine asks of the view controller that owns it (the application's or the
// plugin's). The engine never calls these from the render thread: requests are flags and
// posts that the owner's main-thread timer delivers (CEngine::serviceMainThread).
class EngineViewController {
public:
    virtual ~EngineViewController() = default;
    virtual void updateView() = 0;
    virtual void newPresetView() = 0;
    virtual bool activeMPE() = 0;
    virtual void saveRecord() = 0;
};
