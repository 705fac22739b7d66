/*
 * Supplies what printed documents share: page width, text direction, fonts, the fallback logo and
 * cleaned texts. A theme request goes from `printTheme` through `faceFor` to `loadFace`, which
 * puts font files into Qt's font database; when a face fails on the way, the caller still gets a
 * theme, built on the default family. Themes, faces and the logo live in process-wide statics that
 * are filled on demand and never emptied here. The text functions and the logo rewrite keep no
 * state between calls.
 */
#include "ui/receipt/print_theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QRegularExpression>

#include <map>
#include <stdexcept>

namespace corvane {

namespace {

const QString kLogoAsset = QStringLiteral(":/assets/logo.svg");
// The builder's standard font, when the design's faces cannot be loaded.
const QString kBuilderDefaultFamily = QStringLiteral("Helvetica");

// Removed from cloud texts: LRM, RLM, ALM, LRE..RLO, LRI..PDI and the BOM.
bool isInvisibleMark(char16_t c)
{
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)
        || c == 0xFEFF;
}

// Replaced by a plain space: no-break, narrow no-break and thin spaces.
bool isSpecialSpace(char16_t c)
{
    return c == 0x00A0 || c == 0x202F || c == 0x2009;
}

std::map<QString, PrintTheme> &themeCache()
{
    static std::map<QString, PrintTheme> cache;
    return cache;
}

// Faces already in the font database, by file, so a file is parsed once per process.
std::map<QString, PrintFace> &faceCache()
{
    static std::map<QString, PrintFace> cache;
    return cache;
}

// Reads the file into Qt's font database and names the face by the first family Qt reports. Only a
// usable face enters the cache, so a path that failed is read again on the next request.
PrintFace loadFace(const QString &path, bool bold)
{
    const auto known = faceCache().find(path);
    if (known != faceCache().end()) {
        return known->second;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(("font file cannot be read: " + path).toStdString());
    }
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        throw std::runtime_error(("not a usable font: " + path).toStdString());
    }
    PrintFace face{families.first(), bold ? QFont::Bold : QFont::Normal, path};
    faceCache().emplace(path, face);
    return face;
}

PrintTheme builderDefaultTheme()
{
    PrintTheme theme;
    theme.base = PrintFace{kBuilderDefaultFamily, QFont::Normal, {}};
    theme.bold = PrintFace{kBuilderDefaultFamily, QFont::Bold, {}};
    theme.builderDefault = true;
    return theme;
}

// `asked` keeps a failed read apart from one not yet tried: when it is set and `svg` is empty, the
// asset could not be opened and is not tried again.
struct LogoState {
    bool asked = false;
    std::optional<QString> svg;
};

LogoState &logoState()
{
    static LogoState state;
    return state;
}

} // namespace

// 421 dots and more take the 80 mm page, 420 and fewer the 57 mm one.
double rollPageWidthPt(int widthDots)
{
    return widthDots >= kWideRollMinDots ? kRollPage80mmPt : kRollPage57mmPt;
}

Qt::LayoutDirection documentDirection(const QString &language)
{
    return language == QLatin1String("ar") ? Qt::RightToLeft : Qt::LeftToRight;
}

QFont PrintTheme::font(double pointSize, bool boldText) const
{
    // Qt goes through the families in list order for a character, so the theme's own face must
    // come first. The weight comes from the chosen face, which is how plain text turns bold in a
    // bold design.
    const PrintFace &face = boldText ? bold : base;
    QStringList families{face.family};
    for (const PrintFace &fallback : fallbacks) {
        families << fallback.family;
    }
    QFont f;
    f.setFamilies(families);
    f.setWeight(face.weight);
    f.setItalic(italic);
    f.setPointSizeF(pointSize);
    return f;
}

QString printThemeKey(ReceiptFont font, bool bold, bool italic)
{
    return font.id() + (bold ? QStringLiteral("-b") : QStringLiteral("-r")) + (italic ? QStringLiteral("-i") : QStringLiteral("-u"));
}

PrintFace faceFor(ReceiptFont font, bool bold)
{
    if (font.isBundled()) {
        return loadFace(font.assetPath(bold), bold);
    }
    for (const QString &candidate : font.systemCandidates(bold)) {
        if (!QFile::exists(candidate)) {
            continue;
        }
        try {
            return loadFace(candidate, bold);
        } catch (const std::exception &) {
            // An unreadable candidate: try the next one.
        }
    }
    // None of the machine's candidates may exist or load, so the last resort is the tajawal asset.
    // If that fails too, the exception reaches the caller.
    return loadFace(ReceiptFont(ReceiptFont::tajawal).assetPath(bold), bold);
}

PrintTheme printTheme(ReceiptFont font, bool bold, bool italic)
{
    const QString key = printThemeKey(font, bold, italic);
    const auto cached = themeCache().find(key);
    if (cached != themeCache().end()) {
        return cached->second;
    }
    try {
        // Both weights are loaded whatever `bold` says, since a plain design still prints bold
        // titles. One missing weight therefore gives up the whole design for the default theme.
        const PrintFace regularFace = faceFor(font, false);
        const PrintFace boldFace = faceFor(font, true);
        PrintTheme theme;
        if (!font.isBundled()) {
            theme.fallbacks.push_back(loadFace(ReceiptFont(ReceiptFont::tajawal).assetPath(false), false));
        }
        theme.base = bold ? boldFace : regularFace;
        theme.bold = boldFace;
        theme.italic = italic;
        themeCache()[key] = theme;
        return theme;
    } catch (const std::exception &) {
        // Not cached: the next document tries the faces again.
        return builderDefaultTheme();
    }
}

QString blackLogoSvg(const QString &svg)
{
    // The back reference demands the same quote on both sides, directly after the digits:
    // class="st0" becomes a black fill, while class="st0 big" stays as it is.
    static const QRegularExpression styleClass(QStringLiteral(R"(\bclass\s*=\s*(["'])st[0-9]+\1)"));
    QString out = svg;
    out.replace(styleClass, QStringLiteral("fill=\"#000000\""));
    const qsizetype start = out.indexOf(QLatin1String("<defs>"));
    if (start >= 0) {
        // The closing tag is searched from the opening one onwards, and without it nothing is cut.
        // The 7 is the length of that tag, which is removed as well.
        const qsizetype end = out.indexOf(QLatin1String("</defs>"), start);
        if (end >= 0) {
            out.remove(start, end + 7 - start);
        }
    }
    return out;
}

std::optional<QString> appLogoFallback()
{
    LogoState &state = logoState();
    if (state.asked) {
        return state.svg;
    }
    state.asked = true;
    QFile file(kLogoAsset);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    state.svg = blackLogoSvg(QString::fromUtf8(file.readAll()));
    return state.svg;
}

// Works on single UTF-16 units. That is enough because no listed character lies in the surrogate
// range, so both halves of an emoji pass through unchanged.
QString sanitizePrintText(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (isInvisibleMark(c)) {
            continue;
        }
        out.append(isSpecialSpace(c) ? QChar(u' ') : ch);
    }
    return out;
}

Json sanitizePrintValue(const Json &value)
{
    if (value.is_string()) {
        return toJson(sanitizePrintText(toQString(value.get_ref<const std::string &>())));
    }
    if (value.is_object()) {
        Json out = Json::object();
        // Keys stay untouched because readers look the fields up by them.
        for (const auto &[key, element] : value.items()) {
            out[key] = sanitizePrintValue(element);
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &element : value) {
            out.push_back(sanitizePrintValue(element));
        }
        return out;
    }
    return value;
}

} // namespace corvane
