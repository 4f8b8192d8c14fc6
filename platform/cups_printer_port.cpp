#include "platform/cups_printer_port.hpp"

#include <cups/cups.h>
#include <dlfcn.h>

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "platform/printer_port.hpp"

namespace platform {
namespace {

using console::PortStatus;

constexpr const char* kJobTitle = "Marquentis report";

// Twelve characters an inch: the text filter's default of ten puts only 77
// columns on A4 between its margins, and the printer's lines are 80 wide.
// A raw queue ignores it.
constexpr const char* kCharactersPerInch = "12";

// A scheduler that stops answering is given as long as a busy device.
const int kWaitMilliseconds = static_cast<int>(kPrinterStallLimit.count());
const double kWaitSeconds = std::chrono::duration<double>(kPrinterStallLimit).count();

// Asked for a password, libcups would prompt on the terminal; there is none.
const char* no_password(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

// Once the wait is over, stop waiting rather than wait again.
int stop_waiting(http_t*, void*) { return 0; }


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

    Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library() {
        if (handle) ::dlclose(handle);
    }

    // Nothing when the library or one of its functions is missing.
    static std::unique_ptr<Library> load() {
        auto cups = std::make_unique<Library>();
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
            bind(h, "cupsCancelDestJob", cups->cupsCancelDestJob);
        return complete ? std::move(cups) : nullptr;
    }

    http_t* connect_to_scheduler() const {
        http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                    kWaitMilliseconds, nullptr);
        if (http) httpSetTimeout(http, kWaitSeconds, stop_waiting, nullptr);
        return http;
    }

    // A stopped queue keeps jobs without printing them; one that rejects
    // jobs would refuse this one.
    // Why not, or empty when it does.
    std::string why_queue_takes_no_jobs(const cups_dest_t& dest) const {
        constexpr std::string_view kStopped = "5";
        std::string why;
        if (option(dest, "printer-state") == kStopped) why = "the queue is stopped";
        else if (option(dest, "printer-is-accepting-jobs") == "false") why = "the queue is not accepting jobs";
        else return why;
        const std::string_view message = option(dest, "printer-state-message");
        if (!message.empty()) why += " (" + std::string(message) + ")";
        return why;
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

CupsPrinterPort::CupsPrinterPort(std::string queue) : queue_(std::move(queue)) {}

CupsPrinterPort::~CupsPrinterPort() { close(); }

PortStatus CupsPrinterPort::connect() {
    disconnect();
    if (!cups_) cups_ = Library::load();
    if (!cups_) {
        reason_ = "libcups.so.2 cannot be loaded (is libcups2 installed?)";
        return PortStatus::Unavailable;
    }
    const Library& cups = *cups_;
    cups.cupsSetPasswordCB2(no_password, nullptr);
    auto connection = std::make_unique<Connection>(cups);
    connection->http = cups.connect_to_scheduler();
    if (!connection->http) {
        reason_ = std::string("no scheduler answers at ") + cups.cupsServer() + ": " + cups.last_error();
        return PortStatus::Unavailable;
    }
    connection->dest = cups.cupsGetNamedDest(connection->http, queue_.empty() ? nullptr : queue_.c_str(), nullptr);
    // Whatever kept the look-up from finding it, there is no such printer.
    if (!connection->dest) {
        reason_ = queue_.empty() ? "the scheduler has no default destination"
                                 : "the scheduler has no queue " + queue_;
        const std::string status = cups.last_error();
        if (cups.cupsLastError() != IPP_STATUS_OK) reason_ += " (" + status + ")";
        return PortStatus::Unavailable;
    }
    destinationName_ = connection->dest->name ? connection->dest->name : "";
    connection_ = std::move(connection);
    return PortStatus::Ok;
}

void CupsPrinterPort::disconnect() { connection_.reset(); }

PortStatus CupsPrinterPort::open() {
    close();
    const PortStatus status = connect();
    open_ = status == PortStatus::Ok;
    return status;
}

PortStatus CupsPrinterPort::start_job() {
    // The first report uses the look-up of the open; later ones look again,
    // since the queue may have changed in between.
    if (!connection_) {
        const PortStatus status = connect();
        if (status != PortStatus::Ok) return status;
    }
    Connection& c = *connection_;
    const Library& cups = c.cups;
    if (std::string why = cups.why_queue_takes_no_jobs(*c.dest); !why.empty()) {
        reason_ = std::move(why);
        disconnect();
        return PortStatus::NotReady;
    }
    c.info = cups.cupsCopyDestInfo(c.http, c.dest);
    int id = 0;
    cups_option_t cpi = {const_cast<char*>("cpi"), const_cast<char*>(kCharactersPerInch)};
    if (!c.info || failed(cups.cupsCreateDestJob(c.http, c.dest, c.info, &id, kJobTitle, 1, &cpi)) || id == 0) {
        const PortStatus status = status_before_job(cups.cupsLastError());
        reason_ = "the job was refused: " + cups.last_error();
        disconnect();
        return status;
    }
    jobId_ = id;
    if (cups.cupsStartDestDocument(c.http, c.dest, c.info, id, kJobTitle, CUPS_FORMAT_TEXT, 0, nullptr, 1) !=
        HTTP_STATUS_CONTINUE)
        return abandon_job();
    return PortStatus::Ok;
}

PortStatus CupsPrinterPort::write_byte(std::uint8_t byte) {
    if (!open_) return PortStatus::Unavailable;
    if (jobId_ == 0) {
        const PortStatus status = start_job();
        if (status != PortStatus::Ok) return status;
    }
    const Library& cups = *cups_;
    http_t* http = connection_->http;
    if (cups.cupsWriteRequestData(http, reinterpret_cast<const char*>(&byte), 1) != HTTP_STATUS_CONTINUE)
        return abandon_job();
    // Each line reaches the scheduler when it is complete, so a scheduler
    // that has gone shows at the line being written.
    if (byte == '\n' && cups.httpFlushWrite(http) < 0) return abandon_job();
    return PortStatus::Ok;
}

PortStatus CupsPrinterPort::end_report() {
    if (jobId_ == 0) return PortStatus::Ok;
    Connection& c = *connection_;
    if (failed(c.cups.cupsFinishDestDocument(c.http, c.dest, c.info))) return abandon_job();
    jobId_ = 0;
    disconnect();
    return PortStatus::Ok;
}

PortStatus CupsPrinterPort::abandon_job() {
    reason_ = "job " + std::to_string(jobId_) + " failed: " + cups_->last_error();
    // The connection is stuck in the middle of the document; the cancel goes
    // on a fresh one, if the scheduler still answers.
    if (connection_ && jobId_ != 0) {
        Connection& c = *connection_;
        c.cups.httpClose(c.http);
        c.http = c.cups.connect_to_scheduler();
        if (c.http) c.cups.cupsCancelDestJob(c.http, c.dest, jobId_);
    }
    jobId_ = 0;
    disconnect();
    return PortStatus::OtherError;
}

void CupsPrinterPort::close() {
    if (jobId_ != 0) (void)end_report();
    disconnect();
    open_ = false;
}

}  // namespace platform
