// The update banner and its details dialog, driven through the update manager's state.
#include "core/provider.h"
#include "data/locale/locale_store.h"
#include "data/updates/update_manager.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/l10n/app_localizations.h"
#include "ui/shell/update_banner.h"
#include "ui/theme/theme.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace corvane;


namespace {

// A fixed moment in UTC. The expected hours can only match if the time left is counted from the
// decision's evaluatedAt and not from the machine's clock.
const QDateTime kNow = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0), Qt::UTC);

// A decision of `status` made at kNow, with release 1.0.1+9 unless `withRelease` is false, and a
// grace end `graceLeftSecs` after it (negative: none).
UpdateGateDecision decisionOf(UpdateStatus status, qint64 graceLeftSecs = -1, bool withRelease = true,
                              QMap<QString, QString> notes = {})
{
    UpdateGateDecision decision;
    decision.status = status;
    decision.evaluatedAt = kNow;
    // Notes belong to the release, so they are dropped when withRelease is false. Version and
    // build number appear joined on screen: "1.0.1" and 9 become "1.0.1+9".
    if (withRelease) {
        decision.latest = ReleaseInfo{QStringLiteral("1.0.1"), 9, std::move(notes)};
    }
    // Zero is a real value: the grace ends exactly at kNow, as in the expired rows. Only a
    // negative number leaves graceEndsAt unset.
    if (graceLeftSecs >= 0) {
        decision.graceEndsAt = kNow.addSecs(graceLeftSecs);
    }
    return decision;
}

void publish(ProviderContainer &c, const UpdateGateDecision &decision)
{
    // Reads the whole state and replaces the decision alone, so the manager's other fields keep
    // their values. Listeners such as the banner then react as they would to a decision of the
    // manager's own.
    UpdateManagerState state = c.read(updateManagerProvider);
    state.decision = decision;
    c.notifier(updateManagerProvider).setState(state);
}

// Collects the label texts at any depth below root. Visibility is not asked, so this also works on
// a dialog that was never shown; button texts are not included.
QStringList texts(const QWidget &root)
{
    QStringList list;
    for (const QLabel *label : root.findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            list << label->text();
        }
    }
    return list;
}

} // namespace

