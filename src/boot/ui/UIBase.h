// UIBase and UIProgressClass: the base components of the product's own screens (the
// extraction screen, the log console's windows). UIBase has nothing to do at start or per
// frame; UIProgressClass is the base of progress windows, which report progress in three
// forms (the shorter ones pass -1 for what they leave out) and name the canvas they are
// placed on. Frame thread only.
#pragma once

#include <string>

#include "engine/core/Behaviour.h"

class UIBase : public engine::Behaviour {};

class UIProgressClass : public UIBase {
public:
    bool bAutoClose = false;

    void OnProgress(float percent) { OnProgress(percent, -1, -1, -1); }
    void OnProgress(float percent, int count, int totalCount) {
        OnProgress(percent, count, totalCount, -1);
    }
    virtual void OnProgress(float percent, int count, int totalCount, int progressType) {
        (void)percent;
        (void)count;
        (void)totalCount;
        (void)progressType;
    }
    virtual std::string OnGetCanvasName() { return "Canvas"; }
};
