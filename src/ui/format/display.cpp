/*
 * Turns raw cloud values into what a screen shows: a name in the wanted language, a colour, or a
 * text that keeps its left-to-right order. translatedText() brings a translation map given as an
 * object to JSON text, so that productDisplayName() alone holds the rule for choosing the
 * language. The functions share no state.
 */
#include "ui/format/display.h"

#include <limits>

namespace corvane {

QString productDisplayName(const QString &text, const QString &lang)
{
    const auto parsed = parseJson(text.toUtf8());
    if (!parsed || !parsed->is_object() || parsed->empty()) {
        return text;
    }
    const Json *value = jsonValue(*parsed, lang.toStdString().c_str());
    if (!value) {
        value = jsonValue(*parsed, "en");
    }
    if (!value) {
        // Cannot fail on an empty map, because that case returned the text unchanged above.
        value = &parsed->begin().value();
    }
    return jsonText(*value);
}

QString translatedText(const Json *value, const QString &lang)
{
    if (!value || value->is_null()) {
        return {};
    }
    return productDisplayName(value->is_object() ? QString::fromUtf8(dumpJson(*value)) : jsonText(*value), lang);
}

std::optional<QColor> hexColor(const Json &value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    QString text = toQString(value.get_ref<const std::string &>());
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        text.remove(hash, 1);
    }
    text = text.trimmed();
    if (text.size() == 6) {
        // Six digits carry no alpha, so a full one is put in front: 00FF80 becomes FF00FF80.
        text.prepend(QStringLiteral("FF"));
    }

    // An optional sign, then hexadecimal digits only (no "0x", no blanks inside).
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))) {
        negative = text[0] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size()) {
        return std::nullopt;
    }
    quint64 number = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        quint64 digit = 0;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            return std::nullopt;
        }
        // Tested before multiplying: times 16 pushes the top four bits out, so a number already
        // using them would wrap.
        if (number > (std::numeric_limits<quint64>::max() >> 4)) {
            return std::nullopt;
        }
        number = number * 16 + digit;
    }
    // The number must fit a signed 64-bit whole number; the colour takes its low 32 bits.
    if (number > quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0)) {
        return std::nullopt;
    }
    // Negates in two's complement: "-1" gives ~1 + 1, whose low 32 bits are FFFFFFFF, opaque
    // white.
    const quint32 argb = static_cast<quint32>(negative ? (~number + 1) : number);
    return QColor::fromRgba(argb);
}

QString leftToRightText(const QString &text)
{
    if (text.isEmpty()) {
        return text;
    }
    return QChar(0x2066) + text + QChar(0x2069);
}

} // namespace corvane
