// The customer picker and the customer editor against the register engine and the fake
// register cloud: the merged list and its search, picking and walk-in, creating online and
// offline, and a taken phone number resolved to the customer who has it.

#include "core/provider.h"
#include "data/admin/resource_registry.h"
#include "data/branch/branch_store.h"
#include "data/locale/locale_store.h"
#include "data/pos/pos_controller.h"
#include "data/providers/data_providers.h"
#include "data/sync/manual_offline.h"
#include "data/tenant/tenant_store.h"
#include "support/await.h"
#include "support/register_window_fixture.h"
#include "support/test_main.h"
#include "support/visible_dialog.h"
#include "ui/admin/resource_detail_screen.h"
#include "ui/format/phone.h"
#include "ui/l10n/language.h"
#include "ui/register/country_picker.h"
#include "ui/register/customer_editor.h"
#include "ui/register/customer_entries.h"
#include "ui/register/customer_picker.h"
#include "ui/theme/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/selectable_tile.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <climits>

using namespace corvane;
using test::FakeAnswer;
using test::RecordedRequest;


namespace {

// Tests the customer dialogs from plain functions up to whole flows. Merging, searching and
// comparing phone numbers are checked on lists made here; the picker and editor run over a till
// window, with the fake cloud answering and recording requests. A flow begins by starting the till
// and loading its register state, then opens a dialog as a task, acts on its widgets and awaits
// the task, and often compares the result with the customer attached in the engine's state. init()
// sets up the register afresh for each case, so tests add what they need before the till starts.
CustomerRow localRow(const QString &uuid, std::optional<qint64> serverId, const QString &name, const QString &phone)
{
    CustomerRow row;
    row.uuid = uuid;
    row.serverId = serverId;
    row.name = name;
    row.phone = phone;
    return row;
}

// Keeps the order of the entries, so that one comparison checks both which customers are there and
// how they are sorted.
QStringList names(const std::vector<CustomerEntry> &entries)
{
    QStringList list;
    for (const CustomerEntry &entry : entries) {
        list << entry.name;
    }
    return list;
}

// Whether the "+" of the dial code that `widget` draws stands left of its digits, read from the
// pixels: the glyphs are the runs of inked columns, and a "+" is followed by a digit.
bool plusDrawnFirst(QWidget *widget)
{
    // Works on the drawn image because text() gives the characters in logical order, which is the
    // same whichever way they are painted.
    const QImage face = widget->grab().toImage();
    // A button's outer 3 pixels are left out. The ink of a frame would otherwise fill every column
    // and join all glyphs into one.
    const int border = qobject_cast<QPushButton *>(widget) ? 3 : 0;
    const QRect area = widget->rect().adjusted(border, border, -border, -border);
    const auto ink = [&](int x, int y) {
        // Ink is a pixel that is both mostly opaque and dark. The test of opacity comes in because
        // a transparent pixel may well have a dark colour value.
        const QRgb pixel = face.pixel(x, y);
        return qAlpha(pixel) > 128 && qGray(pixel) < 128; // a label's ground may be transparent
    };
    struct Glyph {
        int left = 0;
        int right = 0;
        // Top and bottom start out reversed, so the first inked pixel sets both. A bottom still at
        // -1 marks a column without ink.
        int top = INT_MAX;
        int bottom = -1;
    };
    std::vector<Glyph> glyphs;
    bool inGlyph = false;
    for (int x = area.left(); x <= area.right(); ++x) {
        Glyph column{x, x};
        for (int y = area.top(); y <= area.bottom(); ++y) {
            if (ink(x, y)) {
                column.top = std::min(column.top, y);
                column.bottom = std::max(column.bottom, y);
            }
        }
        // A blank column ends the current glyph, and the next inked one starts another. Glyphs
        // that touch would count as one.
        if (column.bottom < 0) {
            inGlyph = false;
            continue;
        }
        if (!inGlyph) {
            glyphs.push_back(column);
            inGlyph = true;
        }
        Glyph &glyph = glyphs.back();
        // Later columns widen the glyph and stretch its height. For ink in columns 4 to 8 this
        // leaves left at 4 and right at 8.
        glyph.right = x;
        glyph.top = std::min(glyph.top, column.top);
        glyph.bottom = std::max(glyph.bottom, column.bottom);
    }
    // A "+": lower than the digit after it at both ends, and narrower at its top than at its
    // middle (unlike the "▾" of the country button).
    const auto plusBefore = [&](const Glyph &plus, const Glyph &digit) {
        // Counts the inked pixels of one row within the width of the glyph.
        const auto inkedIn = [&](int y) {
            int count = 0;
            for (int x = plus.left; x <= plus.right; ++x) {
                count += ink(x, y) ? 1 : 0;
            }
            return count;
        };
        // Take a plus on rows 5 to 11 and a digit on rows 3 to 13: 5 is below 3 and 11 is above
        // 13, so the height fits. Its top row has just the upright, say 2 pixels, and row 8 the
        // whole bar, say 7, so the shape fits too. A triangle pointing down is widest at its top
        // and fails.
        return plus.top > digit.top && plus.bottom < digit.bottom && inkedIn(plus.top) < inkedIn((plus.top + plus.bottom) / 2);
    };
    // Written as i + 1 < size so that an empty list ends the loop at once; size() - 1 would wrap
    // round to a huge unsigned number.
    for (size_t i = 0; i + 1 < glyphs.size(); ++i) {
        if (plusBefore(glyphs[i], glyphs[i + 1])) {
            return true;
        }
    }
    return false;
}

} // namespace

// QObject has to be the first base for moc. The fixture is inherited privately and supplies the
// till, the fake register and cloud, and the window that the tests use.
class TestCustomerDialogs : public QObject, test::RegisterWindowFixture {
    Q_OBJECT

    qint64 nextCustomer = 500;

