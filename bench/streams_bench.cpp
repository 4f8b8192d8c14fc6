// The batch and transcript modes, measured on the real binaries:
// - --csv for 10^3 to 10^6 plans, one core: plans per second, CPU time and
//   peak memory per size (flat when nothing is kept per plan), and the plain
//   C program's rate on the same file, with the ratio;
// - the transcript mode for 10^4 plans piped through: the cost per plan
//   against --csv's, and the write() calls per plan.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Runs real programs as child processes on generated input files and sets their time, CPU use,
// peak memory and write() calls side by side. main() first measures a run on an empty file, and
// that start-up cost is subtracted from the later per-plan figures. The CSV sizes follow, then the
// plain program on the largest file, then the transcript. The order matters: the transcript's
// ratio needs the per-plan cost saved at 10^4 plans, and the comparison reuses the file of 10^6.
struct Measured {
    double seconds = 0;     // wall clock
    double cpuSeconds = 0;  // user + system
    long peakKiB = 0;
    long writes = 0;        // write() calls
    int status = -1;
};

// Reads the "name: value" pairs of /proc/PID/io until the wanted one. Gives -1 when the file
// cannot be read or has no such entry. The process must not have been reaped yet, since its /proc
// directory goes with it.
long syscw_of(pid_t pid) {
    std::ifstream io("/proc/" + std::to_string(pid) + "/io");
    for (std::string key; io >> key;) {
        long value = 0;
        io >> value;
        if (key == "syscw:") return value;
    }
    return -1;
}

Measured run_once(const std::vector<std::string>& argv, const std::string& input);

// The best of three runs (by CPU time): the machine is shared, and the least disturbed run
// is the one that shows the program's own cost.
Measured run(const std::vector<std::string>& argv, const std::string& input) {
    Measured best = run_once(argv, input);
    for (int i = 0; i < 2; ++i) {
        const Measured m = run_once(argv, input);
        // The whole record is replaced, so wall time, writes and memory all come from the same run
        // as the lowest CPU time.
        if (m.cpuSeconds < best.cpuSeconds) best = m;
    }
    return best;
}

// Runs `argv` with standard input from `input` and output to /dev/null, on
// one core.
Measured run_once(const std::vector<std::string>& argv, const std::string& input) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        // Pins the child to the core it is on at this moment. The affinity mask survives execv(),
        // so the measured program stays there, threads included.
        CPU_SET(static_cast<unsigned>(::sched_getcpu()), &one);
        ::sched_setaffinity(0, sizeof one, &one);
        const int in = ::open(input.c_str(), O_RDONLY);
        const int out = ::open("/dev/null", O_WRONLY);
        ::dup2(in, 0);
        ::dup2(out, 1);
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    Measured m;
    // WNOWAIT waits for the exit but leaves the child as a zombie, so its /proc entry can still be
    // read for the write count. Only the wait4() below reaps it and delivers its resource usage;
    // reaping first would lose the count.
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    // Taken before the /proc reading, so that work is not counted; the fork and the child's set-up
    // are.
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.writes = syscw_of(pid);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // A child ended by a signal has no exit code and is given -1.
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // Linux reports ru_maxrss in KiB, so no conversion is needed.
    m.peakKiB = usage.ru_maxrss;
    return m;
}

struct Plan {
    std::vector<std::string> figures;
};

// The fixed seed makes each call repeat the same sequence, so a shorter list is the beginning of a
// longer one. The 10^4 plans of the transcript are therefore the same as those of the 10^4 CSV,
// which makes their costs comparable. The draws stand in a braced list, which C++ evaluates from
// left to right, so their order is fixed too.
std::vector<Plan> plans(std::size_t count) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> rate(0, 1400), money(0, 9999999), provision(1000, 90000), years(1, 40);
    auto cents = [](int v) { return std::to_string(v / 100) + "." + std::to_string(v % 100); };
    std::vector<Plan> out(count);
    for (Plan& p : out)
        p.figures = {cents(rate(random)),      cents(rate(random) / 2),       cents(rate(random) / 2),
                     cents(money(random)),     std::to_string(provision(random)), std::to_string(years(random)),
                     std::to_string(years(random))};
    return out;
}

// The stream is flushed and closed on return, before a caller can hand the path to a run. An empty
// list leaves an empty file, which main() uses for the start-up measurement.
std::string write_csv(const std::vector<Plan>& list, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (const Plan& p : list) {
        for (std::size_t i = 0; i < p.figures.size(); ++i) out << p.figures[i] << (i + 1 < p.figures.size() ? ',' : '\n');
    }
    return path;
}

