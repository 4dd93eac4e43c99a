// Download benchmarks: UG_DownLoadManager against curl, both fetching from a local nginx.
//
//   bench_download many    1000 files of 64 KiB, DownloadMax 5, frames as fast as they come
//                          (WaitForActivity between frames), against
//                          `curl -Z --parallel-max 5` over kept-alive connections
//   bench_download paced   the same files stepped at 60 frames per second: frames used
//   bench_download large   one 512 MiB streamed download against `curl -o`, with the time of
//                          each frame (web hook plus manager Update) and the peak RSS
//   bench_download memory          one 200 MiB body kept in memory (announced length): the
//   bench_download memory-chunked  peak RSS above what the process held before; the same
//                                  with the body sent chunked, without a length
//
// Run each mode in its own process (bench/download/run.sh does), so that the peak RSS of
// "large" is its own. Every download is checked byte for byte.
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "NginxServer.h"
#include "engine/core/Application.h"
#include "engine/core/Engine.h"
#include "engine/core/Log.h"
#include "engine/web/WebRequest.h"
#include "events/UG_EventManager.h"
#include "events/UG_EventPool.h"
#include "update/DownloadLimits.h"
#include "update/UG_DownLoadManager.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using brannic::test::NginxServer;

constexpr int FILE_COUNT = 1000;
constexpr std::size_t FILE_SIZE = 64 * 1024;
constexpr std::size_t LARGE_SIZE = std::size_t{512} << 20;
constexpr std::size_t MEMORY_SIZE = std::size_t{200} << 20;
constexpr int REPEATS = 3;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// CPU time of this thread in milliseconds: a frame's own work, without the time the system
// gave other processes meanwhile.
double ThreadCpuMs() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

std::string Block(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 1u;
    for (auto& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 16);
    }
    return bytes;
}

void Write(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool SameFiles(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary);
    std::ifstream y(b, std::ios::binary);
    std::vector<char> bx(1 << 20);
    std::vector<char> by(1 << 20);
    while (x && y) {
        x.read(bx.data(), static_cast<std::streamsize>(bx.size()));
        y.read(by.data(), static_cast<std::streamsize>(by.size()));
        if (x.gcount() != y.gcount() ||
            std::memcmp(bx.data(), by.data(), static_cast<std::size_t>(x.gcount())) != 0) {
            return false;
        }
    }
    return x.eof() && y.eof();
}

// Runs a program, waits for it; answers its wall time.
double RunProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot run " + args[0]);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds = Seconds(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(args[0] + " failed");
    }
    return seconds;
}

long StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(prefix, 0) == 0) {
            return std::stol(line.substr(prefix.size()));
        }
    }
    return -1;
}

long PeakRssKiB() {
    return StatusKiB("VmHWM");
}

// Whether `bytes` are the file's bytes, read a MiB at a time.
bool SameAsFile(const std::vector<std::uint8_t>& bytes, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    std::size_t at = 0;
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (at + got > bytes.size() || std::memcmp(bytes.data() + at, block.data(), got) != 0) {
            return false;
        }
        at += got;
    }
    return at == bytes.size();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Setup {
    std::string dir;
    std::unique_ptr<NginxServer> nginx;

    explicit Setup(const char* name) {
        dir = (std::filesystem::temp_directory_path() / name).string();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir + "/root");
        engine::Log::AddSink(std::make_shared<engine::MemoryLogSink>());  // keep stderr quiet
        UG_EventPool::InitPool();
        engine::Engine::Reset();
    }
    void Serve() {
        nginx = std::make_unique<NginxServer>(dir + "/root");
        nginx->AddHttpDirectives("access_log off;");
        nginx->Start();
    }
    ~Setup() {
        nginx.reset();
        std::filesystem::remove_all(dir);
    }
};

void MakeManyFiles(const Setup& s) {
    std::filesystem::create_directories(s.dir + "/root/files");
    for (int i = 0; i < FILE_COUNT; ++i) {
        Write(s.dir + "/root/files/" + std::to_string(i),
              Block(FILE_SIZE, static_cast<unsigned>(i)));
    }
}

