#include "platform/cups_printer_port.hpp"

#include <cups/cups.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/worker.hpp"

namespace platform {
namespace {

using console::PortStatus;

constexpr const char* kJobTitle = "Marquentis report";

// Twelve characters an inch: the text filter's default of ten puts only 77
// columns on A4 between its margins, and the printer's lines are 80 wide.
// A raw queue ignores it.
constexpr const char* kCharactersPerInch = "12";

// While nothing arrives, libcups's waits come back to the timeout callback
// this often, so that a call given up on ends soon after.
constexpr double kSliceSeconds = 0.1;

// Bytes written without a line feed go to the job once this many are held.
constexpr std::size_t kMaxHeldBytes = 1024;

// Asked for a password, libcups would prompt on the terminal; there is none.
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// The scheduler's refusal of a job that does not exist yet.
PortStatus status_before_job(ipp_status_t status) {
    switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND:
    case IPP_STATUS_ERROR_GONE:
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
        return PortStatus::Unavailable;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
    case IPP_STATUS_ERROR_BUSY:
    case IPP_STATUS_ERROR_TOO_MANY_JOBS:
    case IPP_STATUS_ERROR_PRINTER_IS_DEACTIVATED:
        return PortStatus::NotReady;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
        return PortStatus::WriteProtected;
    default:
        return PortStatus::OtherError;
    }
}

bool failed(ipp_status_t status) { return status > IPP_STATUS_OK_EVENTS_COMPLETE; }

template <typename Function>
bool bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Whole milliseconds until `deadline`, at least 1 (libcups takes 0 as "do
// not connect").
int milliseconds_until(WaitClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - WaitClock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 1, std::numeric_limits<int>::max()));
}

}  // namespace

