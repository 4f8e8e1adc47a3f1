#include <csignal>

#include "app/run.h"

int main(int argc, char** argv) {
    // A reader that goes away (a closed pipe) must not end the run before the mail is
    // sent; writes to it then simply fail.
#ifdef SIGPIPE
    std::signal(SIGPIPE, SIG_IGN);
#endif
    return RunMain(argc, argv);
}
