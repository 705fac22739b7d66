#pragma once

// What every printed document shares: the roll page geometry, the print theme (which font faces
// draw the document, with a cache per font and flags), the application's logo drawn in black
// for bills without a logo of their own, and the cleaning of texts that come from the cloud.

#include "core/json.h"
#include "data/printing/printer_config.h"

#include <QFont>
#include <QString>

#include <optional>
#include <vector>

namespace corvane {

// Roll paper: 80 mm for printers wider than 420 dots, else 57 mm; 8 pt margins; as tall as the
// content.
inline constexpr double kRollPage80mmPt = 226.7716535433071;
inline constexpr double kRollPage57mmPt = 161.5748031496063;
inline constexpr int kWideRollMinDots = 421;
inline constexpr double kRollMarginPt = 8;
// Documents printed through the system print dialog are built for this width.
inline constexpr int kDialogWidthDots = 576;

double rollPageWidthPt(int widthDots);
// Right to left exactly when the document's language is "ar".
Qt::LayoutDirection documentDirection(const QString &language);

// One loaded font face.
struct PrintFace {
    QString family;
    QFont::Weight weight = QFont::Normal;
    QString file;
    bool operator==(const PrintFace &) const = default;
};

struct PrintTheme {
    // Face of every text that is not bold (the bold face in a bold design).
    PrintFace base;
    PrintFace bold;
    // Faces consulted in order for characters the base or bold face lacks.
    std::vector<PrintFace> fallbacks;
    bool italic = false;
    // The document builder's own standard font, used when the design's faces cannot be loaded.
    bool builderDefault = false;

    // The font of a text in this theme.
    QFont font(double pointSize, bool boldText = false) const;
    bool operator==(const PrintTheme &) const = default;
};

// The cache key: font id, "-", "b" or "r", "-", "i" or "u" (plex-b-u, amiri-r-i).
QString printThemeKey(ReceiptFont font, bool bold, bool italic);
// The theme of the design's font and flags, built once per key and process. Never fails: a
// face that cannot be loaded gives the builder's default theme for this document only.
PrintTheme printTheme(ReceiptFont font, bool bold, bool italic);
// One face of the font: its own file for the font set, else the first readable machine
// candidate, else the Kufi face of the same weight. Throws std::runtime_error when the face
// cannot be loaded.
PrintFace faceFor(ReceiptFont font, bool bold);

// The application's logo as SVG text ready to draw in black; read at most once per process
// (none when that read failed).
std::optional<QString> appLogoFallback();
// The logo rule: class attributes "st<digits>" become fill="#000000" and the first <defs>
// element (its style sheet) is removed.
QString blackLogoSvg(const QString &svg);

// A text from the cloud with invisible direction marks removed and special spaces made plain.
QString sanitizePrintText(const QString &text);
// A cleaned copy of a JSON value: texts cleaned, map keys kept, lists and maps cleaned deeply.
Json sanitizePrintValue(const Json &value);

} // namespace corvane
