#include "boot/ui/ReefstormExtractLoading.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>

#include "boot/platform/AndroidPlatform.h"
#include "engine/core/Application.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Messenger.h"
#include "engine/core/Routine.h"
#include "engine/core/Sprite.h"
#include "engine/core/Time.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/Text.h"
#include "events/UG_EventManager.h"

namespace {

constexpr float DESIGN_ASPECT = 1.7777778f;  // 16:9

std::shared_ptr<engine::GameObject> Child(engine::Transform* root, const char* name) {
    engine::Transform* t = root->Find(name);
    return t != nullptr ? std::static_pointer_cast<engine::GameObject>(
                              t->GetGameObject()->shared_from_this())
                        : nullptr;
}

void Show(const std::shared_ptr<engine::GameObject>& go, bool shown) {
    if (go && go->IsAlive() && go->ActiveSelf() != shown) {
        go->SetActive(shown);
    }
}

void SetText(const std::shared_ptr<engine::Text>& label, const std::string& text) {
    if (label && label->IsAlive()) {
        label->SetText(text);
    }
}

std::shared_ptr<engine::Text> LabelOf(const std::shared_ptr<engine::GameObject>& go) {
    return go ? go->GetComponentInChildren<engine::Text>(true) : nullptr;
}

engine::GameObject* ObjectOf(const std::shared_ptr<engine::RectTransform>& rect) {
    return rect && rect->IsAlive() ? rect->GetGameObject() : nullptr;
}

engine::Generator Repeat(float first, float every, std::function<void()> call) {
    co_yield engine::WaitForSeconds::Make(first);
    for (;;) {
        call();
        co_yield engine::WaitForSeconds::Make(every);
    }
}

}  // namespace

bool ReefstormExtractLoading::OnDevice() {
    using engine::RuntimePlatform;
    const RuntimePlatform p = engine::Application::Platform();
    return (p == RuntimePlatform::Android || p == RuntimePlatform::IPhonePlayer) &&
           !engine::Application::IsEditor();
}

void ReefstormExtractLoading::Awake() {
    engine::Log::Info("ReefstormExtractLoading Awake");
    engine::Transform* root = GetTransform();
    m_p0 = Child(root, "P_0");
    m_p1 = Child(root, "P_1");
    m_p2 = Child(root, "P_2");
    m_p3 = Child(root, "P_3");
    m_p3_1 = Child(root, "P_3_1");
    m_p4 = Child(root, "P_4");
    m_p3Text = LabelOf(m_p3);
    m_p3_1Text = LabelOf(m_p3_1);
    Show(m_p4, false);
    Show(m_p3_1, false);
    Show(m_p3, true);
    Show(m_p2, engine::Application::Platform() != engine::RuntimePlatform::IPhonePlayer);
    if (engine::GameObject* frame = ObjectOf(m_Progress)) {
        frame->SetActive(false);
    }
    if (m_Bar && m_Bar->IsAlive()) {
        m_Bar->SetSizeDelta({0.0f, m_Bar->SizeDelta().y});
    }
    SetText(LabelOf(m_p4), "初始资源检测中.");
    SetText(m_p3Text, "游戏加载中...");
    FitToScreen();
}

void ReefstormExtractLoading::FitToScreen() {
    const int width = engine::Screen::Width();
    const int height = engine::Screen::Height();
    // A screen without size has no aspect: it is fitted like the design itself.
    const float aspect =
        width > 0 && height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 0.0f;
    if (auto canvas = engine::GameObject::Find("Canvas")) {
        if (auto scaler = canvas->GetComponent<engine::CanvasScaler>()) {
            scaler->SetMatchWidthOrHeight(aspect > DESIGN_ASPECT ? 1.0f : 0.0f);
        }
    }
    if (aspect > DESIGN_ASPECT) {
        realResolution = {1080.0f / static_cast<float>(height) * static_cast<float>(width),
                          1080.0f};
    } else {
        const float y =
            width > 0 ? 1920.0f / static_cast<float>(width) * static_cast<float>(height) : 0.0f;
        realResolution = {1920.0f, y > 0.0f ? y : 540.0f};
    }
    if (auto border = Child(GetTransform(), "Border")) {
        engine::Transform* t = border->GetTransform();
        for (int i = 0; i < t->ChildCount() && i < 2; ++i) {
            if (auto* band = dynamic_cast<engine::RectTransform*>(t->GetChild(i))) {
                band->SetSizeDelta({0.0f, (realResolution.y - 1080.0f) * 0.5f});
            }
        }
        Show(border, true);
    }
    if (m_p0) {
        engine::Transform* t = m_p0->GetTransform();
        const engine::Vector3 scale = t->LocalScale();
        t->SetLocalScale(
            {realResolution.x > 2340.0f ? realResolution.x / 2340.0f : 1.0f, scale.y, scale.z});
    }
}

