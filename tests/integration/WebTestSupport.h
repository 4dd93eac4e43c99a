// Helpers of the tests of the web-facing script services (resource manager, HTTP client,
// web request wrapper): stepping frames while transfers run, small asset bundles with
// object templates, the manifest bundle, and counting what nginx served.
#pragma once

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "NginxServer.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/core/Engine.h"
#include "engine/web/AssetBundleWebRequest.h"
#include "engine/web/WebRequest.h"

namespace brannic::test {

// Steps frames until `done` holds (at most `maxFrames`), blocking on the running transfers'
// sockets between frames (never longer than 50 ms, so that routines waiting a frame go on).
inline bool StepUntil(const std::function<bool()>& done, int maxFrames = 3000) {
    for (int i = 0; i < maxFrames; ++i) {
        if (done()) {
            return true;
        }
        engine::WebRequest::WaitForActivity(50);
        engine::Engine::Step(1.0f / 60.0f);
    }
    return done();
}

// Steps `frames` frames.
inline void StepFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
        engine::WebRequest::WaitForActivity(10);
        engine::Engine::Step(1.0f / 60.0f);
    }
}

// A minimal object template.
inline std::vector<std::uint8_t> TemplateBytes(const std::string& rootName = "Root") {
    return testsupport::Bytes(R"({"template": 1, "root": {"name": ")" + rootName + R"("}})");
}

// A bundle named `name` holding one template per entry of `templates` ("Panel" gives the
// entry "Panel.template").
inline std::vector<std::uint8_t> TemplateBundle(const std::string& name,
                                                const std::vector<std::string>& templates) {
    engine::AssetBundle::EntryList entries;
    for (const std::string& t : templates) {
        entries.emplace_back(t + ".template", TemplateBytes(t));
    }
    return engine::AssetBundle::Build(name, entries);
}

// How many access-log lines of nginx are "GET <uri> ..." with status `status`.
inline int CountGets(const NginxServer& nginx, const std::string& uri, int status = 200) {
    const std::string prefix = "GET " + uri + " \"-\" " + std::to_string(status) + " ";
    const auto log = nginx.AccessLog();
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& line) {
        return line.rfind(prefix, 0) == 0;
    }));
}

}  // namespace brannic::test

namespace brannic::test {

// Waits until nginx has logged every request answered so far: it asks for a marker of its
// own and waits for that line, which nginx (one worker) writes after the earlier ones.
inline void SettleAccessLog(const NginxServer& nginx) {
    static int marker = 0;
    const std::string uri = "/settle-" + std::to_string(++marker);
    auto request = engine::WebRequest::Get(nginx.Url(uri));
    request->Send();
    StepUntil([&] { return request->IsDone(); });
    nginx.WaitForAccessLogLine("GET " + uri + " \"-\" 404 " +
                               std::to_string(request->ReceivedData().size()));
}

}  // namespace brannic::test