// libcups, loaded when the first report is printed rather than at start: it
// brings some thirty libraries with it (TLS, Kerberos, DNS-SD), and loading
// them would more than double the program's start-up. A machine without
// libcups runs the planner all the same; its CUPS printer is unavailable.
struct CupsPrinterPort::Library {
    void* handle = nullptr;
    decltype(&::httpConnect2) httpConnect2 = nullptr;
    decltype(&::httpSetTimeout) httpSetTimeout = nullptr;
    decltype(&::httpFlushWrite) httpFlushWrite = nullptr;
    decltype(&::httpClose) httpClose = nullptr;
    decltype(&::cupsServer) cupsServer = nullptr;
    decltype(&::ippPort) ippPort = nullptr;
    decltype(&::cupsEncryption) cupsEncryption = nullptr;
    decltype(&::cupsSetPasswordCB2) cupsSetPasswordCB2 = nullptr;
    decltype(&::cupsLastError) cupsLastError = nullptr;
    decltype(&::cupsLastErrorString) cupsLastErrorString = nullptr;
    decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
    decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
    decltype(&::cupsGetOption) cupsGetOption = nullptr;
    decltype(&::cupsCopyDestInfo) cupsCopyDestInfo = nullptr;
    decltype(&::cupsFreeDestInfo) cupsFreeDestInfo = nullptr;
    decltype(&::cupsCreateDestJob) cupsCreateDestJob = nullptr;
    decltype(&::cupsStartDestDocument) cupsStartDestDocument = nullptr;
    decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;
    decltype(&::cupsFinishDestDocument) cupsFinishDestDocument = nullptr;
    decltype(&::cupsCancelDestJob) cupsCancelDestJob = nullptr;
    decltype(&::cupsSetServer) cupsSetServer = nullptr;
    decltype(&::ippSetPort) ippSetPort = nullptr;
    decltype(&::cupsSetEncryption) cupsSetEncryption = nullptr;

    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (handle) ::dlclose(handle);
    }

    // Nothing when the library or one of its functions is missing.
    static std::shared_ptr<const Library> load() {
        auto cups = std::make_shared<Library>();
        // Once loaded it stays: libcups keeps per-thread state (with
        // destructors) that must not outlive its code.
        cups->handle = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!cups->handle) return nullptr;
        void* h = cups->handle;
        const bool complete =
            bind(h, "httpConnect2", cups->httpConnect2) && bind(h, "httpSetTimeout", cups->httpSetTimeout) &&
            bind(h, "httpFlushWrite", cups->httpFlushWrite) && bind(h, "httpClose", cups->httpClose) &&
            bind(h, "cupsServer", cups->cupsServer) && bind(h, "ippPort", cups->ippPort) &&
            bind(h, "cupsEncryption", cups->cupsEncryption) &&
            bind(h, "cupsSetPasswordCB2", cups->cupsSetPasswordCB2) &&
            bind(h, "cupsLastError", cups->cupsLastError) &&
            bind(h, "cupsLastErrorString", cups->cupsLastErrorString) &&
            bind(h, "cupsGetNamedDest", cups->cupsGetNamedDest) &&
            bind(h, "cupsFreeDests", cups->cupsFreeDests) && bind(h, "cupsGetOption", cups->cupsGetOption) &&
            bind(h, "cupsCopyDestInfo", cups->cupsCopyDestInfo) &&
            bind(h, "cupsFreeDestInfo", cups->cupsFreeDestInfo) &&
            bind(h, "cupsCreateDestJob", cups->cupsCreateDestJob) &&
            bind(h, "cupsStartDestDocument", cups->cupsStartDestDocument) &&
            bind(h, "cupsWriteRequestData", cups->cupsWriteRequestData) &&
            bind(h, "cupsFinishDestDocument", cups->cupsFinishDestDocument) &&
            bind(h, "cupsCancelDestJob", cups->cupsCancelDestJob) && bind(h, "cupsSetServer", cups->cupsSetServer) &&
            bind(h, "ippSetPort", cups->ippSetPort) && bind(h, "cupsSetEncryption", cups->cupsSetEncryption);
        return complete ? std::shared_ptr<const Library>(std::move(cups)) : nullptr;
    }

    // A queue that rejects jobs would refuse this one: why, or empty when
    // it takes them.
    std::string why_queue_takes_no_jobs(const cups_dest_t& dest) const {
        if (option(dest, "printer-is-accepting-jobs") != "false") return {};
        std::string why = "the queue is not accepting jobs";
        const std::string_view message = option(dest, "printer-state-message");
        if (!message.empty()) why += " (" + std::string(message) + ")";
        return why;
    }

    // A stopped queue takes jobs and holds them until it is started again.
    bool queue_is_stopped(const cups_dest_t& dest) const {
        constexpr std::string_view kStopped = "5";
        return option(dest, "printer-state") == kStopped;
    }

    // The scheduler's status text for the last request.
    std::string last_error() const {
        const char* text = cupsLastErrorString();
        return text && *text ? text : "no answer from the scheduler";
    }

private:
    std::string_view option(const cups_dest_t& dest, const char* name) const {
        const char* value = cupsGetOption(name, dest.num_options, dest.options);
        return value ? value : "";
    }
};

// One report's way to the scheduler: the connection, the destination as it
// stood when the connection was made, and what the destination supports.
struct CupsPrinterPort::Connection {
    const Library& cups;
    http_t* http = nullptr;
    cups_dest_t* dest = nullptr;
    cups_dinfo_t* info = nullptr;

    explicit Connection(const Library& library) : cups(library) {}
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (info) cups.cupsFreeDestInfo(info);
        if (dest) cups.cupsFreeDests(1, dest);
        if (http) cups.httpClose(http);
    }
};

// The port's thread and what only it touches: libcups's per-thread state
// (the server, the password callback, the last error), the connection, and
// what the last task found. The port hands it one task at a time and reads
// what the task found only once the task is done; a task given up on goes
// on alone and is waited for before the next one.
struct CupsPrinterPort::Worker {
    // The scheduler as the caller's thread would reach it.
    struct Settings {
        std::string server;
        int port = 0;
        http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED;
    };

