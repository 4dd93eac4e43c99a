#include "NginxServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace brannic::test {

namespace {

constexpr const char* NGINX = "/usr/sbin/nginx";
constexpr int START_ATTEMPTS = 5;
constexpr int READY_TRIES = 200;    // connect attempts while nginx starts
constexpr int READY_WAIT_MS = 25;   // between two attempts
constexpr int STOP_WAIT_MS = 5000;  // before SIGKILL

std::string ReadWhole(const std::string& path) {
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof(buffer))) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool Accepts(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const sockaddr_in address = Loopback(port);
    const bool ok =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return ok;
}

int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Waits up to `timeoutMs` for `pid` to exit; answers whether it did (and reaps it).
bool WaitForExit(pid_t pid, int pidFd, int timeoutMs) {
    if (pidFd >= 0) {
        pollfd entry{pidFd, POLLIN, 0};
        ::poll(&entry, 1, timeoutMs);
    } else {
        ::poll(nullptr, 0, timeoutMs);
    }
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

std::string Replace(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

}  // namespace

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("socket: " + std::string(std::strerror(errno)));
    }
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        const std::string error = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("cannot bind a loopback port: " + error);
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

NginxServer::NginxServer(std::string root) : m_root(std::move(root)) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "brannic-nginx-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    }
    m_workDir = pattern;
    std::filesystem::create_directories(m_workDir + "/temp");
}

NginxServer::~NginxServer() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(m_workDir, ec);
}

void NginxServer::AddLocation(std::string prefix, std::string directives) {
    m_locations.push_back("location " + prefix + " { " + Replace(directives, "ROOT", m_root) +
                          " }");
}

void NginxServer::AddProxyLocation(std::string prefix, int port) {
    m_locations.push_back("location " + prefix +
                          " { proxy_pass http://127.0.0.1:" + std::to_string(port) +
                          "/; proxy_buffering off; proxy_http_version 1.1; "
                          "proxy_set_header Connection \"\"; }");
}

void NginxServer::AddHttpDirectives(std::string directives) {
    m_httpDirectives.push_back(std::move(directives));
}

void NginxServer::EnableTls(std::string certificateFile, std::string keyFile) {
    m_certificate = std::move(certificateFile);
    m_key = std::move(keyFile);
}

std::string NginxServer::Url(std::string_view path) const {
    return (m_certificate.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") +
           std::to_string(m_port) + std::string(path);
}

TestCertificates MakeTestCertificates(const std::string& directory) {
    const std::string d = directory;
    std::ofstream(d + "/server.ext") << "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n"
                                     << "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
    const std::string quiet = " >>" + d + "/openssl.log 2>&1";
    const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const std::vector<std::string> commands = {
        "openssl req -x509" + ec + " -keyout " + d + "/ca.key -out " + d +
            "/ca.pem -days 2 -subj /CN=brannic-test-ca" + quiet,
        "openssl req" + ec + " -keyout " + d + "/server.key -out " + d +
            "/server.csr -subj /CN=127.0.0.1" + quiet,
        "openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
            "/ca.key -CAcreateserial -days 2 -out " + d + "/server.pem -extfile " + d +
            "/server.ext" + quiet,
    };
    for (const std::string& command : commands) {
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("openssl failed: " + ReadWhole(d + "/openssl.log"));
        }
    }
    return {d + "/ca.pem", d + "/server.pem", d + "/server.key"};
}

void NginxServer::WriteConfig() const {
    const std::string& d = m_workDir;
    std::ostringstream conf;
    conf
        << "daemon off;\n"
        << "master_process off;\n"
        << "worker_processes 1;\n"
        << "pid " << d << "/nginx.pid;\n"
        << "error_log " << d << "/error.log notice;\n"
        << "events { worker_connections 4096; }\n"
        << "http {\n"
        << "  default_type application/octet-stream;\n"
        << "  log_format brannic '$request_method $uri \"$http_range\" $status $body_bytes_sent';\n"
        << "  access_log " << d << "/access.log brannic;\n"
        << "  client_body_temp_path " << d << "/temp/body;\n"
        << "  proxy_temp_path " << d << "/temp/proxy;\n"
        << "  fastcgi_temp_path " << d << "/temp/fastcgi;\n"
        << "  uwsgi_temp_path " << d << "/temp/uwsgi;\n"
        << "  scgi_temp_path " << d << "/temp/scgi;\n"
        << "  sendfile on;\n"
        << "  keepalive_timeout 65;\n"
        << "  keepalive_requests 100000;\n";
    for (const auto& directives : m_httpDirectives) {
        conf << "  " << directives << "\n";
    }
    conf << "  server {\n"
         << "    listen 127.0.0.1:" << m_port << (m_certificate.empty() ? "" : " ssl") << ";\n"
         << "    server_name localhost;\n";
    if (!m_certificate.empty()) {
        conf << "    ssl_certificate " << m_certificate << ";\n"
             << "    ssl_certificate_key " << m_key << ";\n";
    }
    conf << "    root " << m_root << ";\n"
         << "    location / { }\n";
    for (const auto& location : m_locations) {
        conf << "    " << location << "\n";
    }
    conf << "  }\n}\n";
    std::ofstream(d + "/nginx.conf", std::ios::trunc) << conf.str();
    std::ofstream(d + "/access.log", std::ios::app).flush();  // exists before nginx writes
}

