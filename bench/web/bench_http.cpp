// 100 sequential synchronous GETs through HttpNetWork against the curl command line tool
// fetching the same 100 URLs in one process (bench/README.md, "Resources and web requests
// for scripts"). nginx serves 100 files of 16 KiB on 127.0.0.1. HttpNetWork opens a
// connection per request (keep-alive off), so curl is run the same way — `--no-keepalive`
// and "Connection: close", which makes nginx close every connection — and, for reference,
// with `--no-keepalive` alone, which still lets curl reuse one connection for all URLs.
// curl's time includes starting the process, so it is also run with the first URL alone,
// and its cost per request is told as the difference over the other 99. Every body is
// checked; a wrong one stops the program with an error. Median of 7 runs.
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "NginxServer.h"
#include "engine/core/Log.h"
#include "net/HttpNetWork.h"
#include "support/TestFiles.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int FILES = 100;
constexpr std::size_t FILE_BYTES = 16 * 1024;
constexpr int REPEATS = 7;

std::string Content(int i) {
    std::string bytes(FILE_BYTES, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        bytes[k] = static_cast<char>((k * 31 + static_cast<std::size_t>(i) * 7) & 0xFF);
    }
    return bytes;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double RunCurl(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot run curl");
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = Seconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("curl failed");
    }
    return seconds;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    try {
        engine::ScopedLogCapture quiet;
        testsupport::TempDir dir("brannic-bench-http");
        testsupport::TempDir served("brannic-bench-http-files");
        for (int i = 0; i < FILES; ++i) {
            testsupport::WriteText(served.Path() + "/f" + std::to_string(i), Content(i));
        }
        brannic::test::NginxServer nginx(served.Path());
        nginx.AddHttpDirectives("access_log off;");
        nginx.Start();
        const std::string list = dir.Path() + "/curl.cfg";
        const std::string one = dir.Path() + "/curl-one.cfg";
        for (const auto& [file, count] : {std::pair{list, FILES}, std::pair{one, 1}}) {
            std::ofstream out(file);
            for (int i = 0; i < count; ++i) {
                out << "url = \"" << nginx.Url("/f" + std::to_string(i)) << "\"\n"
                    << "output = \"" << dir.Path() << "/c" << i << "\"\n";
            }
        }
        const auto checkCurl = [&] {
            for (int i = 0; i < FILES; ++i) {
                if (testsupport::ReadText(dir.Path() + "/c" + std::to_string(i)) != Content(i)) {
                    throw std::runtime_error("curl fetched a wrong body");
                }
            }
        };
        HttpNetWork http;
        std::vector<double> client;
        std::vector<double> curlClose;
        std::vector<double> curlReuse;
        std::vector<double> curlOne;
        for (int r = 0; r < REPEATS; ++r) {
            const Clock::time_point start = Clock::now();
            for (int i = 0; i < FILES; ++i) {
                const auto bytes = http.GetHttpDown(nginx.Url("/f" + std::to_string(i)), "");
                if (!bytes || std::string(bytes->begin(), bytes->end()) != Content(i)) {
                    throw std::runtime_error("HttpNetWork fetched a wrong body");
                }
            }
            client.push_back(Seconds(Clock::now() - start));
            curlClose.push_back(RunCurl(
                {"curl", "-s", "-S", "--no-keepalive", "-H", "Connection: close", "-K", list}));
            checkCurl();
            curlReuse.push_back(RunCurl({"curl", "-s", "-S", "--no-keepalive", "-K", list}));
            checkCurl();
            curlOne.push_back(RunCurl(
                {"curl", "-s", "-S", "--no-keepalive", "-H", "Connection: close", "-K", one}));
        }
        const double c = Median(curlClose);
        std::printf("%d sequential GETs of %zu KiB, median of %d runs\n", FILES, FILE_BYTES / 1024,
                    REPEATS);
        std::printf("  curl --no-keepalive, Connection: close  %7.2f ms\n", c * 1000);
        std::printf("  curl --no-keepalive (one connection)    %7.2f ms\n",
                    Median(curlReuse) * 1000);
        std::printf("  curl, the first URL alone               %7.2f ms\n", Median(curlOne) * 1000);
        std::printf("  HttpNetWork.GetHttpDown                 %7.2f ms  (%.2fx curl)\n",
                    Median(client) * 1000, Median(client) / c);
        const double curlEach = (c - Median(curlOne)) / (FILES - 1);
        const double clientEach = Median(client) / FILES;
        std::printf(
            "  per request: curl %.3f ms (start-up left out), HttpNetWork %.3f ms "
            "(%.2fx curl)\n",
            curlEach * 1000, clientEach * 1000, clientEach / curlEach);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_http: %s\n", e.what());
        return 1;
    }
}