    // Waits for the register state before the window is made, so that dialogs open over a loaded
    // till. Tests that need another language or size do these steps themselves, as the language
    // has to be set before the window exists.
    void start()
    {
        startTill();
        test::await(c->future(posControllerProvider));
        createWindow(QSize(1024, 768), false);
        showWindow();
    }

    // Switches to the offline build, made from the caches the online build wrote.
    void goOffline()
    {
        c->notifier(manualOfflineProvider).toggle();
        // Going offline replaces the engine's state, and there may be none for a moment. Hence the
        // check for null before the flag is read, and the wait for both.
        QTRY_VERIFY(engine().current() && engine().current()->offline);
    }

    // The cloud creates customers (and knows them for the cart) unless `refusal` is set, and its
    // search finds the configuration's customers by name or phone (a create reads it first).
    void acceptCreates(std::optional<FakeAnswer> refusal = std::nullopt)
    {
        cloud->on("GET", QStringLiteral("customers"), [this](const RecordedRequest &request) {
            // An empty search gives an empty text, which every name contains, so all customers are
            // returned. Names are compared in lower case; phones are compared as they are written,
            // blanks included.
            const QString text = request.queryValue(QStringLiteral("filters[search]")).trimmed().toLower();
            Json data = Json::array();
            for (const Json &customer : reg->customers()) {
                if (jsonTextOf(customer, "name").toLower().contains(text) || jsonTextOf(customer, "phone").contains(text)) {
                    data.push_back(customer);
                }
            }
            return FakeAnswer::json(200, Json{{"data", data}});
        });
        // The refusal is captured by value because the handler runs long after this function has
        // returned.
        cloud->on("POST", QStringLiteral("customers"), [this, refusal](const RecordedRequest &request) {
            if (refusal) {
                return *refusal;
            }
            Json customer = request.json();
            // Echoes the posted customer with a fresh id. The counter goes up first, so the first
            // one created gets 501.
            customer["id"] = ++nextCustomer;
            reg->addCustomer(customer);
            return FakeAnswer::json(201, Json{{"body", customer}});
        });
    }

    // The cloud searches for a taken number (the create's own look for what it may have made
    // searches by name).
    std::vector<RecordedRequest> numberSearches() const
    {
        // Tells the two kinds of search apart by their digits: "709998888" is counted, a name such
        // as "Sami" is not. A test name with a digit in it would be counted wrongly.
        std::vector<RecordedRequest> found;
        for (const RecordedRequest &request : cloud->requestsTo("GET", QStringLiteral("customers"))) {
            if (!phoneDigits(request.queryValue(QStringLiteral("filters[search]"))).isEmpty()) {
                found.push_back(request);
            }
        }
        return found;
    }

    template <class D>
    D *waitFor()
    {
        return test::visibleDialog<D>(window.get());
    }

private slots:
    void initTestCase()
    {
        test::useAppNames();
        // The till's look: its fields, fonts and margins decide what fits a 768-high screen.
        applyCorvaneTheme(*qApp);
    }

    void init()
    {
        // Runs before each test and before each row of its data, so customers added by one case do
        // not reach the next.
        setUpRegister();
        reg->openSession(registerId);
        reg->addProduct(1, QStringLiteral("Tea"), 4.5);
        // Many tests count on this number: "+999 123 456 789" finds Layla because both numbers end
        // in the nine digits 123456789.
        reg->addCustomer(Json{{"id", 11}, {"name", "Layla"}, {"phone", "0123 456 789"}, {"address", "Olaya St"}});
        reg->addCustomer(Json{{"id", 12}, {"name", "Omar"}, {"phone", "+966 55 000 1111"}});
    }

    void cleanup() { tearDownRegister(); }

    // --- the merged list and its search ----------------------------------------------------

    void mergeKeepsEachCustomerOnce()
    {
        // The second entry repeats id 11 and is dropped, as the first one wins. The third has no
        // id at all, which is no reason to drop it.
        const std::vector<Json> config = {
            Json{{"id", 11}, {"uuid", "u-1"}, {"name", "Config Layla"}, {"phone", "0123 456 789"}},
            Json{{"id", 11}, {"name", "Second 11"}},
            Json{{"name", "No id"}},
        };
        // Three of these rows are already in the configuration: u-1 by its uuid, u-2 by the last
        // nine digits of its phone and u-5 by its server id 11. The other two are customers that
        // only the till knows.
        const std::vector<CustomerRow> rows = {
            localRow("u-1", std::nullopt, "Local same uuid", "555"),
            localRow("u-2", std::nullopt, "Local same tail", "+999 123 456 789"),
            localRow("u-3", std::nullopt, "Short phone", "12345"),
            localRow("u-4", 40, "Synced elsewhere", "777 888 999"),
            localRow("u-5", 11, "Synced as 11", "1"),
        };
        const auto merged = mergeCustomerEntries(config, rows);
        // The till's own customers come first and then those of the configuration, both in their
        // given order.
        QCOMPARE(names(merged), (QStringList{"Short phone", "Synced elsewhere", "Config Layla", "No id"}));
        QVERIFY(merged[0].pendingSync);
        // A customer without a server id gets one worked out from the uuid. It is negative, so it
        // cannot be taken for a cloud id.
        QCOMPARE(*merged[0].id, localCustomerId(QStringLiteral("u-3")));
        QVERIFY(*merged[0].id < 0);
        QCOMPARE(jsonTextOf(merged[0].raw, "uuid"), QStringLiteral("u-3"));
        QVERIFY(!merged[1].pendingSync);
        QCOMPARE(*merged[1].id, 40);
        // A synced customer goes by its cloud id, so its record carries no uuid; the one still
        // waiting to sync does.
        QVERIFY(!merged[1].raw.contains("uuid"));
        // An entry from the configuration keeps its record unchanged.
        QVERIFY(merged[2].raw == config[0]);
        QVERIFY(!merged[3].id);
    }

