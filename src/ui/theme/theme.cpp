/*
 * Dresses the whole application in four steps: focus style, font, palette and style sheet.
 * applyCorvaneTheme runs them in that order and ends with the text from corvaneStyleSheet, which
 * appends dropDownStyle, which in turn takes its focus rule from focusRing. The functions that
 * build sheets only return text and keep no state, so textButtonStyle and focusRing can also serve
 * one widget's own sheet. Most colours come from the palette constants, but a few pressed and
 * disabled tints are written directly in the rules.
 */
#include "ui/theme/theme.h"

#include "ui/theme/focus_ring.h"

#include <QApplication>
#include <QFont>
#include <QFontDatabase>
#include <QPalette>

#include <algorithm>

namespace corvane {

namespace {
// An opaque colour becomes #RRGGBB and a translucent one #AARRGGBB, alpha first, as Qt's style
// sheets read it: black at alpha 0x73 gives #73000000. A plain name() would drop the alpha.
QString css(const QColor &c)
{
    return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}
} // namespace

QString corvaneStyleSheet()
{
    const QString primary = css(palette::primary);
    const QString secondary = css(palette::secondary);
    const QString outline = css(palette::outline);
    // One arg call fills all eight places in a single pass, so a place's number is the position of
    // its argument: inserting a colour in the middle shifts every later number. Focused buttons
    // keep their size because border plus padding stays equal: outlined 1 + 8 = 2 + 7, filled 0 +
    // 8 = 2 + 6.
    return QStringLiteral(R"(
QWidget#page { background: %3; }
QFrame[card="true"] { background: white; border: 1px solid %4; border-radius: 8px; }
QPushButton { border-radius: 8px; padding: 8px 16px; text-align: center; }
QPushButton[filled="true"] { background: %1; color: white; font-size: 15px; font-weight: 600; border: none; }
QPushButton[filled="true"]:disabled { background: #F3C899; color: white; }
QPushButton[outlined="true"] { background: transparent; color: %1; border: 1px solid %4; }
QPushButton[outlined="true"]:focus { border: 2px solid %2; padding: 7px 15px; outline: none; }
QPushButton[filled="true"]:focus { border: 2px solid %2; padding: 6px 14px; outline: none; }
QPushButton[textButton="true"] { background: transparent; color: %1; border: none; padding: 4px 8px; }
QLineEdit { background: white; border: 1px solid %4; border-radius: 8px; padding: 8px; }
QLineEdit:focus { border: 2px solid %1; }
QLineEdit[error="true"] { border: 1.5px solid %5; }
QLineEdit[error="true"]:focus { border: 2px solid %1; }
QLineEdit:read-only { background: %3; color: %8; }
QPlainTextEdit { background: white; border: 1px solid %4; border-radius: 8px; padding: 4px; }
QPlainTextEdit:focus { border: 2px solid %1; padding: 3px; }
QToolTip { color: white; background: %2; border: none; }
QComboBox { combobox-popup: 0; }
QComboBox QAbstractItemView { background: white; color: %6; selection-background-color: %7; selection-color: %6; }
)")
               .arg(primary, secondary, css(palette::pageBackground), outline, css(palette::error), css(palette::onSurface),
                    css(palette::pressedTintDeep), css(palette::secondaryText))
           // Every drop-down reads like the text fields beside it (a form's or a dialog's).
           + dropDownStyle();
}

QString textButtonStyle()
{
    return QStringLiteral("QPushButton { background: transparent; border: none; padding: 6px 12px; text-align: center; color: %1;"
                          " font-weight: 600; } QPushButton:pressed { background: #FDE7CF; }")
        .arg(palette::primary.name());
}

QString focusRing(const QString &selector, int restBorder, int paddingV, int paddingH, const QColor &colour, int width)
{
    // From a resting border of 1 to a width of 2 the border grows by 1, so a padding of 10 becomes
    // 9 and the sum stays 11. A padding of 0 cannot shrink and stays 0.
    const int grown = width - restBorder;
    // The leading space lets the rule be appended straight to another sheet.
    return QStringLiteral(" %1:focus { border: %2px solid %3; padding: %4px %5px; outline: none; }")
        .arg(selector)
        .arg(width)
        .arg(css(colour))
        .arg(std::max(0, paddingV - grown))
        .arg(std::max(0, paddingH - grown));
}

QString dropDownStyle()
{
    // The border of 1 and the padding of 0 and 10 here are repeated in the focusRing call below;
    // change them together, or the text shifts sideways on focus.
    return QStringLiteral("QComboBox { background: white; border: 1px solid %1; border-radius: 8px; padding: 0 10px; }"
                          " QComboBox:disabled { background: %2; }"
                          " QComboBox::drop-down { border: none; width: 28px; }"
                          " QComboBox::down-arrow { image: url(:/assets/icons/arrow_drop_down.svg); width: 24px; height: 24px; }")
               .arg(css(palette::outline), css(palette::pageBackground))
           + focusRing(QStringLiteral("QComboBox"), 1, 0, 10, palette::secondary);
}

void applyCorvaneTheme(QApplication &app)
{
    // First: a new style resets what was set on the application before it.
    installFocusRingStyle(app);
    // The brand font is not shipped on every machine: fall back to fonts that cover Arabic.
    const QStringList substitutes{QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Arabic"),
                                  QStringLiteral("Noto Naskh Arabic"), QStringLiteral("DejaVu Sans")};
    QFont::insertSubstitutions(QString::fromLatin1(kThemeFontFamily), substitutes);
    QFont font(QString::fromLatin1(kThemeFontFamily));
    // The font asks for the installed ones of these by name: a family that is not installed
    // makes every new size or weight look for it in vain and then ask the system for its
    // fallbacks first, a cost paid on the first screen. Text is set in the same fonts.
    const QStringList installed = QFontDatabase::families();
    QStringList families;
    // The order is the preference: the brand family first, then the substitutes as listed.
    for (const QString &family : QStringList{QString::fromLatin1(kThemeFontFamily)} + substitutes) {
        if (installed.contains(family, Qt::CaseInsensitive)) {
            families.append(family);
        }
    }
    // With none of them installed the font keeps the brand name alone and relies on the
    // substitutions registered above.
    if (!families.isEmpty()) {
        font.setFamilies(families);
    }
    font.setPointSizeF(10.5);
    app.setFont(font);

    // Starting from the current palette keeps the roles not set below. setColor without a group
    // sets active, inactive and disabled alike, so these roles have no separate disabled shade.
    QPalette p = app.palette();
    p.setColor(QPalette::Window, palette::pageBackground);
    p.setColor(QPalette::WindowText, palette::onSurface);
    p.setColor(QPalette::Base, palette::surface);
    p.setColor(QPalette::Text, palette::onSurface);
    p.setColor(QPalette::Button, palette::surface);
    p.setColor(QPalette::ButtonText, palette::onSurface);
    p.setColor(QPalette::Highlight, palette::primary);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, palette::primary);
    p.setColor(QPalette::PlaceholderText, palette::secondaryText);
    app.setPalette(p);
    app.setStyleSheet(corvaneStyleSheet());
}

} // namespace corvane
