// Controls every screen shares, under the till's theme: drop-downs and their lists, and text
// set in both reading directions.

#include "ui/format/display.h"
#include "ui/theme/focus_ring.h"
#include "ui/theme/theme.h"
#include "ui/widgets/combo_wheel_guard.h"
#include "ui/widgets/dialog_frame.h"
#include "ui/widgets/enter_activates_buttons.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/tappable_frame.h"
#include "support/test_main.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabBar>
#include <QTest>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

using namespace corvane;

namespace {
bool isNavy(const QColor &c)
{
    return std::abs(c.red() - palette::secondary.red()) + std::abs(c.green() - palette::secondary.green())
               + std::abs(c.blue() - palette::secondary.blue())
           < 60;
}

// `control` as drawn without the keyboard (which `other` has) and then with it, `window` shown
// and active. Empty images when the window did not become active.
std::pair<QImage, QImage> drawnWithoutAndWithFocus(QWidget &window, QWidget *control, QWidget *other)
{
    window.show();
    QApplication::setActiveWindow(&window);
    if (!QTest::qWaitForWindowActive(&window)) {
        return {};
    }
    other->setFocus(Qt::TabFocusReason);
    (void)QTest::qWaitFor([other] { return other->hasFocus(); });
    QImage unfocused = control->grab().toImage();
    control->setFocus(Qt::TabFocusReason);
    (void)QTest::qWaitFor([control] { return control->hasFocus(); });
    return {std::move(unfocused), control->grab().toImage()};
}
} // namespace

