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
inline const QColor darkText{0, 0, 0, 222};          // black at 87 %
inline const QColor caption{0x66, 0x70, 0x85};        // a card's second line
inline const QColor cardOutline{0xD0, 0xD5, 0xDD};
inline const QColor tileBorder{0xE3, 0xE5, 0xEA};
inline const QColor chipBorder{0xE2, 0xE2, 0xE6};
inline const QColor rowTint{0xF3, 0xF4, 0xF6};
inline const QColor cartBox{0xF4, 0xF5, 0xF7};
inline const QColor skeleton{0xE6, 0xE8, 0xEC};       // a list still loading
inline const QColor disabledFill{0xD8, 0xDD, 0xE3};
inline const QColor unreadTint{0xFF, 0xF4, 0xE8};
inline const QColor replaceHighlight{0xF5, 0x7C, 0x00, 0x1A}; // text a first key replaces
// Warnings: a pale background, its accent (icon, text on the pale background) and darker text.
inline const QColor warning{0xF1, 0xC4, 0x0F};
inline const QColor warningBackground{0xFC, 0xEF, 0xD6};
inline const QColor warningPale{0xFE, 0xF7, 0xDA};
inline const QColor warningAccent{0xB7, 0x79, 0x1F};
inline const QColor warningText{0x8A, 0x5A, 0x00};
inline const QColor deepAmber{0xFF, 0x6F, 0x00};
inline const QColor heldText{0xB7, 0x95, 0x0B};      // a held order
inline const QColor info{0x03, 0xC3, 0xEC};           // an optional update
inline const QColor link{0x19, 0x76, 0xD2};
// Accents of the home cards and the register's quick tiles and action buttons.
inline const QColor purple{0x8E, 0x44, 0xAD};
inline const QColor blue{0x29, 0x80, 0xB9};
inline const QColor darkOrange{0xD3, 0x54, 0x00};
inline const QColor slateTeal{0x2C, 0x7A, 0x7B};
inline const QColor blueGrey{0x60, 0x7D, 0x8B};
inline const QColor kitchen{0xF6, 0xB8, 0x94};
inline const QColor clearCart{0xEC, 0x70, 0x63};
// Tints: a pressed or chosen light surface, success and error cards, the connection states.
inline const QColor pressedTint{0xFD, 0xF1, 0xE4};     // a pressed product tile
inline const QColor pressedTintDeep{0xFD, 0xE7, 0xCF}; // a pressed payment method
inline const QColor chosenTint{0xFD, 0xEB, 0xD7};      // a chosen offline chip
inline const QColor successPale{0xEA, 0xFA, 0xF1};
inline const QColor successBorder{0xA9, 0xE8, 0xC4};
inline const QColor errorPale{0xFD, 0xED, 0xEB};
inline const QColor errorBorder{0xF5, 0xC6, 0xC0};
inline const QColor busyBlue{0x21, 0x96, 0xF3};        // a connection check running
inline const QColor offlineAmber{0xFF, 0x8F, 0x00};
inline const QColor offlineRed{0xF4, 0x43, 0x36};
inline const QColor captionOnNavy{0xC9, 0xD6, 0xE3};
inline const QColor switchOff{0xC5, 0xCB, 0xD3};       // a switch's off track
inline const QColor idleKey{0xF0, 0xF1, 0xF4};         // a keypad key at rest
inline const QColor idleChipBorder{0xEE, 0xEE, 0xEE};
inline const QColor emptyIcon{0x9E, 0x9E, 0x9E};       // the icon of an empty area
inline const QColor activeGreen{0x4C, 0xAF, 0x50};     // an "Active" chip of the back-office lists
inline const QColor neutralChip{0xEE, 0xEE, 0xEE};     // a neutral chip's fill (the display's item count)
// Greys of icons and captions, from light to dark.
inline const QColor greyLight{0x8A, 0x94, 0xA0};
inline const QColor greyCool{0x8A, 0x8F, 0x98};
inline const QColor greySlate{0x7A, 0x87, 0x94};
inline const QColor greyDark{0x6B, 0x77, 0x85};
// The incoming-call card: its darker backdrop and the boxes of a known and an unknown caller.
inline const QColor callScrim{0, 0, 0, 0x99};          // black at 60 %
inline const QColor knownCallerTint{0xE8, 0xF5, 0xE9};
inline const QColor unknownCallerTint{0xFF, 0xF3, 0xE0};
// The edge window: its status chip (running, not running) and its notices.
inline const QColor edgeRunning{0x2E, 0x7D, 0x32};
inline const QColor edgeStopped{0xC6, 0x28, 0x28};
inline const QColor edgeNotice{0xB2, 0x6A, 0x00};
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

// The focus of a button drawn by its own style sheet: a border `width` pixels wide in `colour`,
// its padding shrunk by what the border grows over `restBorder` (the border at rest), so that
// the label keeps all its room (a wider border alone cut its last letters), and no second box
// inside it. `selector` is the sheet's selector ("QPushButton"); `paddingV` and `paddingH` are
// the padding at rest.
QString focusRing(const QString &selector, int restBorder, int paddingV, int paddingH, const QColor &colour,
                  int width = 2);
// A drop-down drawn as the till's text fields are (white, a thin outline, rounded), with the
// navy focus ring: the style's own focus mark on a drop-down is faint, and drawn only once the
// window has seen a Tab. Part of the application's style sheet, so every drop-down has it.
QString dropDownStyle();

} // namespace corvane
