// The frame cost of web requests in flight (bench/README.md, "Resources and web requests
// for scripts"): one engine frame with UCWebRequest's component and nothing running, and
// with 100 of its GET routines waiting on answers that do not come (a server of our own
// that sends headers and then nothing), so that every frame polls 100 routines and 100
// transfers. The difference divided by 100 is what one request in flight costs a frame.
// BM_FrameWith100WaitingRoutines tells the routines' share: 100 routines of a component
// waiting on operations that never finish, without transfers.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "ScriptedHttpServer.h"
#include "engine/core/Behaviour.h"
#include "engine/core/Engine.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Routine.h"
#include "engine/web/WebRequest.h"
#include "net/HttpNetWork.h"
#include "net/UCWebRequest.h"

namespace {

using brannic::test::ScriptedHttpServer;

ScriptedHttpServer::Response Stall(const ScriptedHttpServer::Request&) {
    ScriptedHttpServer::Response r{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"};
    r.trickle = "0123456789";
    r.trickleEveryMs = 600000;
    return r;
}

void Frames(benchmark::State& state, int requests) {
    engine::ScopedLogCapture quiet;
    engine::Engine::Reset();
    HttpNetWork::getInstance();  // 512 connections a host: all 100 connect
    ScriptedHttpServer server(&Stall);
    auto web = UCWebRequest::Instance();
    int calls = 0;
    for (int i = 0; i < requests; ++i) {
        web->Get(server.Url("/stall/" + std::to_string(i)), [&](const auto&) { ++calls; });
    }
    // Until every request is connected and waits on its body.
    for (int i = 0; i < 2000 && static_cast<int>(server.Requests().size()) < requests; ++i) {
        engine::WebRequest::WaitForActivity(5);
        engine::Engine::Step(0.0f);
    }
    if (static_cast<int>(server.Requests().size()) < requests) {
        state.SkipWithError("the requests did not all reach the server");
    }
    for (auto _ : state) {
        engine::Engine::Step(0.0f);
    }
    if (calls != 0 || web->Running() != requests) {
        state.SkipWithError("a request ended");
    }
    state.counters["in_flight"] = requests;
    engine::Engine::Reset();
}

void BM_FrameIdle(benchmark::State& state) {
    Frames(state, 0);
}
BENCHMARK(BM_FrameIdle);

void BM_FrameWith100InFlight(benchmark::State& state) {
    Frames(state, 100);
}
BENCHMARK(BM_FrameWith100InFlight);

class Host : public engine::Behaviour {};

engine::Generator Wait(std::shared_ptr<engine::ManualAsyncOperation> operation) {
    co_yield operation;
}

void BM_FrameWith100WaitingRoutines(benchmark::State& state) {
    engine::ScopedLogCapture quiet;
    engine::Engine::Reset();
    auto host = engine::GameObject::Create("Routines")->AddComponent<Host>();
    auto never = std::make_shared<engine::ManualAsyncOperation>();
    for (int i = 0; i < 100; ++i) {
        host->StartCoroutine(Wait(never));
    }
    for (auto _ : state) {
        engine::Engine::Step(0.0f);
    }
    if (host->RunningCoroutines() != 100) {
        state.SkipWithError("a routine ended");
    }
    engine::Engine::Reset();
}
BENCHMARK(BM_FrameWith100WaitingRoutines);

}  // namespace

BENCHMARK_MAIN();
