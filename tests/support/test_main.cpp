// The main of a room's test program: runs the one test named by its first argument.

#include "support/test_main.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace corvane::test {

namespace {

std::map<std::string, TestEntry> &registry()
{
    static std::map<std::string, TestEntry> tests;
    return tests;
}

std::string baseName(const char *path)
{
    std::string name(path);
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) {
        name.erase(0, slash + 1);
    }
    if (const auto dot = name.rfind('.'); dot != std::string::npos) {
        name.erase(dot);
    }
    return name;
}

} // namespace

bool registerTest(const char *sourceFile, TestEntry entry)
{
    const auto [place, added] = registry().emplace(baseName(sourceFile), entry);
    if (!added) {
        std::fprintf(stderr, "Two tests are named %s\n", place->first.c_str());
        std::abort();
    }
    return true;
}

} // namespace corvane::test

int main(int argc, char **argv)
{
    const auto &tests = corvane::test::registry();
    const auto test = argc > 1 ? tests.find(argv[1]) : tests.end();
    if (test == tests.end()) {
        std::fprintf(stderr, "usage: %s <test> [QtTest options]\ntests:\n", argc > 0 ? argv[0] : "tests");
        for (const auto &[name, entry] : tests) {
            std::fprintf(stderr, "  %s\n", name.c_str());
        }
        return 2;
    }
    // The test sees the program's path, then its own options; the application is named after the
    // test, as a program of its own would be.
    std::vector<char *> args;
    args.push_back(argv[0]);
    for (int i = 2; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    QCoreApplication::setApplicationName(QString::fromStdString(test->first));
    return test->second(int(args.size()) - 1, args.data());
}
