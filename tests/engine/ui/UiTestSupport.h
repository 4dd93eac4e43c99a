// Helpers for the UI tests: a fresh engine with a screen of a given size, and objects
// with rectangles.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace engine::test {

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        Engine::Reset();
        Screen::SetSize(1920, 1080);
    }
    void TearDown() override { Engine::Reset(); }

    // A new object with a rectangle of default values, under `parent` (or at the root).
    static RectTransform* MakeRect(const std::string& name, Transform* parent = nullptr) {
        auto go = GameObject::Create(name);
        RectTransform* rect = go->AddComponent<RectTransform>().get();
        if (parent != nullptr) {
            rect->SetParent(parent, false);
        }
        return rect;
    }
    // A root overlay canvas of the screen's size.
    static Canvas* MakeCanvas(const std::string& name = "Canvas") {
        RectTransform* rect = MakeRect(name);
        Canvas* canvas = rect->GetGameObject()->AddComponent<Canvas>().get();
        Canvas::ForceUpdateCanvases();
        return canvas;
    }
};

}  // namespace engine::test
