// NginxServer: a real nginx on 127.0.0.1, started and stopped by a test or a benchmark.
//
// It serves a directory at "/" (static files, with byte ranges and keep-alive as nginx does
// by default) on a port of its own, from a configuration, logs and temporary files in a
// directory of its own that goes away with it. Extra locations can be added before Start:
// any directives (`AddLocation("/slow/", "limit_rate 64k; alias ROOT/;")`) or a proxy to a
// local server of the test (`AddProxyLocation`), for answers nginx would never give by
// itself (a lying Content-Length, a connection closed mid-body).
//
//     NginxServer nginx(rootDir);
//     nginx.Start();                       // throws std::runtime_error when nginx cannot run
//     auto url = nginx.Url("/file.bin");   // "http://127.0.0.1:PORT/file.bin"
//
// The access log records one line per request: METHOD URI "RANGE" STATUS BODY_BYTES
// (RANGE is "-" when the request had none). nginx runs in the foreground as one process
// (`daemon off; master_process off;`); the destructor stops it and waits for it. Start
// picks a free port by binding port 0, and tries again with a new port when nginx loses
// the port to someone else meanwhile. Waiting for readiness polls connect() a bounded
// number of times, each wait blocking on nginx's process descriptor (it wakes at once if
// nginx exits). Use from one thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brannic::test {

class NginxServer {
public:
    // Serves `root` (an existing directory) at "/".
    explicit NginxServer(std::string root);
    ~NginxServer();
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // `location PREFIX { DIRECTIVES }`, inside the server block; "ROOT" in `directives` is
    // replaced by the served directory. Before Start.
    void AddLocation(std::string prefix, std::string directives);
    // Proxies PREFIX (the prefix removed) to http://127.0.0.1:PORT/ without buffering, so
    // that the upstream's bytes and its closing of the connection reach the client as
    // they happen. Before Start.
    void AddProxyLocation(std::string prefix, int port);
    // Extra directives for the http block (before Start).
    void AddHttpDirectives(std::string directives);
    // Serves HTTPS instead of HTTP with this certificate chain and key (PEM files); Url
    // then answers "https://" addresses. Before Start.
    void EnableTls(std::string certificateFile, std::string keyFile);

    // Starts nginx and waits until it accepts connections.
    void Start();
    // Stops nginx (also done by the destructor).
    void Stop();

    int Port() const { return m_port; }
    const std::string& Root() const { return m_root; }
    const std::string& WorkDir() const { return m_workDir; }
    // "http://127.0.0.1:PORT" + path (path starts with "/"); "https://" with TLS.
    std::string Url(std::string_view path) const;

    // The access log so far, one entry per finished request.
    std::vector<std::string> AccessLog() const;
    // nginx logs a request just after its answer went out, so a client may see the answer
    // first. These wait (blocking on an inotify watch of the log, at most `timeoutMs`) until
    // the log holds at least `lines` entries, or the entry `line`; they answer the log, or
    // whether the entry is there.
    std::vector<std::string> WaitForAccessLog(std::size_t lines, int timeoutMs = 5000) const;
    bool WaitForAccessLogLine(const std::string& line, int timeoutMs = 5000) const;
    // nginx's error log so far.
    std::string ErrorLog() const;

private:
    void WriteConfig() const;
    std::vector<std::string> WaitForLog(
        const std::function<bool(const std::vector<std::string>&)>& done, int timeoutMs) const;
    bool Launch(std::string& failure);

    std::string m_root;
    std::string m_workDir;
    std::vector<std::string> m_locations;
    std::vector<std::string> m_httpDirectives;
    std::string m_certificate;
    std::string m_key;
    int m_port = 0;
    pid_t m_pid = -1;
};

// A TCP port on 127.0.0.1 that nothing listened on a moment ago.
int FreeLoopbackPort();

// A certificate authority and a server certificate for 127.0.0.1 that it signed, made with
// the openssl command in `directory`: ca.pem, server.pem (the chain nginx sends) and
// server.key. Throws std::runtime_error when openssl fails.
struct TestCertificates {
    std::string caFile;
    std::string certificateFile;
    std::string keyFile;
};
TestCertificates MakeTestCertificates(const std::string& directory);

}  // namespace brannic::test
