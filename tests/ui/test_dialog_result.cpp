// Waiting for a dialog's or a page's answer: an answer resumes the waiter, and an owner destroyed
// while it waits resumes it only once the destruction is over, so that the waiter's own check
// sees the owner gone before it touches anything of it.

#include "support/await.h"
#include "support/test_main.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/unsaved_changes_dialog.h"

#include <QDialog>
#include <QPointer>
#include <QTest>

#include <memory>

using namespace corvane;

namespace {

struct Seen {
    bool resumed = false;
    bool ownerGoneAtResume = false;
    int code = -1; // the dialog's code; for a page, 1 when it answered; -1 for none
};

enum Kind { dialog, page, pageGone };

// Waits on a dialog, a page reporting its end by a signal, or a page's end, a child of `owner`.
QCoro::Task<> waitOn(QWidget *child, int kind, QPointer<QWidget> owner, std::shared_ptr<Seen> seen)
{
    if (kind == page) {
        auto waiting = signalOrEnd(child, &QWidget::windowTitleChanged);
        if (co_await std::move(waiting)) {
            seen->code = 1;
        }
    } else if (kind == pageGone) {
        auto waiting = objectGone(child);
        co_await std::move(waiting);
    } else {
        auto waiting = dialogResult(static_cast<QDialog *>(child));
        seen->code = (co_await std::move(waiting)).value_or(-1);
    }
    seen->resumed = true;
    seen->ownerGoneAtResume = owner.isNull();
}

// An editor whose leave guard goes before the editor's children do, as any member does.
class GuardedEditor : public QWidget {
public:
    std::unique_ptr<LeaveGuard> guard = std::make_unique<LeaveGuard>();
};

} // namespace

class TestDialogResult : public QObject {
    Q_OBJECT

private slots:
    void answersAndEnds_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("resumedAtOnce");
        QTest::addColumn<int>("code");
        QTest::newRow("dialog answered") << int(dialog) << true << true << 7;
        QTest::newRow("dialog gone with its owner") << int(dialog) << false << false << -1;
        // A page's signal comes from inside its own work: the waiter runs after it.
        QTest::newRow("page answered") << int(page) << true << false << 1;
        QTest::newRow("page gone with its owner") << int(page) << false << false << -1;
        QTest::newRow("page's end with its owner") << int(pageGone) << false << false << -1;
    }
    void answersAndEnds()
    {
        QFETCH(int, kind);
        QFETCH(bool, answer);
        QFETCH(bool, resumedAtOnce);
        QFETCH(int, code);
        auto *owner = new QWidget;
        QWidget *child = kind == dialog ? new QDialog(owner) : new QWidget(owner);
        auto seen = std::make_shared<Seen>();
        auto waiting = waitOn(child, kind, owner, seen);
        QVERIFY(!seen->resumed);
        if (answer) {
            if (kind == page) {
                child->setWindowTitle(QStringLiteral("done"));
            } else {
                static_cast<QDialog *>(child)->done(7);
            }
        } else {
            delete owner; // not from inside this
            owner = nullptr;
        }
        QCOMPARE(seen->resumed, resumedAtOnce);
        test::await(std::move(waiting));
        QCOMPARE(seen->code, code);
        QCOMPARE(seen->ownerGoneAtResume, !answer);
        delete owner;
    }

    // The unsaved-changes question open when its editor goes: the guard, gone with the editor,
    // is not written to, and neither discard nor save runs.
    void aLeaveQuestionEndsWithItsEditor()
    {
        int left = 0;
        auto *editor = new GuardedEditor;
        editor->resize(640, 480);
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        auto asking = editor->guard->confirm(editor, [&left] { ++left; }, [&left] { ++left; });
        QTRY_VERIFY(editor->findChild<UnsavedChangesDialog *>());
        QVERIFY(editor->guard->asking());
        delete editor;
        test::await(std::move(asking));
        QCOMPARE(left, 0);
    }
};

CORVANE_TEST_MAIN(TestDialogResult, QApplication)
#include "test_dialog_result.moc"
