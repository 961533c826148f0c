/* Simulated command execution: runs "/bin/sh -c command" and reports 0 only
 * when the shell exited normally with status 0. */
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <stdatomic.h>
#include <stddef.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <platform/pelva.h>

extern char **environ;

/* A host that ignores SIGCHLD (or sets SA_NOCLDWAIT) has the kernel discard
 * every child's status: the wait ends in ECHILD and the caller, which logs
 * only a failure and errno's text, would never learn why. Said once per
 * process on standard error; errno stays ECHILD. */
static void tell_status_lost(void) {
    static atomic_int told;
    struct sigaction now;
    if (sigaction(SIGCHLD, NULL, &now) != 0 ||
        (now.sa_handler != SIG_IGN && (now.sa_flags & SA_NOCLDWAIT) == 0) ||
        atomic_exchange(&told, 1) != 0) {
        return;
    }
    static const char note[] = "libpelva: the host ignores SIGCHLD: the command's status is lost\n";
    ssize_t ignored = write(STDERR_FILENO, note, sizeof note - 1);
    (void)ignored;
}

int safe_system(const char *command) {
    if (command == NULL) {
        return -1;
    }
    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0) {
        return -1;
    }
    /* The child starts with default dispositions and an empty mask, whatever
     * the caller ignores or blocks (a shell with SIGCHLD ignored cannot wait). */
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    /* SIGCHLD stays blocked in this thread from the spawn to the wait, so a
     * host's handler that reaps every child (waitpid(-1)) cannot take the
     * status first; as with system(3), a handler another thread runs still
     * can. The caller's own mask comes back afterwards. */
    sigset_t chld;
    sigset_t caller;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    if (pthread_sigmask(SIG_BLOCK, &chld, &caller) != 0) {
        posix_spawnattr_destroy(&attr);
        return -1;
    }

    char sh[] = "/bin/sh";
    char dash_c[] = "-c";
    char *argv[] = {sh, dash_c, (char *)command, NULL};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, "/bin/sh", NULL, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    int status = 0;
    pid_t got = -1;
    if (rc == 0) {
        do {
            got = waitpid(pid, &status, 0);
        } while (got < 0 && errno == EINTR);
    }
    int wait_error = errno;
    pthread_sigmask(SIG_SETMASK, &caller, NULL);
    if (rc == 0 && got < 0 && wait_error == ECHILD) {
        tell_status_lost();
        errno = ECHILD;
    }
    if (rc != 0 || got != pid) {
        return -1;
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status) == 0 ? 0 : WEXITSTATUS(status);
    }
    /* Killed by a signal: non-zero, distinct from any exit status. */
    return -1;
}