// Writes the plans as typed keys: each figure is followed by a newline, then a single N with no
// newline leads on to the next plan, or a single E follows the last one. Two plans thus give seven
// lines, N, seven lines, E.
std::string write_keys(const std::vector<Plan>& list, const std::string& path) {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t n = 0; n < list.size(); ++n) {
        for (const std::string& f : list[n].figures) out << f << '\n';
        out << (n + 1 < list.size() ? 'N' : 'E');
    }
    return path;
}

}  // namespace

int main() {
    // The process id keeps the files of two benchmarks running at once apart.
    const std::string dir = "/tmp/marquentis-bench-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0700);
    const std::string binary = MARQUENTIS_BINARY;
    const std::string plain = PLAIN_PLANS_BINARY;

    // What a run costs before its first plan: the process, the libraries.
    const std::string empty = write_csv({}, dir + "/empty.csv");
    // Starts above any real time so that the first run replaces it. Each run() is already the best
    // of three, so the minimum is over nine processes.
    double startCpu = 1e9;
    for (int i = 0; i < 3; ++i) startCpu = std::min(startCpu, run({binary, "--csv"}, empty).cpuSeconds);
    std::printf("--csv on one core (start-up %.2f ms of CPU, taken off ns/plan)\n%10s %12s %12s %10s %10s %12s\n",
                startCpu * 1e3, "plans", "plans/s", "ns/plan", "cpu s", "peak KiB", "writes/plan");
    double csvPerPlan10k = 0;
    std::string million;
    for (const std::size_t count : {std::size_t{1000}, std::size_t{10000}, std::size_t{100000}, std::size_t{1000000}}) {
        const std::string file = write_csv(plans(count), dir + "/plans-" + std::to_string(count) + ".csv");
        const Measured m = run({binary, "--csv"}, file);
        if (m.status != 0) std::printf("  (exit status %d)\n", m.status);
        // If 10^6 plans took 0.502 s of CPU and start-up 0.002 s, this gives 500 ns a plan. The
        // clamp keeps noise in a small run from giving a negative cost.
        const double perPlan = std::max(0.0, m.cpuSeconds - startCpu) / static_cast<double>(count);
        if (count == 10000) csvPerPlan10k = perPlan;
        // Plans per second come from wall time with start-up included, ns per plan from CPU time
        // without it, so the two columns are not reciprocals of each other.
        std::printf("%10zu %12.0f %12.0f %10.3f %10ld %12.4f\n", count, static_cast<double>(count) / m.seconds,
                    perPlan * 1e9, m.cpuSeconds, m.peakKiB, static_cast<double>(m.writes) / static_cast<double>(count));
        if (count == 1000000) million = file;
    }

    const Measured ours = run({binary, "--csv"}, million);
    const Measured theirs = run({plain}, million);
    // The ratios divide the plain program's time by ours, so a figure above 1 means --csv is
    // faster: 1.2 s against 0.6 s prints 2.00.
    std::printf("\n10^6 plans: --csv %.0f plans/s, the plain C program %.0f plans/s: ratio %.2f (by CPU time %.2f)\n",
                1e6 / ours.seconds, 1e6 / theirs.seconds, theirs.seconds / ours.seconds,
                theirs.cpuSeconds / ours.cpuSeconds);

    const std::size_t count = 10000;
    const std::string keys = write_keys(plans(count), dir + "/keys-10000.txt");
    const Measured t = run({binary}, keys);
    if (t.status != 0) std::printf("  (transcript exit status %d)\n", t.status);
    // Subtracts the start-up measured with --csv, so both per-plan costs in the ratio have the
    // same amount taken off.
    const double perPlan = std::max(0.0, t.cpuSeconds - startCpu) / static_cast<double>(count);
    std::printf("\ntranscript, 10^4 plans piped through: %.0f ns/plan (%.2f x --csv), %.4f write() calls per plan,"
                " peak %ld KiB\n",
                perPlan * 1e9, csvPerPlan10k > 0 ? perPlan / csvPerPlan10k : 0.0,
                static_cast<double>(t.writes) / static_cast<double>(count), t.peakKiB);

    // rmdir() removes only an empty directory, so each file written above must be named here; a
    // new size in the loop needs its name added.
    for (const char* name : {"/plans-1000.csv", "/plans-10000.csv", "/plans-100000.csv", "/plans-1000000.csv",
                             "/keys-10000.txt", "/empty.csv"})
        std::remove((dir + name).c_str());
    ::rmdir(dir.c_str());
    return 0;
}
