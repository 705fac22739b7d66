/*
 * Checks how the till's texts are found: by key, by count, from names stored as JSON, and for a
 * failed cloud call. Many tests build an AppLocalizations for a given language and compare what it
 * returns, which needs no language to be applied. Others go through applyLanguage() or a
 * ProviderContainer, where the language is shared by the whole process and also drives tr_(), the
 * layout direction and Qt's own texts. Those that apply a language set English again or check that
 * it has come back, since a later test would otherwise start in Arabic.
 */
#include "core/provider.h"
#include "data/locale/locale_store.h"
#include "data/remote/api_client.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/l10n/language.h"
#include "support/test_main.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QScopeGuard>
#include <QSet>
#include <QTest>

using namespace corvane;

// Qt Test runs the private slots in the order they are declared, which the first test depends on.
// A slot ending in _data fills the rows for the slot of the same name without that ending.
class TestTextTable : public QObject {
    Q_OBJECT

private slots:
    // Must run first: nothing has applied a language yet.
    void outsideALocalisedWindowReadsEnglish()
    {
        QCOMPARE(AppLocalizations::current().lang(), QStringLiteral("en"));
        // tr_() takes no language, so its answer depends on what has been applied to the
        // application; here that is still nothing.
        QCOMPARE(tr_("sync_now"), QStringLiteral("Sync now"));
        QCOMPARE(AppLocalizations::english().t("edge.title"), QStringLiteral("Corvane Edge"));
    }

    void lookup_data()
    {
        // The third column is the expected answer. A key may be an id such as sync_now or the
        // English phrase itself, and a key without an entry comes back unchanged.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("en phrase is its own text") << "en" << "Sync now" << "Sync now";
        QTest::newRow("en id") << "en" << "sync_now" << "Sync now";
        QTest::newRow("en phrase without entry") << "en" << "Language" << "Language";
        QTest::newRow("ar phrase") << "ar" << "Sync now" << "مزامنة الآن";
        QTest::newRow("ar id") << "ar" << "sync_now" << "مزامنة الآن";
        // The bracketed part belongs to the key and must not reach the screen. English therefore
        // needs an entry of its own here: falling back to the key would show "Dine-in (this item)"
        // instead of "Dine-in".
        QTest::newRow("ar text differs from en text") << "ar" << "Dine-in (this item)" << "داخل المطعم";
        QTest::newRow("en text of the same key") << "en" << "Dine-in (this item)" << "Dine-in";
        // A language is named in its own script whatever the window's language, so a reader can
        // find theirs in a window they cannot read.
        QTest::newRow("language ids keep their script (ar)") << "ar" << "english" << "English";
        QTest::newRow("language ids keep their script (en)") << "en" << "arabic" << "العربية";
        QTest::newRow("en lacks subtitle keys") << "en" << "Point of Sale subtitle" << "Point of Sale subtitle";
        QTest::newRow("ar subtitle") << "ar" << "Point of Sale subtitle" << "افتح الصندوق وابدأ طلباً";
        // Expected text and key differ only in the first letter, so returning the key itself would
        // give "catalog" and fail.
        QTest::newRow("case matters (en id)") << "en" << "catalog" << "Catalog";
        QTest::newRow("in neither map (ar)") << "ar" << "Not a text of the till" << "Not a text of the till";
        // Key and text hold a real line break here. A table that kept a backslash and an n as two
        // characters would not match this key.
        QTest::newRow("escaped line break")
            << "ar" << "Nothing here yet.\nAssign products to categories in the back-office."
            << "لا شيء هنا بعد.\nقم بإسناد المنتجات إلى الفئات من لوحة التحكم.";
        // The lookup must leave {n} and %1 alone, because the value is filled in after the text
        // has been found.
        QTest::newRow("place holder kept") << "ar" << "{n} new" << "{n} جديدة";
        QTest::newRow("numbered place holder kept") << "ar" << "Order %1 held (pending)" << "الطلب %1 معلّق (قيد الانتظار)";
        QTest::newRow("typographic quotes") << "ar" << "Order held — resume it from \u201CHeld Orders\u201D"
                                            << "تم تعليق الطلب — استأنفه من «الطلبات المعلّقة»";
        // An id shows that the English table is really consulted for an unlisted language: echoing
        // the key would give "sync_now". The phrase in the next row could not tell the two apart.
        QTest::newRow("other language reads English") << "fr" << "sync_now" << "Sync now";
        QTest::newRow("other language, phrase") << "fr" << "Sync now" << "Sync now";
        QTest::newRow("empty key") << "ar" << "" << "";
    }
    void lookup()
    {
        QFETCH(QString, lang);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QCOMPARE(AppLocalizations(lang).t(key), text);
    }

