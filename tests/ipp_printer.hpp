// A driverless (IPP Everywhere) printer for the tests: CUPS's ippeveprinter
// on a free port of the loopback interface, taking PDF alone, keeping every
// document it is sent in a spool directory of its own.
//
// Debian's ippeveprinter will not start without DNS-SD, so the printer
// comes with a D-Bus bus and an avahi-daemon of its own:
//
//   - dbus-daemon on a socket in the printer's directory; avahi-daemon and
//     ippeveprinter find it through DBUS_SYSTEM_BUS_ADDRESS, so the
//     machine's own system bus is neither used nor needed;
//   - avahi-daemon in a mount and network namespace of its own: its pid
//     file and socket are fixed paths under /run/avahi-daemon, so it gets a
//     private /run (a machine's own avahi-daemon, a leftover pid file or a
//     second printer cannot stop it starting, and it leaves nothing
//     behind); its network has only an unconfigured loopback, so it
//     announces nothing on any network.
//
// Every daemon is the test's child, stopped by its pid when the printer
// goes (whatever the outcome), and told to stop if the test process dies
// first. Starting it needs root (avahi-daemon refuses anything else, and
// the namespaces need it too).
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/cups_scheduler.hpp"
#include "tests/page_text.hpp"

namespace cups_test {

// A daemon started by the test: stopped by its pid (SIGTERM, then SIGKILL
// if it does not go within 10 s) and reaped.
class Daemon {
public:
    Daemon() = default;
    ~Daemon() { stop(); }
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Forks; the child runs `setup` (which may fail with _exit) and then
    // execs argv, its output appended to `log`.
    bool start(const std::vector<std::string>& argv, const fs::path& log,
               const std::function<void()>& setup = [] {}) {
        stop();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, STDOUT_FILENO);
                ::dup2(fd, STDERR_FILENO);
            }
            setup();
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        return pid_ > 0;
    }

    bool running() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        if (!poll_until([&] { return !running(); }, milliseconds(10000))) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

class DriverlessPrinter {
public:
    DriverlessPrinter() {
        std::string pattern = (fs::temp_directory_path() / "ipp-printer-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        dir_ = pattern;
        fs::create_directories(dir_ / "spool");
        port_ = free_tcp_port();
    }
    ~DriverlessPrinter() {
        // The printer first, then what it registered with.
        printer_.stop();
        avahi_.stop();
        bus_.stop();
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    DriverlessPrinter(const DriverlessPrinter&) = delete;
    DriverlessPrinter& operator=(const DriverlessPrinter&) = delete;

    // Why the printer cannot be had on this machine, or empty: a tool not
    // installed, or not root.
    static std::string cannot_run() {
        const std::string tool =
            page_text::missing_tool({"dbus-daemon", "avahi-daemon", "ippeveprinter", "driverless"});
        if (!tool.empty()) return tool + " is not installed (scripts/bootstrap test installs it)";
        if (::geteuid() != 0) return "avahi-daemon and its private namespaces need root";
        return "";
    }

    // Starts the bus, avahi-daemon and the printer, each once the one
    // before is ready; empty when the printer takes connections, else why
    // not.
    std::string start() {
        if (dir_.empty()) return "no directory for the printer";
        if (std::string problem = start_bus(); !problem.empty()) return problem;
        if (std::string problem = start_avahi(); !problem.empty()) return problem;
        return start_printer();
    }

    std::string uri() const { return "ipp://localhost:" + std::to_string(port_) + "/ipp/print"; }

    // Writes the PPD that `driverless` makes from the printer's answers.
    bool write_ppd(const fs::path& ppd) const {
        return page_text::run_tool({"driverless", uri()}, ppd, dir_ / "driverless.log");
    }

    // The documents the printer has spooled, in the order it took them.
    std::vector<fs::path> documents() const {
        std::vector<fs::path> found;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(dir_ / "spool", error))
            if (entry.path().extension() == ".pdf") found.push_back(entry.path());
        // Named JOBID-TITLE.pdf.
        std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
            return std::stoi(a.filename().string()) < std::stoi(b.filename().string());
        });
        return found;
    }

    std::string log() const {
        std::string all;
        for (const char* name : {"bus.log", "avahi.log", "printer.log", "driverless.log"})
            all += std::string("--- ") + name + "\n" + read_whole(dir_ / name);
        return all;
    }

