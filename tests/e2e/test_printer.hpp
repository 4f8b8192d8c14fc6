// The test printer of the e2e tests: the path that the program is told to
// print to (kPrinterOption, a device path for --printer), and what a test
// puts there.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace e2e {

inline const std::filesystem::path kPrinterPath = MARQUENTIS_TEST_PRINTER_PATH;
inline const std::string kPrinterOption = "--printer=" + kPrinterPath.string();

// Whatever stands at the printer path while a test runs; nothing before or
// after it.
class PrinterPath {
public:
    PrinterPath() {
        std::filesystem::create_directories(kPrinterPath.parent_path());
        clear();
    }
    ~PrinterPath() { clear(); }
    void link_to(const std::string& target) const { std::filesystem::create_symlink(target, kPrinterPath); }
    void make_plain_file() const { std::ofstream(kPrinterPath).flush(); }
    static void clear() {
        std::error_code ignored;
        std::filesystem::remove(kPrinterPath, ignored);
    }
};

// A pseudo-terminal standing in for the printer: the program writes to the
// slave through the printer path, the test reads the master.
class PrinterPty {
public:
    PrinterPty() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) slavePath_ = name;
        if (master_ < 0) return;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        // The program must not inherit either end: a master it held would
        // keep the device alive after the test closes its own.
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    }
    ~PrinterPty() {
        close_master();
        if (slave_ >= 0) ::close(slave_);
    }
    const std::string& slave_path() const { return slavePath_; }
    int slave() const { return slave_; }

    // Takes what has arrived so far, without waiting.
    void collect() {
        char buffer[4096];
        for (ssize_t n; master_ >= 0 && (n = ::read(master_, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, static_cast<std::size_t>(n));
    }
    void send_to_device(char c) const { (void)::write(master_, &c, 1); }
    void close_master() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

    std::string bytes;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace e2e