    // A count with its noun: English has one form for one and another for the rest; Arabic
    // agrees with the number in more forms, read from its last two digits.
    void counted_data()
    {
        // Test data is matched to its column by exact type, so the numbers in the rows are written
        // as qint64(...) and not as plain int.
        QTest::addColumn<QString>("lang");
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("shown");
        QTest::newRow("en one") << "en" << qint64(1) << "1 item";
        QTest::newRow("en two") << "en" << qint64(2) << "2 items";
        QTest::newRow("en none") << "en" << qint64(0) << "0 items";
        QTest::newRow("en eleven") << "en" << qint64(11) << "11 items";
        // One and two are told by the words alone, without a digit.
        QTest::newRow("ar one") << "ar" << qint64(1) << "صنف واحد";
        QTest::newRow("ar two") << "ar" << qint64(2) << "صنفان";
        QTest::newRow("ar three") << "ar" << qint64(3) << "3 أصناف";
        QTest::newRow("ar ten") << "ar" << qint64(10) << "10 أصناف";
        QTest::newRow("ar eleven") << "ar" << qint64(11) << "11 صنفاً";
        QTest::newRow("ar ninety-nine") << "ar" << qint64(99) << "99 صنفاً";
        QTest::newRow("ar hundred") << "ar" << qint64(100) << "100 صنف";
        // 102 ends in 02 but must not take the form for two, which carries no digits and would
        // lose the hundred. 103 ends in 03 and reads like 3, 112 ends in 12 and reads like 11.
        QTest::newRow("ar hundred and two: not the dual") << "ar" << qint64(102) << "102 صنف";
        QTest::newRow("ar hundred and three") << "ar" << qint64(103) << "103 أصناف";
        QTest::newRow("ar hundred and twelve") << "ar" << qint64(112) << "112 صنفاً";
        QTest::newRow("other language reads English") << "fr" << qint64(3) << "3 items";
    }
    void counted()
    {
        QFETCH(QString, lang);
        QFETCH(qint64, n);
        QFETCH(QString, shown);
        // Only the English forms are passed in. The Arabic table has entries made of the English
        // plural and a suffix, such as "{n} items|few", so changing the plural's wording here
        // means changing those keys too.
        QCOMPARE(AppLocalizations(lang).counted(n, QStringLiteral("{n} item"), QStringLiteral("{n} items")), shown);
    }

    void languageCode()
    {
        QVERIFY(AppLocalizations("ar").isRtl());
        QVERIFY(!AppLocalizations("en").isRtl());
        // "iw" is the old code for Hebrew; it is turned into "he", so code comparing lang() meets
        // a single spelling.
        QCOMPARE(AppLocalizations("iw").lang(), QStringLiteral("he"));
        QCOMPARE(AppLocalizations("ar").lang(), QStringLiteral("ar"));
    }

