// The back office's settings: how typed text becomes a setting value, the controls, and the
// six-tab screen against the fake cloud's settings routes (cards, dimming, editors, save with
// the refresh of the register, discard, late answers and stale uploads, a misbehaving link).

#include "data/pos/settings_refresh.h"
#include "data/settings/settings_api.h"
#include "data/remote/write_outcome.h"
#include "support/await.h"
#include "support/fake_settings_cloud.h"
#include "support/register_window_fixture.h"
#include "support/test_main.h"
#include "support/save_again.h"
#include "ui/admin/resource_pages.h"
#include "ui/l10n/failure_text.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/settings/settings_screen.h"
#include "ui/settings/settings_values.h"
#include "ui/theme/theme.h"
#include "ui/widgets/confirm_dialog.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/settings_widgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextLayout>
#include <QLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QScopeGuard>
#include <QTest>

using namespace corvane;
using test::FakeSettingsCloud;

namespace {

// For literal JSON written in the tests: the parse result is unwrapped on the spot, so the text
// has to be valid.
Json parsed(const char *text)
{
    return parseJson(QByteArray(text)).value();
}

// Values are compared as dumped text, so a failing QCOMPARE prints both sides and the JSON type
// counts: the string "2" dumps with its quotes, the number 2 without them.
QString jsonOf(const Json &value)
{
    return QString::fromUtf8(dumpJson(value));
}

// The dimming wrapper nearest around a widget, or null.
SettingsDimmed *dimmedAround(QWidget *widget)
{
    // The walk starts at the widget itself and climbs its parents, so of two nested wrappers the
    // inner one wins. Null means that nothing around the widget can dim it, which is how
    // switchBrightensItsCard checks the switch.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *dimmed = qobject_cast<SettingsDimmed *>(w)) {
            return dimmed;
        }
    }
    return nullptr;
}

// The tests compare the whole list, so a card too many, a missing one or a changed order fails as
// well as a wrong title.
QStringList cardTitles(QWidget *screen)
{
    QStringList titles;
    for (auto *card : screen->findChildren<SettingsCard *>()) {
        titles << card->title();
    }
    return titles;
}

} // namespace

// Drives the screen by mouse, keyboard and emitted combo box signals, and judges it by what its
// widgets show and by the requests the fake cloud recorded. A tab reads its section from the fake
// cloud when it is opened, so a test that needs other content sets the section before that tab
// loads; set afterwards, it plays a change made elsewhere.
class TestSettingsScreen : public QObject, public test::RegisterWindowFixture {
    Q_OBJECT

    std::unique_ptr<FakeSettingsCloud> settings;
    // Belongs to the window, its parent, and is not freed here. The one test that deletes it to
    // play leaving the page puts a new screen in its place and sets this pointer again.
    SettingsScreen *screen = nullptr;

    // Brings up the till in the given language, then a window of the given size with the screen in
    // it, which opens on the general tab. Pass false for waitForCards when the first read is held
    // or made to fail: its cards do not come, and the wait would run into its time limit.
    void openScreen(bool waitForCards = true, const QString &language = QStringLiteral("en"),
                    QSize size = QSize(1024, 740), std::vector<Override> more = {})
    {
        startTill(std::move(more), language);
        createWindow(size);
        auto *layout = new QVBoxLayout(window.get());
        screen = new SettingsScreen(*c, window.get());
        layout->addWidget(screen);
        showWindow();
        if (waitForCards) {
            waitForLoad(QStringLiteral("general"));
        }
    }
    // Waits until the tab's section is shown (its inputs are named after the load).
    void waitForLoad(const QString &tab)
    {
        // The card list is asked for first, so the lookups after it run only once it exists. The
        // tab bar can show the new tab before its section is read, hence the check that the cards
        // are not hidden as well. A timeout records the failure and returns from this helper, not
        // from the test that called it.
        QTRY_VERIFY(screen->findChild<QWidget *>(QStringLiteral("settingsCardList"))
                    && screen->findChild<SettingsTabBar *>()->selected() == tab
                    && !screen->findChild<QWidget *>(QStringLiteral("settingsCards"))->isHidden());
    }
    // Waits until the save out has its answer: the line under the cards that says it is saving
    // goes, and the tabs take a click again.
    void waitForSaveAnswered()
    {
        // A PUT is recorded when the cloud gets it, which is before the screen has its answer.
        // Call this between a save and the next tab click: the tabs take no click while the answer
        // is awaited, and the click would be lost.
        QTRY_VERIFY(!screen->findChild<QLabel *>(QStringLiteral("settingsSaveStatus"))->isVisibleTo(screen));
    }
    // The save bar's "Unsaved changes" marker.
    bool unsaved() const
    {
        // isVisibleTo asks whether the marker would show if the screen did, so the answer does not
        // depend on the window itself being on show.
        return screen->findChild<QWidget *>(QStringLiteral("settingsUnsavedMarker"))->isVisibleTo(screen);
    }
    // A real click that waits for nothing. Follow it with waitForLoad before touching any field,
    // or check that the tab did not change where the click should have been refused.
    void clickTab(const QString &key)
    {
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("settingsTab_") + key), Qt::LeftButton);
    }
    // Finds an input by the two ends of its object name: prefix "text" and key "mail_port" take a
    // name that starts with "text_" and ends with "_mail_port". Pass the whole key, as "port"
    // would match that name too and the first match is taken. Null when the shown tab has no such
    // input of type W. Each load names its inputs anew, so look them up again after one.
    template <class W>
    W *input(const QString &prefix, const QString &key)
    {
        // Input keys carry the tab and the load: take the one of this key.
        for (W *w : screen->findChildren<W *>()) {
            if (w->objectName().startsWith(prefix + QLatin1Char('_')) && w->objectName().endsWith(QLatin1Char('_') + key)) {
                return w;
            }
        }
        return nullptr;
    }
    // Types over what is there, through key events, so the field's own input rules apply as they
    // do for a user; setText would go past them. Empty text needs the Delete key on the selection,
    // because keyClicks with an empty string sends nothing and the old text would stay.
    void typeInto(QLineEdit *edit, const QString &text)
    {
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty()) {
            QTest::keyClick(edit, Qt::Key_Delete);
        } else {
            QTest::keyClicks(edit, text);
        }
    }
    // Presses Save and returns at once. What follows may be a request, a question or a refusal, so
    // the caller waits for the one it expects.
    void save()
    {
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("settingsSave")), Qt::LeftButton);
    }
    // The updates sent for one tab. Its size shows how often a section was sent, which the tests
    // use to prove that a question sent nothing yet or that a lost answer caused no second send.
    std::vector<test::RecordedRequest> puts(const QString &tab) const
    {
        return cloud->requestsTo("PUT", QStringLiteral("settings/") + tab + QStringLiteral("/update"));
    }
    // Counts by the start of the path, since the register's and the cart's addresses go on after
    // the part given here. Used as a count before and after: a larger number means the till has
    // read that resource again.
    int requestsStartingWith(const QByteArray &method, const QByteArray &prefix) const
    {
        int count = 0;
        for (const auto &r : cloud->requests()) {
            count += r.method == method && r.apiPath.startsWith(prefix) ? 1 : 0;
        }
        return count;
    }

