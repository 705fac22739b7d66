// The customer display screen: its three views against the fake cloud's cart viewer, the
// basket's highlight of a changed line, the prompt, and the reading of snapshot values.

#include "data/display/customer_display_feed.h"
#include "data/locale/locale_store.h"
#include "data/tenant/tenant_store.h"
#include "support/fake_cloud.h"
#include "support/fake_display_cloud.h"
#include "support/fake_register_cloud.h"
#include "support/held_timer.h"
#include "support/temp_app_data.h"
#include "support/test_main.h"
#include "ui/display/customer_display_screen.h"
#include "ui/display/display_format.h"
#include "ui/l10n/app_localizations.h"

#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace corvane;
using namespace corvane::test;

namespace {

// For literals known to be valid; the value is taken without a fallback, so a mistyped fixture
// does not pass as null.
Json parse(const char *text)
{
    return parseJson(QByteArray(text)).value();
}

// A display of tenant "demo" (or none) against a register cloud that sells tea and cake.
struct DisplayRig {
    TempAppData data;
    // The order of these members matters: the register cloud is built on the fake cloud and the
    // display cloud on both, so each must be declared after what it refers to.
    FakeCloud cloud;
    FakeRegisterCloud carts{cloud};
    FakeDisplayCloud viewer{cloud, carts};
    std::unique_ptr<ProviderContainer> c;
    std::unique_ptr<CustomerDisplayScreen> screen;
    QNetworkAccessManager network;

    explicit DisplayRig(std::optional<QString> tenant = QStringLiteral("demo"), const QString &language = QStringLiteral("en"))
    {
        // The tests rely on these ids and prices: product 1 is tea at 5 and product 2 is cake at
        // 12.
        carts.addProduct(1, QStringLiteral("Tea"), 5);
        carts.addProduct(2, QStringLiteral("Cake"), 12);
        qputenv("CORVANE_TENANT_URL_TEMPLATE", cloud.tenantUrlTemplate().toUtf8());
        c = std::make_unique<ProviderContainer>(std::vector<Override>{
            initialTenantSlugProvider.overrideWithValue(tenant),
            initialLocaleProvider.overrideWithValue(std::optional<QString>(language)), tenantBaseUrlRule()});
    }
    ~DisplayRig()
    {
        // The screen was built on a reference to the container, so it is destroyed first. The
        // variable goes last, so that the next rig starts without the address of this one's cloud.
        screen.reset();
        c.reset();
        qunsetenv("CORVANE_TENANT_URL_TEMPLATE");
    }
    // The rig keeps the screen and the returned pointer is only borrowed. It ends with the rig,
    // with a reset of the member or with another call to show.
    CustomerDisplayScreen *show(const QString &cartId)
    {
        screen = std::make_unique<CustomerDisplayScreen>(*c, cartId, false);
        screen->resize(1024, 768);
        screen->show();
        return screen.get();
    }
    // A change of the cart, as the register makes it.
    Json send(const QByteArray &method, const QString &path, const Json &body)
    {
        QNetworkRequest request(QUrl(cloud.baseUrl() + QLatin1Char('/') + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        std::unique_ptr<QNetworkReply> reply(network.sendCustomRequest(request, method, dumpJson(body)));
        // The wait macro contains a plain return, which would not compile in a function that
        // returns a Json, so it sits in a lambda called on the spot. On a timeout only the lambda
        // is left and the function goes on. The wait also runs the event loop, so the request can
        // proceed.
        [&] { QTRY_VERIFY(reply->isFinished()); }();
        return parseJson(reply->readAll()).value_or(Json());
    }
    QString addLine(const QString &cartId, int productId)
    {
        const Json answer = send("POST", QStringLiteral("cart/%1/items").arg(cartId), Json{{"product_id", productId}, {"qty", 1}});
        // The new line's id is read from the cloud's own cart: a line just added is the last in
        // the list. The id is returned as text, the form used in the row names and request paths.
        const Json cart = carts.cart(cartId);
        return jsonText(cart["items"].back()["id"]);
    }
    // Finds a widget at any depth by its object name, and gives null when there is none. The tests
    // use that null to show that a view is not there, so a renamed widget would make those checks
    // pass for the wrong reason. A screen must have been made first.
    QWidget *view(const char *name) const { return screen->findChild<QWidget *>(QLatin1String(name)); }
};

} // namespace

class TestCustomerDisplay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useAppNames(); }

