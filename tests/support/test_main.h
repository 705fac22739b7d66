#pragma once

// A test file ends with CORVANE_TEST_MAIN(TestClass, ApplicationClass) where a QtTest file would
// have QTEST_MAIN. The tests of a room are linked into one program (see tests/CMakeLists.txt);
// each test class registers under its file's name, and CTest runs the program once per test with
// that name as its first argument, so every test still runs in a process of its own, under the
// application class it names (QApplication, QGuiApplication or QCoreApplication), set up the way
// QTEST_MAIN sets it up.
//
// A long test may be run in parts, each in a process of its own, side by side: `--part K/N` right
// after the test's name runs the K-th of N parts of its test functions (every N-th function in the
// order the class declares them, from the K-th; a function's data rows stay together). CTest
// registers such a test as <name>_part1 .. <name>_partN (corvane_add_test's PARTS).

#include "core/async_value.h"
#include "support/await.h"
#include "support/patience.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTest>
#ifdef QT_GUI_LIB
#include <QGuiApplication>
#endif
#ifdef QT_WIDGETS_LIB
#include <QApplication>
#endif

namespace corvane::test {

using TestEntry = int (*)(int argc, char **argv);

// Registers a test under the base name of `sourceFile` ("tests/ui/test_tables.cpp" ->
// "test_tables"); returns true so it can initialise a static.
bool registerTest(const char *sourceFile, TestEntry entry);

// QTest::qExec of `test`, limited to the part of its functions this run was given, if any.
int execTest(QObject *test, int argc, char **argv);

// Qt Test ends the whole process when an exception leaves a test function. A test object run
// through CORVANE_TEST_MAIN is this wrapper of its class instead: its functions are called
// through a copy of the class's meta-object whose call catches what escapes and fails that row
// with it (its text; for a failure of test::await, where it was awaited), so the test goes on
// with its cleanup and its next row. A request that fails where a test expected none fails the
// row with the request's message.
template <class TestObject>
class FailuresStayInTheirRow : public TestObject {
public:
    const QMetaObject *metaObject() const override { return &guarded(); }

private:
    static void call(QObject *object, QMetaObject::Call call, int index, void **arguments)
    {
        try {
            TestObject::staticMetaObject.d.static_metacall(object, call, index, arguments);
        } catch (...) {
            const std::exception_ptr error = std::current_exception();
            const QByteArray text = describeException(error).toUtf8();
            const AwaitFailure &awaited = lastAwaitFailure;
            if (awaited.error == error) {
                QTest::qFail(("awaited, failed: " + text).constData(), awaited.where.file_name(), int(awaited.where.line()));
            } else {
                QTest::qFail(("escaped the test: " + text).constData(), __FILE__, __LINE__);
            }
        }
    }
    static const QMetaObject &guarded()
    {
        static const QMetaObject meta = [] {
            QMetaObject copy = TestObject::staticMetaObject;
            copy.d.static_metacall = &call;
            return copy;
        }();
        return meta;
    }
};

} // namespace corvane::test

#define CORVANE_TEST_MAIN(TestObject, Application)                                                 \
    static int corvaneRunTest(int argc, char **argv)                                               \
    {                                                                                              \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                         \
        Application app(argc, argv);                                                               \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        ::corvane::test::FailuresStayInTheirRow<TestObject> tc;                                    \
        QTest::setMainSourcePath(__FILE__);                                                        \
        return ::corvane::test::execTest(&tc, argc, argv);                                         \
    }                                                                                              \
    [[maybe_unused]] static const bool corvaneTestRegistered =                                     \
        ::corvane::test::registerTest(__FILE__, corvaneRunTest);
