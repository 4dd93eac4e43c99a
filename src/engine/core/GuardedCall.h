// GuardedCall: the one guarded dispatch for every call the engine makes into user code —
// behaviour callbacks, routines, frame hooks, reset hooks, scene builders, scene-loaded
// listeners, messenger handlers, text message handlers, button listeners and the like.
//
// The engine calls user code from its frame loop and from notices it sends; an error
// raised there has no caller that could handle it, and must not cut the frame short or
// keep the other callbacks of the same notice from running. So every such call goes
// through GuardedCall: it runs the call, writes an exception that leaves it to the engine
// log once, as "<what> failed: <message>" ("<what> failed with an unknown error" for
// something that is not a std::exception), and returns normally; the caller carries on.
//
// `what` says what was being called, naming the callback and whose it is ("Update of
// Player (Mover)", "scene-loaded listener of scene 'Level1'"). Where the call runs every
// frame, pass a callable that builds the text: it runs only when the call failed.
//
// Called on the frame thread, where the engine runs user code; nothing in it is bound to
// a thread. A callback may destroy the object it belongs to: keeping that object alive
// for the call is the caller's business (see World::Safely).
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace engine {

// Writes the failure of the call described by `what` to the engine log.
void LogCallFailure(std::string_view what, const std::exception_ptr& error);

// Runs `call()`; answers true when it returned, false when it raised (the error is then
// logged). `what` is a text, or a callable returning the text.
template <typename What, typename F>
bool GuardedCall(const What& what, F&& call) {
    try {
        std::forward<F>(call)();
        return true;
    } catch (...) {
        if constexpr (std::is_invocable_v<const What&>) {
            LogCallFailure(what(), std::current_exception());
        } else {
            LogCallFailure(what, std::current_exception());
        }
        return false;
    }
}

}  // namespace engine