    void search_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        // A search of blanks counts as no search and lists everyone.
        QTest::newRow("empty") << " " << QStringList{"Layla", "Omar", "Zed"};
        QTest::newRow("name, any case") << "LAY" << QStringList{"Layla"};
        QTest::newRow("digits contained") << "123" << QStringList{"Layla", "Zed"};
        // The leading zero is not significant: Zed's digits 9991234567890 do not contain
        // 0123456789, but they do contain 123456789.
        QTest::newRow("significant digits") << "0123 456 789" << QStringList{"Layla", "Zed"};
        // The rows are found for different reasons. Zed's number contains all the typed digits,
        // while Layla's 0123456789 merely shares the last nine. Zed's own last nine are 234567890
        // and would not match.
        QTest::newRow("equal tails") << "+999 123 456 789" << QStringList{"Layla", "Zed"};
        // Too few digits to compare endings with, so they must be contained in a number, and "98"
        // is in none of the three.
        QTest::newRow("short tail, no digits match") << "98" << QStringList{};
        QTest::newRow("no match") << "xyz" << QStringList{};
    }
    void search()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        const auto entries = mergeCustomerEntries(
            {Json{{"id", 1}, {"name", "Layla"}, {"phone", "0123 456 789"}}, Json{{"id", 2}, {"name", "Omar"}, {"phone", "555 01"}},
             Json{{"id", 3}, {"name", "Zed"}, {"phone", "+999 123 456 789 0"}}},
            {});
        QCOMPARE(names(searchCustomerEntries(entries, text)), found);
    }

    void sameNumber_data()
    {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("same");
        QTest::newRow("equal tails") << "0123 456 789" << "+999 123 456 789" << true;
        // The last nine digits are equal here, but both numbers are written with a country code,
        // so 998 against 999 decides.
        QTest::newRow("both long, different") << "+998 123 456 789" << "+999 123 456 789" << false;
        // A leading 00 counts for as much as a plus: both come down to 999123456789.
        QTest::newRow("both long, equal") << "00999123456789" << "+999 123 456 789" << true;
        // The national number loses its zero and becomes 7701234567, which is how the
        // international one ends.
        QTest::newRow("ten-digit national, international") << "+964 770 123 4567" << "0770 123 4567" << true;
        QTest::newRow("ten-digit national, another number") << "+964 770 123 4567" << "0771 123 4567" << false;
        // Without this rule, customers with no real number would match whatever was typed.
        QTest::newRow("no digits") << "-" << "123" << false;
    }
    void sameNumber()
    {
        QFETCH(QString, candidate);
        QFETCH(QString, typed);
        QFETCH(bool, same);
        QCOMPARE(samePhoneNumber(candidate, typed), same);
    }

    // --- the picker ---------------------------------------------------------------------------

    void pickingAttachesAndNotSyncedCustomersWaitOnline()
    {
        start();
        // Created straight in the till's own store, so the customer has no cloud id yet and cannot
        // be attached to a cart online.
        test::await(c->read(customerRepositoryProvider)->create(QStringLiteral("Till only"), QStringLiteral("770 111"),
                                                                QStringLiteral("IQ"), std::nullopt));
        auto task = showCustomerPicker(*c, window.get(), QStringLiteral("IQ"), false);
        auto *picker = waitFor<CustomerPickerDialog>();
        QVERIFY(picker);
        // The waiting customer comes on top of the two from init(). The list may fill after the
        // dialog has opened, hence the wait.
        QTRY_COMPARE(picker->rows().size(), 3u);
        QCOMPARE(picker->rows()[0]->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), QStringLiteral("Till only"));
        QCOMPARE(picker->rows()[0]->findChild<QLabel *>(QStringLiteral("trailingLabel"))->text(), QStringLiteral("Not synced"));
        QVERIFY(picker->findChild<SelectableTile *>(QStringLiteral("walkInTile"))->isSelected());

        // The tap is answered with a message and the dialog stays open, so another customer can be
        // chosen in the same picker.
        QTest::mouseClick(picker->rows()[0], Qt::LeftButton);
        QTRY_COMPARE(picker->findChild<QLabel *>(QStringLiteral("pickerError"))->text(),
                     QStringLiteral("This customer has not synced yet. Sync the till, then attach them."));
        QVERIFY(picker->isVisible());

        // Typed with a country code that Layla's stored number lacks, so she is found by the
        // shared ending.
        QTest::keyClicks(picker->searchField(), QStringLiteral("+999 123 456 789"));
        QCOMPARE(picker->rows().size(), 1u);
        QTest::mouseClick(picker->rows()[0], Qt::LeftButton);
        const auto result = test::await(std::move(task));
        QVERIFY(result);
        QCOMPARE(jsonTextOf(*result, "name"), QStringLiteral("Layla"));
        QCOMPARE(jsonTextOf(*state().customer(), "id"), QStringLiteral("11"));
        // The attach must have reached the cloud exactly once and under her cloud id.
        QCOMPARE(cloud->requestsTo("POST", QStringLiteral("cart/") + engine().cartId() + QStringLiteral("/customers/11")).size(), 1u);
    }

    // A search that matches no one says so in full, in both languages and on both window sizes
    // of the till: each line of the empty text is as tall as its wrapped text and lies inside
    // the card, under a picture as large as the till's other empty states show.
    void noMatchTextShowsWhole_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        QTest::newRow("1024x768 en") << QSize(1024, 768) << "en";
        QTest::newRow("1366x768 en") << QSize(1366, 768) << "en";
        QTest::newRow("1024x768 ar") << QSize(1024, 768) << "ar";
        QTest::newRow("1366x768 ar") << QSize(1366, 768) << "ar";
    }
    void noMatchTextShowsWhole()
    {
        QFETCH(QSize, size);
        QFETCH(QString, language);
        // start() is not used because the language has to be chosen between loading the register
        // and creating the window.
        startTill();
        test::await(c->future(posControllerProvider));
        c->notifier(localeProvider).setLanguage(language);
        createWindow(size, false);
        showWindow();
        auto task = showCustomerPicker(*c, window.get(), QString(), false);
        auto *picker = waitFor<CustomerPickerDialog>();
        QVERIFY(picker);
        QTRY_COMPARE(picker->rows().size(), 2u);
        QTest::keyClicks(picker->searchField(), QStringLiteral("xyz"));
        QVERIFY(picker->rows().empty());
        QVERIFY(!picker->emptyTitle().isEmpty());
        // Lets the layout settle after the list has given way to the empty text. Sizes read
        // earlier could be those from before the change.
        QApplication::processEvents();

        QWidget *card = picker->findChild<QWidget *>(QStringLiteral("dialogFrameCard"));
        QVERIFY(picker->rect().contains(card->geometry()));
        for (const char *name : {"emptyTitle", "emptyLine"}) {
            auto *label = picker->findChild<QLabel *>(QString::fromLatin1(name));
            QVERIFY2(label && label->isVisible(), name);
            QVERIFY2(!label->text().isEmpty(), name);
            // The height of a wrapped label depends on the width it was given, so its size hint
            // would be the wrong measure. A label that does not wrap is measured by the hint.
            const int needed = label->hasHeightForWidth() ? label->heightForWidth(label->width()) : label->sizeHint().height();
            QVERIFY2(needed <= label->height(),
                     qPrintable(QStringLiteral("%1 needs %2 px, has %3").arg(QLatin1String(name)).arg(needed).arg(label->height())));
            // The label may sit several levels deep, so its place is converted to the card's
            // coordinates before the two are compared.
            const QRect inCard(label->mapTo(card, QPoint(0, 0)), label->size());
            QVERIFY2(card->rect().contains(inCard), name);
            // The visible region leaves out whatever a parent clips or a sibling covers. The label
            // can have its full height and still fail here.
            QVERIFY2(label->visibleRegion().boundingRect() == label->rect(), name);
        }
        auto *icon = picker->findChild<QLabel *>(QStringLiteral("emptyIcon"));
        QVERIFY(icon && icon->isVisible());
        // Measured in device-independent pixels, so that a screen with a higher scale does not
        // make a small picture pass.
        QVERIFY2(icon->pixmap().deviceIndependentSize().height() >= 48 && icon->height() >= 48,
                 qPrintable(QStringLiteral("%1 px").arg(icon->height())));
        QTest::keyClick(picker, Qt::Key_Escape);
        QVERIFY(!test::await(std::move(task)));
    }

    // By keyboard: Tab stops on nothing unseen (the frame of the list of customers).
    void tabStopsOnNothingUnseen()
    {
        start();
        // Focus is followed through the real application here, and that works only while the
        // window is active.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto task = showCustomerPicker(*c, window.get(), QString(), false);
        auto *picker = waitFor<CustomerPickerDialog>();
        QVERIFY(picker);
        QTRY_COMPARE(picker->rows().size(), 2u);
        picker->searchField()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(picker->searchField()->hasFocus());
        QWidgetList stops;
        for (int i = 0; i < 12; ++i) {
            // The key goes to whichever widget has focus now, so the loop follows the same path as
            // someone pressing Tab.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            stops << QApplication::focusWidget();
        }
        QVERIFY(!stops.contains(picker->findChild<QWidget *>(QStringLiteral("customerScroll"))));
        QTest::keyClick(picker, Qt::Key_Escape);
        QVERIFY(!test::await(std::move(task)));
    }

    void walkInRemovesTheCustomerUnlessOneIsRequired()
    {
        start();
        test::await(engine().addCustomer(11));
        // The last argument says that the order needs a customer. There is then no walk-in tile to
        // tap, and the remove button has to refuse.
        auto required = showCustomerPicker(*c, window.get(), QString(), true);
        auto *picker = waitFor<CustomerPickerDialog>();
        QVERIFY(picker);
        QVERIFY(!picker->findChild<SelectableTile *>(QStringLiteral("walkInTile")));
        QCOMPARE(picker->findChild<QLabel *>(QStringLiteral("attachedName"))->text(), QStringLiteral("Layla"));
        QTest::mouseClick(picker->removeButton(), Qt::LeftButton);
        QTRY_COMPARE(picker->findChild<QLabel *>(QStringLiteral("pickerError"))->text(),
                     QStringLiteral("This order needs a customer. Select one or add a new customer."));
        // The refusal must leave the customer attached, not take her off and then complain.
        QVERIFY(state().customer());
        QTest::keyClick(picker, Qt::Key_Escape);
        QVERIFY(!test::await(std::move(required)));

        auto optional = showCustomerPicker(*c, window.get(), QString(), false);
        picker = waitFor<CustomerPickerDialog>();
        QTest::mouseClick(picker->findChild<SelectableTile *>(QStringLiteral("walkInTile")), Qt::LeftButton);
        // Choosing walk-in gives back nothing, just as cancelling does. A caller can tell them
        // apart only by the state, where the customer is now gone.
        QVERIFY(!test::await(std::move(optional)));
        // Polled because the customer may leave the state a little after the task has ended.
        QTRY_VERIFY(!state().customer());
    }

    void offlineTheListShowsTillCustomersAndAttachesThemByRecord()
    {
        start();
        goOffline();
        auto created = engine().createCustomer(QString(), QStringLiteral("IQ"), QStringLiteral("Noor"),
                                               QStringLiteral("0770 222 3333"), std::nullopt);
        const Json record = test::await(std::move(created));
        // Clears the customer from the cart first, so that the one found there at the end was put
        // there by the picker.
        test::await(engine().removeCustomer());
        auto task = showCustomerPicker(*c, window.get(), QString(), false);
        auto *picker = waitFor<CustomerPickerDialog>();
        QTRY_VERIFY(!picker->rows().empty());
        QCOMPARE(picker->rows()[0]->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), QStringLiteral("Noor"));
        // Online, a customer that has not synced is refused. Offline the same kind of row is
        // accepted, because the cart then refers to the till's own record.
        QTest::mouseClick(picker->rows()[0], Qt::LeftButton);
        const auto result = test::await(std::move(task));
        QVERIFY(result);
        // Compared by uuid, as a customer made offline has no cloud id.
        QCOMPARE(jsonTextOf(*result, "uuid"), jsonTextOf(record, "uuid"));
        QCOMPARE(jsonTextOf(*state().customer(), "uuid"), jsonTextOf(record, "uuid"));
    }

    // --- the editor ---------------------------------------------------------------------------

    void validation_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("error"); // empty: created
        // Both fields are bad here and the message is about the name, so the name is checked
        // first. A name of blanks counts as missing.
        QTest::newRow("no name") << " " << "" << "Name is required.";
        // Signs without a digit count as no phone at all, not as an invalid one.
        QTest::newRow("no phone") << "Ali" << "+-" << "Phone is required.";
        // Between 4 and 15 digits are accepted, with signs not counted: 123 is too short and 1234
        // passes. The last row has 3 + 3 + 3 + 4 + 2 = 15 digits and passes, while 16 do not.
        QTest::newRow("3 digits") << "Ali" << "123" << "Enter a valid phone number.";
        QTest::newRow("16 digits") << "Ali" << "1234567890123456" << "Enter a valid phone number.";
        QTest::newRow("4 digits") << "Ali" << "1234" << "";
        QTest::newRow("15 digits with signs") << "Ali" << "+964-770-123-4567-89" << "";
    }
    void validation()
    {
        QFETCH(QString, name);
        QFETCH(QString, phone);
        QFETCH(QString, error);
        start();
        acceptCreates();
        auto task = showCustomerEditor(*c, window.get(), QString());
        auto *editor = waitFor<CustomerEditorDialog>();
        // No country was given, so the editor starts with IQ.
        QCOMPARE(editor->iso(), QStringLiteral("IQ"));
        editor->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(name);
        editor->findChild<QLineEdit *>(QStringLiteral("phoneField"))->setText(phone);
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
        if (!error.isEmpty()) {
            QTRY_COMPARE(editor->findChild<QLabel *>(QStringLiteral("errorLabel"))->text(), error);
            // A refused entry must not reach the cloud.
            QVERIFY(cloud->requestsTo("POST", QStringLiteral("customers")).empty());
            // Calling reject() closes the editor without the question that Cancel asks once
            // something was typed.
            editor->reject();
            QVERIFY(!test::await(std::move(task)));
            return;
        }
        const auto result = test::await(std::move(task));
        QVERIFY(result);
        const Json body = cloud->requestsTo("POST", QStringLiteral("customers")).front().json();
        QCOMPARE(jsonTextOf(body, "phone"), phone); // sent as typed
        QCOMPARE(jsonTextOf(body, "phone_country_iso_code"), QStringLiteral("IQ"));
    }

    // A dial code reads with its "+" first in both languages: on the editor's country button
    // and on the country picker's row (an Arabic window used to draw "+966" as "966+").
    void dialCodeReadsPlusFirst_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Arabic") << "ar";
    }
    void dialCodeReadsPlusFirst()
    {
        QFETCH(QString, language);
        startTill();
        test::await(c->future(posControllerProvider));
        c->notifier(localeProvider).setLanguage(language);
        // This changes the direction of the whole application and not just of one window.
        applyLanguage(language); // as the till's window does: the application reads in that direction
        // Later tests compare English texts and expect left to right. The guard puts that back
        // even when a check above fails and returns early.
        const auto english = qScopeGuard([] { applyLanguage(QStringLiteral("en")); });
        createWindow(QSize(1366, 768), false);
        showWindow();
        auto task = showCustomerEditor(*c, window.get(), QStringLiteral("SA"));
        auto *editor = waitFor<CustomerEditorDialog>();
        QVERIFY(editor);
        QCOMPARE(editor->layoutDirection(), language == "ar" ? Qt::RightToLeft : Qt::LeftToRight);
        auto *button = editor->findChild<QPushButton *>(QStringLiteral("countryCodeButton"));
        // This passes in either direction, as the text itself is the same. The pixel check below
        // is what finds a plus drawn on the wrong side.
        QVERIFY(button->text().contains(QStringLiteral("+966")));
        QVERIFY2(plusDrawnFirst(button), qPrintable(button->text()));

        QTest::mouseClick(button, Qt::LeftButton);
        auto *picker = waitFor<CountryPickerDialog>();
        QVERIFY(picker);
        QVERIFY(picker->row(QStringLiteral("SA")));
        auto *dial = picker->row(QStringLiteral("SA"))->findChild<QLabel *>(QStringLiteral("trailingLabel"));
        QVERIFY(dial->text().contains(QStringLiteral("+966")));
        QVERIFY2(plusDrawnFirst(dial), qPrintable(dial->text()));
        // The country picker was opened from the editor, so it is closed first and seen to be gone
        // before the editor is.
        picker->reject();
        QTRY_VERIFY(!picker->isVisible());
        editor->reject();
        QVERIFY(!test::await(std::move(task)));
    }

    void outsideTextTravelsAsJsonAndShowsAsPlainText()
    {
        start();
        acceptCreates();
        // Holds tags, quotes, an ampersand and a backslash followed by n, which would show a text
        // pasted into JSON by hand or rendered as markup.
        const QString name = QStringLiteral("<b>x</b> \"q\" & 'r' \\n");
        // The country given by the caller is trimmed and put in upper case.
        auto task = showCustomerEditor(*c, window.get(), QStringLiteral(" jo "));
        auto *editor = waitFor<CustomerEditorDialog>();
        QCOMPARE(editor->iso(), QStringLiteral("JO"));
        editor->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(name);
        // The digits are turned into 0 to 9 for the request; the blanks between them stay as
        // typed.
        editor->findChild<QLineEdit *>(QStringLiteral("phoneField"))->setText(QString::fromUtf8("٠٧٧٠ ١٢٣ ٤٥٦٧")); // Arabic-Indic digits
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
        QVERIFY(test::await(std::move(task)));
        const Json body = cloud->requestsTo("POST", QStringLiteral("customers")).front().json();
        QCOMPARE(jsonTextOf(body, "name"), name);
        QCOMPARE(jsonTextOf(body, "phone"), QStringLiteral("0770 123 4567"));

        // Saving also attached the new customer, so the picker shows the name both as the attached
        // customer and in its list.
        auto picker = showCustomerPicker(*c, window.get(), QString(), false);
        auto *dialog = waitFor<CustomerPickerDialog>();
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("attachedName"))->text(), name);
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("attachedName"))->textFormat(), Qt::PlainText);
        QTRY_VERIFY(!dialog->rows().empty());
        QCOMPARE(dialog->rows()[0]->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), name);
        QCOMPARE(dialog->rows()[0]->findChild<QLabel *>(QStringLiteral("titleLabel"))->textFormat(), Qt::PlainText);
        dialog->reject();
        test::await(std::move(picker));
    }

    void refusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<Json>("body");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("offerExisting");
        // Recognised whatever the case of the letters. The till's own sentence replaces the
        // cloud's, and the button for the existing customer is offered.
        QTest::newRow("phone taken") << 422 << Json{{"errors", {{"phone", {"The phone has already been TAKEN."}}}}}
                                     << "This phone number is already registered to another customer." << true;
        // For another field, the field's own message is shown in place of the general "Invalid".
        QTest::newRow("name refused") << 422 << Json{{"message", "Invalid"}, {"errors", {{"name", {"Name is too long."}}}}}
                                      << "Name is too long." << false;
        // For 403 and 500 the cloud's text is not shown; the till has its own sentence for each.
        QTest::newRow("forbidden") << 403 << Json{{"message", "Nope"}} << "You are not allowed to add customers — ask a manager"
                                   << false;
        QTest::newRow("server") << 500 << Json{{"message", "x"}} << "The cloud could not do this right now. Try again in a moment." << false;
    }
    void refusals()
    {
        QFETCH(int, status);
        QFETCH(Json, body);
        QFETCH(QString, error);
        QFETCH(bool, offerExisting);
        start();
        acceptCreates(FakeAnswer::json(status, body));
        auto task = showCustomerEditor(*c, window.get(), QString());
        auto *editor = waitFor<CustomerEditorDialog>();
        editor->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral("Ali"));
        editor->findChild<QLineEdit *>(QStringLiteral("phoneField"))->setText(QStringLiteral("0770 999 8888"));
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
        QTRY_COMPARE(editor->findChild<QLabel *>(QStringLiteral("errorLabel"))->text(), error);
        // The editor must be usable again after a refusal, with the entry kept, so that it can be
        // corrected and saved once more.
        QVERIFY(!editor->isSaving());
        QCOMPARE(editor->findChild<QPushButton *>(QStringLiteral("useExistingButton"))->isVisibleTo(editor), offerExisting);
        QCOMPARE(editor->findChild<QLineEdit *>(QStringLiteral("nameField"))->text(), QStringLiteral("Ali"));
        editor->reject();
        QVERIFY(!test::await(std::move(task)));
    }

    // A taken number resolves to the customer the till knows, without asking the cloud.
    void takenPhoneResolvesToAKnownCustomer()
    {
        start();
        // Another wording than in refusals(), which must also be understood as a taken number.
        acceptCreates(FakeAnswer::json(422, Json{{"errors", {{"phone", {"already exists"}}}}}));
        auto task = showCustomerEditor(*c, window.get(), QString());
        auto *editor = waitFor<CustomerEditorDialog>();
        editor->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral("Layla again"));
        // Ends in the same nine digits as Layla's number, so the till can settle this from its own
        // list.
        editor->findChild<QLineEdit *>(QStringLiteral("phoneField"))->setText(QStringLiteral("+999 123 456 789"));
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
        QTRY_VERIFY(editor->findChild<QPushButton *>(QStringLiteral("useExistingButton"))->isVisible());
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("useExistingButton")), Qt::LeftButton);
        const auto result = test::await(std::move(task));
        QVERIFY(result);
        QCOMPARE(jsonTextOf(*result, "id"), QStringLiteral("11"));
        QVERIFY(numberSearches().empty());
        QCOMPARE(jsonTextOf(*state().customer(), "id"), QStringLiteral("11"));
        // The attached customer comes first in the configuration's list.
        QCOMPARE(jsonTextOf(state().configList("customers").front(), "id"), QStringLiteral("11"));
    }

    // ... and otherwise to the one the cloud's search finds on its first page.
    void takenPhoneResolvesThroughOneSearch_data()
    {
        QTest::addColumn<Json>("rows");
        QTest::addColumn<QString>("attached"); // empty: not found
        QTest::newRow("found by national phone")
            << Json::array({Json{{"id", 0}, {"phone", "0770 999 8888"}},
                            Json{{"id", 90}, {"name", "Sami"}, {"national_phone", "0770 999 8888"}, {"phone", "+1"}}})
            << "90";
        QTest::newRow("only a match without a cloud id") << Json::array({Json{{"phone", "0770 999 8888"}}}) << "";
        QTest::newRow("no match") << Json::array({Json{{"id", 5}, {"phone", "111"}}}) << "";
    }
    void takenPhoneResolvesThroughOneSearch()
    {
        QFETCH(Json, rows);
        QFETCH(QString, attached);
        start();
        acceptCreates(FakeAnswer::json(422, Json{{"errors", {{"phone", {"مستخدم"}}}}}));
        // Set after acceptCreates(), because it takes the place of the search handler installed
        // there.
        cloud->on("GET", QStringLiteral("customers"), [this, rows](const RecordedRequest &) {
            for (const Json &row : rows) {
                // Rows with a proper cloud id are also made known to the fake register, so that
                // the one found can be attached to the cart.
                if (row.contains("id") && jsonWhole(row["id"]).value_or(0) > 0) {
                    reg->addCustomer(row);
                }
            }
            return FakeAnswer::json(200, Json{{"data", rows}});
        });
        auto task = showCustomerEditor(*c, window.get(), QString());
        auto *editor = waitFor<CustomerEditorDialog>();
        editor->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral("Sami"));
        editor->findChild<QLineEdit *>(QStringLiteral("phoneField"))->setText(QStringLiteral("0770 999 8888"));
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::LeftButton);
        QTRY_VERIFY(editor->findChild<QPushButton *>(QStringLiteral("useExistingButton"))->isVisible());
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("useExistingButton")), Qt::LeftButton);
        if (attached.isEmpty()) {
            // When nobody is found the editor stays open with an explanation, and the button can
            // be pressed again.
            QTRY_COMPARE(editor->findChild<QLabel *>(QStringLiteral("errorLabel"))->text(),
                         QStringLiteral("This till could not look up the existing customer. Search for them in the customer list."));
            QVERIFY(editor->findChild<QLabel *>(QStringLiteral("hintLabel"))->isVisible());
            QVERIFY(editor->findChild<QPushButton *>(QStringLiteral("useExistingButton"))->isVisible()); // still on offer
            editor->reject();
            QVERIFY(!test::await(std::move(task)));
        } else {
            const auto result = test::await(std::move(task));
            QVERIFY(result);
            QCOMPARE(jsonTextOf(*result, "id"), attached);
            // The cloud's row had "+1" as its phone, so the record handed back carries the matched
            // national number instead.
            QCOMPARE(jsonTextOf(*result, "phone"), QStringLiteral("0770 999 8888"));
        }
        const auto searches = numberSearches();
        QCOMPARE(searches.size(), 1u);
        // The search text is the last nine digits of the typed number: 07709998888 becomes
        // 709998888. That finds it whether it is stored with a zero or with a country code. The
        // raw query also shows that the brackets are percent-encoded.
        QVERIFY2(searches.front().rawQuery.contains("filters%5Bsearch%5D=709998888"), searches.front().rawQuery.constData());
        QCOMPARE(searches.front().queryValue(QStringLiteral("filters[search]")), QStringLiteral("709998888"));
        QCOMPARE(searches.front().queryValue(QStringLiteral("per_page")), QStringLiteral("20"));
    }

    void offlineTheCustomerIsSavedOnTheTillAndAttached()
    {
        start();
        goOffline();
        auto task = showCustomerEditor(*c, window.get(), QString());
        auto *editor = waitFor<CustomerEditorDialog>();
        editor->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral("Huda"));
        editor->findChild<QLineEdit *>(QStringLiteral("phoneField"))->setText(QStringLiteral("0790 111 2222"));
        editor->findChild<QPlainTextEdit *>(QStringLiteral("addressField"))->setPlainText(QStringLiteral("Karrada"));
        editor->findChild<QPushButton *>(QStringLiteral("saveButton"))->setFocus();
        QTest::keyClick(editor->findChild<QPushButton *>(QStringLiteral("saveButton")), Qt::Key_Return); // the keyboard presses the focused button
        const auto result = test::await(std::move(task));
        QVERIFY(result);
        // Until the cloud assigns an id the record has a negative one, so the uuid is what ties it
        // to the cart and to the stored row.
        QVERIFY(jsonWhole((*result)["id"]).value() < 0);
        const QString uuid = jsonTextOf(*result, "uuid");
        QCOMPARE(jsonTextOf(*state().customer(), "uuid"), uuid);
        // The customer must also be waiting to be sent, or it would stay on this till.
        const auto rows = test::await(c->read(customerRepositoryProvider)->getPendingPush());
        QCOMPARE(rows.size(), 1u);
        QCOMPARE(rows.front().uuid, uuid);
        QCOMPARE(rows.front().phoneCountryIsoCode, std::optional<QString>(QStringLiteral("IQ")));
        // Either nothing has been sent yet, or the first create sent is this customer; both are
        // accepted.
        QVERIFY(cloud->requestsTo("POST", QStringLiteral("customers")).empty() ||
                cloud->requestsTo("POST", QStringLiteral("customers")).front().json().value("name", "") == "Huda");
    }

    // The editor with a delivery zone to pick shows every field, the zone's hint and its
    // actions without a scroll, on both window sizes of the till and in both languages; so it
    // does with its error box shown, which takes room kept for it: Save does not move.
    void editorShowsWholeWithoutScrolling_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("language");
        for (const char *language : {"en", "ar"}) {
            for (const QSize size : {QSize(1024, 740), QSize(1366, 740)}) {
                // The window is made 740 high and the row is named by adding 28, so the label
                // reads 1024x768.
                QTest::addRow("%dx%d %s", size.width(), size.height() + 28, language) << size << language;
            }
        }
    }
    void editorShowsWholeWithoutScrolling()
    {
        QFETCH(QSize, size);
        QFETCH(QString, language);
        // The zone belongs to the till's branch and is added before the till starts, so the loaded
        // configuration has it and the editor shows the zone field.
        reg->addDeliveryZone(Json{{"id", 8}, {"name", "North"}, {"fee", 5}, {"branch_id", kBranch}});
        startTill();
        acceptCreates(FakeAnswer::json(422, Json{{"errors", {{"phone", {"The phone has already been taken."}}}}}));
        test::await(c->future(posControllerProvider));
        c->notifier(localeProvider).setLanguage(language);
        applyLanguage(language);
        const auto english = qScopeGuard([] { applyLanguage(QStringLiteral("en")); });
        createWindow(size, false);
        showWindow();
        auto opening = showCustomerEditor(*c, window.get(), QString());
        auto *editor = waitFor<CustomerEditorDialog>();
        QVERIFY(editor);
        QVERIFY(editor->findChild<QComboBox *>(QStringLiteral("zoneField"))->isVisible());
        auto *save = editor->findChild<QPushButton *>(QStringLiteral("saveButton"));
        // Gives a widget's place within the editor, so that positions before and after the error
        // can be compared whatever containers lie between.
        const auto placeOf = [editor](QWidget *w) { return QRect(w->mapTo(editor, QPoint(0, 0)), w->size()); };
        QRect saveBefore;
        // The pass without an error has to come first, as the second one fills the form and leaves
        // the error box on screen.
        for (const bool withError : {false, true}) {
            if (withError) {
                // A number another customer has: the tallest error box, with its button.
                editor->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral("Ali"));
                editor->findChild<QLineEdit *>(QStringLiteral("phoneField"))->setText(QStringLiteral("0770 999 8888"));
                saveBefore = placeOf(save);
                save->click();
                QTRY_VERIFY(editor->findChild<QPushButton *>(QStringLiteral("useExistingButton"))->isVisible());
                // Its room was kept: Save stands where it stood.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                QCOMPARE(placeOf(save), saveBefore);
            }
            for (auto *area : editor->findChildren<QAbstractScrollArea *>()) {
                // The address field is left out because it is a scroll area for its own text. For
                // the others a maximum of 0 means there is nothing to scroll.
                if (area->isVisible() && !qobject_cast<QPlainTextEdit *>(area)) {
                    QTRY_COMPARE(area->verticalScrollBar()->maximum(), 0);
                }
            }
            QLabel *zoneHint = nullptr;
            for (QLabel *label : editor->findChildren<QLabel *>()) {
                // Found by its translated sentence. Comparing the end of the text allows for
                // something in front of it.
                if (label->text().endsWith(AppLocalizations::of(*c).t(QStringLiteral("Sets this customer's delivery fee")))) {
                    zoneHint = label;
                }
            }
            for (QWidget *whole : std::initializer_list<QWidget *>{zoneHint, save}) {
                // The pointer is checked first, so a hint that was not found fails here and is not
                // followed.
                QVERIFY(whole && whole->isVisible());
                QVERIFY2(whole->visibleRegion().boundingRect() == whole->rect(),
                         qPrintable(QStringLiteral("%1 shows %2 of %3 pixels high").arg(whole->objectName())
                                        .arg(whole->visibleRegion().boundingRect().height()).arg(whole->height())));
            }
        }
        editor->reject();
        QVERIFY(!test::await(std::move(opening)));
    }

    void zoneFeeShowsTheCurrency()
    {
        reg->addDeliveryZone(Json{{"id", 8}, {"name", "North"}, {"fee", 5}, {"branch_id", kBranch}});
        start();
        auto opening = showCustomerEditor(*c, window.get(), QString());
        auto *editor = waitFor<CustomerEditorDialog>();
        QVERIFY(editor);
        auto *zone = editor->findChild<QComboBox *>(QStringLiteral("zoneField"));
        QVERIFY(zone);
        // The zone is the second item of the list. Its fee of 5 is written with the currency and
        // two decimals.
        QCOMPARE(zone->itemText(1), QStringLiteral("North  ·  SAR 5.00"));
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!test::await(std::move(opening)));
    }

    // The back office's page of a customer names the customer's delivery zone as the register's
    // configuration does, under its caption in the page's language.
    void customerPageNamesTheZone_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("caption");
        QTest::newRow("en") << "en" << "Delivery Zone";
        QTest::newRow("ar") << "ar" << "منطقة التوصيل";
    }
    void customerPageNamesTheZone()
    {
        QFETCH(QString, language);
        QFETCH(QString, caption);
        reg->addDeliveryZone(Json{{"id", 8}, {"name", "North"}, {"fee", 5}, {"branch_id", kBranch}});
        startTill({}, language);
        test::await(c->future(posControllerProvider));
        createWindow(QSize(1024, 740), false);
        auto *detail = new ResourceDetailScreen(*c, *adminResource(QStringLiteral("customers")),
                                                Json{{"id", 4}, {"name", "Mona"}, {"delivery_zone_id", 8}}, window.get());
        detail->resize(window->size());
        showWindow();
        QWidget *row = detail->findChild<QWidget *>(QStringLiteral("detailRow.delivery_zone_id"));
        QVERIFY(row);
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("detailLabel"))->text(), caption);
        QCOMPARE(row->findChild<QLabel *>(QStringLiteral("detailValue"))->text(), QStringLiteral("North"));
    }

    void cancelAsksOnlyWhenSomethingWasTyped()
    {
        start();
        auto plain = showCustomerEditor(*c, window.get(), QString());
        auto *editor = waitFor<CustomerEditorDialog>();
        if (editor->findChild<QComboBox *>(QStringLiteral("zoneField"))) {
            // Where the editor has a zone field, its last item is chosen. That is a choice and not
            // typed text, so Escape must still close without a question.
            editor->findChild<QComboBox *>(QStringLiteral("zoneField"))->setCurrentIndex(editor->findChild<QComboBox *>(QStringLiteral("zoneField"))->count() - 1);
        }
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!test::await(std::move(plain)));

        auto typed = showCustomerEditor(*c, window.get(), QString());
        editor = waitFor<CustomerEditorDialog>();
        editor->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral("x"));
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        auto *ask = waitFor<ConfirmDialog>();
        QVERIFY(ask);
        QTest::mouseClick(ask->findChild<QPushButton *>(QStringLiteral("noButton")), Qt::LeftButton);
        // Waiting for the first question to go keeps the next search from finding it again.
        QTRY_VERIFY(!ask->isVisible());
        // Answering No returns to the editor, and the task goes on waiting until Yes is given to
        // the second question.
        QVERIFY(editor->isVisible());
        QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        ask = waitFor<ConfirmDialog>();
        QTest::mouseClick(ask->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QVERIFY(!test::await(std::move(typed)));
    }
};

CORVANE_TEST_MAIN(TestCustomerDialogs, QApplication)
#include "test_customer_dialogs.moc"
