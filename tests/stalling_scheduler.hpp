// A scheduler that takes the connection and then keeps the client waiting,
// for the tests of how long a report may wait on CUPS. It reads whatever
// the client sends and either never answers (Silent), or answers a byte at a
// time, one every `interval` (Trickle): an HTTP status line and then header
// lines without end, so that every read the client makes is answered in
// time and the answer is never complete. Or it holds each connection for
// `interval` and then relays it, both ways, to a real scheduler's Unix
// socket (Relay): a slow scheduler that does answer in the end.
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
#include <sys/un.h>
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
    enum class Kind { Silent, Trickle, Relay };

    explicit StallingScheduler(Kind kind, std::chrono::milliseconds interval = std::chrono::milliseconds(500))
        : kind_(kind), interval_(interval) {
        listen();
    }
    // Relays each connection to the scheduler on the Unix socket `upstream`
    // once it has been held for `hold`.
    StallingScheduler(std::string upstream, std::chrono::milliseconds hold)
        : kind_(Kind::Relay), interval_(hold), upstream_(std::move(upstream)) {
        listen();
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
    void listen() {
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
        thread_ = std::thread([this] { kind_ == Kind::Relay ? relay() : run(); });
    }

    struct Client {
        int fd = -1;
        std::size_t sent = 0;
    };

    // One relayed connection: the client's, the scheduler's once the hold
    // is over, and what the client sent meanwhile.
    struct Relayed {
        int client = -1;
        int upstream = -1;
        std::chrono::steady_clock::time_point until;
        std::string held;
    };

    int connect_upstream() const {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        upstream_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
        if (fd >= 0) ::close(fd);
        return -1;
    }

    // Copies what `from` has to `to` (blocking: the peers are local and
    // read as they go). False when `from` has ended or failed.
    bool pass(int from, int to, bool toClient) {
        char buffer[16384];
        const ssize_t n = ::recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        if (n <= 0) return false;
        (toClient ? answered_ : received_) += static_cast<std::size_t>(n);
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::send(to, buffer + done, static_cast<std::size_t>(n - done), MSG_NOSIGNAL);
            if (w <= 0) return false;
            done += w;
        }
        return true;
    }

    void relay() {
        using Clock = std::chrono::steady_clock;
        std::vector<Relayed> relays;
        for (;;) {
            std::vector<pollfd> fds = {{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
            int timeout = -1;
            for (const Relayed& r : relays) {
                fds.push_back({r.client, POLLIN, 0});
                fds.push_back({r.upstream, static_cast<short>(r.upstream >= 0 ? POLLIN : 0), 0});
                if (r.upstream < 0) {
                    const auto left = std::chrono::ceil<std::chrono::milliseconds>(r.until - Clock::now()).count();
                    const int ms = static_cast<int>(std::max<decltype(left)>(left, 0));
                    timeout = timeout < 0 ? ms : std::min(timeout, ms);
                }
            }
            if (::poll(fds.data(), fds.size(), timeout) < 0) continue;
            if (fds[0].revents) break;
            std::vector<Relayed> open;
            for (std::size_t i = 0; i < relays.size(); ++i) {
                Relayed& r = relays[i];
                bool alive = true;
                if (fds[2 + 2 * i].revents) {
                    if (r.upstream >= 0) {
                        alive = pass(r.client, r.upstream, false);
                    } else {
                        char buffer[16384];
                        const ssize_t n = ::recv(r.client, buffer, sizeof buffer, MSG_DONTWAIT);
                        if (n > 0) {
                            r.held.append(buffer, static_cast<std::size_t>(n));
                            received_ += static_cast<std::size_t>(n);
                        }
                        alive = n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
                    }
                }
                if (alive && r.upstream >= 0 && fds[3 + 2 * i].revents) alive = pass(r.upstream, r.client, true);
                if (alive && r.upstream < 0 && Clock::now() >= r.until) {
                    r.upstream = connect_upstream();
                    alive = r.upstream >= 0 &&
                            ::send(r.upstream, r.held.data(), r.held.size(), MSG_NOSIGNAL) ==
                                static_cast<ssize_t>(r.held.size());
                    r.held.clear();
                }
                if (alive) {
                    open.push_back(r);
                } else {
                    ::close(r.client);
                    if (r.upstream >= 0) ::close(r.upstream);
                    ++closed_;
                }
            }
            relays = std::move(open);
            if (fds[1].revents & POLLIN) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    relays.push_back({fd, -1, Clock::now() + interval_, {}});
                    ++accepted_;
                }
            }
        }
        for (const Relayed& r : relays) {
            ::close(r.client);
            if (r.upstream >= 0) ::close(r.upstream);
        }
    }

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
    std::string upstream_;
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
