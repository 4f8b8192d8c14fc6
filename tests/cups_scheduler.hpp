// A private CUPS scheduler for the tests: cupsd in the foreground, with its
// configuration, spool, logs and socket in a temporary directory of its own,
// so that nothing of the machine's own printing is used or changed.
//
// Its queues are raw queues, or queues with a driver, on a "capture"
// backend, a small shell script in the scheduler's own backend directory
// that keeps each job it is given as JOBS/job-ID (the bytes) and
// JOBS/job-ID.title (the job's title); a job's file appears only once all of
// it has been written. The scheduler has the machine's own filters, drivers
// and backends (the cups and cups-filters packages), so it can also reach a
// network printer.
//
// The scheduler is the test's child: it is stopped by its pid when the test
// is done with it, whatever the outcome, and it is told to stop if the test
// process itself dies first.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace cups_test {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

inline constexpr milliseconds kSchedulerPatience{15000};

struct CapturedJob {
    int id = 0;
    std::string title;
    std::string bytes;
};

inline std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_whole(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Polls `done` until it holds or the deadline passes.
inline bool poll_until(const std::function<bool()>& done, milliseconds patience = kSchedulerPatience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(20));
    }
    return true;
}

// A TCP port of the loopback interface that nothing listens on just now.
inline int free_tcp_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0) ::close(fd);
    return port;
}

class Scheduler {
public:
    // `configuration`: further lines for cupsd.conf.
    explicit Scheduler(std::string configuration = "") : configuration_(std::move(configuration)) {
        std::string pattern = (fs::temp_directory_path() / "cups-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        dir_ = pattern;
        // Filters and drivers run as the scheduler's own user (lp), not as
        // root: they must be able to reach bin/ and the spool.
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        for (const char* sub : {"conf", "spool", "cache", "state", "log", "bin", "bin/backend", "jobs", "client"})
            fs::create_directories(dir_ / sub);
        port_ = free_tcp_port();
        link_server_bin();
        write_configuration();
    }
    ~Scheduler() {
        stop();
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    std::string socket() const { return (dir_ / "cups.sock").string(); }
    // The scheduler over TCP, where it asks for passwords as a network
    // printer's scheduler does (on its socket it knows the user already).
    std::string tcp_server() const { return "127.0.0.1:" + std::to_string(port_); }
    // A place where no scheduler listens.
    std::string missing_socket() const { return (dir_ / "nobody.sock").string(); }
    // For a client's CUPS_SERVERROOT: the client finds no configuration of
    // the machine's own there (client.conf, lpoptions).
    std::string client_root() const { return (dir_ / "client").string(); }
    std::string log() const { return read_whole(dir_ / "log" / "error_log") + read_whole(dir_ / "log" / "tools"); }

    // Starts cupsd and waits until it takes connections.
    bool start() {
        if (dir_.empty()) return false;
        const std::string conf = (dir_ / "conf" / "cupsd.conf").string();
        const std::string files = (dir_ / "conf" / "cups-files.conf").string();
        const std::string out = (dir_ / "log" / "cupsd-output").string();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            with_admin_path();
            ::execlp("cupsd", "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ < 0) return false;
        return poll_until([&] { return takes_connections() || !running(); }) && running();
    }

    // Stops cupsd by its pid and reaps it; SIGKILL if it does not go.
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGTERM);
        if (!poll_until([&] { return !running(); }, milliseconds(10000))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    // cupsd stops answering (SIGSTOP) and, once resumed, goes on (SIGCONT).
    // While it is stopped its sockets still take connections and bytes.
    bool pause() {
        if (pid_ <= 0 || ::kill(pid_, SIGSTOP) != 0) return false;
        return poll_until([&] { return process_state() == 'T'; }, milliseconds(5000));
    }
    void resume() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
    }

    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    // A raw queue on the capture backend; `extra` goes to lpadmin as well.
    bool add_queue(const std::string& name, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"lpadmin", "-p", name, "-v", "capture:" + (dir_ / "jobs").string(), "-E", "-m", "raw"};
        args.insert(args.end(), extra.begin(), extra.end());
        return tool(args);
    }

    // A queue with a driver on the capture backend: CUPS's sample driver of
    // a generic PostScript printer, so the scheduler's filters turn a job
    // into PostScript before the backend gets it.
    bool add_driver_queue(const std::string& name, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"lpadmin", "-p", name, "-v", "capture:" + (dir_ / "jobs").string(), "-E",
                                         "-m", "drv:///sample.drv/generic.ppd"};
        args.insert(args.end(), extra.begin(), extra.end());
        return tool(args);
    }

    // A queue for the printer at `uri`, described by the PPD at `ppd`.
    bool add_printer_queue(const std::string& name, const std::string& uri, const std::string& ppd) {
        return tool({"lpadmin", "-p", name, "-v", uri, "-E", "-P", ppd});
    }

    // Where the capture backend keeps job ID.
    fs::path captured(int id) const { return dir_ / "jobs" / ("job-" + std::to_string(id)); }