void ReefstormExtractLoading::Start() {
    UG_EventManager& bus = UG_EventManager::Instance();
    bus.AddListener(this, &ReefstormExtractLoading::CompressProgress, -1);
    bus.AddListener(this, &ReefstormExtractLoading::CompressStepEvent, -1);
    m_listening = true;
    engine::Messenger::AddListener(
        "report", engine::Messenger::Handler::Bind(this, &ReefstormExtractLoading::_report));
    engine::Messenger::AddListener(
        "report2", engine::Messenger::Handler::Bind(this, &ReefstormExtractLoading::_endReport));
    reportArg = {"report", "0"};
    m_showP3 = StartCoroutine(Repeat(0.5f, 0.5f, [this] { ShowP3(); }));
}

void ReefstormExtractLoading::ShowP3() {
    p3 = (p3 + 1) % 3;
    static const char* texts[] = {"游戏加载中.", "游戏加载中..", "游戏加载中..."};
    SetText(m_p3Text, texts[p3]);
}

void ReefstormExtractLoading::CompressProgress(const UG_CompressProgressEvent& e) {
    const float progress = e.Progress();
    if (OnDevice()) {
        if (progress == 0.0f && !pkg_start) {
            Report(30, 1, "");
            pkg_start = true;
        }
        if (progress == 1.0f && !pkg_end) {
            Report(40, 1, "");
            pkg_end = true;
        }
    }
    const int percent = static_cast<int>(progress * 100.0f);
    engine::GameObject* frame = ObjectOf(m_Progress);
    if ((lastPre > 0 || percent == 1) && progress > 0.0f) {
        Show(m_p3, false);
        Show(m_p4, false);
        if (frame != nullptr && !frame->ActiveSelf()) {
            frame->SetActive(true);
        }
        OnProgress(progress, -1, -1, -1);
        if (m_showP3) {
            StopCoroutine(m_showP3);
            m_showP3.reset();
        }
    } else if (lastPre == 0 && progress > 0.0f) {
        Show(m_p3, true);
        Show(m_p3_1, false);
        if (frame != nullptr && frame->ActiveSelf()) {
            frame->SetActive(false);
        }
        SetText(m_p3Text, "游戏加载中...");
    }
    lastPre = percent;
}

void ReefstormExtractLoading::CompressStepEvent(const UG_CompressStepEvent& e) {
    engine::Log::Info("ReefstormExtractLoading CompressStepEvent " +
                      UG_EnumName<UG_CompressStep>(kCompressStepNames, e.Setp()));
    if (OnDevice() && e.Setp() == UG_CompressStep::Step_BeginCheck) {
        Report(20, 1, "");
    }
}