// Queues the 1000 files; streamed ones go to `outDir`, in-memory ones are written there by
// their callback (as the update flow stores what it fetched).
void QueueMany(const Setup& s, const std::string& outDir, bool streamed, int& finished,
               int& failed) {
    std::filesystem::remove_all(outDir);
    std::filesystem::create_directories(outDir);
    update::DownloadLimits::SetSource([] { return 5; }, [] { return 5; });
    UG_DownLoadManager::ResetInstance();
    auto& manager = UG_DownLoadManager::Instance();
    for (int i = 0; i < FILE_COUNT; ++i) {
        const std::string out = outDir + "/" + std::to_string(i);
        manager.RequestUWRFile(
            s.nginx->Url("/files/" + std::to_string(i)),
            [&finished, &failed, out, streamed](engine::WebRequest* request, bool ok) {
                ++finished;
                if (!ok) {
                    ++failed;
                } else if (!streamed) {
                    const auto& body = request->ReceivedData();
                    std::ofstream(out, std::ios::binary)
                        .write(reinterpret_cast<const char*>(body.data()),
                               static_cast<std::streamsize>(body.size()));
                }
            },
            streamed ? out : "");
    }
}

void CheckMany(const Setup& s, const std::string& outDir) {
    for (int i = 0; i < FILE_COUNT; ++i) {
        const std::string name = "/" + std::to_string(i);
        if (!SameFiles(s.dir + "/root/files" + name, outDir + name)) {
            throw std::runtime_error("wrong content in " + outDir + name);
        }
    }
}

// Frames as fast as they come: block on the sockets, step, update.
std::pair<double, long> RunManyFast(const Setup& s, bool streamed) {
    int finished = 0;
    int failed = 0;
    const std::string out = s.dir + (streamed ? "/ours-streamed" : "/ours-memory");
    const Clock::time_point start = Clock::now();
    QueueMany(s, out, streamed, finished, failed);
    long frames = 0;
    while (finished < FILE_COUNT) {
        engine::WebRequest::WaitForActivity(100);
        engine::Engine::Step(1.0f / 60.0f);
        UG_DownLoadManager::Instance().Update();
        ++frames;
    }
    const double seconds = Seconds(Clock::now() - start);
    if (failed != 0) {
        throw std::runtime_error(std::to_string(failed) + " downloads failed");
    }
    CheckMany(s, out);
    return {seconds, frames};
}

int Many() {
    Setup s("brannic-bench-many");
    MakeManyFiles(s);
    s.Serve();
    const std::string list = s.dir + "/curl.cfg";
    {
        std::ofstream cfg(list);
        for (int i = 0; i < FILE_COUNT; ++i) {
            cfg << "url = \"" << s.nginx->Url("/files/" + std::to_string(i)) << "\"\n"
                << "output = \"" << s.dir << "/curl/" << i << "\"\n";
        }
    }
    std::vector<double> curlTimes;
    std::vector<double> streamedTimes;
    std::vector<double> memoryTimes;
    long streamedFrames = 0;
    long memoryFrames = 0;
    for (int r = 0; r < REPEATS; ++r) {
        std::filesystem::remove_all(s.dir + "/curl");
        std::filesystem::create_directories(s.dir + "/curl");
        curlTimes.push_back(RunProgram(
            {"curl", "-s", "-S", "--no-progress-meter", "-Z", "--parallel-max", "5", "-K", list}));
        CheckMany(s, s.dir + "/curl");
        auto [st, sf] = RunManyFast(s, true);
        streamedTimes.push_back(st);
        streamedFrames = sf;
        auto [mt, mf] = RunManyFast(s, false);
        memoryTimes.push_back(mt);
        memoryFrames = mf;
    }
    const double curl = Median(curlTimes);
    std::printf("many: %d files of %zu KiB, 5 at once, median of %d runs\n", FILE_COUNT,
                FILE_SIZE / 1024, REPEATS);
    std::printf("  curl -Z --parallel-max 5        %7.3f s\n", curl);
    std::printf("  manager, streamed to files      %7.3f s  (%.2fx curl, %ld frames)\n",
                Median(streamedTimes), Median(streamedTimes) / curl, streamedFrames);
    std::printf("  manager, in memory then written %7.3f s  (%.2fx curl, %ld frames)\n",
                Median(memoryTimes), Median(memoryTimes) / curl, memoryFrames);
    return 0;
}