    std::mutex mutex;
    std::condition_variable wake;
    Task task;          // the next task; empty when there is none
    bool busy = false;  // a task has been handed over and is not done yet
    bool quit = false;
    // The port's thread, and its wake-up: told after every finished task,
    // waited for by the caller (wait_for_wake).
    platform::Worker thread;
    // The caller has stopped waiting for the task underway: libcups's waits
    // give up at their next slice (keep_waiting), a connect at its next look
    // at the flag (httpConnect2's cancel, read by libcups without a lock, so
    // set through atomic_ref).
    std::atomic<bool> givenUp{false};
    int cancelConnect = 0;

    const std::shared_ptr<const Library> cups;
    std::unique_ptr<Connection> connection;
    // What the last task found.
    PortStatus status = PortStatus::Ok;
    std::string reason;
    int jobId = 0;
    std::string destinationName;
    bool queueStopped = false;

    explicit Worker(std::shared_ptr<const Library> library) : cups(std::move(library)) {}
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() { connection.reset(); }

    static void run(const std::shared_ptr<Worker>& self) {
        Worker& w = *self;
        std::unique_lock lock(w.mutex);
        for (;;) {
            w.wake.wait(lock, [&] { return w.quit || w.task; });
            if (!w.task) break;
            Task next = std::move(w.task);
            w.task = nullptr;
            lock.unlock();
            next(w);
            lock.lock();
            w.busy = false;
            w.thread.wake();
        }
        lock.unlock();
        w.connection.reset();
    }

    static int keep_waiting(http_t*, void* self) { return static_cast<Worker*>(self)->givenUp.load() ? 0 : 1; }

    void succeed() {
        status = PortStatus::Ok;
        reason.clear();
    }
    void fail(PortStatus failure, std::string why) {
        status = failure;
        reason = std::move(why);
    }
    // Once the job exists, every failure is an I/O error of the job.
    void fail_job(int id) { fail(PortStatus::OtherError, "job " + std::to_string(id) + " failed: " + cups->last_error()); }

    http_t* connect_to_scheduler(int msec) {
        http_t* http = cups->httpConnect2(cups->cupsServer(), cups->ippPort(), nullptr, AF_UNSPEC,
                                          cups->cupsEncryption(), 1, msec, &cancelConnect);
        if (http) cups->httpSetTimeout(http, kSliceSeconds, keep_waiting, this);
        return http;
    }

    // Connects and looks the destination up.
    bool connect(const Settings& settings, const std::string& queue, int msec) {
        connection.reset();
        cups->cupsSetServer(settings.server.c_str());
        cups->ippSetPort(settings.port);
        cups->cupsSetEncryption(settings.encryption);
        cups->cupsSetPasswordCB2(no_password, nullptr);
        auto fresh = std::make_unique<Connection>(*cups);
        fresh->http = connect_to_scheduler(msec);
        if (!fresh->http) {
            // A local scheduler's socket that takes no connection: the
            // scheduler is not running (libcups would say "Host is down").
            const std::string server = cups->cupsServer();
            if (server.starts_with("/"))
                fail(PortStatus::Unavailable, "no CUPS scheduler is running");
            else
                fail(PortStatus::Unavailable, "no CUPS scheduler answers at " + server + " (" + cups->last_error() + ")");
            return false;
        }
        fresh->dest = cups->cupsGetNamedDest(fresh->http, queue.empty() ? nullptr : queue.c_str(), nullptr);
        // Whatever kept the look-up from finding it, there is no such printer.
        if (!fresh->dest) {
            std::string why = queue.empty() ? "the scheduler has no default destination"
                                            : "the scheduler has no queue " + queue;
            if (cups->cupsLastError() != IPP_STATUS_OK) why += " (" + cups->last_error() + ")";
            fail(PortStatus::Unavailable, std::move(why));
            return false;
        }
        destinationName = fresh->dest->name ? fresh->dest->name : "";
        connection = std::move(fresh);
        succeed();
        return true;
    }

