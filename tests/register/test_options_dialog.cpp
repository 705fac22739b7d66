// The product options dialog and the option-line helpers of the cart rows.

#include "support/await.h"
#include "support/test_main.h"
#include "ui/l10n/app_localizations.h"
#include "ui/register/option_lines.h"
#include "ui/register/options_dialog.h"
#include "ui/theme/theme.h"
#include "ui/widgets/choice_chip.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>

using namespace corvane;


namespace {

// Exercises OptionsDialog, its ChoiceChip widgets and the free functions that turn option JSON
// into price lines, cart lines and chosen ids. Small JSON builders supply options in differing
// shapes. Some tests construct the dialog directly, click chips looked up by option id and value
// id, and read result(); others open it over a window with chooseProductOptions and await the
// task, which yields the chosen object or an empty optional. The tests that compare grabbed pixels
// need an active window before keyboard focus can show. Qt Test runs a slot once per row added by
// its _data partner.
Json sizeOption(Json required)
{
    // The id is a number here, yet chips are looked up by its text "7". Small costs 0 and Large
    // 2.5, so one option covers both a value without a price line and one with it.
    Json option = {{"id", 7},
                   {"name", "Size"},
                   {"values",
                    {{{"id", 12}, {"label", "Small"}, {"price", {{"amount", 0}, {"formatted", "SAR 0.00"}}}},
                     {{"id", 13}, {"label", "Large"}, {"price", {{"amount", 2.5}, {"formatted", "SAR 2.50"}}}}}}};
    // A null argument leaves the key out altogether, which is how the "absent" row differs from
    // the row with an explicit false.
    if (!required.is_null()) {
        option["is_required"] = required;
    }
    return option;
}

// Differs from sizeOption in shape on purpose of coverage: a text id, a name given as a map of
// languages, one price as a bare number and one value with no price. Neither value gets a price
// line.
Json extrasOption()
{
    return {{"id", "x9"},
            {"name", {{"en", "Extras"}, {"ar", "إضافات"}}},
            {"is_required", false},
            {"values", {{{"id", 30}, {"label", "Cheese"}, {"price", 1.5}}, {{"id", 31}, {"label", "Onion"}}}}};
}

// The name is a string holding JSON text, not a JSON object, so a title in the right language
// shows that the string was parsed first.
const Json kProduct = {{"id", 5}, {"name", "{\"en\":\"Burger\",\"ar\":\"برغر\"}"}};

} // namespace