private slots:
    // Runs once, before the first test, because the theme goes on the application and not on a
    // window. The checks of colours, widths and focus rings below are made against this theme.
    void initTestCase()
    {
        applyCorvaneTheme(*qApp);
        // As the till's window does: fields that keep Qt's alignment start on the page's side.
        installReadingDirectionFields();
        // A write whose outcome is unknown is read back for 1.5 s here, not a minute.
    }
    // The order matters: the settings routes are built on the fake cloud, which has to be there
    // first. Every test gets its own FakeSettingsCloud, so sections, holds and failures set by one
    // test do not reach the next.
    void init()
    {
        setUpRegister();
        settings = std::make_unique<FakeSettingsCloud>(*cloud);
    }
    // The pointer is dropped first, since the screen goes with its window. The settings routes are
    // let go last and so stay in place while the register is torn down.
    void cleanup()
    {
        screen = nullptr;
        tearDownRegister();
        settings.reset();
    }

    // --- typed text to values ----------------------------------------------------------------

    void typedValues_data()
    {
        // A row is a setting's key, the typed text, whether the field is a number, and the JSON
        // text it must become. The key decides what a cleared number turns into: null for
        // mail_port and currency_precision, 0 for table_count.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        QTest::addColumn<QString>("stored");
        QTest::newRow("interval 08 is the whole number 8") << "auto_refresh_interval" << "08" << true << "8";
        QTest::newRow("decimal") << "price" << "12.50" << true << "12.5";
        // Digits typed on an Arabic keyboard count as digits: ٥٨٧ must give the number 587, not a
        // string.
        QTest::newRow("Arabic-Indic digits") << "mail_port" << QString::fromUtf8("٥٨٧") << true << "587";
        QTest::newRow("cleared port is null") << "mail_port" << "" << true << "null";
        QTest::newRow("cleared precision is null") << "currency_precision" << "  " << true << "null";
        QTest::newRow("cleared number of another key is 0") << "table_count" << "" << true << "0";
        QTest::newRow("not a number stays text") << "mail_port" << "1.2.3" << true << "\"1.2.3\"";
        // Four hundred nines are close to 1e400, while a double ends near 1.8e308. The text is
        // therefore kept as typed, as a JSON string, rather than turned into infinity or cut off.
        QTest::newRow("beyond a double stays text") << "mail_port" << QString(QStringLiteral("9")).repeated(400) << true
                                                    << QStringLiteral("\"%1\"").arg(QString(QStringLiteral("9")).repeated(400));
        // Twenty nines exceed the largest unsigned 64-bit number, 18446744073709551615, but fit a
        // double, which rounds them to 1e+20. Together with the row above this marks both limits:
        // whole number, then decimal, then text.
        QTest::newRow("beyond a whole number is a decimal") << "mail_port" << "99999999999999999999" << true << "1e+20";
        // In a text field, blanks alone count as empty and give null. The next row shows that
        // trimming serves only that decision: " Bistro " keeps both of its blanks.
        QTest::newRow("text of blanks is null") << "app_name" << "   " << false << "null";
        QTest::newRow("text keeps its blanks") << "app_name" << " Bistro " << false << "\" Bistro \"";
    }
    void typedValues()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(bool, number);
        QFETCH(QString, stored);
        // Compared as JSON text, so 8 and "8" differ. That is the point of several rows: a number
        // that can be read loses its quotes, one that cannot keeps them.
        QCOMPARE(jsonOf(settingsValueOf(key, text, number)), stored);
    }

    // Expected colours are written alpha first. Six digits get full alpha, so 2ECC71 becomes
    // #ff2ecc71, and eight digits are read alpha first too, so #802ECC71 has alpha 0x80, which is
    // 128 of 255. The hash and blanks around the text are optional. The three-digit short form,
    // which QColor itself would take, is refused.
    void colours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("argb"); // empty: none
        QTest::newRow("hash and six digits") << " #2ECC71 " << "#ff2ecc71";
        QTest::newRow("six digits") << "2ECC71" << "#ff2ecc71";
        QTest::newRow("eight digits carry alpha") << "#802ECC71" << "#802ecc71";
        QTest::newRow("three digits") << "#2EC" << "";
        QTest::newRow("not hexadecimal") << "#2ECZ71" << "";
    }
    void colours()
    {
        QFETCH(QString, text);
        QFETCH(QString, argb);
        const std::optional<QColor> colour = parseSettingsColor(text);
        // No colour compares as an empty string, so the one column covers both accepted and
        // refused text.
        QCOMPARE(colour ? colour->name(QColor::HexArgb) : QString(), argb);
    }

    // Of the six entries under "days" four become options. The identifier is taken from id or
    // value and the label from name or label; a bare string is both, and an entry with only an id
    // is labelled by it. The entry without an id and the null are dropped. The number 3 becomes
    // the text "3", so every option is identified by text.
    void metaOptionsAndImageValues()
    {
        const Json meta = parsed("{\"days\": [{\"id\": 3, \"name\": \"Tuesday\"}, {\"value\": \"x\", \"label\": \"Ex\"}, {\"name\": \"no id\"}, null, \"plain\", {\"id\": \"y\"}], \"broken\": {\"id\": 1}}");
        const std::vector<SettingsOption> options = settingsOptions(meta, QStringLiteral("days"));
        const std::vector<SettingsOption> expected = {{"3", "Tuesday"}, {"x", "Ex"}, {"plain", "plain"}, {"y", "y"}};
        QVERIFY(options == expected);
        // A value that is no list gives no options, just like a key that is not there. The caller
        // needs no check of its own for either.
        QVERIFY(settingsOptions(meta, QStringLiteral("broken")).empty());
        QVERIFY(settingsOptions(meta, QStringLiteral("missing")).empty());

        // An image setting comes in three shapes: an object with an id and a preview address, a
        // bare address, or a bare id. Each fills in only what it has, and the id is text in the
        // end even when sent as a number. Either part alone counts as having an image; null has
        // none.
        const SettingsImageValue map = settingsImageValue(parsed("{\"id\": 7, \"preview_image_url\": \"http://x/p.png\"}"));
        QCOMPARE(map.previewUrl, std::optional<QString>("http://x/p.png"));
        QCOMPARE(map.id, std::optional<QString>("7"));
        const SettingsImageValue address = settingsImageValue(Json("https://x/logo.png"));
        QVERIFY(address.previewUrl && !address.id && address.hasImage());
        const SettingsImageValue id = settingsImageValue(Json(12));
        QVERIFY(!id.previewUrl && id.id == QStringLiteral("12") && id.hasImage());
        QVERIFY(!settingsImageValue(Json()).hasImage());
        // Underscores become blanks and the first letter a capital. A key made only of underscores
        // would leave an empty label, so it is returned as it is.
        QCOMPARE(settingsHumanize(QStringLiteral("default_country")), QStringLiteral("Default country"));
        QCOMPARE(settingsHumanize(QStringLiteral("__")), QStringLiteral("__"));
    }

    // --- controls ----------------------------------------------------------------------------

    void responsiveRow_data()
    {
        // The rows stand on both sides of the limit: at 520 pixels three fields still go side by
        // side, each (520 - 28) / 3 = 164 wide, and one pixel less stacks them.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("stacked");
        QTest::newRow("600 side by side") << 600 << false;
        QTest::newRow("520 side by side") << 520 << false;
        QTest::newRow("519 stacked") << 519 << true;
    }
    void responsiveRow()
    {
        QFETCH(int, width);
        QFETCH(bool, stacked);
        std::vector<QWidget *> fields{new QLineEdit(), new QLineEdit(), new QComboBox()};
        SettingsResponsiveRow row(fields);
        // The row is never shown, so nothing lays it out by itself. It gets the height it asks for
        // at this width, and activating the layout places the fields; without that the positions
        // read below would mean nothing.
        row.resize(width, row.heightForWidth(width));
        row.layout()->activate();
        QCOMPARE(row.isStacked(), stacked);
        for (QWidget *field : fields) {
            if (stacked) {
                QCOMPARE(field->width(), width);
            } else {
                // (600 - 2 x 14) / 3 = 190.67: each share within a pixel, 14 apart, the row filled.
                QVERIFY(std::abs(field->width() - (width - 28) / 3.0) < 1.0);
                QCOMPARE(field->y(), 0);
            }
        }
        // Three equal shares rarely come out in whole pixels. The last field must still end
        // exactly at the row's width, so the rounding may not leave a strip at the end. Stacked
        // fields keep the same gap of 14 between them, now from top to bottom.
        if (!stacked) {
            QCOMPARE(fields[1]->x() - (fields[0]->x() + fields[0]->width()), 14);
            QCOMPARE(fields[2]->x() + fields[2]->width(), width);
        } else {
            QCOMPARE(fields[1]->y(), fields[0]->height() + 14);
        }
    }

    // Checks the two widgets without a screen or a cloud. Before any setState the bar has nothing
    // to save: Save is shown and can be pressed, while the marker and Discard are hidden.
    void saveBarAndSwitchTile()
    {
        SettingsSaveBar bar;
        bar.resize(600, 60);
        bar.show();
        auto *marker = bar.findChild<QWidget *>(QStringLiteral("settingsUnsavedMarker"));
        auto *discard = bar.findChild<QPushButton *>(QStringLiteral("settingsDiscard"));
        auto *saveButton = bar.findChild<QPushButton *>(QStringLiteral("settingsSave"));
        QVERIFY(!marker->isVisible() && !discard->isVisible() && saveButton->isVisible() && saveButton->isEnabled());
        // Between this call and the next only the first argument changes, from false to true, and
        // both buttons shut with it. That argument is the one that tells the bar a save is under
        // way.
        bar.setState(false, true, true);
        QVERIFY(marker->isVisible() && discard->isVisible() && discard->isEnabled());
        bar.setState(true, true, true);
        QVERIFY(!saveButton->isEnabled() && !discard->isEnabled());

        // Collects what the tile asks for. The tile does not flip by itself, so two clicks in a
        // row, one on the label and one on the switch, both ask for true.
        std::vector<bool> asked;
        SettingsSwitchTile tile(QStringLiteral("Enabled"), QStringLiteral("Help"), false, [&asked](bool on) { asked.push_back(on); });
        tile.resize(400, 60);
        tile.show();
        QTest::mouseClick(tile.findChild<QLabel *>(QStringLiteral("settingsSwitchLabel")), Qt::LeftButton);
        QTest::mouseClick(tile.findChild<QAbstractButton *>(QStringLiteral("settingsSwitch")), Qt::LeftButton);
        // Both ask for the other value; the row shows only what it is given.
        QCOMPARE(asked, (std::vector<bool>{true, true}));
        QVERIFY(!tile.findChild<QAbstractButton *>(QStringLiteral("settingsSwitch"))->isChecked());
        // Its owner has to hand the accepted value back like this. Only then does the switch stand
        // on, and the next click asks for false.
        tile.setValue(true);
        QTest::mouseClick(tile.findChild<QLabel *>(QStringLiteral("settingsSwitchLabel")), Qt::LeftButton);
        QCOMPARE(asked.back(), false);
    }

    // While saving, the ring stands where the save icon was and the button keeps its width, so
    // the ring does not cover the label's first letter.
    void saveRingLeavesTheLabelClear()
    {
        SettingsSaveBar bar;
        bar.resize(600, 60);
        bar.show();
        // Geometry and visibility are read below, so the bar has to be on the screen and laid out
        // first.
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        auto *saveButton = bar.findChild<QPushButton *>(QStringLiteral("settingsSave"));
        // The bar already has unsaved changes before the first measurement. Discard is then shown
        // in both, and the only difference between the two geometries is the save under way.
        bar.setState(false, true, true);
        bar.layout()->activate();
        const QRect before = saveButton->geometry();
        bar.setState(true, true, true);
        bar.layout()->activate();
        auto *ring = saveButton->findChild<BusySpinner *>();
        QVERIFY(ring && ring->isVisible());
        QCOMPARE(saveButton->geometry(), before);
        // The icon's place: after the padding, at most as wide as the icon.
        QVERIFY2(ring->geometry().right() < saveButton->iconSize().width() + 24,
                 qPrintable(QString::number(ring->geometry().right())));
    }

    // Walks the field through its states. The third argument of setState shuts the pick button.
    // With no address and the second argument true, the button offers a replacement and a check
    // mark stands in the preview, as there is no picture to load yet.
    void imageFieldLooks()
    {
        SettingsImageField field(QStringLiteral("Logo"), std::nullopt);
        field.show();
        auto *pick = field.findChild<QPushButton *>(QStringLiteral("settingsImagePick"));
        auto *selected = field.findChild<QLabel *>(QStringLiteral("settingsImageSelected"));
        auto *preview = field.findChild<QLabel *>(QStringLiteral("settingsImagePreview"));
        QCOMPARE(pick->text(), QStringLiteral("Choose image"));
        field.setState(std::nullopt, true, false);
        QCOMPARE(pick->text(), QStringLiteral("Replace image"));
        QVERIFY(selected->isVisible());
        QVERIFY(!preview->pixmap().isNull()); // the green check
        field.setState(std::nullopt, true, true);
        QVERIFY(!pick->isEnabled());

        // An address that gives no image leaves the empty box.
        cloud->on("GET", QStringLiteral("broken.png"), test::FakeAnswer::text(404, "gone"));
        // The second argument is still true, but with an address given the "selected" line is
        // hidden: the picture from that address is meant to show instead. Here it answers 404, so
        // neither a picture nor the earlier check mark may be left.
        field.setState(cloud->origin() + QStringLiteral("/broken.png"), true, false);
        QVERIFY(!selected->isVisible());
        QTRY_COMPARE(cloud->requestsTo("GET", QStringLiteral("broken.png")).size(), std::size_t(1));
        // The request is counted when the cloud gets it, which comes before the field has the
        // answer. The event loop turns once more before the preview is looked at.
        QTest::qWait(0);
        QVERIFY(preview->pixmap().isNull());
    }

    // --- the screen --------------------------------------------------------------------------

    void cardsOfTheSections()
    {
        // The screen opens on the general tab. Its cards stand in a fixed order, and merely
        // showing them must not mark the section as changed.
        openScreen();
        QCOMPARE(cardTitles(screen), (QStringList{"Region & country", "Language", "Date & time"}));
        QVERIFY(!unsaved());

        // Keys no card names come after the cards in "Other settings", and are saved with the rest.
        clickTab(QStringLiteral("application"));
        waitForLoad(QStringLiteral("application"));
        QCOMPARE(cardTitles(screen), (QStringList{"Application name", "Other settings"}));
        QVERIFY(input<QPlainTextEdit>(QStringLiteral("text"), QStringLiteral("app_description")));
        QVERIFY(input<QLineEdit>(QStringLiteral("color"), QStringLiteral("brand_color")));

        // A section the server sends empty: one card with the tab's label and "None".
        settings->setSection(QStringLiteral("kitchen"), Json::object());
        // The section was replaced while another tab was shown. The click makes the screen read it
        // afresh, so the new content is what appears.
        clickTab(QStringLiteral("kitchen"));
        waitForLoad(QStringLiteral("kitchen"));
        QCOMPARE(cardTitles(screen), QStringList{"Kitchen"});
        QVERIFY(screen->findChild<QLabel *>(QStringLiteral("settingsNone")));

        // Only ungrouped keys: their card takes the tab's label.
        settings->setSection(QStringLiteral("mail"), Json{{"mail_signature", "Regards"}});
        clickTab(QStringLiteral("mail"));
        waitForLoad(QStringLiteral("mail"));
        QCOMPARE(cardTitles(screen), QStringList{"Mail"});
    }

    // The fields of a card start their text on one side, the page's: on the Arabic page the
    // English app name, description, brand colour and both footers at the right, on the English
    // page at the left.
    void applicationFieldsStartAlike_data()
    {
        // The same five fields are checked on both pages. What a field contains, English or
        // Arabic, must not decide the side its text starts on; the page's language does.
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void applicationFieldsStartAlike()
    {
        QFETCH(QString, language);
        openScreen(true, language);
        clickTab(QStringLiteral("application"));
        waitForLoad(QStringLiteral("application"));
        const std::vector<std::pair<QString, QWidget *>> fields{
            {QStringLiteral("app name"), input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name"))},
            {QStringLiteral("description"), input<QPlainTextEdit>(QStringLiteral("text"), QStringLiteral("app_description"))},
            {QStringLiteral("brand colour"), input<QLineEdit>(QStringLiteral("color"), QStringLiteral("brand_color"))},
            {QStringLiteral("footer en"), input<QLineEdit>(QStringLiteral("tr"), QStringLiteral("receipt_footer_en"))},
            {QStringLiteral("footer ar"), input<QLineEdit>(QStringLiteral("tr"), QStringLiteral("receipt_footer_ar"))}};
        // Lets pending layout and style changes finish, so that the pictures taken below show the
        // fields as they will stay.
        QApplication::processEvents();
        for (const auto &[name, field] : fields) {
            QVERIFY2(field && field->isVisible(), qPrintable(name));
            // The columns where the field draws its text, inside its border.
            const QImage face = field->grab().toImage();
            // The picture is in device pixels, the margins in logical ones. At a ratio of 2 the 4
            // and 6 pixels left out along the edges become 8 and 12, which keeps the field's
            // border out of the search on any display.
            const qreal ratio = face.devicePixelRatio();
            // Starting values that no real column gives: first beyond the right edge, last before
            // the left one. A field without any dark pixel keeps them and fails the check that
            // last is not before first, instead of passing by chance.
            int first = face.width();
            int last = -1;
            for (int y = int(4 * ratio); y < face.height() - int(4 * ratio); ++y) {
                for (int x = int(6 * ratio); x < face.width() - int(6 * ratio); ++x) {
                    // Darker than middle grey counts as text. Paler pixels, such as a light
                    // background, are passed over.
                    if (qGray(face.pixel(x, y)) < 128) {
                        first = std::min(first, x);
                        last = std::max(last, x);
                    }
                }
            }
            QVERIFY2(last >= first, qPrintable(name));
            // The empty space to the left and to the right of the text. In a field 300 wide with
            // text from column 10 to 120, before is 10 and after is 300 - 1 - 120 = 179, so the
            // text starts at the left. This works because the texts are shorter than their fields;
            // one that filled its field would say little.
            const int before = first;
            const int after = face.width() - 1 - last;
            QVERIFY2(language == QLatin1String("ar") ? after < before : before < after,
                     qPrintable(QStringLiteral("%1 drawn from %2 to %3 of %4").arg(name).arg(first).arg(last).arg(face.width())));
        }
    }

    // Inside the shell of a 1024 x 768 screen (the rail and the top bars taken), in both
    // languages: the six tabs without a scroll, and the save bar whole.
    void fitsTheShell_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }
    void fitsTheShell()
    {
        QFETCH(QString, language);
        // What is left for the page comes to 1024 - 60 = 964 by 768 - 28 - 104 = 636 pixels.
        openScreen(true, language, QSize(1024 - 60, 768 - 28 - 104));
        auto *tabs = screen->findChild<SettingsTabBar *>();
        // A scroll bar whose maximum is 0 has nowhere to go, so the tabs fit in the width they
        // have.
        QCOMPARE(tabs->horizontalScrollBar()->maximum(), 0);
        for (const SettingsTab &tab : settingsTabs()) {
            auto *button = screen->findChild<QPushButton *>(QStringLiteral("settingsTab_") + tab.key);
            // The button's rectangle is moved into the window's coordinates and has to lie inside
            // it completely. isVisible would not do: a button cut off at an edge still counts as
            // visible.
            QVERIFY(QRect(QPoint(0, 0), window->size()).contains(QRect(button->mapTo(window.get(), QPoint(0, 0)), button->size())));
        }
        auto *saveButton = screen->findChild<QPushButton *>(QStringLiteral("settingsSave"));
        QVERIFY(QRect(QPoint(0, 0), window->size()).contains(QRect(saveButton->mapTo(window.get(), QPoint(0, 0)), saveButton->size())));
        if (language == QLatin1String("ar")) {
            QCOMPARE(screen->findChild<QPushButton *>(QStringLiteral("settingsTab_general"))->text(), QStringLiteral("عام"));
        }
    }

    // The key column holds two parts, the prefix of the input's name and the setting's key:
    // "drop:auto_refresh_mode" is a combo box, "text:" and "secret:" are line edits. The section
    // column is the JSON the fake cloud will serve for the tab.
    void dimming_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("dimmed");
        const char *kitchenOff = "{\"auto_refresh_enabled\": false, \"auto_refresh_mode\": \"polling\", \"auto_refresh_interval\": 15000}";
        QTest::newRow("kitchen off: mode dimmed") << "kitchen" << kitchenOff << "drop:auto_refresh_mode" << true;
        QTest::newRow("kitchen off: interval dimmed") << "kitchen" << kitchenOff << "text:auto_refresh_interval" << true;
        // The switch is sent as the number 1 here and not as true. It must count as on all the
        // same, so the interval is bright.
        QTest::newRow("kitchen on") << "kitchen" << "{\"auto_refresh_enabled\": 1, \"auto_refresh_interval\": 15000}"
                                    << "text:auto_refresh_interval" << false;
        const auto mail = [](const char *mailer) {
            return QStringLiteral("{\"mail_mailer\": \"%1\", \"mail_host\": \"h\", \"mail_port\": 587}").arg(QLatin1String(mailer));
        };
        QTest::newRow("smtp") << "mail" << mail("smtp") << "text:mail_host" << false;
        // The mailer is compared exactly, letter case included: "SMTP" is not "smtp", so the
        // server fields are dimmed as they are for "log".
        QTest::newRow("SMTP in capitals") << "mail" << mail("SMTP") << "text:mail_port" << true;
        QTest::newRow("log") << "mail" << mail("log") << "text:mail_host" << true;
        // When the section has no mailer at all, there is nothing to say that the fields do not
        // apply, and they stay bright.
        QTest::newRow("no mailer sent") << "mail" << "{\"mail_host\": \"h\"}" << "text:mail_host" << false;
        const char *forge = "{\"currency_rate_exchange_service\": \"forge\", \"fixer_access_key\": \"\", \"forge_api_key\": \"\", \"currency_data_feed_api_key\": \"\"}";
        QTest::newRow("forge: its key bright") << "currency" << forge << "secret:forge_api_key" << false;
        QTest::newRow("forge: fixer dimmed") << "currency" << forge << "secret:fixer_access_key" << true;
        // Unlike a mailer that is absent, a service that is sent as null means that none is
        // chosen, and the keys of all services are dimmed.
        QTest::newRow("no service: all dimmed") << "currency" << "{\"currency_rate_exchange_service\": null, \"forge_api_key\": \"\"}"
                                                << "secret:forge_api_key" << true;
    }
    void dimming()
    {
        QFETCH(QString, tab);
        QFETCH(QString, section);
        QFETCH(QString, key);
        QFETCH(bool, dimmed);
        // Set before the screen is opened, so that the first load of the tab already has this
        // row's section.
        settings->setSection(tab, parsed(section.toUtf8().constData()));
        openScreen();
        clickTab(tab);
        waitForLoad(tab);
        const QString kind = key.section(QLatin1Char(':'), 0, 0);
        const QString name = key.section(QLatin1Char(':'), 1);
        // The two branches give pointers to different classes, which the conditional operator
        // cannot combine. Casting one to QWidget lets the other convert to it.
        QWidget *control = kind == QLatin1String("drop") ? static_cast<QWidget *>(input<QComboBox>(kind, name))
                                                         : input<QLineEdit>(kind, name);
        QVERIFY(control);
        QVERIFY(dimmedAround(control));
        QCOMPARE(dimmedAround(control)->dimmed(), dimmed);
        // A dimmed input still takes input.
        QVERIFY(control->isEnabled());
    }

    // The interval's pointer is fetched before the click and used after it: the switch changes the
    // dimming of the card that is there and does not load the section again.
    void switchBrightensItsCard()
    {
        settings->setSection(QStringLiteral("kitchen"),
                             parsed("{\"auto_refresh_enabled\": false, \"auto_refresh_interval\": 15000}"));
        openScreen();
        clickTab(QStringLiteral("kitchen"));
        waitForLoad(QStringLiteral("kitchen"));
        auto *tile = screen->findChild<SettingsSwitchTile *>(QStringLiteral("switch_auto_refresh_enabled"));
        // The switch stands outside the dimmed part. Inside it, turning the feature off would dim
        // the very control that turns it on again.
        QVERIFY(!dimmedAround(tile));
        auto *interval = input<QLineEdit>(QStringLiteral("text"), QStringLiteral("auto_refresh_interval"));
        QVERIFY(dimmedAround(interval)->dimmed());
        QTest::mouseClick(tile->findChild<QLabel *>(QStringLiteral("settingsSwitchLabel")), Qt::LeftButton);
        // The tile does not flip by itself, so a value of true here shows that the screen took the
        // request and handed the new value back.
        QVERIFY(tile->value());
        QVERIFY(!dimmedAround(interval)->dimmed());
        QVERIFY(unsaved());
    }

    // Save sends the whole section (also unchanged) and the till reads the settings, the
    // register's menu and its cart again.
    void saveSendsTheSectionAndRefreshesTheRegister()
    {
        openScreen();
        // The register has started and shows its menu; the application settings are read.
        reg->addProduct(1, QStringLiteral("Tea"), 5);
        cloud->on("GET", QStringLiteral("app/settings"), test::FakeAnswer::wrapped(Json{{"app_name", "Crv"}}));
        test::await(c->future(posControllerProvider));
        // The callbacks do nothing. The subscriptions are kept in locals for the rest of the test,
        // so the menu and the application settings have a listener when the save comes, and both
        // have been read once before anything is counted.
        Subscription menu = c->subscribe(posMenuProvider, [](const AsyncValue<Json> &) {});
        Subscription app = c->subscribe(appSettingsProvider, [](const AsyncValue<Json> &) {});
        QTRY_VERIFY(c->read(posMenuProvider).hasValue());
        QTRY_VERIFY(c->read(appSettingsProvider).hasValue());
        // Counted after the first reads and before the save. Afterwards the checks ask for more
        // than this and not for an exact number, as one refresh may read a resource more than
        // once.
        const int menus = requestsStartingWith("GET", "pos/viewer/");
        const int apps = requestsStartingWith("GET", "app/settings");
        const int carts = requestsStartingWith("GET", "cart/");

        // Nothing was edited. Save must work on an unchanged section too, and the body has to
        // equal what the cloud holds.
        save();
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Settings saved"));
        QCOMPARE(puts(QStringLiteral("general")).size(), std::size_t(1));
        QCOMPARE(jsonOf(puts(QStringLiteral("general")).front().json()), jsonOf(settings->settings(QStringLiteral("general"))));
        QTRY_VERIFY(requestsStartingWith("GET", "app/settings") > apps);
        QTRY_VERIFY(requestsStartingWith("GET", "pos/viewer/") > menus);
        QTRY_VERIFY(requestsStartingWith("GET", "cart/") > carts);
    }

    // Edits of every kind reach the body; the next read of the tab shows them kept.
    void editsAreSavedAndReadBack()
    {
        // Three tabs are edited and saved in turn, so each kind of input is followed from typing
        // to the request body, and the first tab is then opened again to see its values come back.
        Json application = settings->settings(QStringLiteral("application"));
        // A third language, which this test does not type into. It has to arrive in the body next
        // to the edited English footer, so the screen must send the whole translation object and
        // not only the part that was typed.
        application["receipt_footer"]["fr"] = "Merci";
        settings->setSection(QStringLiteral("application"), application);
        Json kitchen = settings->settings(QStringLiteral("kitchen"));
        // Gives the section a numeric setting of an unfamiliar name. Cleared further down, it must
        // be sent as 0, while the cleared mail port goes as null.
        kitchen["printer_slot"] = 3;
        settings->setSection(QStringLiteral("kitchen"), kitchen,
                             parsed("{\"modes\": [{\"id\": \"polling\", \"name\": \"Polling\"}, {\"id\": \"realtime\", \"name\": \"Realtime\"}]}"));
        openScreen();

        clickTab(QStringLiteral("mail"));
        waitForLoad(QStringLiteral("mail"));
        typeInto(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("mail_port")), QString());
        typeInto(input<QLineEdit>(QStringLiteral("secret"), QStringLiteral("mail_password")), QStringLiteral("s3cret"));
        auto *encryption = input<QComboBox>(QStringLiteral("drop"), QStringLiteral("mail_encryption"));
        QCOMPARE(encryption->currentText(), QStringLiteral("tls"));
        // setCurrentIndex changes only the entry shown. A choice made by a user gives the
        // activated signal, which Qt does not emit for a change made by code, so the test emits it
        // itself; without it the setting would keep its old value.
        encryption->setCurrentIndex(1);
        emit encryption->activated(1);
        QVERIFY(unsaved());
        save();
        QTRY_COMPARE(puts(QStringLiteral("mail")).size(), std::size_t(1));
        const Json sent = puts(QStringLiteral("mail")).front().json();
        QVERIFY(sent["mail_port"].is_null());
        QCOMPARE(jsonOf(sent["mail_password"]), jsonOf(Json("s3cret")));
        QCOMPARE(jsonOf(sent["mail_encryption"]), jsonOf(Json("ssl")));
        // Waits for the screen to take the answer. Until then the tabs refuse clicks, and the
        // change to the next tab would not happen.
        QTRY_VERIFY(!unsaved());

        clickTab(QStringLiteral("application"));
        waitForLoad(QStringLiteral("application"));
        // Colour as typed, with its swatch; a translation keeps the other languages.
        auto *colour = input<QLineEdit>(QStringLiteral("color"), QStringLiteral("brand_color"));
        auto *swatch = screen->findChild<QWidget *>(QStringLiteral("color_swatch_brand_color"));
        typeInto(colour, QStringLiteral("2ECC71"));
        QCOMPARE(swatch->property("swatchColour").value<QColor>(), QColor(0x2E, 0xCC, 0x71));
        // While the typed colour cannot be read, the swatch goes fully transparent and does not
        // keep the last good colour. The field still takes input, and the complete code typed next
        // is what gets saved.
        typeInto(colour, QStringLiteral("#2EC"));
        QCOMPARE(swatch->property("swatchColour").value<QColor>().alpha(), 0);
        typeInto(colour, QStringLiteral("#2ECC71"));
        typeInto(input<QLineEdit>(QStringLiteral("tr"), QStringLiteral("receipt_footer_en")), QStringLiteral("Come again"));
        save();
        QTRY_COMPARE(puts(QStringLiteral("application")).size(), std::size_t(1));
        const Json app = puts(QStringLiteral("application")).front().json();
        QCOMPARE(jsonOf(app["brand_color"]), jsonOf(Json("#2ECC71")));
        QCOMPARE(jsonOf(app["receipt_footer"]), jsonOf(parsed("{\"en\": \"Come again\", \"ar\": \"شكراً لزيارتكم\", \"fr\": \"Merci\"}")));
        waitForSaveAnswered();

        clickTab(QStringLiteral("kitchen"));
        waitForLoad(QStringLiteral("kitchen"));
        auto *interval = input<QLineEdit>(QStringLiteral("text"), QStringLiteral("auto_refresh_interval"));
        // The field drops the minus as it is typed and keeps "08", which is then saved as the
        // number 8.
        typeInto(interval, QStringLiteral("-08"));
        QCOMPARE(interval->text(), QStringLiteral("08")); // no sign is taken
        typeInto(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("printer_slot")), QString());
        save();
        QTRY_COMPARE(puts(QStringLiteral("kitchen")).size(), std::size_t(1));
        QCOMPARE(jsonOf(puts(QStringLiteral("kitchen")).front().json()["auto_refresh_interval"]), jsonOf(Json(8)));
        QCOMPARE(jsonOf(puts(QStringLiteral("kitchen")).front().json()["printer_slot"]), jsonOf(Json(0)));
        waitForSaveAnswered();

        // Read back: the mail tab shows what was saved.
        clickTab(QStringLiteral("mail"));
        waitForLoad(QStringLiteral("mail"));
        // The port was saved as null, and null shows as an empty field, not as 0 or the word null.
        QCOMPARE(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("mail_port"))->text(), QString());
        QCOMPARE(input<QLineEdit>(QStringLiteral("secret"), QStringLiteral("mail_password"))->text(), QStringLiteral("s3cret"));
        QCOMPARE(input<QComboBox>(QStringLiteral("drop"), QStringLiteral("mail_encryption"))->currentText(), QStringLiteral("ssl"));
    }

    // Cards made by a tab change still sit between the tabs and Save in the Tab order, in reading
    // order, and typing after Tab changes the field reached.
    void tabWalksTheFields()
    {
        openScreen();
        clickTab(QStringLiteral("mail"));
        waitForLoad(QStringLiteral("mail"));
        // Only an active window has a focus widget. Without this, focusWidget could be null and
        // the walk below would have nothing to send its keys to.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        // Starts at the mail tab's button and presses Tab until the given condition holds, noting
        // each widget reached; the starting button itself is not in the list. The limit of 40
        // presses ends the loop when the target cannot be reached, and the check after it then
        // fails.
        const auto walkFromTheTabs = [this](const std::function<bool(QWidget *)> &until) {
            screen->findChild<QPushButton *>(QStringLiteral("settingsTab_mail"))->setFocus(Qt::TabFocusReason);
            QStringList walked;
            for (int i = 0; i < 40 && !until(QApplication::focusWidget()); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                walked << QApplication::focusWidget()->objectName();
            }
            return walked;
        };
        const QStringList walked = walkFromTheTabs([](QWidget *w) { return w->objectName() == QLatin1String("settingsSave"); });
        QCOMPARE(walked.last(), QStringLiteral("settingsSave"));
        auto *host = input<QLineEdit>(QStringLiteral("text"), QStringLiteral("mail_host"));
        auto *port = input<QLineEdit>(QStringLiteral("text"), QStringLiteral("mail_port"));
        auto *password = input<QLineEdit>(QStringLiteral("secret"), QStringLiteral("mail_password"));
        // indexOf gives -1 for a name that is not there, which would pass as "before" the next
        // one. Checking that the host was found covers all three, since the port must come after
        // it and the password after the port.
        QVERIFY2(walked.indexOf(host->objectName()) >= 0, qPrintable(walked.join(QLatin1Char(' '))));
        QVERIFY(walked.indexOf(host->objectName()) < walked.indexOf(port->objectName()));
        QVERIFY(walked.indexOf(port->objectName()) < walked.indexOf(password->objectName()));

        walkFromTheTabs([port](QWidget *w) { return w == port; });
        QCOMPARE(QApplication::focusWidget(), port);
        // Selects the old port first, so the digits replace it. They go to whatever has the focus,
        // not to the port by name, so the text arriving in the port shows that Tab truly led
        // there.
        QTest::keyClick(port, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("2525"));
        QCOMPARE(port->text(), QStringLiteral("2525"));
        QVERIFY(unsaved());
    }

    void dropDownAndMultiSelect()
    {
        Json general = settings->settings(QStringLiteral("general"));
        general["start_of_week"] = 3;
        // Lists are given for the countries and the days, but none for the locales. The locales
        // row can therefore only show its stored ids.
        Json meta = parsed("{\"countries\": [{\"id\": \"SA\", \"name\": \"Saudi Arabia\"}, {\"id\": \"AE\", \"name\": \"Emirates\"}, {\"id\": \"JO\", \"name\": \"Jordan\"}], \"days\": [{\"id\": 2, \"name\": \"Monday\"}, {\"id\": 3, \"name\": \"Tuesday\"}]}");
        settings->setSection(QStringLiteral("general"), general, meta);
        openScreen();

        auto *start = input<QComboBox>(QStringLiteral("drop"), QStringLiteral("start_of_week"));
        // The setting is stored as the number 3 and the option's id is text. The two must still
        // match, or the box would show "3" instead of "Tuesday".
        QCOMPARE(start->currentText(), QStringLiteral("Tuesday"));
        // "saturday" is no option: shown as it is, never as an empty choice, and kept.
        auto *end = input<QComboBox>(QStringLiteral("drop"), QStringLiteral("end_of_week"));
        QCOMPARE(end->currentText(), QStringLiteral("saturday"));
        QCOMPARE(end->placeholderText(), QStringLiteral("Not set"));
        // Chooses the first day of the list, Monday with id 2, by the signal a user's choice
        // gives.
        emit start->activated(0);

        // Supported locales has no meta list here: it shows its ids and cannot be opened.
        auto *locales = screen->findChild<QPushButton *>(QStringLiteral("multi_supported_locales"));
        QVERIFY(!locales->isEnabled());
        QCOMPARE(locales->findChild<QLabel *>(QStringLiteral("settingsMultiText"))->toolTip(), QStringLiteral("en, ar"));

        auto *countries = screen->findChild<QPushButton *>(QStringLiteral("multi_supported_countries"));
        QTest::mouseClick(countries, Qt::LeftButton);
        QDialog *sheet = nullptr;
        QTRY_VERIFY((sheet = window->findChild<QDialog *>(QStringLiteral("settingsMultiSheet"))) && sheet->isVisible());
        auto *list = sheet->findChild<QListWidget *>(QStringLiteral("settingsMultiList"));
        // The search ignores letter case, so "JOR" finds Jordan. Rows that do not match are hidden
        // and not removed, and item 2 is still Jordan after the filter.
        QTest::keyClicks(sheet->findChild<QLineEdit *>(QStringLiteral("settingsMultiSearch")), QStringLiteral("JOR"));
        QCOMPARE(list->item(2)->isHidden(), false);
        QCOMPARE(list->item(0)->isHidden(), true);
        list->item(2)->setCheckState(Qt::Checked);
        // Saudi Arabia is unticked while its row is hidden. Neither this nor the search without
        // results that follows may undo a choice: Done takes the ticks of all rows, shown or not.
        list->item(0)->setCheckState(Qt::Unchecked);
        QTest::keyClicks(sheet->findChild<QLineEdit *>(QStringLiteral("settingsMultiSearch")), QStringLiteral("zz"));
        QVERIFY(sheet->findChild<QLabel *>(QStringLiteral("settingsMultiNoResults"))->isVisible());
        QTest::mouseClick(sheet->findChild<QPushButton *>(QStringLiteral("settingsMultiDone")), Qt::LeftButton);
        QTRY_COMPARE(countries->findChild<QLabel *>(QStringLiteral("settingsMultiCount"))->text(), QStringLiteral("2"));
        QCOMPARE(countries->findChild<QLabel *>(QStringLiteral("settingsMultiText"))->toolTip(), QStringLiteral("Emirates, Jordan"));

        save();
        QTRY_COMPARE(puts(QStringLiteral("general")).size(), std::size_t(1));
        const Json sent = puts(QStringLiteral("general")).front().json();
        QCOMPARE(jsonOf(sent["supported_countries"]), jsonOf(parsed("[\"AE\", \"JO\"]")));
        // The choice comes from the options, whose ids are text, so the body holds "2" with quotes
        // although the section was read with a plain 3. The end of the week was not touched and
        // goes back as it came.
        QCOMPARE(jsonOf(sent["start_of_week"]), jsonOf(Json("2")));
        QCOMPARE(jsonOf(sent["end_of_week"]), jsonOf(Json("saturday")));
    }

    // Loads are numbered: the late answer of the tab left behind is dropped, and Save writes the
    // tab shown.
    void lateAnswerOfAnEarlierTabIsDropped()
    {
        // Every read now waits in the fake cloud until it is released, so the test decides in
        // which order the two tabs get their answers.
        settings->holdReads(true);
        openScreen(false);
        QTRY_COMPARE(cloud->requestsTo("GET", QStringLiteral("settings/general")).size(), std::size_t(1));
        clickTab(QStringLiteral("kitchen"));
        QTRY_COMPARE(cloud->requestsTo("GET", QStringLiteral("settings/kitchen")).size(), std::size_t(1));
        // The return value is the number of answers let go. Exactly one shows that the tab was
        // read once and that its request had truly been waiting.
        QCOMPARE(settings->releaseHeld(QStringLiteral("kitchen")), 1);
        waitForLoad(QStringLiteral("kitchen"));
        // The general section arrives only now, with the kitchen tab already shown. An answer
        // taken without looking at which load it belongs to would replace the kitchen's cards.
        QCOMPARE(settings->releaseHeld(QStringLiteral("general")), 1);
        // Gives the late answer time to reach the screen. Without it, the checks below could pass
        // simply because nothing had come yet.
        roundTrip();
        QTest::qWait(0);
        QCOMPARE(cardTitles(screen), (QStringList{"Automatic refresh", "Pause when idle"}));
        QVERIFY(!unsaved());
        settings->holdReads(false); // the save reads its section first
        save();
        QTRY_COMPARE(puts(QStringLiteral("kitchen")).size(), std::size_t(1));
        QCOMPARE(jsonOf(puts(QStringLiteral("kitchen")).front().json()), jsonOf(settings->settings(QStringLiteral("kitchen"))));
        QVERIFY(puts(QStringLiteral("general")).empty());
    }

    // Three ways an image choice can end: stored and used, given up in the dialog, or answered
    // when its tab is no longer shown.
    void imageUpload_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<bool>("switchTab");
        QTest::newRow("uploaded") << false << false;
        QTest::newRow("dialog cancelled") << true << false;
        QTest::newRow("tab changed during the upload") << false << true;
    }
    void imageUpload()
    {
        QFETCH(bool, cancel);
        QFETCH(bool, switchTab);
        QImage picture(8, 8, QImage::Format_RGB32);
        picture.fill(Qt::red);
        const QString file = data->file(QStringLiteral("mark.png"));
        // The folder has to exist before the picture is written: QImage's save makes no folders
        // and would return false.
        QVERIFY(QDir().mkpath(data->dir()));
        QVERIFY(picture.save(file));
        openScreen();
        clickTab(QStringLiteral("logo"));
        waitForLoad(QStringLiteral("logo"));
        // Holds the upload's answer only on the row that changes the tab; on the other rows it
        // comes by itself.
        settings->holdUploads(switchTab);
        auto *logo = screen->findChild<SettingsImageField *>(QStringLiteral("image_logo"));
        QTest::mouseClick(logo->findChild<QPushButton *>(QStringLiteral("settingsImagePick")), Qt::LeftButton);
        QFileDialog *dialog = nullptr;
        QTRY_VERIFY((dialog = window->findChild<QFileDialog *>(QStringLiteral("settings_image_dialog"))) && dialog->isVisible());
        if (cancel) {
            dialog->reject();
            // Gives a request that was wrongly sent time to reach the cloud, so that finding none
            // means something.
            roundTrip();
            QVERIFY(cloud->requestsTo("POST", QStringLiteral("media")).empty());
            QVERIFY(!unsaved());
            return;
        }
        dialog->selectFile(file);
        // QFileDialog keeps accept protected, while it is public in QDialog. The cast makes the
        // call possible, and as accept is virtual the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
        QTRY_COMPARE(cloud->requestsTo("POST", QStringLiteral("media")).size(), std::size_t(1));
        if (switchTab) {
            // The mail tab is shown before the upload's answer comes.
            clickTab(QStringLiteral("mail"));
            waitForLoad(QStringLiteral("mail"));
            // The upload of the logo is answered while the mail tab is shown. Its result must
            // neither mark the mail section as changed nor slip a "logo" key into the body of the
            // next save.
            QCOMPARE(settings->releaseHeld(QStringLiteral("media")), 1);
            roundTrip();
            QCoreApplication::processEvents();
            QVERIFY(!unsaved());
            save();
            QTRY_COMPARE(puts(QStringLiteral("mail")).size(), std::size_t(1));
            QVERIFY(!puts(QStringLiteral("mail")).front().json().contains("logo"));
            return;
        }
        auto *selected = logo->findChild<QLabel *>(QStringLiteral("settingsImageSelected"));
        QTRY_VERIFY(selected->isVisible());
        QCOMPARE(logo->findChild<QPushButton *>(QStringLiteral("settingsImagePick"))->text(), QStringLiteral("Replace image"));
        save();
        QTRY_COMPARE(puts(QStringLiteral("logo")).size(), std::size_t(1));
        // What is saved is the id of the uploaded file, here 1 as the first upload, and not its
        // address or its content.
        QCOMPARE(jsonOf(puts(QStringLiteral("logo")).front().json()["logo"]), jsonOf(Json(1)));
        // Read back, the logo is the stored file with its address.
        QCOMPARE(jsonOf(settings->settings(QStringLiteral("logo"))["logo"]["url"]), jsonOf(Json(settings->mediaUrl(1).toStdString())));
    }

    // A load that fails, or is answered without the section's settings, shows no section,
    // empty or otherwise, to edit and save: it says why and offers to try again.
    void failedLoadOffersRetry_data()
    {
        // Two kinds of failed load with two messages: the cloud answers with an error, or it
        // answers properly but has no settings in the answer.
        QTest::addColumn<bool>("withoutSettings");
        QTest::addColumn<QString>("told");
        QTest::newRow("a failing cloud") << false << QString::fromUtf8(kCloudFailedMessage);
        QTest::newRow("an answer without its settings") << true << QString::fromUtf8(kCloudNotReadMessage);
    }
    void failedLoadOffersRetry()
    {
        QFETCH(bool, withoutSettings);
        QFETCH(QString, told);
        // Kept so that the section can be put back before the retry, as one of the rows replaces
        // it with null.
        const Json general = settings->settings(QStringLiteral("general"));
        if (withoutSettings) {
            settings->setSection(QStringLiteral("general"), Json());
        } else {
            settings->failReads(500);
        }
        openScreen(false);
        auto *error = screen->findChild<QLabel *>(QStringLiteral("settingsErrorText"));
        QTRY_VERIFY(error->isVisible());
        QCOMPARE(error->text(), told);
        // Both faults are taken back whichever one this row used, so that the retry meets a
        // healthy cloud.
        settings->failReads(std::nullopt);
        settings->setSection(QStringLiteral("general"), general);
        // As long as the load has failed there is nothing true to edit, so Save is not offered; a
        // save here could overwrite settings that were never seen.
        QVERIFY(!screen->findChild<QWidget *>(QStringLiteral("settingsSaveBar"))->isVisible());
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("settingsRetry")), Qt::LeftButton);
        waitForLoad(QStringLiteral("general"));
        QVERIFY(screen->findChild<QWidget *>(QStringLiteral("settingsSaveBar"))->isVisible());
    }

    // A save through a misbehaving link, then saved again as a manager would: a save the cloud
    // made (its answer lost, or a portal's page in its place) is read back and shown saved; one
    // it refused is a red message with the edits kept and unsaved, and the second save stores
    // them. One whose request vanished may still arrive: it is told so, and the second save asks
    // before it sends. The section is sent once a save.
    void saveOverAMisbehavingLink_data()
    {
        // The fault is carried as a number, with -1 for the refusal, which is set on the settings
        // routes and not on the link. An empty failure text means that the first save already ends
        // as saved.
        QTest::addColumn<int>("fault"); // -1: refused with 500
        QTest::addColumn<QString>("failure"); // "" when the first save is shown saved
        QTest::addColumn<bool>("asks");
        QTest::newRow("refused") << -1 << QString::fromUtf8(kCloudFailedMessage) << false;
        QTest::newRow("request dropped") << int(test::LinkFault::dropRequest) << QString::fromUtf8(kWriteOutcomeUnknownMessage)
                                         << true;
        QTest::newRow("answer dropped") << int(test::LinkFault::dropAnswer) << "" << false;
        QTest::newRow("portal page") << int(test::LinkFault::portal) << "" << false;
    }
    void saveOverAMisbehavingLink()
    {
        QFETCH(int, fault);
        QFETCH(QString, failure);
        QFETCH(bool, asks);
        openScreen();
        clickTab(QStringLiteral("application"));
        waitForLoad(QStringLiteral("application"));
        if (fault < 0) {
            settings->failUpdates(500);
        } else {
            cloud->spoil("PUT", test::wholePath(QStringLiteral("settings/application/update")), test::LinkFault(fault));
        }
        typeInto(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name")), QStringLiteral("Bistro Two"));
        save();
        // Only the dropped request leaves the outcome open until the window has passed. A refusal
        // is an answer, and the other two faults are settled by reading the section back.
        if (asks) {
            QVERIFY(clock->passWindow()); // its request never came: left open
        }
        if (!failure.isEmpty()) {
            QTRY_COMPARE(messenger->currentText(), failure);
            QVERIFY(unsaved());
            QCOMPARE(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name"))->text(), QStringLiteral("Bistro Two"));
            QTRY_VERIFY(screen->findChild<QPushButton *>(QStringLiteral("settingsSave"))->isEnabled());
            // A request that was dropped on the way is counted as well, so on both failing rows
            // one press of Save is exactly one PUT.
            QCOMPARE(puts(QStringLiteral("application")).size(), std::size_t(1));
            settings->failUpdates(std::nullopt);
            messenger->hideCurrent();
            save();
            if (asks) {
                auto *question = test::saveAgainQuestion(window.get());
                QVERIFY(question);
                // The question is open and still only the first PUT has gone out: the second copy
                // is sent after the yes and not before it.
                QCOMPARE(puts(QStringLiteral("application")).size(), std::size_t(1));
                QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
            }
        }
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Settings saved"));
        QVERIFY(!unsaved());
        QCOMPARE(jsonOf(settings->settings(QStringLiteral("application"))["app_name"]), jsonOf(Json("Bistro Two")));
        // One PUT where the first save turned out to be stored, two where it failed. A save read
        // back as stored must not be sent again.
        QCOMPARE(puts(QStringLiteral("application")).size(), std::size_t(failure.isEmpty() ? 1 : 2));
        QTRY_VERIFY(screen->findChild<QPushButton *>(QStringLiteral("settingsSave"))->isEnabled());
    }

    // What the cloud now holds is what was sent: an edit typed while the save was under way
    // stays unsaved.
    void editDuringASaveStaysUnsaved()
    {
        openScreen();
        clickTab(QStringLiteral("application"));
        waitForLoad(QStringLiteral("application"));
        // The cloud gets the request but its answer is kept back, which leaves a stretch of time
        // with the save under way in which the test can type.
        cloud->holdAnswers("PUT", test::wholePath(QStringLiteral("settings/application/update")));
        auto *name = input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name"));
        typeInto(name, QStringLiteral("First"));
        save();
        QTRY_COMPARE(puts(QStringLiteral("application")).size(), std::size_t(1));
        // Save is shut while its request is out, yet the field next to it still takes typing. That
        // is what makes this case possible.
        QVERIFY(!screen->findChild<QPushButton *>(QStringLiteral("settingsSave"))->isEnabled());
        typeInto(name, QStringLiteral("Second"));
        QTRY_COMPARE(cloud->heldAnswers(), 1);
        QCOMPARE(cloud->releaseAnswers(), 1);
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Settings saved"));
        // The body was fixed when Save was pressed. The answer therefore confirms "First", and the
        // screen, now at "Second", must compare itself with what was sent and not simply count as
        // saved.
        QCOMPARE(jsonOf(puts(QStringLiteral("application")).front().json()["app_name"]), jsonOf(Json("First")));
        QVERIFY(unsaved());
        QVERIFY(screen->findChild<QPushButton *>(QStringLiteral("settingsDiscard"))->isVisible());
    }

    // A save of the section held on the link past its window and landing later, with no save
    // of its own: the till reads the new settings (application settings, menu, cart), and the
    // screen follows the section. Untouched (its changes discarded meanwhile), it shows what
    // landed; edited, it keeps the typing, says the section changed, and Save asks before it
    // replaces what landed.
    void aSaveLandingLateIsFollowed_data()
    {
        QTest::addColumn<bool>("edited");
        QTest::newRow("untouched: it shows what landed") << false;
        QTest::newRow("edited: it keeps the typing and asks") << true;
    }
    void aSaveLandingLateIsFollowed()
    {
        QFETCH(bool, edited);
        openScreen(true, QStringLiteral("en"), QSize(1024, 740), {});
        // This save lands with nobody waiting for its answer, so the register's refresh cannot
        // come from the save itself. The provider is listened to for the whole test; its callback
        // has nothing to do.
        Subscription refresh = c->subscribe(settingsLandedRefreshProvider, [](const bool &) {});
        reg->addProduct(1, QStringLiteral("Tea"), 5);
        cloud->on("GET", QStringLiteral("app/settings"), test::FakeAnswer::wrapped(Json{{"app_name", "Crv"}}));
        test::await(c->future(posControllerProvider));
        Subscription menu = c->subscribe(posMenuProvider, [](const AsyncValue<Json> &) {});
        Subscription app = c->subscribe(appSettingsProvider, [](const AsyncValue<Json> &) {});
        QTRY_VERIFY(c->read(posMenuProvider).hasValue());
        QTRY_VERIFY(c->read(appSettingsProvider).hasValue());
        clickTab(QStringLiteral("application"));
        waitForLoad(QStringLiteral("application"));
        const QString before = input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name"))->text();
        // Keeps one PUT on the link until releaseHeld is called, however far the clock is moved.
        // The cloud does not store it before then.
        cloud->spoil("PUT", test::wholePath(QStringLiteral("settings/application/update")), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        typeInto(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name")), QStringLiteral("Bistro Two"));
        save();
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        messenger->hideCurrent();
        QTRY_VERIFY(screen->findChild<QPushButton *>(QStringLiteral("settingsSave"))->isEnabled());
        // Discarding loads the section again, and since the held save has not landed, the old name
        // comes back. Both rows start from this clean state; the edited one then types a new name
        // over it.
        QTest::mouseClick(screen->findChild<QPushButton *>(QStringLiteral("settingsDiscard")), Qt::LeftButton);
        ConfirmDialog *question = nullptr;
        QTRY_VERIFY((question = window->findChild<ConfirmDialog *>()) && question->isVisible());
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QTRY_VERIFY(!unsaved());
        QTRY_COMPARE(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name"))->text(), before);
        if (edited) {
            typeInto(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name")), QStringLiteral("Bistro Three"));
        }
        // Counted after the discard and its reads, so that what comes on top of these numbers is
        // due to the landing.
        const int menus = requestsStartingWith("GET", "pos/viewer/");
        const int apps = requestsStartingWith("GET", "app/settings");
        const int carts = requestsStartingWith("GET", "cart/");

        cloud->releaseHeld();
        QTRY_COMPARE(jsonOf(settings->settings(QStringLiteral("application"))["app_name"]), jsonOf(Json("Bistro Two")));
        // Moves the clock on to the next late look at the cloud. That look finds the section as it
        // was sent, and only then do the register and the screen follow.
        QVERIFY(clock->passLateInterval());
        QTRY_VERIFY(requestsStartingWith("GET", "app/settings") > apps);
        QTRY_VERIFY(requestsStartingWith("GET", "pos/viewer/") > menus);
        QTRY_VERIFY(requestsStartingWith("GET", "cart/") > carts);
        auto *changed = screen->findChild<QLabel *>(QStringLiteral("settingsChanged"));
        if (!edited) {
            QTRY_COMPARE(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name"))->text(), QStringLiteral("Bistro Two"));
            QVERIFY(!unsaved());
            QVERIFY(!changed->isVisible());
            // Still the one PUT: the screen came to the new name by reading, not by sending
            // anything.
            QCOMPARE(puts(QStringLiteral("application")).size(), std::size_t(1));
            return;
        }
        QTRY_VERIFY(changed->isVisible());
        QCOMPARE(changed->text(), QString::fromUtf8(kRecordChangedMessage));
        QCOMPARE(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name"))->text(), QStringLiteral("Bistro Three"));
        QVERIFY(unsaved());
        save();
        // No sends nothing and keeps the notice in force, so the next Save has to ask the same
        // question again instead of taking the first answer for consent.
        question = test::recordChangedQuestion(window.get());
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("noButton")), Qt::LeftButton);
        QTRY_VERIFY(!question->isVisible());
        QCOMPARE(puts(QStringLiteral("application")).size(), std::size_t(1));
        save();
        question = test::recordChangedQuestion(window.get());
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Settings saved"));
        QCOMPARE(jsonOf(settings->settings(QStringLiteral("application"))["app_name"]), jsonOf(Json("Bistro Three")));
        // The held save and the one confirmed with yes. Once that is stored the screen and the
        // cloud agree, and the notice goes.
        QCOMPARE(puts(QStringLiteral("application")).size(), std::size_t(2));
        QVERIFY(!changed->isVisible());
    }

    // A save held on the link says what it does under the cards: from the moment it goes until
    // the cloud answers ("Saving… You can leave…", the tabs wait), then while it is checked
    // (the tabs may be used). Its section left and opened again meanwhile shows what was sent,
    // unsaved, never the value from before the save; once the save lands it reads saved.
    void aHeldSaveSaysWhatItDoesAndKeepsItsSection_data()
    {
        QTest::addColumn<bool>("answerLost");
        QTest::newRow("its answer awaited") << false;
        QTest::newRow("its answer lost, checked") << true;
    }
    void aHeldSaveSaysWhatItDoesAndKeepsItsSection()
    {
        QFETCH(bool, answerLost);
        openScreen(true, QStringLiteral("en"), QSize(1024, 740), {});
        clickTab(QStringLiteral("application"));
        waitForLoad(QStringLiteral("application"));
        // Looks the field up at every call. Coming back to the tab builds new inputs under new
        // names, and a pointer kept from before would point to a widget that is gone.
        const auto appName = [this] { return input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name"))->text(); };
        const QString before = appName();
        if (answerLost) {
            // Two different waits: here the request itself stays on the link and the cloud knows
            // nothing of it, while in the other branch the cloud has the request and only its
            // answer is kept back.
            cloud->spoil("PUT", test::wholePath(QStringLiteral("settings/application/update")), test::LinkFault::held, 1,
                         test::FakeCloud::kUntilReleased);
        } else {
            cloud->holdAnswers("PUT", test::wholePath(QStringLiteral("settings/application/update")));
        }
        typeInto(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name")), QStringLiteral("Bistro Two"));
        save();
        auto *status = screen->findChild<QLabel *>(QStringLiteral("settingsSaveStatus"));
        QVERIFY(status);
        const QString waiting = withAnswerTimeout(QString::fromUtf8(kLeaveOnceAnsweredMessage));
        const QString checking = QString::fromUtf8(kWriteCheckingMessage) + QLatin1Char('\n') + QString::fromUtf8(kLeaveWhileCheckingMessage);
        if (!answerLost) {
            // Checked without waiting, as the line has to be there as soon as Save is pressed.
            QVERIFY(status->isVisible());
            QCOMPARE(status->text(), waiting);
            QTRY_COMPARE(cloud->heldAnswers(), 1);
            // The tabs wait for the answer.
            clickTab(QStringLiteral("currency"));
            // The click on the currency tab came to nothing: the same tab, the typed name and the
            // unsaved marker are all as before.
            QCOMPARE(screen->findChild<SettingsTabBar *>()->selected(), QStringLiteral("application"));
            QCOMPARE(appName(), QStringLiteral("Bistro Two"));
            QVERIFY(unsaved());
            QCOMPARE(cloud->releaseAnswers(), 1);
            QTRY_COMPARE(messenger->currentText(), QStringLiteral("Settings saved"));
            QTRY_VERIFY(!status->isVisible());
            QVERIFY(!unsaved());
            return;
        }
        // The till gives up on the answer here, but not on the save, which it now checks by
        // reading. The status changes its text at this point and the tabs open again.
        QVERIFY(clock->passTimeOut());
        QTRY_COMPARE(status->text(), checking);
        QVERIFY(status->isVisible());
        clickTab(QStringLiteral("currency"));
        waitForLoad(QStringLiteral("currency"));
        // The line belongs to the section being saved, so it must not show over the currency tab.
        QVERIFY(!status->isVisible());
        clickTab(QStringLiteral("application"));
        waitForLoad(QStringLiteral("application"));
        // The cloud still holds the old name here, so a plain read would show it. The screen has
        // to put the values that were sent over what it reads, and they stay unsaved until the
        // save is known to have landed.
        QCOMPARE(appName(), QStringLiteral("Bistro Two"));
        QVERIFY(appName() != before);
        QVERIFY(unsaved());
        QCOMPARE(status->text(), checking);
        QVERIFY(status->isVisible());

        cloud->releaseHeld();
        // Moves on to the next check, which finds the released save stored. Its result settles the
        // fields, the marker and the status line together, with no second PUT.
        QVERIFY(clock->passInterval());
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Settings saved"));
        QTRY_VERIFY(!unsaved());
        QCOMPARE(appName(), QStringLiteral("Bistro Two"));
        QVERIFY(!status->isVisible());
        QCOMPARE(jsonOf(settings->settings(QStringLiteral("application"))["app_name"]), jsonOf(Json("Bistro Two")));
        QCOMPARE(puts(QStringLiteral("application")).size(), std::size_t(1));
    }

    // The screen left through the shell while its save is held on the link (the screen goes) and
    // opened again: the section shows what was sent, unsaved and "checking", never the value it
    // replaces; once the save lands it reads saved (what was typed meanwhile stays unsaved, and
    // the landing is not taken for a change made elsewhere). When its window ends unseen instead,
    // the screen says it may have been recorded and what was sent stays, unsaved.
    void aSectionSavedFromAScreenLeftShowsWhatWasSent_data()
    {
        // The first column decides whether the answer was given up before the screen goes, the
        // second whether the window runs out before the save lands, the third whether the new
        // screen is edited in between.
        QTest::addColumn<bool>("answerLost");
        QTest::addColumn<bool>("windowEnds");
        QTest::addColumn<bool>("typedMeanwhile");
        QTest::newRow("its answer awaited, then landing") << false << false << false;
        QTest::newRow("its answer lost, checked, then landing") << true << false << false;
        QTest::newRow("typed meanwhile, then landing") << true << false << true;
        QTest::newRow("its answer lost, its window ending unseen") << true << true << false;
    }
    void aSectionSavedFromAScreenLeftShowsWhatWasSent()
    {
        QFETCH(bool, answerLost);
        QFETCH(bool, windowEnds);
        QFETCH(bool, typedMeanwhile);
        openScreen(true, QStringLiteral("en"), QSize(1024, 740), {});
        clickTab(QStringLiteral("application"));
        waitForLoad(QStringLiteral("application"));
        const auto appName = [this] { return input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name"))->text(); };
        const QString before = appName();
        cloud->spoil("PUT", test::wholePath(QStringLiteral("settings/application/update")), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        typeInto(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name")), QStringLiteral("Bistro Two"));
        save();
        // The request has to be out before the screen is deleted, so that the test is about a save
        // under way and not about one that never left.
        QTRY_COMPARE(cloud->heldCount(), 1);
        if (answerLost) {
            QVERIFY(clock->passTimeOut()); // checked from here, its notice shown by the screen about to go
        }

        // Left through the shell: the screen goes; another opens on its first tab.
        delete screen;
        // The new screen gets nothing but the same *c and its parent. What it shows of the pending
        // save must therefore be kept outside the screen, or it would have gone with the old one.
        screen = new SettingsScreen(*c, window.get());
        window->layout()->addWidget(screen);
        waitForLoad(QStringLiteral("general"));
        clickTab(QStringLiteral("application"));
        waitForLoad(QStringLiteral("application"));
        QCOMPARE(appName(), QStringLiteral("Bistro Two"));
        QVERIFY(unsaved());
        auto *status = screen->findChild<QLabel *>(QStringLiteral("settingsSaveStatus"));
        // One line only: the second line, about leaving the page, is shown by the screen that sent
        // the save and not by one opened later.
        QCOMPARE(status->text(), QString::fromUtf8(kWriteCheckingMessage));
        QVERIFY(status->isVisible());
        // The proof that the name shown does not come from the cloud, which still holds the
        // earlier one.
        QCOMPARE(jsonOf(settings->settings(QStringLiteral("application"))["app_name"]), jsonOf(Json(before.toStdString())));

        if (windowEnds) {
            // No look found the save, so its outcome stays open. The new screen gives the message
            // even though the old one sent the save, and it keeps the values so that they can be
            // sent again.
            QVERIFY(clock->passWindow());
            QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
            QCOMPARE(appName(), QStringLiteral("Bistro Two"));
            QVERIFY(unsaved());
            QVERIFY(!status->isVisible());
            cloud->releaseHeld();
            return;
        }
        if (typedMeanwhile) {
            typeInto(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name")), QStringLiteral("Bistro Three"));
        }
        cloud->releaseHeld();
        // Where the answer was given up, only the next check can find the landing, so the clock
        // has to move. Where it is still awaited, the released request brings its own answer.
        if (answerLost) {
            QVERIFY(clock->passInterval());
        }
        QTRY_VERIFY(!status->isVisible());
        // Read again once it lands: the bar takes Save again.
        QTRY_VERIFY(screen->findChild<QPushButton *>(QStringLiteral("settingsSave"))->isEnabled());
        // What counts as saved is the name that landed. "Bistro Two" therefore reads as saved and
        // "Bistro Three", typed meanwhile, does not. The change notice must stay away in both
        // cases, as the new value is the till's own.
        QCOMPARE(unsaved(), typedMeanwhile);
        QCOMPARE(appName(), typedMeanwhile ? QStringLiteral("Bistro Three") : QStringLiteral("Bistro Two"));
        QVERIFY(!screen->findChild<QLabel *>(QStringLiteral("settingsChanged"))->isVisible());
        QCOMPARE(jsonOf(settings->settings(QStringLiteral("application"))["app_name"]), jsonOf(Json("Bistro Two")));
        QCOMPARE(puts(QStringLiteral("application")).size(), std::size_t(1));
    }

    // A save's entry goes only with its own write: "Bistro Two" held past its window, saved over
    // with "Bistro Three" after "Save again"; when "Bistro Two" reaches the cloud later, its own
    // late look sees it land, the screen shows what the cloud holds and says the older save
    // replaced the later one; yes sends "Bistro Three" again, and the screen shows it.
    void aLaterSaveNeverSettlesAnEarlierOne()
    {
        openScreen(true, QStringLiteral("en"), QSize(1024, 740), {});
        clickTab(QStringLiteral("application"));
        waitForLoad(QStringLiteral("application"));
        const auto appName = [this] { return input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name"))->text(); };
        // Only the first PUT is held. The second, sent after the question, passes it and reaches
        // the cloud first, which sets up the wrong order this test is about.
        cloud->spoil("PUT", test::wholePath(QStringLiteral("settings/application/update")), test::LinkFault::held, 1,
                     test::FakeCloud::kUntilReleased);
        typeInto(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name")), QStringLiteral("Bistro Two"));
        save();
        QVERIFY(clock->passWindow());
        QTRY_COMPARE(messenger->currentText(), QString::fromUtf8(kWriteOutcomeUnknownMessage));
        messenger->hideCurrent();
        QTRY_VERIFY(screen->findChild<QPushButton *>(QStringLiteral("settingsSave"))->isEnabled());
        typeInto(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name")), QStringLiteral("Bistro Three"));
        save();
        auto *question = test::saveAgainQuestion(window.get());
        QVERIFY(question);
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Settings saved"));
        QCOMPARE(jsonOf(settings->settings(QStringLiteral("application"))["app_name"]), jsonOf(Json("Bistro Three")));
        // The later save is settled, while the earlier one is still on its way. If storing "Bistro
        // Three" had also cleared the entry of "Bistro Two", nobody would look for the older save
        // any more and its landing would go unseen.
        QVERIFY(!unsaved());

        cloud->releaseHeld();
        QTRY_COMPARE(jsonOf(settings->settings(QStringLiteral("application"))["app_name"]), jsonOf(Json("Bistro Two")));
        QVERIFY(clock->passLateInterval()); // its own late look
        QTRY_COMPARE(appName(), QStringLiteral("Bistro Two"));
        QVERIFY(!unsaved());
        // Still two PUTs: the late look reads, and the screen does not put "Bistro Three" back by
        // itself. It asks first, as either name could be the wanted one.
        QCOMPARE(puts(QStringLiteral("application")).size(), std::size_t(2));
        ConfirmDialog *told = nullptr;
        QTRY_VERIFY((told = test::olderSaveLandedQuestion(window.get())));
        // The message of the second save has the same words as the one expected from the third.
        // Clearing it makes sure that the last check sees the new one.
        messenger->hideCurrent();
        QTest::mouseClick(told->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QTRY_COMPARE(jsonOf(settings->settings(QStringLiteral("application"))["app_name"]), jsonOf(Json("Bistro Three")));
        QTRY_COMPARE(appName(), QStringLiteral("Bistro Three"));
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Settings saved"));
        QVERIFY(!unsaved());
        QCOMPARE(puts(QStringLiteral("application")).size(), std::size_t(3));
    }

    // A section keeps what it read: a setting changed in the cloud after the tab loaded (another
    // till's save) is not sent back as it was read without a question; Cancel sends nothing and
    // the section stays unsaved, yes sends the screen's values.
    void aSaveNeverSendsOlderValuesUnasked_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("Cancel") << false;
        QTest::newRow("Save anyway") << true;
    }
    void aSaveNeverSendsOlderValuesUnasked()
    {
        QFETCH(bool, replace);
        openScreen();
        clickTab(QStringLiteral("application"));
        waitForLoad(QStringLiteral("application"));
        const QString tab = QStringLiteral("application");
        // The change made elsewhere goes to a text setting other than the app name, picked from
        // whatever the section holds. The screen's edit and the cloud's change then touch
        // different keys, and Save must still ask, because it sends the whole section and would
        // take the other change back.
        Json cloudSide = settings->settings(tab);
        const std::string otherKey = [&cloudSide]() {
            for (const auto &[key, value] : cloudSide.items()) {
                if (key != "app_name" && value.is_string()) {
                    return key;
                }
            }
            return std::string();
        }();
        // Without such a key the next line would add an empty one and the test would no longer be
        // about a changed setting.
        QVERIFY(!otherKey.empty());
        cloudSide[otherKey] = "Changed elsewhere";
        // Done after the tab has loaded, so the screen's values are now older than the cloud's and
        // nothing has told it so.
        settings->setSection(tab, cloudSide, Json::object());
        typeInto(input<QLineEdit>(QStringLiteral("text"), QStringLiteral("app_name")), QStringLiteral("Bistro Two"));
        save();
        QWidget *question = nullptr;
        QTRY_VERIFY((question = test::recordChangedQuestion(window.get())));
        // The difference is found by reading the section before sending it. While the question
        // stands, no PUT may have gone out.
        QCOMPARE(puts(tab).size(), std::size_t(0));
        QTest::mouseClick(question->findChild<QPushButton *>(replace ? QStringLiteral("yesButton") : QStringLiteral("noButton")),
                          Qt::LeftButton);
        if (!replace) {
            QTRY_VERIFY(screen->findChild<QPushButton *>(QStringLiteral("settingsSave"))->isEnabled());
            QCOMPARE(puts(tab).size(), std::size_t(0));
            QVERIFY(unsaved());
            // After Cancel the cloud still has the other change, and the screen keeps its own edit
            // for a later decision.
            QCOMPARE(jsonOf(settings->settings(tab)[otherKey]), jsonOf(Json("Changed elsewhere")));
            return;
        }
        QTRY_COMPARE(messenger->currentText(), QStringLiteral("Settings saved"));
        QCOMPARE(puts(tab).size(), std::size_t(1));
        QCOMPARE(jsonOf(settings->settings(tab)["app_name"]), jsonOf(Json("Bistro Two")));
    }

    // Save and Discard pressed by keyboard keep it on the bar, in both languages: on Save once
    // its request is back, and on Save where Discard went with the changes.
    void saveBarKeepsTheKeyboard_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("english") << "en";
        QTest::newRow("arabic") << "ar";
    }
    void saveBarKeepsTheKeyboard()
    {
        QFETCH(QString, language);
        openScreen(true, language);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto *save = screen->findChild<QPushButton *>(QStringLiteral("settingsSave"));
        auto *discard = screen->findChild<QPushButton *>(QStringLiteral("settingsDiscard"));
        // Any change will do here: it turns on the unsaved marker and brings up Discard.
        emit input<QComboBox>(QStringLiteral("drop"), QStringLiteral("default_timezone"))->activated(2);
        save->setFocus(Qt::TabFocusReason);
        QTest::keyClick(save, Qt::Key_Space);
        QTRY_COMPARE(puts(QStringLiteral("general")).size(), std::size_t(1));
        // Qt takes the focus from a button that is disabled, and Save is disabled while its
        // request is out. The bar has to give it back when the answer comes, or a keyboard user
        // would be thrown elsewhere on the page.
        QTRY_VERIFY(save->isEnabled() && !unsaved());
        QCOMPARE(QApplication::focusWidget(), save);

        emit input<QComboBox>(QStringLiteral("drop"), QStringLiteral("default_timezone"))->activated(3);
        QVERIFY(discard->isVisible());
        discard->setFocus(Qt::TabFocusReason);
        QTest::keyClick(discard, Qt::Key_Space);
        ConfirmDialog *question = nullptr;
        QTRY_VERIFY((question = window->findChild<ConfirmDialog *>()) && question->isVisible());
        QTest::keyClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::Key_Space);
        QTRY_VERIFY(!unsaved() && save->isVisible() && !discard->isVisible());
        // Discard, which had the focus, is hidden once there is nothing left to discard, so Save
        // has to take over. The window is asked and not the application, as the window remembers
        // its focused child even while the closing dialog leaves it inactive.
        QTRY_COMPARE(window->focusWidget(), save);
    }

    // The multi-line description shows the ring of a focused field.
    // An English description on an Arabic page is laid out left to right: its full stop stands
    // at its end, at the right of its first letter.
    void descriptionFollowsItsOwnDirection()
    {
        openScreen(true, QStringLiteral("ar"));
        clickTab(QStringLiteral("application"));
        waitForLoad(QStringLiteral("application"));
        auto *description = input<QPlainTextEdit>(QStringLiteral("text"), QStringLiteral("app_description"));
        QVERIFY(description);
        QTRY_VERIFY(description->isVisible());
        // The lines of the document are measured below, so the layout of the shown text has to be
        // done first.
        QCoreApplication::processEvents();
        const QTextBlock block = description->document()->firstBlock();
        QVERIFY(block.text().endsWith(QLatin1Char('.')));
        QTextLayout *layout = block.layout();
        QVERIFY(layout && layout->lineCount() > 0);
        const QTextLine line = layout->lineAt(0);
        // Compares where the last character and the first one are drawn. Laid out left to right,
        // the full stop has the larger x; in a right-to-left layout it would jump to the left end
        // of the line.
        QVERIFY2(line.cursorToX(int(block.text().size()) - 1) > line.cursorToX(0), "the full stop stands at the left");
        QCOMPARE(description->layoutDirection(), Qt::LeftToRight);
        // The direction follows the content, not the page or the first load: with Arabic text in
        // its place the same field turns round at once.
        description->setPlainText(QStringLiteral("مشويات وبيتزا."));
        QCOMPARE(description->layoutDirection(), Qt::RightToLeft);
    }

    void descriptionShowsItsFocusRing()
    {
        openScreen();
        clickTab(QStringLiteral("application"));
        waitForLoad(QStringLiteral("application"));
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto *description = input<QPlainTextEdit>(QStringLiteral("text"), QStringLiteral("app_description"));
        QVERIFY(description);
        // Takes the colour one pixel in from the left edge at half the height, which is on the
        // border and clear of the text. Events are handled first, so that the picture shows the
        // current focus state.
        const auto edge = [description] {
            QCoreApplication::processEvents();
            const QImage image = description->grab().toImage();
            return image.pixelColor(1, image.height() / 2);
        };
        // The colour at rest is taken before the focus is set. The ring has to differ from it and
        // also be the theme's primary colour; equality alone would pass if the border always had
        // that colour.
        const QColor rest = edge();
        description->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(description->hasFocus());
        const QColor focused = edge();
        QVERIFY2(focused != rest, qPrintable(focused.name()));
        QCOMPARE(focused, palette::primary);
    }

    // The Logo tab's help lines read in their own language's direction from the start of the
    // page's line: the Arabic ones open on "JPG", yet are laid out right to left (Qt would take
    // the first letter's direction and lay the words out left to right, out of order).
    void logoHelpReadsInItsOwnDirection_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("english") << "en" << false;
        QTest::newRow("arabic") << "ar" << true;
    }
    void logoHelpReadsInItsOwnDirection()
    {
        QFETCH(QString, language);
        QFETCH(bool, rightToLeft);
        openScreen(true, language);
        clickTab(QStringLiteral("logo"));
        waitForLoad(QStringLiteral("logo"));
        for (const char *key : {"image_logo", "image_favicon"}) {
            auto *field = screen->findChild<SettingsImageField *>(QLatin1String(key));
            QVERIFY2(field, key);
            QLabel *help = nullptr;
            // The help line has no name to look for, so it is recognised by the "JPG" in its text,
            // which both languages contain.
            for (QLabel *label : field->findChildren<QLabel *>()) {
                help = label->text().contains(QStringLiteral("JPG")) ? label : help;
            }
            QVERIFY2(help, key);
            QTRY_VERIFY(help->isVisible());
            // A plain label is laid out in the direction its text opens with.
            QCOMPARE(help->text().isRightToLeft(), rightToLeft);
            // AlignAbsolute keeps Qt from mirroring left and right on a right-to-left page. It is
            // part of the comparison because without that flag AlignRight on the Arabic page would
            // end up at the left.
            QCOMPARE(help->alignment() & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute),
                     (rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
        }
    }

    // Discard asks first and then loads the saved section; a tab change drops edits without a question.
    void discardAndTabChange()
    {
        openScreen();
        // A function and not a pointer, as both the discard and the tab changes build the inputs
        // anew.
        auto name = [this] { return input<QComboBox>(QStringLiteral("drop"), QStringLiteral("default_timezone")); };
        emit name()->activated(2);
        QVERIFY(unsaved());
        auto *discard = screen->findChild<QPushButton *>(QStringLiteral("settingsDiscard"));
        QVERIFY(discard->isVisible());
        QTest::mouseClick(discard, Qt::LeftButton);
        ConfirmDialog *question = nullptr;
        QTRY_VERIFY((question = window->findChild<ConfirmDialog *>()) && question->isVisible());
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("noButton")), Qt::LeftButton);
        // After No the dialog may be deleted already or merely hidden; either will do.
        QTRY_VERIFY(!window->findChild<ConfirmDialog *>() || !window->findChild<ConfirmDialog *>()->isVisible());
        QVERIFY(unsaved());
        // Taken after the cancelled question. The confirmed discard must then add exactly one
        // read, which also shows that the values come back from the cloud and not from a copy on
        // the screen.
        const std::size_t reads = cloud->requestsTo("GET", QStringLiteral("settings/general")).size();

        QTest::mouseClick(discard, Qt::LeftButton);
        QTRY_VERIFY((question = window->findChild<ConfirmDialog *>()) && question->isVisible());
        QTest::mouseClick(question->findChild<QPushButton *>(QStringLiteral("yesButton")), Qt::LeftButton);
        QTRY_COMPARE(cloud->requestsTo("GET", QStringLiteral("settings/general")).size(), reads + 1);
        QTRY_VERIFY(!unsaved());
        QCOMPARE(name()->currentText(), QStringLiteral("Asia/Riyadh"));

        emit name()->activated(2);
        // Leaves the tab with an edit pending. No question may appear, and coming back shows the
        // stored time zone, so the edit is truly gone and not kept for later.
        clickTab(QStringLiteral("mail"));
        waitForLoad(QStringLiteral("mail"));
        QVERIFY(!window->findChild<ConfirmDialog *>() || !window->findChild<ConfirmDialog *>()->isVisible());
        QVERIFY(!unsaved());
        clickTab(QStringLiteral("general"));
        waitForLoad(QStringLiteral("general"));
        QCOMPARE(name()->currentText(), QStringLiteral("Asia/Riyadh"));
    }
};

// The widgets need a QApplication, hence the second argument. The class with Q_OBJECT is defined
// in this source file and not in a header, so moc's output has to be included below it; without
// that the test slots would not link.
CORVANE_TEST_MAIN(TestSettingsScreen, QApplication)
#include "test_settings_screen.moc"