class TestUpdateBanner : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, so the widgets are created with the theme in place.
    void initTestCase() { applyCorvaneTheme(*qApp); }

    void strip_data()
    {
        // An empty title in a row means that the strip must stay hidden. The matching colour is
        // then an invalid QColor, which compares equal to another invalid one.
        QTest::addColumn<UpdateGateDecision>("decision");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QColor>("background");

        QTest::newRow("unknown") << decisionOf(UpdateStatus::unknown, -1, false) << "" << "" << QColor();
        QTest::newRow("up to date") << decisionOf(UpdateStatus::upToDate, -1, false) << "" << "" << QColor();
        QTest::newRow("optional") << decisionOf(UpdateStatus::optional) << "Update available" << "New version: 1.0.1+9"
                                  << QColor(0x03, 0xC3, 0xEC);
        // Without a release there is no version to name: the strip still shows, with an empty
        // detail.
        QTest::newRow("optional without release") << decisionOf(UpdateStatus::optional, -1, false) << "Update available"
                                                  << "" << QColor(0x03, 0xC3, 0xEC);
        QTest::newRow("unverified") << decisionOf(UpdateStatus::mandatoryUnverified) << "Update required"
                                    << "Connect to the internet to check again" << QColor(0xF1, 0xC4, 0x0F);
        // 1800 seconds hold no whole hour, so a phrase replaces what would read "0 hours".
        QTest::newRow("30 min left") << decisionOf(UpdateStatus::mandatoryWithinGrace, 1800) << "Update required"
                                     << "Time remaining to update: less than an hour" << QColor(0xF1, 0xC4, 0x0F);
        // 71.9 hours are about 258840 seconds. Hours are rounded down to 71, so the strip does not
        // promise more time than is left.
        QTest::newRow("71.9 h left") << decisionOf(UpdateStatus::mandatoryWithinGrace, qint64(71.9 * 3600))
                                     << "Update required" << "Time remaining to update: 71 hours" << QColor(0xF1, 0xC4, 0x0F);
        QTest::newRow("grace over") << decisionOf(UpdateStatus::mandatoryGraceExpired, 0)
                                    << "New sales are unavailable until Corvane is updated"
                                    << "You can still complete open orders, take payment, print, sync and close the session"
                                    << QColor(0xE7, 0x4C, 0x3C);
    }
    void strip()
    {
        QFETCH(UpdateGateDecision, decision);
        QFETCH(QString, title);
        QFETCH(QString, detail);
        QFETCH(QColor, background);

        // Declared before the container, so it is destroyed after it and the temporary data
        // outlasts whatever the container holds.
        test::TempAppData data;
        ProviderContainer c;
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *banner = new UpdateBanner(c, &page);
        column->addWidget(banner);
        // Stands for the page's content. It takes all spare height and is item 1 of the layout,
        // which the check at the end relies on.
        column->addWidget(new QWidget(&page), 1);
        page.resize(1024, 600);
        page.show();
        // Showing a parent also shows its children unless they were hidden explicitly, so the
        // banner has to hide itself while there is nothing to tell.
        QVERIFY(!banner->isVisible());

        publish(c, decision);
        // isVisible() is true only if the parent is shown as well, which is why the page is shown
        // before the decision is published.
        QCOMPARE(banner->isVisible(), !title.isEmpty());
        QCOMPARE(banner->titleText(), title);
        QCOMPARE(banner->detailText(), detail);
        QCOMPARE(banner->backgroundColour(), background);
        if (title.isEmpty()) {
            // Nothing is shown and the content starts at the top.
            QCoreApplication::processEvents();
            QCOMPARE(page.layout()->itemAt(1)->widget()->y(), column->contentsMargins().top());
        }
    }

    // The banner follows the language; a decision back to up to date hides it again.
    void followsLanguageAndDecision()
    {
        test::TempAppData data;
        ProviderContainer c;
        UpdateBanner banner(c);
        banner.show();
        publish(c, decisionOf(UpdateStatus::mandatoryWithinGrace, 5 * 3600));
        // No decision is published after this, so the Arabic texts can only come from the banner
        // rewriting itself on the language change.
        c.notifier(localeProvider).setLanguage(QStringLiteral("ar"));
        QCOMPARE(banner.titleText(), QStringLiteral("التحديث مطلوب"));
        QCOMPARE(banner.detailText(), QStringLiteral("الوقت المتبقي للتحديث: 5 ساعة"));
        publish(c, decisionOf(UpdateStatus::upToDate, -1, false));
        QVERIFY(!banner.isVisible());
    }

    void dialog_data()
    {
        QTest::addColumn<UpdateGateDecision>("decision");
        QTest::addColumn<QString>("language");
        // Both lists hold complete label texts: a part of a label does not count as found.
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("absent");

        const QStringList install{"Installing updates is not available in this version yet",
                                  "Ask your administrator to install the update"};
        // The installed version 1.0.0+8 is not part of the decision, so the dialog takes it from
        // elsewhere; raising the application's version means changing this row.
        QTest::newRow("optional") << decisionOf(UpdateStatus::optional, -1, true, {{"en", "Faster receipts"}}) << "en"
                                  << QStringList{"Update available", "A newer version of Corvane is available",
                                                 "Installed version", "1.0.0+8", "New version", "1.0.1+9", "What's new",
                                                 "Faster receipts"} + install
                                  << QStringList{"Time remaining to update", "Update required"};
        // Unlike the strip, which puts them in one line, the dialog has caption and time in
        // separate labels, hence "3 hours" on its own. The release has no notes, so their heading
        // must be missing too.
        QTest::newRow("within grace") << decisionOf(UpdateStatus::mandatoryWithinGrace, 3 * 3600) << "en"
                                      << QStringList{"Update required", "This version is no longer supported",
                                                     "Time remaining to update", "3 hours",
                                                     "You can keep working normally until then"}
                                      << QStringList{"What's new"};
        // Notes of nothing but spaces count as none, so no heading stands above an empty
        // paragraph.
        QTest::newRow("grace over") << decisionOf(UpdateStatus::mandatoryGraceExpired, 0, true, {{"en", "   "}}) << "en"
                                    << QStringList{"Update required",
                                                   "You can still complete open orders, take payment, print, sync and "
                                                   "close the session"}
                                    << QStringList{"Time remaining to update", "What's new"};
        // The notes exist in English only and are shown as they are, while the heading above them
        // is translated; the English heading must therefore be absent.
        QTest::newRow("english notes in arabic") << decisionOf(UpdateStatus::optional, -1, true, {{"en", "Faster"}}) << "ar"
                                                 << QStringList{"يتوفر تحديث", "ما الجديد", "Faster", "1.0.1+9"}
                                                 << QStringList{"What's new"};
    }
    void dialog()
    {
        QFETCH(UpdateGateDecision, decision);
        QFETCH(QString, language);
        QFETCH(QStringList, shown);
        QFETCH(QStringList, absent);

        // Built straight from a decision and a language, without a container and without being
        // shown. No language is applied to the application either, so the right-to-left layout
        // checked below must come from the dialog itself.
        UpdateDetailsDialog dialog(decision, AppLocalizations(language));
        const QStringList all = texts(dialog);
        for (const QString &text : shown) {
            QVERIFY2(all.contains(text), qPrintable(text + " not in " + all.join(" | ")));
        }
        for (const QString &text : absent) {
            QVERIFY2(!all.contains(text), qPrintable(text));
        }
        // Versions read left to right also in Arabic.
        for (const QLabel *value : dialog.findChildren<QLabel *>("update_line_value")) {
            // A widget takes its parent's direction unless it sets its own, so in the Arabic
            // dialog these labels need an explicit one.
            QCOMPARE(value->layoutDirection(), Qt::LeftToRight);
        }
        QCOMPARE(dialog.layoutDirection(), language == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
        QVERIFY(dialog.findChild<QPushButton *>("update_dialog_close"));
    }

    // A click on the strip opens the dialog with the decision of that moment; Close ends it.
    void clickOpensTheDialog()
    {
        test::TempAppData data;
        ProviderContainer c;
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *banner = new UpdateBanner(c, &page);
        column->addWidget(banner);
        page.show();
        publish(c, decisionOf(UpdateStatus::optional));
        QTest::mouseClick(banner, Qt::LeftButton);
        UpdateDetailsDialog *dialog = nullptr;
        // The dialog may appear only after events have been handled, so the search is repeated
        // until it succeeds or times out. It is found through the page because it is created
        // somewhere below it.
        QTRY_VERIFY((dialog = page.findChild<UpdateDetailsDialog *>()));
        QVERIFY(texts(*dialog).contains("Update available"));
        // Published while the dialog is open: it keeps the decision it was opened with and does
        // not change under the reader.
        publish(c, decisionOf(UpdateStatus::mandatoryGraceExpired, 0));
        QVERIFY(!texts(*dialog).contains("Update required"));
        dialog->findChild<QPushButton *>("update_dialog_close")->click();
        // Closing has to delete the dialog, not just hide it, or each click on the strip would
        // leave another one below the page. The deletion may come later, hence the retry; the
        // dialog pointer must not be used after this.
        QTRY_VERIFY(!page.findChild<UpdateDetailsDialog *>());
    }
};

// Widgets need a QApplication. The moc output is included below because the class with Q_OBJECT is
// defined in this .cpp.
CORVANE_TEST_MAIN(TestUpdateBanner, QApplication)
#include "test_update_banner.moc"