class TestOptionsDialog : public QObject {
    Q_OBJECT

private slots:
    // Walks one unshown dialog from unanswered to added. The clicks build on each other, so their
    // order matters: optional value, required value, changed value, then Add.
    void addIsOfferedOnceEveryRequiredOptionHasAValue()
    {
        OptionsDialog dialog(kProduct, Json::array({sizeOption(true), extrasOption()}), AppLocalizations::english());
        QVERIFY(!dialog.isComplete());
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("addButton"))->isEnabled());
        // An optional value alone does not complete it.
        QTest::mouseClick(dialog.chip(QStringLiteral("x9"), 31), Qt::LeftButton);
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("addButton"))->isEnabled());
        // Small is the first value for the required option, so this click is what enables Add.
        QTest::mouseClick(dialog.chip(QStringLiteral("7"), 12), Qt::LeftButton);
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("addButton"))->isEnabled());
        // A second value of the same option moves the choice; tapping it again changes nothing.
        QTest::mouseClick(dialog.chip(QStringLiteral("7"), 13), Qt::LeftButton);
        QTest::mouseClick(dialog.chip(QStringLiteral("7"), 13), Qt::LeftButton);
        // An option holds one value at a time: choosing 13 must release 12, and the repeated click
        // on 13 must not clear it.
        QVERIFY(!dialog.chip(QStringLiteral("7"), 12)->isSelected());
        QVERIFY(dialog.chip(QStringLiteral("7"), 13)->isSelected());
        QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("addButton")), Qt::LeftButton);
        // The result maps the option id as text to the value id as a number. The optional x9 is
        // included because it was chosen, and 7 carries 13, not the earlier 12. The entries are
        // written in the order the options were first clicked.
        QCOMPARE(dialog.result(), std::optional<Json>(Json({{"x9", 31}, {"7", 13}})));
    }

    // A shown chip changes look over a short animation and ends on the chosen look; a hidden
    // one changes at once.
    void chipLookMovesToTheChoice()
    {
        QWidget window;
        auto *chip = new ChoiceChip(QStringLiteral("Large"), QString(), QColor(0xF5, 0x7C, 0x00), ChoiceChip::Look::filled, &window);
        // The window is not shown yet, so the white title must be there straight after the call,
        // with no event processing.
        chip->setSelected(true);
        QVERIFY(chip->findChild<QLabel *>(QStringLiteral("titleLabel"))->styleSheet().contains(QStringLiteral("rgba(255,255,255,1)")));
        // Going back to unselected while still hidden gives the animated part below a settled
        // starting look and a real change to make.
        chip->setSelected(false);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        chip->setSelected(true);
        // Read before control returns to the event loop, so the animation cannot have finished; a
        // chip that jumped to its final look would fail here. The next check then polls until the
        // end look arrives.
        QVERIFY(!chip->findChild<QLabel *>(QStringLiteral("titleLabel"))->styleSheet().contains(QStringLiteral("rgba(255,255,255,1)")));
        QTRY_VERIFY(chip->findChild<QLabel *>(QStringLiteral("titleLabel"))->styleSheet().contains(QStringLiteral("rgba(255,255,255,1)")));
    }

    // A tinted chip in the focus ring's own colour (the close dialog's carry modes): the chosen
    // chip carries a check and keeps its resting border, so it never looks like the focused one,
    // whose border is the navy ring.
    void chosenTintedChipIsNotTheFocusedOne()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *chosen = new ChoiceChip(QStringLiteral("Keep"), QString(), palette::secondary, ChoiceChip::Look::tinted, &window);
        auto *focused = new ChoiceChip(QStringLiteral("Bank"), QString(), palette::secondary, ChoiceChip::Look::tinted, &window);
        layout->addWidget(chosen);
        layout->addWidget(focused);
        chosen->setSelected(true);
        window.show();
        // Keyboard focus reaches a widget only in the active window, so the window is activated
        // and waited for before setFocus.
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        focused->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focused->hasFocus());
        // isVisible() is true only when the ancestors are shown too, so both check marks can be
        // judged only after window.show().
        QVERIFY(chosen->findChild<QLabel *>(QStringLiteral("checkMark"))->isVisible());
        QVERIFY(!focused->findChild<QLabel *>(QStringLiteral("checkMark"))->isVisible());
        // The left edge, halfway down: the focused chip's ring is navy, the chosen chip's is not.
        // As the window shows it (the tint is translucent).
        const auto edge = [&window](ChoiceChip *chip) {
            // Pending events are handled first so that the grab reflects the latest focus and
            // selection state.
            QCoreApplication::processEvents();
            const QImage image = window.grab(chip->geometry()).toImage();
            // The grabbed image is in device pixels. One logical pixel in from the left is column
            // 1 at ratio 1 and column 2 at ratio 2; the image height is already in device pixels
            // and needs no scaling.
            return image.pixelColor(int(image.devicePixelRatio()), image.height() / 2);
        };
        const auto navy = [](const QColor &c) {
            // Sums the differences of the three channels, so slight blending still counts as navy:
            // 10 off in each channel gives 30 and matches, 20 off in each gives 60 and does not.
            return std::abs(c.red() - palette::secondary.red()) + std::abs(c.green() - palette::secondary.green())
                       + std::abs(c.blue() - palette::secondary.blue())
                   < 40;
        };
        QVERIFY2(navy(edge(focused)), qPrintable(edge(focused).name()));
        QVERIFY2(!navy(edge(chosen)), qPrintable(edge(chosen).name()));
    }

    // The options dialog's chips: the focus is a dashed navy ring around the chip, apart from
    // it, and the chip keeps its fill but not its border, so the ring is its one outline; the
    // chosen chip is filled, with no ring around it. So the chip focused when the dialog opens
    // does not look chosen.
    void focusedChipIsNotTheChosenOne()
    {
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *chosen = new ChoiceChip(QStringLiteral("Large"), QString(), palette::primary, ChoiceChip::Look::filled, &window);
        auto *focused = new ChoiceChip(QStringLiteral("Small"), QString(), palette::primary, ChoiceChip::Look::filled, &window);
        // The idle chip is the reference: with neither focus nor selection, it shows where a plain
        // border sits and what the plain fill looks like.
        auto *idle = new ChoiceChip(QStringLiteral("Medium"), QString(), palette::primary, ChoiceChip::Look::filled, &window);
        layout->addWidget(chosen);
        layout->addWidget(focused);
        layout->addWidget(idle);
        chosen->setSelected(true);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        focused->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(focused->hasFocus());
        // Halfway down, from the left edge: the idle chip's own border is its first pixel that
        // is not the window's background.
        const auto row = [&window](ChoiceChip *chip) {
            QCoreApplication::processEvents();
            const QImage image = window.grab(chip->geometry()).toImage();
            const qreal ratio = image.devicePixelRatio();
            QList<QColor> pixels;
            // Samples logical columns 0 to 11, scaled to device pixels, so an index means the same
            // distance from the edge at any display ratio and the three rows can be compared index
            // by index.
            for (int x = 0; x < 12; ++x) {
                pixels << image.pixelColor(int(x * ratio), image.height() / 2);
            }
            return pixels;
        };
        const auto near = [](const QColor &c, const QColor &to) {
            return std::abs(c.red() - to.red()) + std::abs(c.green() - to.green()) + std::abs(c.blue() - to.blue()) < 40;
        };
        // The window's corner pixel is taken as the background colour, and the search for the
        // border below compares with it exactly.
        const QColor background = window.grab(QRect(0, 0, 1, 1)).toImage().pixelColor(0, 0);
        const QList<QColor> idleRow = row(idle);
        const QList<QColor> focusedRow = row(focused);
        const QList<QColor> chosenRow = row(chosen);
        int border = 0;
        // Counts the background samples before the idle chip's border. If columns 0 to 2 are
        // background, border is 3 and those three columns are the space left for the ring. The
        // size test comes first so the index stays in range.
        while (border < idleRow.size() && idleRow[border] == background) {
            ++border;
        }
        QVERIFY(border < idleRow.size());
        // The focused chip's body is the idle one's fill, and where the idle chip draws its
        // border the focused one shows that fill: one outline, the ring outside it.
        const QColor fill = idleRow.last();
        // The idle border must differ visibly from the fill; otherwise the loop below would pass
        // even if the focused chip kept its border.
        QVERIFY(!near(idleRow[border], fill));
        // Starts at the border column itself, so with border at 3 it covers 3 to 11 and would
        // catch a border still drawn on the focused chip.
        for (int x = border; x < idleRow.size(); ++x) {
            QVERIFY2(near(focusedRow[x], fill), qPrintable(QStringLiteral("x=%1: %2, fill %3").arg(x).arg(focusedRow[x].name(), fill.name())));
        }
        // The ring: navy beside the body, in dashes (its straight top edge has gaps), never a
        // solid edge as a chosen chip's.
        const QImage ring = window.grab(focused->geometry()).toImage();
        const qreal ratio = ring.devicePixelRatio();
        bool navyBeside = false;
        // Searches the strip left of the body over the full height, because a single row could
        // fall into a gap between dashes. With border 3 and ratio 2 the strip is device columns 0
        // to 5.
        for (int y = 0; y < ring.height() && !navyBeside; ++y) {
            for (int x = 0; x < int(border * ratio); ++x) {
                navyBeside = navyBeside || near(ring.pixelColor(x, y), palette::secondary);
            }
        }
        QVERIFY(navyBeside);
        int dashes = 0;
        bool inDash = false;
        // Scans one logical pixel below the top, over the middle half of the width to stay clear
        // of the corners. A dash is counted where navy begins: navy, navy, gap, navy counts as 2.
        for (int x = ring.width() / 4; x < ring.width() * 3 / 4; ++x) {
            const bool navy = near(ring.pixelColor(x, int(ratio)), palette::secondary);
            dashes += navy && !inDash ? 1 : 0;
            inDash = navy;
        }
        // A solid navy edge would count as 1 and a missing ring as 0, so two or more runs are
        // needed to prove dashes.
        QVERIFY2(dashes >= 2, qPrintable(QString::number(dashes)));
        // The chosen chip is filled in its colour and has no ring.
        QVERIFY(std::none_of(chosenRow.begin(), chosenRow.end(), [&](const QColor &c) { return near(c, palette::secondary); }));
        QVERIFY2(near(chosenRow.last(), palette::primary), qPrintable(chosenRow.last().name()));
    }

    // Values whose id is no number in the whole numbers' range (text, ±1e300) are not offered;
    // the others are.
    void valuesWithoutAUsableIdAreNotOffered()
    {
        // Three ids fail in different ways, text and a number too large in either direction, and
        // 44 is the one that should survive. Labels tell them apart in the list compared below.
        const Json option = {{"id", 8},
                             {"name", "Sauce"},
                             {"values",
                              {{{"id", "a"}, {"label", "Text id"}},
                               {{"id", 1e300}, {"label", "Huge"}},
                               {{"id", -1e300}, {"label", "Huge negative"}},
                               {{"id", 44}, {"label", "Garlic"}}}}};
        OptionsDialog dialog(kProduct, Json::array({option}), AppLocalizations::english());
        QStringList offered;
        // Gathers the titles of all chips in the dialog, so an extra chip fails the comparison as
        // surely as a missing Garlic.
        for (ChoiceChip *chip : dialog.findChildren<ChoiceChip *>()) {
            offered << chip->findChild<QLabel *>(QStringLiteral("titleLabel"))->text();
        }
        QCOMPARE(offered, QStringList{"Garlic"});
        QVERIFY(dialog.chip(QStringLiteral("8"), 44));
    }

    // The flag column is what goes into is_required, and complete is the state expected before
    // anything is chosen. Values that merely resemble true, such as 1 or "true", must leave the
    // option optional.
    void onlyTheBooleanTrueMakesAnOptionRequired_data()
    {
        QTest::addColumn<Json>("flag");
        QTest::addColumn<bool>("complete");
        QTest::newRow("true") << Json(true) << false;
        QTest::newRow("absent") << Json() << true;
        QTest::newRow("one") << Json(1) << true;
        QTest::newRow("text one") << Json("1") << true;
        QTest::newRow("text true") << Json("true") << true;
        QTest::newRow("false") << Json(false) << true;
    }
    void onlyTheBooleanTrueMakesAnOptionRequired()
    {
        QFETCH(Json, flag);
        QFETCH(bool, complete);
        OptionsDialog dialog(kProduct, Json::array({sizeOption(flag)}), AppLocalizations::english());
        QCOMPARE(dialog.isComplete(), complete);
        QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("addButton"))->isEnabled(), complete);
        // With nothing required, Add works without a choice and yields an empty object. That is
        // distinct from the empty optional a dismissal gives, so callers can tell "no options"
        // from "cancelled".
        if (complete) {
            QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("addButton")), Qt::LeftButton);
            QCOMPARE(dialog.result(), std::optional<Json>(Json::object()));
        }
    }

    // With no values there is no chip to click, so the requirement cannot be met and Add has to
    // start disabled.
    void aRequiredOptionWithoutValuesCanOnlyBeDismissed()
    {
        Json empty = {{"id", 1}, {"name", "Sauce"}, {"is_required", true}, {"values", Json::array()}};
        OptionsDialog dialog(kProduct, Json::array({empty}), AppLocalizations::english());
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("addButton"))->isEnabled());
    }

    // A line is expected only for a price object with an amount above 0 and a formatted text; the
    // text is then prefixed with a plus sign. An empty expected string stands for no line.
    void priceLine_data()
    {
        QTest::addColumn<Json>("value");
        QTest::addColumn<QString>("line");
        QTest::newRow("money above 0") << Json{{"price", {{"amount", 2.5}, {"formatted", "SAR 2.50"}}}} << "+SAR 2.50";
        QTest::newRow("money of 0") << Json{{"price", {{"amount", 0}, {"formatted", "SAR 0.00"}}}} << "";
        QTest::newRow("money without text") << Json{{"price", {{"amount", 3}}}} << "";
        QTest::newRow("plain number") << Json{{"price", 4}} << "";
        QTest::newRow("absent") << Json::object() << "";
    }
    void priceLine()
    {
        QFETCH(Json, value);
        QFETCH(QString, line);
        // value_or folds a missing line into an empty string, so the rows with "" accept either.
        QCOMPARE(optionValuePriceLine(value).value_or(QString()), line);
    }

    void chipsShowLabelsAndPriceLinesInTheLanguage()
    {
        OptionsDialog dialog(kProduct, Json::array({sizeOption(true), extrasOption()}), AppLocalizations(QStringLiteral("ar")));
        // The name is plain text with no translations, so it stays "Large" even with Arabic
        // selected.
        QCOMPARE(dialog.chip(QStringLiteral("7"), 13)->findChild<QLabel *>(QStringLiteral("titleLabel"))->text(), QStringLiteral("Large"));
        QCOMPARE(dialog.chip(QStringLiteral("7"), 13)->findChild<QLabel *>(QStringLiteral("subtitleLabel"))->text(), QStringLiteral("+SAR 2.50"));
        // A value without a price line must have no subtitle label at all, not an empty one. The
        // bare number 1.5 on Cheese in the next check counts as no price line too.
        QVERIFY(!dialog.chip(QStringLiteral("7"), 12)->findChild<QLabel *>(QStringLiteral("subtitleLabel")));
        QVERIFY(!dialog.chip(QStringLiteral("x9"), 30)->findChild<QLabel *>(QStringLiteral("subtitleLabel")));
        QVERIFY(dialog.findChildren<QLabel *>().size() > 0);
        bool titled = false;
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            titled = titled || label->text() == QStringLiteral("برغر");
            // Names come from product data, and plain text format makes a label show any markup in
            // them literally instead of rendering it.
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
        QVERIFY(titled);
        // The dialog is not shown, so the chip may not have been laid out; its size hint is
        // accepted in place of the actual height for the 48 pixel minimum.
        QVERIFY(dialog.chip(QStringLiteral("7"), 13)->height() >= 48 || dialog.chip(QStringLiteral("7"), 13)->sizeHint().height() >= 48);
    }

    void dismissingGivesNothing_data()
    {
        QTest::addColumn<QString>("way");
        QTest::newRow("close") << "close";
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("escape") << "escape";
        QTest::newRow("outside") << "outside";
    }
    // Opens the dialog over a real window and leaves it by the row's route; whichever route is
    // taken, the task must finish with an empty optional.
    void dismissingGivesNothing()
    {
        QFETCH(QString, way);
        QWidget window;
        window.resize(1024, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto task = chooseProductOptions(&window, kProduct, Json::array({sizeOption(Json())}));
        // Looked up straight after the call with no event processing between, so the dialog must
        // already exist among the window's descendants when chooseProductOptions returns its task.
        auto *dialog = window.findChild<OptionsDialog *>();
        QVERIFY(dialog);
        QTRY_VERIFY(dialog->isVisible());
        // A value is chosen first so that the empty result shows the choice was dropped, not that
        // there was nothing to return.
        QTest::mouseClick(dialog->chip(QStringLiteral("7"), 12), Qt::LeftButton);
        if (way == QLatin1String("close")) {
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
        } else if (way == QLatin1String("cancel")) {
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
        } else if (way == QLatin1String("escape")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            // The "outside" row: the click goes to the dialog widget itself, close to its top left
            // corner, instead of to a button or chip.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
        }
        QCOMPARE(test::await(std::move(task)), std::optional<Json>());
    }

    // Goes from opening to result with key presses for choosing and adding, and depends on the
    // dialog placing the initial focus itself.
    void keyboardChoosesAndAdds()
    {
        QWidget window;
        window.resize(1024, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto task = chooseProductOptions(&window, kProduct, Json::array({sizeOption(true)}));
        auto *dialog = window.findChild<OptionsDialog *>();
        QTRY_VERIFY(dialog && dialog->isVisible());
        // The test sets no focus before this point; the first value's chip must receive it on
        // opening, because the Return below goes to whatever widget holds the focus.
        QTRY_VERIFY(dialog->chip(QStringLiteral("7"), 12)->hasFocus());
        QTest::keyClick(dialog->focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(dialog->findChild<QPushButton *>(QStringLiteral("addButton"))->isEnabled());
        dialog->findChild<QPushButton *>(QStringLiteral("addButton"))->setFocus();
        QTest::keyClick(dialog->findChild<QPushButton *>(QStringLiteral("addButton")), Qt::Key_Return);
        QCOMPARE(test::await(std::move(task)), std::optional<Json>(Json({{"7", 12}})));
    }

    void optionLines_data()
    {
        QTest::addColumn<Json>("options");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("not a map") << Json::array({1}) << QStringList{};
        QTest::newRow("named group, one value")
            << Json{{"3", {{"name", "Size"}, {"values", {{{"label", "Large"}}}}}}} << QStringList{"Size: Large"};
        QTest::newRow("two values") << Json{{"3", {{"name", "Extras"}, {"values", {{{"label", "Cheese"}}, {{"label", "Onion"}}}}}}}
                                    << QStringList{"Extras: Cheese, Onion"};
        QTest::newRow("empty name") << Json{{"3", {{"name", ""}, {"values", {{{"label", "Hot"}}}}}}} << QStringList{"Hot"};
        // An empty label, a value that is no object and an object without a label all contribute
        // nothing, and the group name alone must not produce a line.
        QTest::newRow("empty labels give no line")
            << Json{{"3", {{"name", "Size"}, {"values", {{{"label", ""}}, 5, Json::object()}}}}} << QStringList{};
        // Three cases in one row: a name held as JSON text, a group that is plain text and is
        // skipped, and a group without a name that shows just its label. "1" comes before "0" in
        // the result, so groups keep their written order and are not sorted by key.
        QTest::newRow("translated names, groups in order")
            << Json{{"1", {{"name", "{\"en\":\"Size\"}"}, {"values", {{{"label", {{"en", "Big"}}}}}}}},
                    {"2", "not a group"},
                    {"0", {{"values", {{{"label", "Mild"}}}}}}}
            << QStringList{"Size: Big", "Mild"};
    }
    void optionLines()
    {
        QFETCH(Json, options);
        QFETCH(QStringList, lines);
        QCOMPARE(itemOptionLines(options, AppLocalizations::english()), lines);
    }

    // A single chosen value is expected as a bare number and several as an array. The key is the
    // group's own id when it has one, so "k" with id 4 becomes "4"; values without ids give no
    // result.
    void selectedOptionValues_data()
    {
        QTest::addColumn<Json>("options");
        QTest::addColumn<Json>("chosen"); // null for none
        QTest::newRow("one value") << Json{{"3", {{"values", {{{"id", 7}, {"label", "a"}}}}}}} << Json{{"3", 7}};
        QTest::newRow("two values") << Json{{"3", {{"values", {{{"id", 7}}, {{"id", 9}}}}}}} << Json{{"3", {7, 9}}};
        QTest::newRow("group id wins over key") << Json{{"k", {{"id", 4}, {"values", {{{"id", 1}}}}}}} << Json{{"4", 1}};
        QTest::newRow("labels only (offline lines)") << Json{{"3", {{"name", "S"}, {"values", {{{"label", "a"}}}}}}} << Json();
        QTest::newRow("not a map") << Json("x") << Json();
    }
    void selectedOptionValues()
    {
        QFETCH(Json, options);
        QFETCH(Json, chosen);
        // The namespace is spelled out because this slot has the same name and would otherwise
        // hide the free function.
        const auto result = corvane::selectedOptionValues(options);
        // A null expectation means no result, so presence is compared first and the content only
        // when there is one.
        QCOMPARE(result.has_value(), !chosen.is_null());
        if (result) {
            QVERIFY2(*result == chosen, dumpJson(*result).constData());
        }
    }
};

// QApplication is named because the tests create widgets. The moc include that follows is needed
// since a Q_OBJECT class is defined in a source file, and it must come after the class.
CORVANE_TEST_MAIN(TestOptionsDialog, QApplication)
#include "test_options_dialog.moc"