void ReefstormExtractLoading::OnProgress(float percent, int count, int totalCount,
                                         int progressType) {
    Show(std::static_pointer_cast<engine::GameObject>(GetGameObject()->shared_from_this()), true);
    if (Img && Img->IsAlive()) {
        Img->GetGameObject()->SetActive(true);
    }
    Show(m_p3_1, true);
    const int shown = static_cast<int>(std::floor(percent * 100.0f));
    SetText(m_totle, "资源总数:" + std::to_string(totalCount));
    SetText(m_cur, "处理个数:" + std::to_string(count));
    SetText(m_type, "进度类型:" + std::to_string(progressType));
    SetText(m_per, "操作进度:" + std::to_string(shown) + "%");
    if (m_Bar && m_Bar->IsAlive() && m_Progress && m_Progress->IsAlive()) {
        m_Bar->SetSizeWithCurrentAnchors(engine::RectTransform::Axis::Horizontal,
                                         m_Progress->GetRect().width * percent);
    }
    SetText(m_PText, std::to_string(shown) + "%");
    SetText(m_p3_1Text, "资源解压中(不消耗流量)..." + std::to_string(shown) + "%");
}

void ReefstormExtractLoading::Report(int nodeType_i, int nodeState_i,
                                     const std::string& errorMsg_s) {
    engine::Log::Info("reportProduct_Kerno " + std::to_string(nodeType_i));
    nlohmann::ordered_json report;
    report["batchID"] = "";
    report["nodeType"] = nodeType_i;
    report["nodeState"] = nodeState_i;
    report["errorMsg"] = errorMsg_s;
    AndroidPlatform::Instance()->CallJavaActivityFunc(
        "reportProduct_Kerno",
        {std::string("report2"),
         report.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)});
}

void ReefstormExtractLoading::FixedUpdate() {
    if (!isplay || !Img || !Img->IsAlive() || sprits.empty()) {
        return;  // nothing to animate (a frame animation of no sprites stays still)
    }
    const float now = engine::Time::TimeSinceStart();
    if (now <= time) {
        return;
    }
    last = (last + 1) % static_cast<int>(sprits.size());
    Img->SetSprite(sprits[static_cast<std::size_t>(last)]);
    time = now + space;
}

void ReefstormExtractLoading::OnDestroy() {
    engine::Log::Info("EmbedUIExtractResource OnDestory");
    if (m_listening) {
        UG_EventManager& bus = UG_EventManager::Instance();
        bus.RemoveListener(this, &ReefstormExtractLoading::CompressProgress, -1);
        bus.RemoveListener(this, &ReefstormExtractLoading::CompressStepEvent, -1);
        m_listening = false;
    }
}

void ReefstormExtractLoading::RegisterComponentType() {
    using R = ReefstormExtractLoading;
    engine::ComponentRegistry::Register<R>("ReefstormExtractLoading")
        .Field("m_Progress",
               [](R& r, const engine::FieldValue& v) {
                   r.m_Progress = v.Get<std::shared_ptr<engine::RectTransform>>();
               })
        .Field("m_Bar",
               [](R& r, const engine::FieldValue& v) {
                   r.m_Bar = v.Get<std::shared_ptr<engine::RectTransform>>();
               })
        .Field("m_PText",
               [](R& r, const engine::FieldValue& v) {
                   r.m_PText = v.Get<std::shared_ptr<engine::Text>>();
               })
        .Field("m_totle",
               [](R& r, const engine::FieldValue& v) {
                   r.m_totle = v.Get<std::shared_ptr<engine::Text>>();
               })
        .Field("m_cur",
               [](R& r, const engine::FieldValue& v) {
                   r.m_cur = v.Get<std::shared_ptr<engine::Text>>();
               })
        .Field("m_type",
               [](R& r, const engine::FieldValue& v) {
                   r.m_type = v.Get<std::shared_ptr<engine::Text>>();
               })
        .Field("m_per",
               [](R& r, const engine::FieldValue& v) {
                   r.m_per = v.Get<std::shared_ptr<engine::Text>>();
               })
        .Field("Img",
               [](R& r, const engine::FieldValue& v) {
                   r.Img = v.Get<std::shared_ptr<engine::Image>>();
               })
        .Field("sprits",
               [](R& r, const engine::FieldValue& v) {
                   r.sprits = v.Get<std::vector<std::shared_ptr<engine::Sprite>>>();
               })
        .Field("isplay", [](R& r, const engine::FieldValue& v) { r.isplay = v.Get<bool>(); })
        .Field("space", [](R& r, const engine::FieldValue& v) { r.space = v.Get<float>(); });
}
