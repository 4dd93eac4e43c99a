// brannic-frame-server: the tests' frame server as a program, for the demo game and for
// trying a session by hand. It listens on 127.0.0.1 and ::1 and, with --echo, sends every
// frame (4-byte little-endian length, then the payload) back to its sender.
//
//   brannic-frame-server [--port N] [--echo]
//
// It prints "frame server listening on port N" once it accepts connections and runs until
// it gets SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FrameServer.h"

int main(int argc, char** argv) {
    brannic::test::FrameServer::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--echo") {
            options.echo = true;
        } else if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long port = std::strtol(argv[++i], &end, 10);
            if (end == nullptr || *end != '\0' || port < 0 || port > 65535) {
                std::fprintf(stderr, "brannic-frame-server: --port needs 0 to 65535\n");
                return 2;
            }
            options.port = static_cast<int>(port);
        } else {
            std::fprintf(stderr, "usage: brannic-frame-server [--port N] [--echo]\n");
            return 2;
        }
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // before the server's thread starts
    try {
        brannic::test::FrameServer server(options);
        std::printf("frame server listening on port %d\n", server.Port());
        std::fflush(stdout);
        int signal = 0;
        sigwait(&signals, &signal);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "brannic-frame-server: %s\n", error.what());
        return 1;
    }
    return 0;
}