    // Creates the job and starts its document. jobId is the job's, or 0
    // when there is none; a job whose document did not start is a failure
    // of the job.
    void start_job(const Settings& settings, const std::string& queue, int msec) {
        jobId = 0;
        // The first report uses the look-up of the open; later ones look
        // again, since the queue may have changed in between.
        if (!connection && !connect(settings, queue, msec)) return;
        Connection& c = *connection;
        if (std::string why = cups->why_queue_takes_no_jobs(*c.dest); !why.empty()) {
            fail(PortStatus::NotReady, std::move(why));
            connection.reset();
            return;
        }
        queueStopped = cups->queue_is_stopped(*c.dest);
        c.info = cups->cupsCopyDestInfo(c.http, c.dest);
        int id = 0;
        cups_option_t cpi = {const_cast<char*>("cpi"), const_cast<char*>(kCharactersPerInch)};
        if (!c.info || failed(cups->cupsCreateDestJob(c.http, c.dest, c.info, &id, kJobTitle, 1, &cpi)) || id == 0) {
            fail(status_before_job(cups->cupsLastError()), "the job was refused: " + cups->last_error());
            connection.reset();
            return;
        }
        jobId = id;
        if (cups->cupsStartDestDocument(c.http, c.dest, c.info, id, kJobTitle, CUPS_FORMAT_TEXT, 0, nullptr, 1) !=
            HTTP_STATUS_CONTINUE) {
            fail_job(id);
            return;
        }
        succeed();
    }

