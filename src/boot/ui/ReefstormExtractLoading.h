// ReefstormExtractLoading: the extraction loading screen of this build's product.
//
// Made by the UI manager from its template when the configuration is ready. It shows an
// animated "loading" text until the extraction pipeline reports progress, then the
// progress bar with the percentage and the extraction text; on a device it reports the
// start and the end of the extraction to the native side once each. It fits itself to the
// screen at creation: bands above and below the 1080-unit design height, the background
// ("P_0") stretched on screens wider than 2340 units.
//
// The template supplies the references (the progress frame and bar, the labels, the
// animated image and its sprites) and the children "P_0" ... "P_4", "P_3_1", "Border".
// Frame thread only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "boot/ui/UIBase.h"
#include "engine/core/Vector.h"
#include "events/UG_Events.h"

namespace engine {
class Coroutine;
class GameObject;
class Image;
class RectTransform;
class Sprite;
class Text;
}  // namespace engine

class ReefstormExtractLoading : public UIProgressClass {
public:
    // From the template (held, so that a destroyed part reads as absent, never freed).
    std::shared_ptr<engine::RectTransform> m_Progress;
    std::shared_ptr<engine::RectTransform> m_Bar;
    std::shared_ptr<engine::Text> m_PText;
    std::shared_ptr<engine::Text> m_totle;
    std::shared_ptr<engine::Text> m_cur;
    std::shared_ptr<engine::Text> m_type;
    std::shared_ptr<engine::Text> m_per;
    std::shared_ptr<engine::Image> Img;
    std::vector<std::shared_ptr<engine::Sprite>> sprits;
    bool isplay = false;

    // Found at creation.
    std::shared_ptr<engine::GameObject> m_p0;
    std::shared_ptr<engine::GameObject> m_p1;
    std::shared_ptr<engine::GameObject> m_p2;
    std::shared_ptr<engine::GameObject> m_p3;
    std::shared_ptr<engine::GameObject> m_p3_1;
    std::shared_ptr<engine::GameObject> m_p4;
    std::shared_ptr<engine::Text> m_p3Text;
    std::shared_ptr<engine::Text> m_p3_1Text;

    int last = 0;
    float space = 0.2f;
    float time = 0.0f;
    bool pkg_start = false;
    bool pkg_end = false;
    int p3 = 0;
    std::array<std::string, 2> reportArg;
    engine::Vector2 realResolution;
    int lastPre = 0;

    void CompressProgress(const UG_CompressProgressEvent& e);
    void CompressStepEvent(const UG_CompressStepEvent& e);
    using UIProgressClass::OnProgress;
    void OnProgress(float percent, int count, int totalCount, int progressType) override;
    // Reports a node of the extraction to the native side ("reportProduct_Kerno").
    void Report(int nodeType_i, int nodeState_i, const std::string& errorMsg_s);
    void ShowP3();
    std::string OnGetCanvasName() override { return "Canvas"; }
    void _report(const std::string& data) { (void)data; }
    void _endReport(const std::string& data) { (void)data; }

    // Registers the component type for templates.
    static void RegisterComponentType();

protected:
    void Awake() override;
    void Start() override;
    void FixedUpdate() override;
    void OnDestroy() override;

private:
    void FitToScreen();
    static bool OnDevice();
    bool m_listening = false;
    std::shared_ptr<engine::Coroutine> m_showP3;
};
