#include "Ferrowick/Ferrowick.hpp"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--validate") != 0)
        return Ferrowick::scan(argv[1]);
    if (argc == 8 && std::strcmp(argv[1], "--validate") == 0)
        return Ferrowick::validate(argv[2], argv[3], argv[4], argv[5], argv[6], argv[7]);
    std::fprintf(stderr, "Aufruf: Ferrowick <Bundle.vst3>\n"
                         "       Ferrowick --validate <Bundle.vst3> <Klassen-ID> <Kanäle> <Komponente> "
                         "<Controller> <Parameter>\n");
    return 64;
}

// Sanitizer builds: some factories keep the host context they were given until the process ends; that
// reference is theirs and must not turn a passed load test into a failing exit status.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:loadModule\n";
}