class TestSharedControls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        applyCorvaneTheme(*qApp);
        installComboWheelGuard();
        installReadingDirectionFields();
        installEnterActivatesButtons();
    }

    // Enter in a dialog acts on what has the keyboard: on a closed drop-down it opens the list
    // (after arrows changed the choice too), in a text field it presses only a button the dialog
    // made its default on purpose, never the Close that Qt would make default by itself.
    void enterActsOnTheFocusedControlOfADialog_data()
    {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<bool>("defaultOk");
        QTest::addColumn<QString>("outcome");
        const QList<int> enter{Qt::Key_Return};
        QTest::newRow("closed list") << "list" << enter << false << "list open";
        QTest::newRow("closed list, Down first") << "list" << QList<int>{Qt::Key_Down, Qt::Key_Return} << false << "list open";
        QTest::newRow("closed list, Up first, keypad Enter") << "list" << QList<int>{Qt::Key_Up, Qt::Key_Enter} << false << "list open";
        QTest::newRow("closed list beside a default OK") << "list" << enter << true << "list open";
        QTest::newRow("text field") << "field" << enter << false << "open";
        QTest::newRow("text field, default OK") << "field" << enter << true << "accepted";
        QTest::newRow("focused Close") << "close" << enter << true << "rejected";
    }
    void enterActsOnTheFocusedControlOfADialog()
    {
        QFETCH(QString, focused);
        QFETCH(QList<int>, keys);
        QFETCH(bool, defaultOk);
        QFETCH(QString, outcome);
        DialogFrame dialog(nullptr, DialogFrame::Placement::centre, true);
        auto *close = new QPushButton(QStringLiteral("Close"), dialog.card());
        QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::reject);
        auto *combo = new QComboBox(dialog.card());
        combo->addItems({QStringLiteral("Wrong order"), QStringLiteral("Late"), QStringLiteral("Other")});
        combo->setCurrentIndex(1);
        auto *field = new QLineEdit(dialog.card());
        auto *ok = new QPushButton(QStringLiteral("OK"), dialog.card());
        QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        ok->setDefault(defaultOk);
        dialog.cardLayout()->addWidget(close);
        dialog.cardLayout()->addWidget(combo);
        dialog.cardLayout()->addWidget(field);
        dialog.cardLayout()->addWidget(ok);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QWidget *target = focused == QLatin1String("list") ? static_cast<QWidget *>(combo)
                          : focused == QLatin1String("field") ? static_cast<QWidget *>(field) : close;
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());
        int expectedIndex = combo->currentIndex();
        for (int key : keys) {
            if (key == Qt::Key_Down || key == Qt::Key_Up) {
                expectedIndex += key == Qt::Key_Down ? 1 : -1;
            }
            QTest::keyClick(target, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        }
        QApplication::processEvents();
        if (outcome == QLatin1String("list open")) {
            QTRY_VERIFY(combo->view()->isVisible());
            QVERIFY(dialog.isVisible());
            QCOMPARE(combo->currentIndex(), expectedIndex);
            combo->hidePopup();
        } else if (outcome == QLatin1String("open")) {
            QTRY_VERIFY(dialog.isVisible());
            QCOMPARE(dialog.result(), 0);
        } else {
            QTRY_VERIFY(!dialog.isVisible());
            QCOMPARE(dialog.result(), outcome == QLatin1String("accepted") ? int(QDialog::Accepted) : int(QDialog::Rejected));
        }
    }

    // A text field types from the start of the line in its window's direction, empty or not,
    // whatever the direction of what is typed; one turned left to right for its own text (a
    // phone number) and one aligned on purpose keep their side.
    void fieldsTypeFromTheLineStart_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("atRight");
        QTest::newRow("empty search field, Arabic") << "search" << true << "" << true;
        QTest::newRow("Latin word, Arabic") << "line" << true << "Tea" << true;
        QTest::newRow("amount, Arabic") << "line" << true << "125" << true;
        QTest::newRow("Latin word, English") << "line" << false << "Tea" << false;
        QTest::newRow("Arabic word, English") << "line" << false << "شاي" << false;
        QTest::newRow("reason for difference, Arabic") << "multi" << true << "short" << true;
        QTest::newRow("reason for difference, English") << "multi" << false << "قصير" << false;
        QTest::newRow("phone turned left to right, Arabic") << "phone" << true << "5551234" << false;
        QTest::newRow("centred on purpose, Arabic") << "centred" << true << "" << false;
    }
    void fieldsTypeFromTheLineStart()
    {
        QFETCH(QString, kind);
        QFETCH(bool, rtl);
        QFETCH(QString, typed);
        QFETCH(bool, atRight);
        QWidget window;
        window.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        window.resize(400, 200);
        auto *layout = new QVBoxLayout(&window);
        QWidget *field = nullptr;
        if (kind == QLatin1String("multi")) {
            field = new QPlainTextEdit(&window);
        } else {
            auto *line = new QLineEdit(&window);
            line->setPlaceholderText(QStringLiteral("بحث"));
            if (kind == QLatin1String("search")) {
                line->addAction(QIcon(), QLineEdit::LeadingPosition);
            } else if (kind == QLatin1String("phone")) {
                line->setLayoutDirection(Qt::LeftToRight);
            } else if (kind == QLatin1String("centred")) {
                line->setAlignment(Qt::AlignCenter);
            }
            field = line;
        }
        layout->addWidget(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        field->setFocus();
        // Typed as a keyboard of that script would (QTest types Latin keys only).
        if (auto *line = qobject_cast<QLineEdit *>(field)) {
            line->insert(typed);
        } else {
            static_cast<QPlainTextEdit *>(field)->insertPlainText(typed);
        }
        QCoreApplication::processEvents();
        int cursorX = 0;
        if (auto *line = qobject_cast<QLineEdit *>(field)) {
            // The end of what is typed (or the empty field's cursor), measured in the field.
            line->setCursorPosition(int(line->text().size()));
            cursorX = line->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        } else {
            auto *text = static_cast<QPlainTextEdit *>(field);
            // The start of the line: with the text at the right its first letter stands there.
            QTextCursor start = text->textCursor();
            start.movePosition(QTextCursor::StartOfLine);
            const QRect first = text->cursorRect(start);
            start.movePosition(QTextCursor::EndOfLine);
            const QRect last = text->cursorRect(start);
            cursorX = (first.center().x() + last.center().x()) / 2 + text->viewport()->x();
        }
        const int middle = field->width() / 2;
        if (kind == QLatin1String("centred")) {
            QVERIFY2(std::abs(cursorX - middle) < 20, qPrintable(QString::number(cursorX)));
            return;
        }
        QVERIFY2(atRight ? cursorX > middle : cursorX < middle, qPrintable(QStringLiteral("cursor at %1 of %2").arg(cursorX).arg(field->width())));
    }

    // An opened list lies beside its field, never over a part of it (a one-entry list laid
    // over the field covered its top half, the placeholder showing below), in both directions;
    // with nothing chosen the first entry is marked, and Enter picks it.
    void openedListLiesBesideTheField_data()
    {
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("chosen");
        QTest::addColumn<bool>("rtl");
        QTest::addColumn<bool>("ownStyle");
        QTest::newRow("one entry, nothing chosen") << 1 << false << false << false;
        QTest::newRow("one entry, nothing chosen, Arabic") << 1 << false << true << false;
        QTest::newRow("three entries, the second chosen") << 3 << true << false << false;
        QTest::newRow("drawn by its own style") << 2 << false << false << true;
        QTest::newRow("drawn by its own style, Arabic") << 2 << false << true << true;
    }
    void openedListLiesBesideTheField()
    {
        QFETCH(int, entries);
        QFETCH(bool, chosen);
        QFETCH(bool, rtl);
        QFETCH(bool, ownStyle);
        QWidget window;
        window.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        window.resize(400, 300);
        auto *layout = new QVBoxLayout(&window);
        auto *combo = new QComboBox(&window);
        if (ownStyle) {
            combo->setStyleSheet(dropDownStyle());
        }
        combo->setMinimumHeight(48);
        combo->setPlaceholderText(QStringLiteral("Kitchen"));
        for (int i = 0; i < entries; ++i) {
            combo->addItem(QStringLiteral("Entry %1").arg(i + 1));
        }
        combo->setCurrentIndex(chosen ? 1 : -1);
        layout->addWidget(combo);
        layout->addStretch();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        combo->setFocus();
        combo->showPopup();
        QAbstractItemView *list = combo->view();
        QTRY_VERIFY(list->isVisible());
        const QRect field(combo->mapToGlobal(QPoint(0, 0)), combo->size());
        const QRect popup(list->window()->mapToGlobal(QPoint(0, 0)), list->window()->size());
        QVERIFY2(popup.top() >= field.bottom() || popup.bottom() <= field.top(),
                 qPrintable(QStringLiteral("field %1,%2 %3x%4, list %5,%6 %7x%8")
                                .arg(field.x()).arg(field.y()).arg(field.width()).arg(field.height())
                                .arg(popup.x()).arg(popup.y()).arg(popup.width()).arg(popup.height())));
        const int marked = chosen ? 1 : 0;
        QCOMPARE(list->currentIndex().row(), marked);
        QVERIFY(list->selectionModel()->isSelected(list->currentIndex()));
        QTest::keyClick(list, Qt::Key_Return);
        QTRY_VERIFY(!list->isVisible());
        QCOMPARE(combo->currentIndex(), marked);
    }

    // A date after Arabic words reads in its own order: the year stands at the left, the day
    // at the right, in a right-to-left paragraph as in a left-to-right one.
    void dateKeepsItsOrderAfterArabicWords_data()
    {
        QTest::addColumn<QString>("lead");
        QTest::addColumn<bool>("rtl");
        QTest::newRow("bill date") << QStringLiteral("التاريخ: ") << true;
        QTest::newRow("report stamp, set left to right") << QStringLiteral("طُبع: ") << false;
        QTest::newRow("queued card") << QStringLiteral("سفري · ") << true;
    }
    void dateKeepsItsOrderAfterArabicWords()
    {
        QFETCH(QString, lead);
        QFETCH(bool, rtl);
        const QString date = QStringLiteral("2026-12-16 16:52");
        const QString text = lead + leftToRightText(date);
        QTextLayout layout(text, QApplication::font());
        QTextOption option;
        option.setTextDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
        layout.setTextOption(option);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(1000);
        layout.endLayout();
        const int start = int(text.indexOf(date));
        // The left edges of the year's first digit, the month and the day.
        const auto leftOf = [&](int at) {
            return std::min(line.cursorToX(start + at), line.cursorToX(start + at + 1));
        };
        QVERIFY2(leftOf(0) < leftOf(5) && leftOf(5) < leftOf(8) && leftOf(8) < leftOf(11),
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(leftOf(0)).arg(leftOf(5)).arg(leftOf(8)).arg(leftOf(11))));
        QCOMPARE(leftToRightText(QString()), QString());
    }
    // The controls that leave their focus to the style show the till's ring: navy, around the
    // whole control (its left edge and its top edge), where nothing navy is when unfocused.
    void focusedControlsShowTheRing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("icon button of a bar") << "icon";
        QTest::newRow("dialog's text button") << "text";
        QTest::newRow("text button") << "textButton";
        QTest::newRow("round close button") << "close";
        QTest::newRow("flat icon button") << "flat";
        QTest::newRow("chip with its own sheet") << "chip";
        QTest::newRow("check box") << "check";
        QTest::newRow("list row") << "row";
    }
    void focusedControlsShowTheRing()
    {
        QFETCH(QString, kind);
        QWidget window;
        window.setStyleSheet(QStringLiteral("QWidget { background: white; }"));
        auto *layout = new QVBoxLayout(&window);
        QWidget *control = nullptr;
        if (kind == QLatin1String("icon")) {
            auto *button = new QToolButton(&window);
            button->setIcon(appIcon(QStringLiteral("arrow_back"), palette::secondary));
            button->setIconSize(QSize(22, 22));
            button->setFixedSize(kTouchTarget, kTouchTarget);
            button->setAutoRaise(true);
            control = button;
        } else if (kind == QLatin1String("text")) {
            auto *button = new QPushButton(QStringLiteral("Cancel"), &window);
            button->setStyleSheet(textButtonStyle());
            control = button;
        } else if (kind == QLatin1String("textButton")) {
            control = textButton(palette::primary, &window);
            static_cast<QPushButton *>(control)->setText(QStringLiteral("Cancel"));
        } else if (kind == QLatin1String("close")) {
            control = closeButton(&window);
        } else if (kind == QLatin1String("flat")) {
            auto *button = new QPushButton(appIcon(QStringLiteral("delete"), palette::error), QString(), &window);
            button->setFlat(true);
            button->setFixedSize(40, 40);
            control = button;
        } else if (kind == QLatin1String("chip")) {
            auto *button = new QPushButton(QStringLiteral("Ground floor"), &window);
            button->setStyleSheet(QStringLiteral("QPushButton { background: white; border: 1px solid #E2E2E6; border-radius: 18px;"
                                                 " padding: 8px 14px; }"));
            control = button;
        } else if (kind == QLatin1String("check")) {
            control = new QCheckBox(QStringLiteral("Print receipt"), &window);
        } else {
            auto *row = new TappableFrame([] {}, &window);
            row->useRowLook();
            row->setMinimumSize(200, 56);
            control = row;
        }
        control->setFocusPolicy(Qt::StrongFocus);
        layout->addWidget(control);
        auto *other = new QLineEdit(&window);
        layout->addWidget(other);
        const auto [unfocused, focused] = drawnWithoutAndWithFocus(window, control, other);
        QVERIFY(control->hasFocus());
        const qreal ratio = focused.devicePixelRatio();
        const auto navyNear = [ratio](const QImage &image, QPoint from, QPoint step) {
            for (int i = 0; i < 4; ++i) {
                const QPoint at = from + i * step;
                if (isNavy(image.pixelColor(int(at.x() * ratio), int(at.y() * ratio)))) {
                    return true;
                }
            }
            return false;
        };
        const QSize size = control->size();
        const QPoint left(0, size.height() / 2);
        const QPoint top(size.width() / 2, 0);
        QVERIFY(navyNear(focused, left, QPoint(1, 0)));
        QVERIFY(navyNear(focused, top, QPoint(0, 1)));
        QVERIFY(!navyNear(unfocused, left, QPoint(1, 0)));
        QVERIFY(!navyNear(unfocused, top, QPoint(0, 1)));
    }

    // A control whose sheet draws its own border when focused shows that border alone, with no
    // second box of the style's inside it: it looks as a twin that turns the style's mark off.
    void ownFocusBorderHasNoBoxInside()
    {
        const QString sheet = QStringLiteral("QPushButton { background: white; border: 1px solid #D6D9E0; border-radius: 10px;"
                                             " padding: 6px 12px; } QPushButton:focus { border: 2px solid #F57C00; }");
        const auto make = [](QWidget *parent, const QString &style) {
            auto *button = new QPushButton(parent);
            button->setText(QStringLiteral("Send to Kitchen"));
            button->setFocusPolicy(Qt::StrongFocus);
            button->setFixedSize(180, 48);
            button->setStyleSheet(style);
            return button;
        };
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        QPushButton *button = make(&window, sheet);
        QPushButton *twin = make(&window, sheet + QStringLiteral(" QPushButton:focus { outline: none; }"));
        layout->addWidget(button);
        layout->addWidget(twin);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // As after a Tab in the window: the style marks the focus only then.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        twin->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(twin->hasFocus());
        const QImage expected = twin->grab().toImage();
        button->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(button->hasFocus());
        QCOMPARE(button->grab().toImage(), expected);
    }

    // A tab bar whose sheet marks the focused tab (a tint and its underline, as the orders' tabs)
    // shows that mark alone, with no faint box of the style's inside the tab: it looks as a twin
    // whose style draws no focus box at all.
    void focusedTabHasNoBoxInside()
    {
        class NoFocusBox : public QProxyStyle {
        public:
            using QProxyStyle::QProxyStyle;
            void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const override
            {
                if (element != PE_FrameFocusRect) {
                    QProxyStyle::drawPrimitive(element, option, painter, widget);
                }
            }
        };
        const QString sheet = QStringLiteral("QTabBar::tab { min-height: 48px; padding: 0 16px; font-weight: 600; color: #667085;"
                                             " border: none; border-bottom: 3px solid transparent; }"
                                             " QTabBar::tab:selected { color: #F57C00; border-bottom-color: #F57C00; }"
                                             " QTabBar::tab:selected:focus { background: rgba(4,58,99,0.1); border-bottom-color: #043A63; }");
        NoFocusBox plain(QStyleFactory::create(QStringLiteral("Fusion"))); // outlives the window that uses it
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        const auto make = [&window, &sheet, layout] {
            auto *bar = new QTabBar(&window);
            bar->setDrawBase(false);
            bar->setFocusPolicy(Qt::StrongFocus);
            bar->setStyleSheet(sheet);
            bar->addTab(QStringLiteral("Active"));
            bar->addTab(QStringLiteral("Upcoming"));
            layout->addWidget(bar);
            return bar;
        };
        QTabBar *bar = make();
        QTabBar *twin = make();
        twin->setStyle(&plain);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // As after a Tab in the window: the style marks the focus only then.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        twin->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(twin->hasFocus());
        const QImage expected = twin->grab(twin->tabRect(0)).toImage();
        bar->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(bar->hasFocus());
        QCOMPARE(bar->grab(bar->tabRect(0)).toImage(), expected);
    }

    // A chip whose fill and border mark the choice keeps its fill when focused and drops its
    // border: its ring lies apart, around it, in dashes, the chip's one outline, so a focused chip
    // never looks like the chosen one nor shows two outlines.
    void focusedChipKeepsItsBody_data()
    {
        QTest::addColumn<bool>("chosen");
        QTest::newRow("not chosen") << false;
        QTest::newRow("chosen") << true;
    }
    void focusedChipKeepsItsBody()
    {
        QFETCH(bool, chosen);
        QWidget window;
        window.setStyleSheet(QStringLiteral("QWidget { background: white; }"));
        auto *layout = new QVBoxLayout(&window);
        auto *chip = new QPushButton(QStringLiteral("Dine-in"), &window);
        chip->setFocusPolicy(Qt::StrongFocus);
        chip->setMinimumHeight(40 + 2 * kFocusRingRoom);
        setRingApartSheet(chip, chosen ? QStringLiteral("background: #FDEBD7; border: 2px solid #F57C00; border-radius: 20px; padding: 0 14px;")
                                       : QStringLiteral("background: white; border: 1px solid #E2E2E6; border-radius: 20px; padding: 0 14px;"));
        auto *other = new QLineEdit(&window);
        layout->addWidget(chip);
        layout->addWidget(other);
        const auto [unfocused, focused] = drawnWithoutAndWithFocus(window, chip, other);
        QVERIFY(chip->hasFocus());
        const qreal ratio = focused.devicePixelRatio();
        // The body's middle row and middle column, edges included (its corners lie under the
        // ring's curve).
        const QRect body = QRect(QPoint(0, 0), chip->size()).adjusted(kFocusRingRoom, kFocusRingRoom, -kFocusRingRoom, -kFocusRingRoom);
        const auto pixels = [ratio](const QRect &r) {
            return QRect(QPoint(int(r.left() * ratio), int(r.top() * ratio)),
                         QPoint(int((r.right() + 1) * ratio) - 1, int((r.bottom() + 1) * ratio) - 1));
        };
        const int edge = chosen ? 3 : 2; // the border and its smoothed edge
        const QRect row(body.left() + edge, body.center().y() - 3, body.width() - 2 * edge, 6);
        const QRect column(body.center().x() - 3, body.top() + edge, 6, body.height() - 2 * edge);
        QCOMPARE(focused.copy(pixels(row)), unfocused.copy(pixels(row)));
        QCOMPARE(focused.copy(pixels(column)), unfocused.copy(pixels(column)));
        // Where the unfocused chip draws its border, the focused one shows its fill.
        const int middle = int(chip->height() / 2 * ratio);
        const QColor fill = unfocused.pixelColor(int((body.left() + edge + 3) * ratio), middle);
        const QPoint border(int((body.left() + 0.5) * ratio), middle);
        QVERIFY(unfocused.pixelColor(border) != fill);
        QCOMPARE(focused.pixelColor(border).name(), fill.name());
        bool ring = false;
        for (int x = 0; x < int(kFocusRingRoom * ratio); ++x) {
            ring = ring || isNavy(focused.pixelColor(x, middle));
        }
        QVERIFY(ring);
        // Its straight top edge has gaps: never a solid edge as a chosen chip's.
        int dashes = 0;
        bool inDash = false;
        for (int x = focused.width() / 4; x < focused.width() * 3 / 4; ++x) {
            const bool navy = isNavy(focused.pixelColor(x, int(ratio)));
            dashes += navy && !inDash ? 1 : 0;
            inDash = navy;
        }
        QVERIFY2(dashes >= 2, qPrintable(QString::number(dashes)));
    }
};

CORVANE_TEST_MAIN(TestSharedControls, QApplication)
#include "test_shared_controls.moc"
