// A scheduler that takes the connection and then keeps the client waiting,
// for the tests of how long a report may wait on CUPS. It reads whatever
// the client sends and either never answers (Silent), or answers a byte at a
// time, one every `interval` (Trickle): an HTTP status line and then header
// lines without end, so that every read the client makes is answered in
// time and the answer is never complete.
//
// It listens on a free port of the loopback interface (CUPS_SERVER=
// server()) and runs on a thread of the test's own, which waits in poll()
// on its sockets, the next byte's time and a pipe that ends it.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cups_test {

class StallingScheduler {
public:
    enum class Kind { Silent, Trickle };

    explicit StallingScheduler(Kind kind, std::chrono::milliseconds interval = std::chrono::milliseconds(500))
        : kind_(kind), interval_(interval) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::pipe2(stop_, O_CLOEXEC) != 0)
            return;
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~StallingScheduler() {
        if (thread_.joinable()) {
            (void)!::write(stop_[1], "x", 1);
            thread_.join();
        }
        for (int fd : {listener_, stop_[0], stop_[1]})
            if (fd >= 0) ::close(fd);
    }
    StallingScheduler(const StallingScheduler&) = delete;
    StallingScheduler& operator=(const StallingScheduler&) = delete;

    bool listening() const { return port_ != 0; }
    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }
    // Connections taken so far, and those of them the client has closed.
    std::size_t accepted() const { return accepted_.load(); }
    std::size_t closed() const { return closed_.load(); }
    // Bytes the clients have sent (a request under way), and bytes sent back.
    std::size_t received() const { return received_.load(); }
    std::size_t answered() const { return answered_.load(); }

private:
    struct Client {
        int fd = -1;
        std::size_t sent = 0;
    };

    // The answer's byte number `n`: the status line, then one header line
    // after another.
    static char answer_byte(std::size_t n) {
        constexpr std::string_view kStatus = "HTTP/1.1 200 OK\r\n";
        constexpr std::string_view kHeader = "X-Still-Thinking: yes\r\n";
        if (n < kStatus.size()) return kStatus[n];
        return kHeader[(n - kStatus.size()) % kHeader.size()];
    }

    void run() {
        using Clock = std::chrono::steady_clock;
        std::vector<Client> clients;
        auto nextByte = Clock::now() + interval_;
        for (;;) {
            std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            for (const Client& client : clients) fds.push_back({client.fd, POLLIN, 0});
            int timeout = -1;
            if (kind_ == Kind::Trickle && !clients.empty()) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextByte - Clock::now()).count();
                timeout = static_cast<int>(std::max<decltype(left)>(left, 0));
            }
            if (::poll(fds.data(), fds.size(), timeout) < 0) continue;
            if (fds[0].revents) break;
            std::vector<Client> open;
            // Those polled: fds[2 + i] is clients[i].
            for (std::size_t i = 0; i < clients.size(); ++i) {
                Client& client = clients[i];
                if (fds[2 + i].revents) {
                    char buffer[4096];
                    const ssize_t n = ::recv(client.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                        ::close(client.fd);
                        ++closed_;
                        continue;
                    }
                    if (n > 0) received_ += static_cast<std::size_t>(n);
                }
                open.push_back(client);
            }
            clients = std::move(open);
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    clients.push_back({fd, 0});
                    ++accepted_;
                    if (clients.size() == 1) nextByte = Clock::now() + interval_;
                }
            }
            if (kind_ == Kind::Trickle && Clock::now() >= nextByte) {
                for (Client& client : clients) {
                    const char byte = answer_byte(client.sent);
                    if (::send(client.fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL) == 1) {
                        ++client.sent;
                        ++answered_;
                    }
                }
                nextByte = Clock::now() + interval_;
            }
        }
        for (const Client& client : clients) ::close(client.fd);
    }

    Kind kind_;
    std::chrono::milliseconds interval_;
    int listener_ = -1;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<std::size_t> accepted_{0};
    std::atomic<std::size_t> closed_{0};
    std::atomic<std::size_t> received_{0};
    std::atomic<std::size_t> answered_{0};
    std::thread thread_;
};

}  // namespace cups_test
