#include "engine/native/AppNotices.h"

#include "engine/core/Application.h"
#include "engine/core/Engine.h"

namespace engine {

void AppNotices::Pause() {
    Engine::SendApplicationPause(true);
}

void AppNotices::Resume() {
    Engine::SendApplicationPause(false);
}

void AppNotices::LoseFocus() {
    Engine::SendApplicationFocus(false);
}

void AppNotices::GainFocus() {
    Engine::SendApplicationFocus(true);
}

void AppNotices::Quit() {
    Application::Quit();
}

void AppNotices::GoToBackground() {
    LoseFocus();
    Pause();
}

void AppNotices::ComeToForeground() {
    Resume();
    GainFocus();
}

}  // namespace engine