    void name_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // A name is either plain text or a JSON object with one value per language. The raw string
        // literals save escaping the quotes.
        const QString both = R"({"en": "Tea", "ar": "شاي"})";
        QTest::newRow("ar value") << "ar" << both << "شاي";
        QTest::newRow("en value") << "en" << both << "Tea";
        // A null counts as a missing value, so the search goes on to English.
        QTest::newRow("ar null falls to en") << "ar" << R"({"ar": null, "en": "Tea"})" << "Tea";
        // With neither Arabic nor English the first value as written wins. A JSON reader that
        // sorts its keys would put "de" before "fr" and give "Tee".
        QTest::newRow("first value in document order") << "ar" << R"({"fr": "Thé", "de": "Tee"})" << "Thé";
        QTest::newRow("first value, en window") << "en" << R"({"fr": "Thé"})" << "Thé";
        QTest::newRow("whole number") << "ar" << R"({"ar": 5})" << "5";
        QTest::newRow("fraction") << "en" << R"({"en": 7.5})" << "7.5";
        QTest::newRow("plain text") << "ar" << "Tea" << "Tea";
        // Valid JSON that is not an object is taken as the name itself and shown unchanged, as is
        // an object with no values.
        QTest::newRow("list") << "ar" << R"(["Tea"])" << R"(["Tea"])";
        QTest::newRow("empty object") << "ar" << "{}" << "{}";
        // The closing brace is missing. Failing to parse must not throw out of name(); the input
        // comes back as it is.
        QTest::newRow("broken JSON") << "en" << R"({"en": "Tea")" << R"({"en": "Tea")";
        QTest::newRow("empty text") << "en" << "" << "";
    }
    void name()
    {
        QFETCH(QString, lang);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(AppLocalizations(lang).name(text), shown);
    }

    // A lost or reordered line of the table files shows up here.
    void tableIsComplete()
    {
        const QStringList ar = textTableKeys("ar");
        const QStringList en = textTableKeys("en");
        // Adding or removing an entry means changing these counts as well.
        QCOMPARE(ar.size(), 1354);
        QCOMPARE(en.size(), 96);
        // A set drops repeats, so equal sizes prove that no key occurs twice.
        QCOMPARE(QSet<QString>(ar.begin(), ar.end()).size(), ar.size());
        QCOMPARE(ar.mid(0, 3), (QStringList{"edge.title", "edge.subtitle", "edge.online"}));
        QCOMPARE(ar.mid(ar.size() - 3),
                 (QStringList{"{n} items|two", "{n} items|few", "{n} items|many"}));
        // A spot check in the middle of the table. indexOf() gives -1 for a missing key, which
        // fails the next check; the key after it holds quotes, brackets and an equals sign that
        // must come through the reading intact.
        const qsizetype footer = ar.indexOf("Footer note");
        QVERIFY(footer > 0);
        QCOMPARE(ar.at(footer + 1), QStringLiteral("Shown at the bottom (blank = \"Thank you!\")"));
        QCOMPARE(en.first(), QStringLiteral("edge.title"));
        QCOMPARE(en.last(), QStringLiteral("new_to"));
        // English keys must be a subset of the Arabic ones, otherwise a text would exist in
        // English only.
        for (const QString &key : en) {
            QVERIFY2(ar.contains(key), qPrintable(key));
        }
        const AppLocalizations arabic("ar");
        for (const QString &key : ar) {
            QVERIFY2(!arabic.t(key).trimmed().isEmpty(), qPrintable(key));
        }
    }

    void cloudFailures_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status"); // -1: none
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("unknown");
        QTest::addColumn<QString>("shown");
        // The kind travels through the table as an int and is cast back in cloudFailures().
        const int network = int(ApiErrorKind::network), server = int(ApiErrorKind::server), http = int(ApiErrorKind::http);
        QTest::newRow("time-out, en") << "en" << network << -1 << "" << false
                                      << "Could not reach the cloud. Check the connection and try again.";
        QTest::newRow("time-out, ar: no transport words") << "ar" << network << -1 << "" << false
                                                          << "تعذّر الوصول إلى السحابة. تحقّق من الاتصال وحاول مرة أخرى.";
        // Same failure as the time-out rows, but with the flag set. The advice changes because
        // repeating a request that did go through could record it twice.
        QTest::newRow("outcome unknown") << "en" << network << -1 << "" << true
                                         << "The cloud has not said whether it went through. It may have been recorded: check before trying again.";
        // The body has a message, yet a server failure must not show it. In the 422 row below, the
        // message is a refusal meant for the user and passes through untranslated.
        QTest::newRow("500 with the framework's text") << "en" << server << 500 << R"({"message":"Server Error"})" << false
                                                       << "The cloud could not do this right now. Try again in a moment.";
        QTest::newRow("500, ar") << "ar" << server << 500 << "" << false << "تعذّر على السحابة تنفيذ ذلك الآن. حاول مرة أخرى بعد قليل.";
        QTest::newRow("refusal: the cloud's own message") << "ar" << http << 422 << R"({"message":"Table taken"})" << false << "Table taken";
        QTest::newRow("refusal without a message") << "en" << http << 404 << "{}" << false
                                                   << "The cloud could not do this right now. Try again in a moment.";
    }
    // A cloud failure is told plainly in the window's language, never in its technical form.
    void cloudFailures()
    {
        QFETCH(QString, lang);
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(bool, unknown);
        QFETCH(QString, shown);
        applyLanguage(lang);
        // A failed QCOMPARE returns from the function at once; the guard sets English again on
        // that path too.
        const auto restore = qScopeGuard([] { applyLanguage("en"); });
        std::optional<Json> answer;
        // An empty body stands for no answer at all, unlike "{}", which is an answer without a
        // message.
        if (!body.isEmpty()) {
            answer = Json::parse(body.toStdString());
        }
        // This is the technical text inside the exception: "Server Error" in the 500 row with a
        // body, the time-out text where the body has no message. Apart from the 422 refusal it
        // must not turn up in the result.
        const QString message = answer && answer->contains("message") ? QString::fromStdString((*answer)["message"].get<std::string>())
                                                                      : QStringLiteral("The request timed out");
        ApiException error(ApiErrorKind(kind), message, status < 0 ? std::nullopt : std::optional<int>(status), answer);
        if (unknown) {
            error.setOutcomeUnknown();
        }
        QCOMPARE(cloudFailureText(std::make_exception_ptr(error)), shown);
    }

    void watchFollowsLanguage()
    {
        ProviderContainer c({initialLocaleProvider.overrideWithValue(QStringLiteral("ar"))});
        QObject screen;
        QStringList seen;
        watchLocalizations(c, &screen, [&](const AppLocalizations &l10n) { seen << l10n.t("Close"); });
        // The callback has already run once inside watchLocalizations(), before any change, so a
        // screen needs no separate first fill.
        QCOMPARE(seen, QStringList{"إغلاق"});
        QCOMPARE(AppLocalizations::of(c).lang(), QStringLiteral("ar"));
        c.notifier(localeProvider).setState(QStringLiteral("en"));
        QCOMPARE(seen, (QStringList{"إغلاق", "Close"}));
    }

    void applyLanguageSwitchesDirectionAndQtTexts()
    {
        // Qt's Arabic catalogue may not be installed. Without it Qt's own texts stay English, and
        // only that check is left out.
        const bool qtCatalogue = QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                               + QStringLiteral("/qtbase_ar.qm"));
        applyLanguage("ar");
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        QCOMPARE(AppLocalizations::current().lang(), QStringLiteral("ar"));
        QCOMPARE(tr_("Sync now"), QStringLiteral("مزامنة الآن"));
        if (qtCatalogue) {
            QVERIFY(QCoreApplication::translate("QPlatformTheme", "Cancel") != QStringLiteral("Cancel"));
        }
        applyLanguage("en");
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        QCOMPARE(tr_("Sync now"), QStringLiteral("Sync now"));
        // Checked without the condition: English is the source text, so this holds with or without
        // a catalogue, provided the Arabic one has been taken out again.
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
    }

    // The application's language held by a container: applied before anybody hears a change of
    // the container's language, and back to English once that container is gone.
    void applicationLanguageFollowsItsContainer()
    {
        {
            // The inner block ends the container's life before the last two checks. Locals go in
            // reverse order, so window is destroyed before the container it listens to.
            ProviderContainer c({initialLocaleProvider.overrideWithValue(std::optional<QString>("ar"))});
            QObject window;
            QStringList heard;
            // Registered before the listener on the application's language, yet tr_() in here must
            // already answer in the new one.
            c.listen(localeProvider, &window, [&heard](const QString &) { heard << tr_("Close"); });
            // The empty listener only keeps the provider in use; no test code calls
            // applyLanguage(), and still the direction turns right to left.
            c.listen(applicationLanguageProvider, &window, [](const QString &) {}, true);
            QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
            c.notifier(localeProvider).setState(QStringLiteral("en"));
            c.notifier(localeProvider).setState(QStringLiteral("ar"));
            // Were the language applied after the listeners ran, each entry would lag one change
            // behind: Arabic first, then "Close".
            QCOMPARE(heard, (QStringList{"Close", "إغلاق"}));
            QCOMPARE(AppLocalizations::current().lang(), QStringLiteral("ar"));
        }
        // Arabic was the last language set, so English can only come from the container's end.
        QCOMPARE(AppLocalizations::current().lang(), QStringLiteral("en"));
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    }

    void languageList()
    {
        QCOMPARE(languageOptions().size(), std::size_t(2));
        QCOMPARE(languageOptions()[0].code, QStringLiteral("en"));
        QCOMPARE(languageOptionFor("ar").badge, QStringLiteral("ع"));
        QCOMPARE(languageOptionFor("ar").nativeName, QStringLiteral("العربية"));
        // An unlisted code yields the English option, so callers get a usable entry.
        QCOMPARE(languageOptionFor("fr").code, QStringLiteral("en"));
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its moc output has to be included after it, as
// the next line does.
CORVANE_TEST_MAIN(TestTextTable, QApplication)
#include "test_text_table.moc"
