// The main of a room's test program: runs the one test named by its first argument.

#include "support/test_main.h"

#include <QByteArray>
#include <QMetaMethod>
#include <QMetaObject>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The part this run is to run (`--part K/N`): K from 1; 0 when the whole test runs.
int partIndex = 0;
int partCount = 1;

bool readPart(const char *text)
{
    int index = 0;
    int count = 0;
    char rest = 0;
    if (std::sscanf(text, "%d/%d%c", &index, &count, &rest) != 2 || count < 1 || index < 1 || index > count) {
        return false;
    }
    partIndex = index;
    partCount = count;
    return true;
}

// The test functions of `test` as QTest finds them: private slots without parameters that return
// nothing, other than the set-up and clean-up slots and the data functions.
std::vector<QByteArray> testFunctions(const QObject *test)
{
    std::vector<QByteArray> functions;
    const QMetaObject *meta = test->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QByteArray name = method.name();
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private ||
            method.parameterCount() != 0 || method.returnMetaType() != QMetaType::fromType<void>() ||
            name.endsWith("_data") || name == "initTestCase" || name == "cleanupTestCase" || name == "init" ||
            name == "cleanup") {
            continue;
        }
        functions.push_back(name);
    }
    return functions;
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

int execTest(QObject *test, int argc, char **argv)
{
    if (partIndex == 0) {
        return QTest::qExec(test, argc, argv);
    }
    const std::vector<QByteArray> functions = testFunctions(test);
    std::vector<QByteArray> mine;
    for (std::size_t i = std::size_t(partIndex - 1); i < functions.size(); i += std::size_t(partCount)) {
        mine.push_back(functions[i]);
    }
    if (mine.empty()) {
        std::fprintf(stderr, "part %d/%d of the test holds no function\n", partIndex, partCount);
        return 1;
    }
    std::vector<char *> args(argv, argv + argc);
    for (QByteArray &name : mine) {
        args.push_back(name.data());
    }
    args.push_back(nullptr);
    return QTest::qExec(test, int(args.size()) - 1, args.data());
}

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
        std::fprintf(stderr, "usage: %s <test> [--part K/N] [QtTest options]\ntests:\n", argc > 0 ? argv[0] : "tests");
        for (const auto &[name, entry] : tests) {
            std::fprintf(stderr, "  %s\n", name.c_str());
        }
        return 2;
    }
    // The test sees the program's path, then its own options; the application is named after the
    // test, as a program of its own would be.
    int first = 2;
    if (argc > 3 && std::strcmp(argv[2], "--part") == 0) {
        if (!corvane::test::readPart(argv[3])) {
            std::fprintf(stderr, "--part takes K/N, 1 <= K <= N\n");
            return 2;
        }
        first = 4;
    }
    std::vector<char *> args;
    args.push_back(argv[0]);
    for (int i = first; i < argc; ++i) {
        args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    QCoreApplication::setApplicationName(QString::fromStdString(test->first));
    return test->second(int(args.size()) - 1, args.data());
}
