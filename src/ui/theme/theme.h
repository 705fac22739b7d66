#pragma once

#include <QColor>
#include <QString>

class QApplication;

namespace corvane {

// The brand's colours; every screen takes its colours from here.
namespace palette {
inline const QColor primary{0xF5, 0x7C, 0x00};       // brand orange (also the seed)
inline const QColor secondary{0x04, 0x3A, 0x63};     // brand navy
inline const QColor error{0xE7, 0x4C, 0x3C};
inline const QColor success{0x2E, 0xCC, 0x71};
inline const QColor amber{0xF4, 0xD0, 0x3F};
inline const QColor onSurface{0x22, 0x30, 0x3E};
inline const QColor pageBackground{0xF5, 0xF5, 0xF9};
inline const QColor surface{0xFF, 0xFF, 0xFF};
inline const QColor outline{0xD6, 0xD9, 0xE0};
inline const QColor secondaryText{0x6B, 0x74, 0x80};
// Roles of the screens beside the brand colours.
inline const QColor deepOrange{0xEF, 0x6C, 0x00};     // totals and quantities
inline const QColor teal{0x16, 0xA0, 0x85};           // cash
inline const QColor divider{0xE0, 0xE0, 0xE0};        // dividers, idle borders, a switch's off track
inline const QColor placeholder{0xF5, 0xF5, 0xF5};    // an empty picture's or an idle key's fill
inline const QColor placeholderIcon{0xCF, 0xCF, 0xCF};
inline const QColor mutedText{0x75, 0x75, 0x75};
inline const QColor greyText{0x61, 0x61, 0x61};
inline const QColor scrim{0, 0, 0, 0x73};             // the dimmed window behind a dialog
} // namespace palette

// `colour` with the given opacity (0 to 1).
inline QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

inline constexpr const char *kThemeFontFamily = "Dubai";
// At this window width and above the layout is "wide" (inline navigation, wider cards).
inline constexpr int kWideLayoutWidth = 900;

// The one theme of the till and of the customer display: palette, font and the style sheet
// built from the constants above. Applied to the whole application.
void applyCorvaneTheme(QApplication &app);
// The style sheet alone (tests and previews).
QString corvaneStyleSheet();
// A dialog's button drawn as its label alone (Cancel, Skip), for its own setStyleSheet().
QString textButtonStyle();

} // namespace corvane