    // Runs one of the CUPS client tools against this scheduler; true when
    // it succeeded.
    bool tool(const std::vector<std::string>& args) const {
        const std::string out = (dir_ / "log" / "tools").string();
        const std::string server = socket();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            ::setenv("CUPS_SERVER", server.c_str(), 1);
            ::setenv("CUPS_SERVERROOT", client_root().c_str(), 1);
            with_admin_path();
            std::vector<char*> argv;
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    // The jobs the backend has kept, in the order they were made.
    std::vector<CapturedJob> jobs() const {
        std::vector<CapturedJob> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir_ / "jobs", error)) {
            const std::string name = entry.path().filename().string();
            if (!name.starts_with("job-") || name.find('.') != std::string::npos) continue;
            CapturedJob job;
            std::from_chars(name.data() + 4, name.data() + name.size(), job.id);
            job.bytes = read_whole(entry.path());
            job.title = read_whole(entry.path().string() + ".title");
            found.push_back(job);
        }
        std::sort(found.begin(), found.end(), [](const CapturedJob& a, const CapturedJob& b) { return a.id < b.id; });
        return found;
    }

    bool wait_for_jobs(std::size_t count) const {
        return poll_until([&] { return jobs().size() >= count; });
    }

    // The jobs the scheduler lists as completed.
    std::string jobs_completed() const { return listing({"lpstat", "-W", "completed", "-o"}); }

    // What one of the CUPS client tools prints on standard output.
    std::string listing(const std::vector<std::string>& args) const {
        const std::string out = (dir_ / "log" / "listing").string();
        std::error_code ignored;
        fs::remove(out, ignored);
        const std::string server = socket();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd >= 0) ::dup2(fd, STDOUT_FILENO);
            ::setenv("CUPS_SERVER", server.c_str(), 1);
            ::setenv("CUPS_SERVERROOT", client_root().c_str(), 1);
            with_admin_path();
            std::vector<char*> argv;
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        return read_whole(out);
    }

    // Jobs the scheduler still holds (not completed, cancelled or aborted).
    std::string jobs_not_completed() const { return listing({"lpstat", "-o"}); }

private:
    // The state letter of /proc/PID/stat ('S', 'T', ...), 0 when unknown.
    char process_state() const {
        const std::string stat = read_whole("/proc/" + std::to_string(pid_) + "/stat");
        const std::size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
    }

    // cupsd and lpadmin live in /usr/sbin, which a user's PATH may lack.
    static void with_admin_path() {
        const char* path = std::getenv("PATH");
        const std::string withAdmin = std::string("/usr/sbin:/sbin:") + (path ? path : "/usr/bin:/bin");
        ::setenv("PATH", withAdmin.c_str(), 1);
    }

    bool takes_connections() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = socket();
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    // The system's filters and backends, beside the capture backend.
    void link_server_bin() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator("/usr/lib/cups", error)) {
            if (entry.path().filename() == "backend") continue;
            fs::create_symlink(entry.path(), dir_ / "bin" / entry.path().filename(), error);
        }
        for (const auto& entry : fs::directory_iterator("/usr/lib/cups/backend", error))
            fs::create_symlink(entry.path(), dir_ / "bin" / "backend" / entry.path().filename(), error);
        const fs::path capture = dir_ / "bin" / "backend" / "capture";
        write_whole(capture,
                    "#!/bin/sh\n"
                    "# Keeps each job as JOBS/job-ID, whole or not at all, and its title beside it.\n"
                    "[ $# -eq 0 ] && { echo 'direct capture \"Unknown\" \"Capture\"'; exit 0; }\n"
                    "jobs=${DEVICE_URI#capture:}\n"
                    "if [ $# -ge 6 ]; then cat \"$6\"; else cat; fi > \"$jobs/job-$1.part\" || exit 1\n"
                    "printf '%s' \"$3\" > \"$jobs/job-$1.title\"\n"
                    "mv \"$jobs/job-$1.part\" \"$jobs/job-$1\"\n");
        // Owner-only: the scheduler runs such a backend as its own user, so
        // it can write where the test reads.
        fs::permissions(capture, fs::perms::owner_all);
    }

    void write_configuration() const {
        const std::string d = dir_.string();
        write_whole(dir_ / "conf" / "cupsd.conf",
                    "Listen " + socket() + "\n"
                    "Listen " + tcp_server() + "\n"
                    "LogLevel debug\n"
                    "Browsing No\n"
                    "DefaultAuthType None\n"
                    "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                    "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n"
                    // A queue under this policy takes no job from anyone.
                    "<Policy refuse>\n"
                    "<Limit Create-Job Print-Job Print-URI Validate-Job Send-Document>\n"
                    "AuthType Default\nRequire user nobody-at-all\nOrder deny,allow\n</Limit>\n"
                    "<Limit All>\nOrder deny,allow\n</Limit>\n"
                    "</Policy>\n"
                    // A queue under this policy asks for a password, and no
                    // password will do.
                    "<Policy password>\n"
                    "<Limit Create-Job Print-Job Print-URI Validate-Job Send-Document>\n"
                    "AuthType Basic\nRequire user nobody-at-all\nOrder deny,allow\n</Limit>\n"
                    "<Limit All>\nOrder deny,allow\n</Limit>\n"
                    "</Policy>\n" +
                        configuration_);
        write_whole(dir_ / "conf" / "cups-files.conf",
                    "ServerRoot " + d + "/conf\n"
                    "ServerBin " + d + "/bin\n"
                    "RequestRoot " + d + "/spool\n"
                    "CacheDir " + d + "/cache\n"
                    "StateDir " + d + "/state\n"
                    "TempDir " + d + "/spool\n"
                    "ErrorLog " + d + "/log/error_log\n"
                    "AccessLog " + d + "/log/access_log\n"
                    "PageLog " + d + "/log/page_log\n"
                    "FileDevice Yes\n");
    }

    std::string configuration_;
    int port_ = 0;
    fs::path dir_;
    pid_t pid_ = -1;
};

}  // namespace cups_test