bool NginxServer::Launch(std::string& failure) {
    const std::string prefix = m_workDir + "/";
    const std::string config = m_workDir + "/nginx.conf";
    const std::string errorLog = m_workDir + "/error.log";
    const std::string output = m_workDir + "/output.log";
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork: " + std::string(std::strerror(errno)));
    }
    if (pid == 0) {
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) {
            ::dup2(in, STDIN_FILENO);
        }
        ::execl(NGINX, "nginx", "-p", prefix.c_str(), "-c", config.c_str(), "-e", errorLog.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    m_pid = pid;
    const int pidFd = OpenPidFd(pid);
    for (int i = 0; i < READY_TRIES; ++i) {
        if (Accepts(m_port)) {
            if (pidFd >= 0) {
                ::close(pidFd);
            }
            return true;
        }
        if (WaitForExit(pid, pidFd, READY_WAIT_MS)) {
            m_pid = -1;
            failure = ErrorLog() + ReadWhole(output);
            if (pidFd >= 0) {
                ::close(pidFd);
            }
            return false;
        }
    }
    if (pidFd >= 0) {
        ::close(pidFd);
    }
    Stop();
    failure = "nginx did not accept connections in time\n" + ErrorLog();
    return false;
}

void NginxServer::Start() {
    if (m_pid > 0) {
        return;
    }
    std::string failure;
    for (int attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
        m_port = FreeLoopbackPort();
        WriteConfig();
        if (Launch(failure)) {
            return;
        }
        if (failure.find("Address already in use") == std::string::npos) {
            break;  // not a lost port: trying again would fail the same way
        }
    }
    throw std::runtime_error("nginx did not start:\n" + failure);
}

void NginxServer::Stop() {
    if (m_pid <= 0) {
        return;
    }
    const pid_t pid = m_pid;
    m_pid = -1;
    const int pidFd = OpenPidFd(pid);
    ::kill(pid, SIGTERM);
    if (!WaitForExit(pid, pidFd, STOP_WAIT_MS)) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    if (pidFd >= 0) {
        ::close(pidFd);
    }
}

std::vector<std::string> NginxServer::AccessLog() const {
    std::vector<std::string> lines;
    const std::string text = ReadWhole(m_workDir + "/access.log");
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

std::vector<std::string> NginxServer::WaitForLog(
    const std::function<bool(const std::vector<std::string>&)>& done, int timeoutMs) const {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch >= 0) {
        ::inotify_add_watch(watch, (m_workDir + "/access.log").c_str(), IN_MODIFY);
    }
    std::vector<std::string> log = AccessLog();
    while (!done(log)) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || watch < 0) {
            break;
        }
        pollfd entry{watch, POLLIN, 0};
        ::poll(&entry, 1, static_cast<int>(left));
        char events[4096];
        while (::read(watch, events, sizeof(events)) > 0) {
        }
        log = AccessLog();
    }
    if (watch >= 0) {
        ::close(watch);
    }
    return log;
}

std::vector<std::string> NginxServer::WaitForAccessLog(std::size_t lines, int timeoutMs) const {
    return WaitForLog([lines](const auto& log) { return log.size() >= lines; }, timeoutMs);
}

bool NginxServer::WaitForAccessLogLine(const std::string& line, int timeoutMs) const {
    const auto log = WaitForLog(
        [&](const auto& entries) {
            return std::find(entries.begin(), entries.end(), line) != entries.end();
        },
        timeoutMs);
    return std::find(log.begin(), log.end(), line) != log.end();
}

std::string NginxServer::ErrorLog() const {
    return ReadWhole(m_workDir + "/error.log");
}

}  // namespace brannic::test
