// A process that passes for a running host instance in the host-guard tests.
// The test chooses its argv[0] when starting it; options:
//   --comm NAME     also take NAME as the kernel's name for the process
//   --ignore-term   stay alive when asked to end
// It writes one byte to standard output once it is set up, then waits to be
// killed. It never outlives the test that started it.

#include <csignal>
#include <cstdlib>
#include <cstring>

#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() == 1)
        return 1;
    // A test that hangs must not leave it behind either.
    ::alarm(120);

    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--ignore-term") == 0) {
            std::signal(SIGTERM, SIG_IGN);
        } else if (std::strcmp(argv[i], "--comm") == 0 && i + 1 < argc) {
            ::prctl(PR_SET_NAME, argv[++i]);
        } else {
            return 2;
        }
    }

    if (::write(STDOUT_FILENO, "r", 1) != 1)
        return 1;
    for (;;)
        ::pause();
}
