// A shell's job control in miniature, for the end-to-end tests: runs one
// program in a process group of its own in the foreground of the terminal,
// and moves the foreground when the test asks.
//
//   SIGUSR1  the shell takes the foreground for itself (as a shell does when
//            its job stops); the job is left as it is
//   SIGUSR2  the job gets the foreground back and a SIGCONT (as "fg" does)
//
// Exits with the job's status (128 + the signal when it was killed).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

volatile sig_atomic_t g_request = 0;

void on_request(int sig) { g_request = sig; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: job_shell PROGRAM [ARGUMENTS]\n");
        return 2;
    }
    // A shell moves the foreground while in the background itself. The
    // terminal is its controlling one, whatever the job's standard input is.
    ::signal(SIGTTOU, SIG_IGN);
    ::signal(SIGTTIN, SIG_IGN);
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) return 126;
    const pid_t job = ::fork();
    if (job < 0) return 126;
    if (job == 0) {
        ::setpgid(0, 0);
        ::tcsetpgrp(tty, ::getpgrp());
        ::signal(SIGTTOU, SIG_DFL);
        ::signal(SIGTTIN, SIG_DFL);
        ::execv(argv[1], argv + 1);
        ::_exit(127);
    }
    ::setpgid(job, job);
    ::tcsetpgrp(tty, job);

    struct sigaction action {};
    action.sa_handler = on_request;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, nullptr);
    ::sigaction(SIGUSR2, &action, nullptr);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(job, &status, 0);
        if (done == job) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        const int request = g_request;
        g_request = 0;
        if (request == SIGUSR1) ::tcsetpgrp(tty, ::getpgrp());
        if (request == SIGUSR2) {
            ::tcsetpgrp(tty, job);
            ::kill(-job, SIGCONT);
        }
    }
}