int Paced() {
    Setup s("brannic-bench-paced");
    MakeManyFiles(s);
    s.Serve();
    for (bool streamed : {true, false}) {
        int finished = 0;
        int failed = 0;
        const std::string out = s.dir + "/out";
        QueueMany(s, out, streamed, finished, failed);
        const Clock::time_point start = Clock::now();
        const std::int64_t frames = engine::Engine::Run(60, 100000, [&] {
            UG_DownLoadManager::Instance().Update();
            if (finished == FILE_COUNT) {
                engine::Application::Quit();
            }
        });
        const double seconds = Seconds(Clock::now() - start);
        if (failed != 0) {
            throw std::runtime_error(std::to_string(failed) + " downloads failed");
        }
        CheckMany(s, out);
        std::printf("paced: %d files of %zu KiB at 60 fps, %s: %lld frames (%.2f s)\n", FILE_COUNT,
                    FILE_SIZE / 1024, streamed ? "streamed to files" : "in memory",
                    static_cast<long long>(frames), seconds);
        engine::Engine::Reset();
    }
    return 0;
}

int Large() {
    Setup s("brannic-bench-large");
    {
        std::ofstream out(s.dir + "/root/large.bin", std::ios::binary);
        for (std::size_t i = 0; i < LARGE_SIZE / (1 << 20); ++i) {
            const std::string block = Block(1 << 20, static_cast<unsigned>(i));
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    s.Serve();
    const std::string url = s.nginx->Url("/large.bin");
    std::vector<double> curlTimes;
    std::vector<double> ourTimes;
    std::vector<double> frameMs;
    std::vector<double> frameCpuMs;
    long frames = 0;
    for (int r = 0; r < REPEATS; ++r) {
        std::filesystem::remove(s.dir + "/curl.bin");
        curlTimes.push_back(RunProgram({"curl", "-s", "-S", "-o", s.dir + "/curl.bin", url}));
        if (!SameFiles(s.dir + "/root/large.bin", s.dir + "/curl.bin")) {
            throw std::runtime_error("curl fetched wrong bytes");
        }
        std::filesystem::remove(s.dir + "/curl.bin");

        std::filesystem::remove(s.dir + "/ours.bin");
        UG_DownLoadManager::ResetInstance();
        bool done = false;
        bool ok = false;
        frameMs.clear();
        frameCpuMs.clear();
        frames = 0;
        const Clock::time_point start = Clock::now();
        UG_DownLoadManager::Instance().RequestUWRFile(
            url,
            [&](engine::WebRequest*, bool isDone) {
                done = true;
                ok = isDone;
            },
            s.dir + "/ours.bin");
        while (!done) {
            engine::WebRequest::WaitForActivity(100);
            const Clock::time_point frameStart = Clock::now();
            const double cpuStart = ThreadCpuMs();
            engine::Engine::Step(1.0f / 60.0f);
            UG_DownLoadManager::Instance().Update();
            frameMs.push_back(Seconds(Clock::now() - frameStart) * 1000.0);
            frameCpuMs.push_back(ThreadCpuMs() - cpuStart);
            ++frames;
        }
        ourTimes.push_back(Seconds(Clock::now() - start));
        if (!ok || !SameFiles(s.dir + "/root/large.bin", s.dir + "/ours.bin")) {
            throw std::runtime_error("the manager fetched wrong bytes");
        }
        std::filesystem::remove(s.dir + "/ours.bin");
    }
    std::vector<double> sorted = frameMs;
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> cpu = frameCpuMs;
    std::sort(cpu.begin(), cpu.end());
    const double curl = Median(curlTimes);
    const double ours = Median(ourTimes);
    std::printf("large: one file of %zu MiB streamed to disk, median of %d runs\n",
                LARGE_SIZE >> 20, REPEATS);
    std::printf("  curl -o                 %7.3f s\n", curl);
    std::printf("  manager                 %7.3f s  (%.2fx curl)\n", ours, ours / curl);
    std::printf("  frames %ld; frame update ms (wall): median %.3f, p99 %.3f, max %.3f\n", frames,
                sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100], sorted.back());
    std::printf("  frame update ms (thread CPU): median %.3f, p99 %.3f, max %.3f\n",
                cpu[cpu.size() / 2], cpu[cpu.size() * 99 / 100], cpu.back());
    std::printf("  peak RSS (VmHWM) %ld KiB\n", PeakRssKiB());
    if (std::getenv("BENCH_VERBOSE") != nullptr) {
        std::vector<std::size_t> order(frameMs.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::sort(order.begin(), order.end(),
                  [&](auto a, auto b) { return frameMs[a] > frameMs[b]; });
        for (std::size_t i = 0; i < 8 && i < order.size(); ++i) {
            std::printf("  slow frame %zu: %.3f ms\n", order[i], frameMs[order[i]]);
        }
    }
    return 0;
}

// One body of MEMORY_SIZE kept in memory, as the update flow fetches its files: the peak
// resident memory it adds, against the body's size. `chunked`: nginx sends it without a
// length (a body filter that changes nothing makes it drop Content-Length).
int Memory(bool chunked) {
    Setup s("brannic-bench-memory");
    {
        std::ofstream out(s.dir + "/root/body.bin", std::ios::binary);
        for (std::size_t i = 0; i < MEMORY_SIZE / (1 << 20); ++i) {
            const std::string block = Block(1 << 20, static_cast<unsigned>(i));
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    s.nginx = std::make_unique<NginxServer>(s.dir + "/root");
    s.nginx->AddHttpDirectives("access_log off;");
    s.nginx->AddLocation(
        "/chunked/",
        "alias ROOT/; sub_filter_types *; sub_filter 'brannic-never-in-the-body' ''; "
        "sub_filter_once on;");
    s.nginx->Start();
    const long before = StatusKiB("VmRSS");
    bool done = false;
    bool ok = false;
    bool same = false;
    bool announced = false;
    const Clock::time_point start = Clock::now();
    UG_DownLoadManager::Instance().RequestUWRFile(
        s.nginx->Url(chunked ? "/chunked/body.bin" : "/body.bin"),
        [&](engine::WebRequest* request, bool isDone) {
            done = true;
            ok = isDone;
            if (request != nullptr) {
                announced = request->GetResponseHeader("Content-Length").has_value();
                same = isDone && SameAsFile(request->ReceivedData(), s.dir + "/root/body.bin");
            }
        });
    while (!done) {
        engine::WebRequest::WaitForActivity(100);
        engine::Engine::Step(1.0f / 60.0f);
        UG_DownLoadManager::Instance().Update();
    }
    const double seconds = Seconds(Clock::now() - start);
    if (!ok || !same) {
        throw std::runtime_error("the manager fetched wrong bytes");
    }
    if (announced == chunked) {
        throw std::runtime_error("nginx did not send the body as asked");
    }
    const long peak = PeakRssKiB();
    std::printf("memory: one body of %zu MiB kept in memory, %s, %.3f s\n", MEMORY_SIZE >> 20,
                chunked ? "sent chunked without a length" : "its length announced", seconds);
    std::printf("  peak RSS %ld KiB, %ld KiB above the %ld KiB before: %.2fx the body\n", peak,
                peak - before, before,
                static_cast<double>(peak - before) / static_cast<double>(MEMORY_SIZE >> 10));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    try {
        if (mode == "many") {
            return Many();
        }
        if (mode == "paced") {
            return Paced();
        }
        if (mode == "large") {
            return Large();
        }
        if (mode == "memory" || mode == "memory-chunked") {
            return Memory(mode == "memory-chunked");
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_download %s: %s\n", mode.c_str(), e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_download many|paced|large|memory|memory-chunked\n");
    return 2;
}