    void zeroMoney_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("zero");
        QTest::newRow("amount 0") << QByteArray(R"({"amount":0,"formatted":"SAR 0.00"})") << true;
        QTest::newRow("amount 0.0 as text") << QByteArray(R"({"amount":"0.00","formatted":"SAR 0.00"})") << true;
        // An amount that cannot be read is not taken for zero, so its row stays in sight instead
        // of vanishing from the totals.
        QTest::newRow("amount that is no number") << QByteArray(R"({"amount":"n/a","formatted":"SAR 5"})") << false;
        QTest::newRow("amount 5") << QByteArray(R"({"amount":5})") << false;
        // Text is read as a number here, while the bare number 0 in the next row does not count as
        // zero money.
        QTest::newRow("text 0") << QByteArray(R"("0")") << true;
        QTest::newRow("bare number 0") << QByteArray("0") << false;
        // The formatted text is not searched for a number; without an amount the value does not
        // count as zero.
        QTest::newRow("no amount") << QByteArray(R"({"formatted":"SAR 0"})") << false;
    }
    void zeroMoney()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, zero);
        QCOMPARE(isZeroMoney(parseJson(value).value()), zero);
    }

    void pickName_data()
    {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("current language") << "ar" << QByteArray(R"({"en":"Tea","ar":"شاي"})") << QStringLiteral("شاي");
        QTest::newRow("English next") << "ar" << QByteArray(R"({"fr":"Thé","en":"Tea"})") << "Tea";
        // First means first as written: fr stands before de here although it sorts after it, so
        // the parser has to keep the order of the keys.
        QTest::newRow("else the first") << "ar" << QByteArray(R"({"fr":"Thé","de":"Tee"})") << QStringLiteral("Thé");
        QTest::newRow("number as text") << "en" << QByteArray("7") << "7";
        QTest::newRow("null is empty") << "en" << QByteArray("null") << "";
        QTest::newRow("a null entry counts as absent") << "ar" << QByteArray(R"({"en":"Latte","ar":null})") << "Latte";
        QTest::newRow("first entry that is not null") << "ar" << QByteArray(R"({"fr":null,"de":"Tee"})") << "Tee";
        QTest::newRow("only nulls are empty") << "ar" << QByteArray(R"({"ar":null,"en":null})") << "";
        // The value is a JSON string whose content is itself a JSON map, so it has to be parsed a
        // second time before a language can be chosen.
        QTest::newRow("translation written as JSON text") << "en" << QByteArray("\"{\\\"en\\\":\\\"Tea\\\",\\\"ar\\\":\\\"شاي\\\"}\"") << "Tea";
    }
    void pickName()
    {
        QFETCH(QString, lang);
        QFETCH(QByteArray, value);
        QFETCH(QString, expected);
        // The test slot has the same name as the function under test and would hide it, hence the
        // namespace in front. The same holds for lineAmount and changedLine below.
        QCOMPARE(corvane::pickName(AppLocalizations(lang), parseJson(value).value()), expected);
    }

    // The line's amount is the first of total, subtotal and unit price that has a value.
    void lineAmount_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("amount");
        QTest::addColumn<double>("quantity");
        QTest::newRow("total") << QByteArray(R"({"qty":2,"total":{"formatted":"SAR 4"},"subtotal":{"formatted":"SAR 5"}})")
                               << "SAR 4" << 2.0;
        // A null total is passed over in favour of the subtotal, and a null quantity is read as 1.
        QTest::newRow("null total: the subtotal")
            << QByteArray(R"({"qty":null,"total":null,"subtotal":{"formatted":"SAR 5"}})") << "SAR 5" << 1.0;
        // Here the total is a map and so counts as a value, even though its formatted text is
        // null. It is chosen, and the amount stays empty instead of moving on to the next
        // candidate.
        QTest::newRow("null formatted text is empty") << QByteArray(R"({"total":{"formatted":null}})") << "" << 1.0;
    }
    void lineAmount()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, amount);
        QFETCH(double, quantity);
        const Json value = parseJson(line).value();
        QCOMPARE(corvane::lineAmount(value), amount);
        QCOMPARE(lineQuantity(value), quantity);
    }

    void changedLine_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<QString>("expected");
        const QByteArray three = R"([{"id":1,"qty":1},{"id":2,"qty":1},{"id":3,"qty":2}])";
        QTest::newRow("quantity raised") << three << QByteArray(R"([{"id":1,"qty":1},{"id":2,"qty":2},{"id":3,"qty":2}])") << "2";
        QTest::newRow("line added and another raised: the last wins")
            << three << QByteArray(R"([{"id":1,"qty":5},{"id":2,"qty":1},{"id":3,"qty":2},{"id":4}])") << "4";
        QTest::newRow("removed or lowered: nothing") << three << QByteArray(R"([{"id":1,"qty":1},{"id":3,"qty":1}])") << "";
        // Compared as text, "9" would be greater than "10" and look like a rise. As numbers it is
        // a fall, so nothing is expected.
        QTest::newRow("numeric text compares as a number")
            << QByteArray(R"([{"id":1,"qty":"10"}])") << QByteArray(R"([{"id":1,"qty":"9"}])") << "";
        QTest::newRow("unreadable text counts as 1")
            << QByteArray(R"([{"id":1,"qty":"x"}])") << QByteArray(R"([{"id":1,"qty":"2"}])") << "1";
    }
    void changedLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(QString, expected);
        const auto lines = [](const QByteArray &text) { return basketLines(Json{{"items", parseJson(text).value()}}); };
        // No changed line is an empty optional, written as an empty text in the table.
        QCOMPARE(corvane::changedLine(quantityIndex(lines(before)), quantityIndex(lines(after))).value_or(QString()), expected);
    }

    void scrollTarget()
    {
        // The position is the line's share of the way to the last one: 400 * 5 / 10 = 200, and the
        // last line gives the full 400. A single line has no such distance (11 - 1 would be 1 - 1
        // = 0), so the third check pins it to the end of the range.
        QCOMPARE(highlightScrollTarget(400, 5, 11), 200); // the sixth of eleven: half way
        QCOMPARE(highlightScrollTarget(400, 10, 11), 400);
        QCOMPARE(highlightScrollTarget(400, 0, 1), 400);
    }

    void totals_data()
    {
        QTest::addColumn<QByteArray>("snapshot");
        QTest::addColumn<QStringList>("rows");
        // Zero is dropped in both spellings, the text "0" under the discount and the number 0
        // under the charges, which leaves the subtotal as the one row.
        QTest::newRow("zero discount as number and as text, zero charges: no rows")
            << QByteArray(R"({"subTotal":{"amount":10,"formatted":"SAR 10"},)"
                          R"("discount":{"value":{"amount":"0","formatted":"SAR 0"}},)"
                          R"("chargesTotal":{"amount":0,"formatted":"SAR 0"}})")
            << QStringList{"Subtotal=SAR 10"};
        // The discount has no value, so its amount is used. That amount is "?", which is not zero,
        // so the row is shown with its formatted text.
        QTest::newRow("discount with unreadable amount shows; amount when value absent")
            << QByteArray(R"({"discount":{"amount":{"amount":"?","formatted":"SAR 2"}}})") << QStringList{"Discount=SAR 2"};
        // Four entries give two rows: the first has no name and becomes Tax, VAT has a total of 0
        // and is dropped, City takes its name from a language map and its sum from value, and the
        // bare 5 is not a map and is skipped.
        QTest::newRow("taxes: unnamed is Tax, zero dropped, total then value")
            << QByteArray(R"({"taxes":[{"amount":{"amount":1,"formatted":"SAR 1"}},)"
                          R"({"name":"VAT","total":{"amount":0,"formatted":"SAR 0"}},)"
                          R"({"name":{"en":"City"},"value":{"amount":2,"formatted":"SAR 2"}}, 5]})")
            << QStringList{"Tax=SAR 1", "City=SAR 2"};
        // A bare number has no formatted text to show, so it gives no row even when it is not
        // zero.
        QTest::newRow("bare numbers show nothing") << QByteArray(R"({"subTotal":10,"chargesTotal":3})") << QStringList{};
    }
    void totals()
    {
        QFETCH(QByteArray, snapshot);
        QFETCH(QStringList, rows);
        QStringList shown;
        for (const TotalsRow &row : totalsRows(AppLocalizations(QStringLiteral("en")), parseJson(snapshot).value())) {
            shown << row.label + QLatin1Char('=') + row.amount;
        }
        QCOMPARE(shown, rows);
    }

    // A display that fills a window of its own puts it in full screen when first shown and gives
    // the window its state back when it goes; inside the till's page it leaves the window alone.
    void fullScreenInAWindowOfItsOwn()
    {
        DisplayRig d;
        // Declared after the rig, so the window and any display still in it are destroyed while
        // the container exists.
        QWidget window;
        window.resize(800, 600);
        // The display is a direct child of the window here. Further down a host widget lies
        // between the display and the window, as in the till's page, and that makes the
        // difference.
        auto *own = new CustomerDisplayScreen(*d.c, QStringLiteral("c1"), false, &window);
        window.show();
        QVERIFY(window.windowState() & Qt::WindowFullScreen);
        // Deleting the display alone, with the window still open, is what shows that the window
        // state is given back.
        delete own;
        QVERIFY(!(window.windowState() & Qt::WindowFullScreen));

        QWidget page;
        auto *host = new QWidget(&page);
        new CustomerDisplayScreen(*d.c, QStringLiteral("c1"), false, host);
        page.show();
        QVERIFY(!(page.windowState() & Qt::WindowFullScreen));
    }

    // No cart id, or no tenant: the prompt; a cart without lines: the idle view with a slide;
    // lines: the basket; and back to idle when the cart empties.
    void threeViews()
    {
        {
            // In a scope of its own, because both rigs use the same environment variable: this one
            // has to unset it before the next one sets it.
            DisplayRig d(std::nullopt);
            d.show(QStringLiteral("c1"));
            QVERIFY(d.view("cd_prompt"));
            auto *field = d.screen->findChild<QLineEdit *>(QStringLiteral("cd_code"));
            field->setText(QStringLiteral("c2"));
            QTest::keyClick(field, Qt::Key_Return);
            QCOMPARE(d.screen->cartId(), QStringLiteral("c2"));
            QVERIFY(d.view("cd_prompt")); // no tenant: the prompt stays whatever the code
            // Without a tenant there is no cloud to ask, so a new cart code must not cause a
            // request.
            QVERIFY(d.cloud.requests().empty());
        }
        DisplayRig d;
        d.viewer.setPromotions({parse(R"({"id":7,"name":{"en":"Cake deal"},"price":{"formatted":"SAR 9"}})")});
        d.show(QString());
        QVERIFY(d.view("cd_prompt"));
        auto *field = d.screen->findChild<QLineEdit *>(QStringLiteral("cd_code"));
        // The Connect button trims the blanks around the code, unlike the Return key, which takes
        // the text as typed (see enterKeepsTheBlanks).
        field->setText(QStringLiteral("  c1 "));
        d.screen->findChild<QPushButton *>(QStringLiteral("cd_connect"))->click();
        QCOMPARE(d.screen->cartId(), QStringLiteral("c1"));
        QTRY_VERIFY(d.view("cd_idle"));
        QTRY_VERIFY(d.view("cd_slide_7"));
        QCOMPARE(d.view("cd_slide_7")->findChild<QLabel *>(QStringLiteral("cd_slide_price"))->text(), QStringLiteral("SAR 9"));

        const QString line = d.addLine(QStringLiteral("c1"), 1);
        QTRY_VERIFY(d.view("cd_basket"));
        // During the change the outgoing view is still there under a name ending in _leaving. It
        // has to be awaited, or the check that the idle view is gone would say nothing about the
        // end of the transition.
        QTRY_VERIFY(!d.view("cd_idle_leaving"));
        QVERIFY(!d.view("cd_idle"));
        QVERIFY(d.view(("cd_line_" + line).toUtf8().constData()));
        // One tea at 5, so the total is 5.00; the cart has no customer and the label falls back to
        // Guest.
        QCOMPARE(d.screen->findChild<QLabel *>(QStringLiteral("cd_total_value"))->text(), QStringLiteral("SAR 5.00"));
        QCOMPARE(d.screen->findChild<QLabel *>(QStringLiteral("cd_customer"))->text(), QStringLiteral("Guest"));

        d.send("DELETE", QStringLiteral("cart/c1/clear"), Json::object());
        QTRY_VERIFY(d.view("cd_idle"));
        QTRY_VERIFY(!d.view("cd_basket_leaving"));
        // The idle view fetched its slides anew when it came back.
        QTRY_COMPARE(d.cloud.requestsTo("GET", QStringLiteral("pos/customer/viewer/c1/promotions")).size(), std::size_t(2));

        // Leaving the screen drops the feed (and with it its connection).
        QVERIFY(d.c->exists(customerDisplayProvider(QStringLiteral("c1"))));
        // Only the screen is destroyed and the container lives on, so the provider can vanish only
        // by losing its last listener. That happens a little later, hence the wait.
        d.screen.reset();
        QTRY_VERIFY(!d.c->exists(customerDisplayProvider(QStringLiteral("c1"))));
    }

    // The basket's count agrees with its number, in the display's language.
    void basketCountAgreesWithItsNumber_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("shown");
        QTest::newRow("one") << "en" << 1 << "1 item";
        QTest::newRow("two") << "en" << 2 << "2 items";
        // Arabic has forms of its own for one and for two, written without a numeral, so putting
        // the number in front of a word would not do.
        QTest::newRow("one, ar") << "ar" << 1 << "صنف واحد";
        QTest::newRow("two, ar") << "ar" << 2 << "صنفان";
    }
    void basketCountAgreesWithItsNumber()
    {
        QFETCH(QString, language);
        QFETCH(int, lines);
        QFETCH(QString, shown);
        DisplayRig d(QStringLiteral("demo"), language);
        d.show(QStringLiteral("c1"));
        QTRY_VERIFY(d.view("cd_idle"));
        // Each round adds a different product, so each makes a line of its own. The rig sells two
        // products, which is the most lines this loop can add.
        for (int product = 1; product <= lines; ++product) {
            d.addLine(QStringLiteral("c1"), product);
        }
        QTRY_VERIFY(d.view("cd_basket"));
        // The basket appears with the first line, so the count may still be at one when the view
        // is found and has to be awaited.
        QTRY_COMPARE(d.screen->findChild<QLabel *>(QStringLiteral("cd_count"))->text(), shown);
    }

    // One slide at a time, the next every 6 s; a slide without a selling price shows its price,
    // one whose price is a bare number shows none.
    void slidesTakeTurns()
    {
        DisplayRig d;
        // The first slide has both prices and the selling price of 5 wins over the 9. The second
        // has a bare 12, which has no formatted text and so no price label.
        d.viewer.setPromotions({parse(R"({"id":1,"name":"Tea","selling_price":{"formatted":"SAR 5"},"price":{"formatted":"SAR 9"}})"),
                                parse(R"({"id":2,"name":"Cake","price":12})"),
                                parse(R"({"id":3,"name":"Pie","price":{"formatted":"SAR 7"}})")});
        d.show(QStringLiteral("c1"));
        QTRY_VERIFY(d.view("cd_slide_1"));
        QCOMPARE(d.view("cd_slide_1")->findChild<QLabel *>(QStringLiteral("cd_slide_price"))->text(), QStringLiteral("SAR 5"));
        QVERIFY(!d.view("cd_slide_2"));
        // The slide's own time comes on top of the usual patience, since the default wait would
        // have to cover the whole turn of the first slide.
        QTRY_VERIFY_WITH_TIMEOUT(d.view("cd_slide_2"), kDisplaySlideMs + test::kPatienceMs);
        QVERIFY(!d.view("cd_slide_2")->findChild<QLabel *>(QStringLiteral("cd_slide_price")));
        QTRY_VERIFY(!d.view("cd_slide_1"));
    }

    void enterKeepsTheBlanks()
    {
        // Without a tenant the prompt stays, so the code with its blanks is kept but not used for
        // a connection.
        DisplayRig d(std::nullopt);
        d.show(QString());
        auto *field = d.screen->findChild<QLineEdit *>(QStringLiteral("cd_code"));
        field->setText(QStringLiteral(" c9 "));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(d.screen->cartId(), QStringLiteral(" c9 "));
    }

    // The first basket highlights nothing; a raised quantity highlights its line for 2 s; a
    // line that only goes down highlights nothing.
    void highlightFollowsTheChangedLine()
    {
        DisplayRig d;
        // Both lines are in the cart before the screen exists, so they arrive as its first basket
        // and there is no earlier one to compare with.
        const QString tea = d.addLine(QStringLiteral("c1"), 1);
        const QString cake = d.addLine(QStringLiteral("c1"), 2);
        d.show(QStringLiteral("c1"));
        QTRY_VERIFY(d.view("cd_basket"));
        // A row that is not there counts as not lit. That is why the cake's row is awaited below
        // before anything is said to be unlit.
        const auto lit = [&](const QString &id) {
            QWidget *row = d.view(("cd_line_" + id).toUtf8().constData());
            return row && row->property("highlighted").toBool();
        };
        QTRY_VERIFY(d.view(("cd_line_" + cake).toUtf8().constData()));
        QVERIFY(!lit(tea) && !lit(cake));
        // The highlight's timer is held: a highlight ends only when the test lets it.
        QPointer<QTimer> highlight = d.view("cd_basket")->findChild<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        // The search takes direct children only, so a timer inside a nested widget is not picked
        // up by mistake. The guarded pointer turns null if the basket view is destroyed, which
        // later checks would then report.
        QVERIFY(highlight);
        test::TimerHold hold(highlight);

        d.send("PUT", QStringLiteral("cart/c1/items/%1").arg(tea), Json{{"qty", 2}});
        QTRY_VERIFY(lit(tea));
        QVERIFY(!lit(cake));
        // A second change moves the highlight, which then lasts its whole time from that change.
        // The running timer is given a time of its own first (a timer given a new time starts
        // again): only a timer started afresh for the highlight has the highlight's time again,
        // one left running keeps the mark.
        QVERIFY(highlight && highlight->isActive());
        // Half the time plus one differs from the full time, so the interval read back below tells
        // a timer started afresh from one left running.
        highlight->setInterval(kDisplayHighlightMs / 2 + 1);
        d.send("PUT", QStringLiteral("cart/c1/items/%1").arg(cake), Json{{"qty", 3}});
        QTRY_VERIFY(lit(cake));
        QVERIFY(!lit(tea));
        QVERIFY(highlight->isActive());
        QCOMPARE(highlight->interval(), kDisplayHighlightMs);
        hold.release();
        QTRY_VERIFY(!lit(cake));

        // The tea goes from 2 to 1 and nothing may light up. Waiting for the total first shows
        // that the new basket has arrived: 1 * 5 + 3 * 12 = 41, where it was 46 before. Without
        // that wait the last check could pass on the old basket.
        d.send("PUT", QStringLiteral("cart/c1/items/%1").arg(tea), Json{{"qty", 1}});
        QTRY_COMPARE(d.screen->findChild<QLabel *>(QStringLiteral("cd_total_value"))->text(), QStringLiteral("SAR 41.00"));
        QVERIFY(!lit(tea) && !lit(cake));
    }
};

CORVANE_TEST_MAIN(TestCustomerDisplay, QApplication)
#include "test_customer_display.moc"
