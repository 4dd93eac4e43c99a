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

// `size` bytes that differ from position to position.
inline std::string Noise(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 12345u;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<char>(state >> 16);
    }
    return bytes;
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

#include "ScriptedHttpServer.h"

namespace brannic::test {

// The answers of the tests' own server, by path:
//   /echo...        200, the body "METHOD TARGET\n" + each header line as received + "\n" +
//                   the request body
//   /status/NNN     status NNN with the body "status NNN body"
//   /chunked        "hello world" in two chunks
//   /short          Content-Length 100, 10 bytes, then the connection closes
//   /liar           Content-Length 4000000000, 10 bytes, then the connection closes
//   /stall          the headers of a 10-byte answer, then nothing for a minute
//   /bom/utf16le    "h\u00e9llo" in UTF-16LE after its mark
//   /empty          200 without body
// A complete answer: status, headers, Content-Length and body.
inline std::string Answer(std::string_view status, std::vector<std::string> headers,
                          std::string_view body) {
    headers.push_back("Content-Length: " + std::to_string(body.size()));
    return ScriptedHttpServer::Compose(status, headers, body);
}

inline ScriptedHttpServer::Response EchoAnswer(const ScriptedHttpServer::Request& r) {
    using S = ScriptedHttpServer;
    const std::string& t = r.target;
    if (t.rfind("/echo", 0) == 0) {
        std::string body = r.method + " " + r.target + "\n";
        for (const auto& [name, value] : r.headers) {
            body += name + ": " + value + "\n";
        }
        body += "\n" + r.body;
        return {Answer("200 OK", {"Content-Type: text/plain"}, body)};
    }
    if (t.rfind("/status/", 0) == 0) {
        const std::string code = t.substr(8, 3);
        return {Answer(code + " Status " + code, {}, "status " + code + " body")};
    }
    if (t == "/chunked") {
        return {
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
            "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n"};
    }
    if (t == "/short") {
        return {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", true};
    }
    if (t == "/liar") {
        return {"HTTP/1.1 200 OK\r\nContent-Length: 4000000000\r\n\r\n0123456789", true};
    }
    if (t == "/stall") {
        S::Response stalled{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n"};
        stalled.trickle = "0123456789";
        stalled.trickleBytes = 1;
        stalled.trickleEveryMs = 60000;
        return stalled;
    }
    if (t == "/bom/utf16le") {
        return {Answer("200 OK", {}, std::string("\xFF\xFEh\0\xE9\0l\0l\0o\0", 12))};
    }
    if (t == "/empty") {
        return {Answer("200 OK", {}, "")};
    }
    return {Answer("404 Not Found", {}, "no route")};
}

// The header names of an echoed request, in order.
inline std::vector<std::string> EchoedHeaderNames(const std::string& echo) {
    std::vector<std::string> names;
    std::size_t at = echo.find('\n');
    while (at != std::string::npos && at + 1 < echo.size() && echo[at + 1] != '\n') {
        const std::size_t end = echo.find('\n', at + 1);
        const std::string line = echo.substr(at + 1, end - at - 1);
        names.push_back(line.substr(0, line.find(':')));
        at = end;
    }
    return names;
}

// The body part of an echo.
inline std::string EchoedBody(const std::string& echo) {
    const std::size_t at = echo.find("\n\n");
    return at == std::string::npos ? std::string() : echo.substr(at + 2);
}

// A PCM WAV file of `seconds` of silence, mono 8 kHz 8-bit.
inline std::string WavFile(double seconds) {
    const auto samples = static_cast<std::uint32_t>(seconds * 8000);
    std::string wav;
    const auto u32 = [&wav](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            wav.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    const auto u16 = [&wav](std::uint16_t v) {
        wav.push_back(static_cast<char>(v & 0xFF));
        wav.push_back(static_cast<char>(v >> 8));
    };
    wav += "RIFF";
    u32(36 + samples);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);
    u16(1);
    u32(8000);
    u32(8000);
    u16(1);
    u16(8);
    wav += "data";
    u32(samples);
    wav.append(samples, '\x80');
    return wav;
}

}  // namespace brannic::test