private:
    std::string bus_socket() const { return (dir_ / "bus").string(); }
    std::string bus_address() const { return "unix:path=" + bus_socket(); }

    std::string start_bus() {
        write_whole(dir_ / "bus.conf",
                    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                    "<busconfig>\n"
                    "  <listen>" + bus_address() + "</listen>\n"
                    "  <auth>EXTERNAL</auth>\n"
                    "  <policy context=\"default\">\n"
                    "    <allow user=\"*\"/>\n"
                    "    <allow own=\"*\"/>\n"
                    "    <allow send_destination=\"*\"/>\n"
                    "    <allow receive_sender=\"*\"/>\n"
                    "  </policy>\n"
                    "</busconfig>\n");
        const std::string conf = (dir_ / "bus.conf").string();
        if (!bus_.start({"dbus-daemon", "--config-file=" + conf, "--nofork", "--nopidfile"}, dir_ / "bus.log"))
            return "dbus-daemon did not start";
        if (!poll_until([&] { return accepts_unix(bus_socket()) || !bus_.running(); }) || !bus_.running())
            return "dbus-daemon did not start:\n" + log();
        return "";
    }

    std::string start_avahi() {
        // No wide-area look-ups, and nothing but IPv4 on the loopback that
        // the namespace has.
        write_whole(dir_ / "avahi.conf",
                    "[server]\nuse-ipv4=yes\nuse-ipv6=no\nenable-dbus=yes\n"
                    "[wide-area]\nenable-wide-area=no\n"
                    "[publish]\npublish-hinfo=no\npublish-workstation=no\n");
        const std::string address = bus_address();
        const std::string conf = (dir_ / "avahi.conf").string();
        auto isolate = [address] {
            if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", "/run", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0 ||
                ::mkdir("/run/avahi-daemon", 0755) != 0) {
                const std::string why = std::string("no private namespace for avahi-daemon: ") + std::strerror(errno) + "\n";
                (void)!::write(STDERR_FILENO, why.data(), why.size());
                ::_exit(126);
            }
            ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        };
        if (!avahi_.start({"avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "-f", conf},
                          dir_ / "avahi.log", isolate))
            return "avahi-daemon did not start";
        // It says so once it is on the bus and ready for registrations.
        const bool ready = poll_until([&] {
            return read_whole(dir_ / "avahi.log").find("Server startup complete") != std::string::npos ||
                   !avahi_.running();
        });
        if (!ready || !avahi_.running()) return "avahi-daemon did not start:\n" + log();
        return "";
    }

    std::string start_printer() {
        const std::string address = bus_address();
        // "-c /bin/true": the job is printed at once, so it completes
        // without the printer's simulated minute of work.
        const std::vector<std::string> argv = {"ippeveprinter", "-p", std::to_string(port_), "-n", "localhost", "-d",
                                               (dir_ / "spool").string(), "-k", "-f", "application/pdf", "-c",
                                               "/bin/true", "Test Printer"};
        if (!printer_.start(argv, dir_ / "printer.log",
                            [address] { ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1); }))
            return "ippeveprinter did not start";
        if (!poll_until([&] { return accepts_tcp(port_) || !printer_.running(); }) || !printer_.running())
            return "ippeveprinter did not start:\n" + log();
        return "";
    }

    static bool accepts_unix(const std::string& path) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    static bool accepts_tcp(int port) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        ::close(fd);
        return connected;
    }

    fs::path dir_;
    int port_ = 0;
    Daemon bus_;
    Daemon avahi_;
    Daemon printer_;
};

}  // namespace cups_test