    // The bytes into job `id`'s document; sent on to the scheduler when
    // `flush`, so that a scheduler that has gone shows at the line written.
    bool send(const std::string& bytes, bool flush, int id) {
        if (!connection) {
            fail(PortStatus::OtherError, "job " + std::to_string(id) + " failed: the connection was lost");
            return false;
        }
        http_t* http = connection->http;
        if ((!bytes.empty() && cups->cupsWriteRequestData(http, bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) ||
            (flush && cups->httpFlushWrite(http) < 0)) {
            fail_job(id);
            return false;
        }
        succeed();
        return true;
    }

    // The last bytes, and the end of job `id`'s document: the page comes out.
    void finish(const std::string& bytes, int id) {
        if (!send(bytes, false, id)) return;
        Connection& c = *connection;
        if (failed(cups->cupsFinishDestDocument(c.http, c.dest, c.info))) {
            fail_job(id);
            return;
        }
        connection.reset();
        succeed();
    }

    // The connection is stuck in the middle of the document; the cancel
    // goes on a fresh one, if the scheduler still answers.
    void cancel(int id, int msec) {
        if (connection) {
            Connection& c = *connection;
            cups->httpClose(c.http);
            c.http = connect_to_scheduler(msec);
            if (c.http) cups->cupsCancelDestJob(c.http, c.dest, id);
        }
        connection.reset();
    }
};

CupsPrinterPort::CupsPrinterPort(std::string queue, std::chrono::milliseconds stallLimit)
    : queue_(std::move(queue)), stallLimit_(stallLimit) {}

CupsPrinterPort::~CupsPrinterPort() {
    close();
    stop_worker();
}

void CupsPrinterPort::start_worker() {
    if (worker_) return;
    auto worker = std::make_shared<Worker>(cups_);
    // The thread keeps the worker alive (it may be left inside a call).
    if (worker->thread.start([worker] { Worker::run(worker); })) worker_ = std::move(worker);
}

void CupsPrinterPort::stop_worker() {
    if (!worker_) return;
    Worker& w = *worker_;
    bool busy = false;
    {
        const std::lock_guard lock(w.mutex);
        w.quit = true;
        busy = w.busy;
    }
    w.wake.notify_one();
    // An idle thread ends at once. One still inside a call that was given
    // up on is left to it: it keeps what it uses alive (worker_ is shared)
    // until the call ends, or the process does.
    if (busy)
        w.thread.detach();
    else
        w.thread.join();
    worker_.reset();
}

bool CupsPrinterPort::idle() const {
    const std::lock_guard lock(worker_->mutex);
    return !worker_->busy;
}

bool CupsPrinterPort::wait_idle(WaitClock::time_point deadline) {
    Worker& w = *worker_;
    for (;;) {
        {
            const std::lock_guard lock(w.mutex);
            if (!w.busy) return true;
        }
        const Waited how = w.thread.wait_for_wake(deadline, watch_);
        if (how == Waited::Watch) {
            interrupted_ = true;
            return false;
        }
        if (how == Waited::Deadline) {
            const std::lock_guard lock(w.mutex);
            return !w.busy;
        }
    }
}

bool CupsPrinterPort::exchange(Task task, WaitClock::time_point deadline) {
    if (!worker_) return false;
    interrupted_ = false;
    // A call given up on earlier is waited for within this one's time.
    if (!wait_idle(deadline)) return false;
    Worker& w = *worker_;
    if (std::exchange(dropConnection_, false)) {
        task = [first = std::move(task)](Worker& worker) {
            worker.connection.reset();
            first(worker);
        };
    }
    {
        const std::lock_guard lock(w.mutex);
        w.givenUp.store(false);
        std::atomic_ref<int>(w.cancelConnect).store(0);
        w.task = std::move(task);
        w.busy = true;
    }
    w.wake.notify_one();
    const auto give_up = [&] {
        w.givenUp.store(true);
        std::atomic_ref<int>(w.cancelConnect).store(1);
        dropConnection_ = true;
    };
    try {
        if (wait_idle(deadline)) return true;
    } catch (...) {
        // The watch's service failed (a redraw on a terminal that is gone):
        // the run is ending, and the call is not waited for.
        give_up();
        throw;
    }
    give_up();
    return false;
}

void CupsPrinterPort::begin_report() {
    reportUnderway_ = true;
    budget_ = stallLimit_;
}

bool CupsPrinterPort::report_exchange(Task task) {
    if (!reportUnderway_) begin_report();
    const auto start = WaitClock::now();
    const bool done = exchange(std::move(task), start + budget_);
    budget_ -= std::min<WaitClock::duration>(budget_, WaitClock::now() - start);
    if (!done) {
        reason_ = "the scheduler did not answer within " +
                  std::to_string(std::chrono::ceil<std::chrono::seconds>(stallLimit_).count()) + " s";
        reportUnderway_ = false;
    }
    return done;
}

PortStatus CupsPrinterPort::given_up() {
    if (!std::exchange(interrupted_, false)) return PortStatus::NotReady;
    reason_.clear();
    return PortStatus::Interrupted;
}

PortStatus CupsPrinterPort::open() {
    close();
    reason_.clear();
    if (!cups_) cups_ = Library::load();
    if (!cups_) {
        reason_ = "libcups.so.2 cannot be loaded (is libcups2 installed?)";
        return PortStatus::Unavailable;
    }
    start_worker();
    if (!worker_) {
        reason_ = "no thread to reach the scheduler from";
        return PortStatus::Unavailable;
    }
    begin_report();
    const Worker::Settings settings{cups_->cupsServer(), cups_->ippPort(), cups_->cupsEncryption()};
    const int msec = milliseconds_until(WaitClock::now() + budget_);
    if (!report_exchange([settings, queue = queue_, msec](Worker& w) { w.connect(settings, queue, msec); }))
        return given_up();
    const Worker& w = *worker_;
    if (w.status != PortStatus::Ok) {
        reason_ = w.reason;
        reportUnderway_ = false;
        return w.status;
    }
    open_ = true;
    return PortStatus::Ok;
}

PortStatus CupsPrinterPort::write_byte(std::uint8_t byte) {
    if (!open_) return PortStatus::Unavailable;
    if (jobId_ == 0) {
        if (!reportUnderway_) begin_report();
        const Worker::Settings settings{cups_->cupsServer(), cups_->ippPort(), cups_->cupsEncryption()};
        const int msec = milliseconds_until(WaitClock::now() + budget_);
        if (!report_exchange(
                [settings, queue = queue_, msec](Worker& w) { w.start_job(settings, queue, msec); }))
            return given_up();
        const Worker& w = *worker_;
        if (w.status != PortStatus::Ok) {
            reason_ = w.reason;
            jobId_ = w.jobId;
            if (jobId_ != 0) return abandon_job(true);
            reportUnderway_ = false;
            return w.status;
        }
        jobId_ = w.jobId;
        jobQueue_ = w.destinationName;
        jobQueueStopped_ = w.queueStopped;
    }
    pending_.push_back(static_cast<char>(byte));
    // Each line reaches the scheduler when it is complete.
    if (byte == '\n' || pending_.size() >= kMaxHeldBytes) return send_pending(byte == '\n');
    return PortStatus::Ok;
}

PortStatus CupsPrinterPort::send_pending(bool flush) {
    const int id = jobId_;
    if (!report_exchange([bytes = std::exchange(pending_, {}), flush, id](Worker& w) { w.send(bytes, flush, id); }))
        return abandon_job(false);
    if (worker_->status != PortStatus::Ok) {
        reason_ = worker_->reason;
        return abandon_job(true);
    }
    return PortStatus::Ok;
}

PortStatus CupsPrinterPort::end_report() {
    if (jobId_ == 0) {
        reportUnderway_ = false;
        return PortStatus::Ok;
    }
    const int id = jobId_;
    if (!report_exchange([bytes = std::exchange(pending_, {}), id](Worker& w) { w.finish(bytes, id); }))
        return abandon_job(false);
    if (worker_->status != PortStatus::Ok) {
        reason_ = worker_->reason;
        return abandon_job(true);
    }
    note_job_sent();
    reportUnderway_ = false;
    return PortStatus::Ok;
}

void CupsPrinterPort::note_job_sent() {
    sent_.push_back({jobQueue_, std::exchange(jobId_, 0), jobQueueStopped_});
}

std::vector<std::string> CupsPrinterPort::after_run_notes() const {
    if (sent_.empty()) return {};
    auto job_name = [](const SentJob& job) { return job.queue + "-" + std::to_string(job.id); };
    auto listed = [&](bool onlyStopped) {
        std::string names;
        std::size_t count = 0;
        for (const SentJob& job : sent_) {
            if (onlyStopped && !job.queueStopped) continue;
            names += (count++ == 0 ? "" : ", ") + job_name(job);
        }
        return std::pair{names, count};
    };
    const auto [all, count] = listed(false);
    const std::string& queue = sent_.back().queue;
    std::vector<std::string> notes;
    notes.push_back(std::to_string(count) + (count == 1 ? " report sent to " : " reports sent to ") + queue +
                    (count == 1 ? " (job " : " (jobs ") + all + ")");
    const auto [held, heldCount] = listed(true);
    if (heldCount > 0)
        notes.push_back((heldCount == 1 ? "job " + held + " waits" : "jobs " + held + " wait") +
                        " in the stopped queue " + queue + "; start it with: cupsenable " + queue);
    return notes;
}

PortStatus CupsPrinterPort::abandon_job(bool answering) {
    const int id = std::exchange(jobId_, 0);
    pending_.clear();
    const bool timedOut = !answering;
    reportUnderway_ = false;
    if (answering && id != 0) {
        const auto deadline = WaitClock::now() + kClosingLimit;
        const int msec = milliseconds_until(deadline);
        exchange([id, msec](Worker& w) { w.cancel(id, msec); }, deadline);
    }
    // A scheduler that did not answer is not ready; it is not asked to
    // cancel the job, which it would not answer either.
    return timedOut ? given_up() : PortStatus::OtherError;
}

void CupsPrinterPort::close() {
    // A call given up on is still underway: nothing more is asked of a
    // scheduler that stopped answering (the connection is dropped before
    // the next call, if there is one).
    if (worker_ && idle()) {
        const auto deadline = WaitClock::now() + kClosingLimit;
        if (jobId_ != 0) {
            const int id = jobId_;
            const bool answered =
                exchange([bytes = std::exchange(pending_, {}), id](Worker& w) { w.finish(bytes, id); }, deadline);
            if (answered && worker_->status == PortStatus::Ok) {
                note_job_sent();
            } else if (answered) {
                const int msec = milliseconds_until(deadline);
                exchange([id, msec](Worker& w) { w.cancel(id, msec); }, deadline);
            }
        }
        exchange([](Worker& w) { w.connection.reset(); }, deadline);
    }
    jobId_ = 0;
    pending_.clear();
    reportUnderway_ = false;
    open_ = false;
}

}  // namespace platform
