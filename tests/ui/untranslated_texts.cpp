/*
 * Finds the string keys that C++ source text hands to text-table calls, working on the characters
 * alone. Each source is blanked twice: calls are looked for in the copy without literals, and
 * their keys are read at the same offsets in the copy that keeps them. This works because blanking
 * swaps characters one for one. Named constants are collected before any key is read, for a tree
 * from all its sources, so a key given by name can be looked up.
 */
#include "untranslated_texts.h"

#include "ui/l10n/app_localizations.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

namespace corvane::test {

namespace {

// The text with its comments blanked (line breaks kept, so positions keep their lines); string
// and character literals, raw ones too, are kept whole, or blanked too with `literals`.
QString withoutComments(const QString &code, bool literals = false)
{
    // The result starts as a copy and is only overwritten, never shortened, so an offset found in
    // one blanked copy is valid in the other and in the source.
    QString out = code;
    const qsizetype n = code.size();
    qsizetype i = 0;
    const auto blank = [&out](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to; ++k) {
            if (out[k] != QLatin1Char('\n')) {
                out[k] = QLatin1Char(' ');
            }
        }
    };
    while (i < n) {
        const QChar c = code[i];
        if (c == QLatin1Char('/') && i + 1 < n && code[i + 1] == QLatin1Char('/')) {
            const qsizetype end = code.indexOf(QLatin1Char('\n'), i);
            blank(i, end < 0 ? n : end);
            i = end < 0 ? n : end;
        } else if (c == QLatin1Char('/') && i + 1 < n && code[i + 1] == QLatin1Char('*')) {
            const qsizetype end = code.indexOf(QLatin1String("*/"), i + 2);
            blank(i, end < 0 ? n : end + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('R') && i + 1 < n && code[i + 1] == QLatin1Char('"')
                   && (i == 0 || !(code[i - 1].isLetterOrNumber() || code[i - 1] == QLatin1Char('_')))) {
            // The delimiter before the parenthesis is part of the closing mark: R"re( is closed by
            // )re", so a plain )" inside such a literal does not end it. With no opening or
            // closing mark, the rest of the text counts as the literal.
            const qsizetype open = code.indexOf(QLatin1Char('('), i + 2);
            const QString close = QLatin1Char(')') + code.mid(i + 2, open - i - 2) + QLatin1Char('"');
            const qsizetype end = open < 0 ? -1 : code.indexOf(close, open);
            const qsizetype after = end < 0 ? n : end + close.size();
            if (literals) {
                blank(i, after);
            }
            i = after;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype start = i++;
            while (i < n && code[i] != c && code[i] != QLatin1Char('\n')) {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the literal.
                i += code[i] == QLatin1Char('\\') ? 2 : 1;
            }
            ++i;
            if (literals) {
                // The quotes stay and only the body is blanked. After an unclosed literal i can
                // lie past the end of the text, which is why it is capped at n.
                blank(start + 1, std::min(i, n) - 1);
            }
        } else {
            ++i;
        }
    }
    return out;
}

// The value of one literal's body (between its quotes).
QString unescaped(QStringView body)
{
    QString out;
    for (qsizetype i = 0; i < body.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it stands.
        if (body[i] != QLatin1Char('\\') || i + 1 >= body.size()) {
            out += body[i];
            continue;
        }
        const QChar e = body[++i];
        if (e == QLatin1Char('n')) {
            out += QLatin1Char('\n');
        } else if (e == QLatin1Char('t')) {
            out += QLatin1Char('\t');
        } else if (e == QLatin1Char('u') || e == QLatin1Char('x')) {
            const qsizetype digits = e == QLatin1Char('u') ? 4 : 2;
            out += QChar(body.mid(i + 1, digits).toUShort(nullptr, 16));
            i += digits;
        } else {
            out += e; // \" \' \\ and the like
        }
    }
    return out;
}

// The literal key that starts at `at` (past blanks, through QStringLiteral(, QString::fromUtf8(
// and the like): adjacent literals joined, or the value of a named string constant. None when the
// key is an expression.
std::optional<QString> keyAt(const QString &code, qsizetype at, const QHash<QString, QString> &constants)
{
    // \G ties a match to the given offset, so a literal further along in the code is not taken for
    // this argument.
    static const QRegularExpression wrapper(
        QString::fromUtf8(R"(\G\s*(?:QStringLiteral|QLatin1String|QString::fromUtf8|QString::fromLatin1|QString)\s*\()"));
    // The literals make the whole argument: the wrapper's parenthesis, if any, then the end of
    // the argument follow them.
    static const QRegularExpression literals(QString::fromUtf8(R"(\G\s*((?:(?:u8)?"(?:[^"\\\n]|\\.)*"\s*)+)\s*[),])"));
    // Two closing marks are needed here, the wrapper's parenthesis and then the end of the
    // argument. QStringLiteral("a") + b has a plus after the first one, so it gives no key.
    static const QRegularExpression wrappedLiterals(
        QString::fromUtf8(R"(\G\s*((?:(?:u8)?"(?:[^"\\\n]|\\.)*"\s*)+)\s*\)\s*[),])"));
    static const QRegularExpression one(QString::fromUtf8(R"re("((?:[^"\\\n]|\\.)*)")re"));
    // Namespace qualifiers are matched but not captured, because the constants are stored under
    // their bare names.
    static const QRegularExpression constant(QString::fromUtf8(R"(\G\s*(?:\w+::)*(k[A-Z]\w*)\s*\))"));
    bool wrapped = false;
    if (const auto m = wrapper.match(code, at); m.hasMatch()) {
        at = m.capturedEnd();
        wrapped = true;
    }
    if (const auto m = (wrapped ? wrappedLiterals : literals).match(code, at); m.hasMatch()) {
        QString key;
        for (auto it = one.globalMatch(m.captured(1)); it.hasNext();) {
            key += unescaped(it.next().capturedView(1));
        }
        return key;
    }
    if (const auto m = constant.match(code, at); m.hasMatch() && constants.contains(m.captured(1))) {
        return constants.value(m.captured(1));
    }
    return std::nullopt;
}

// Where the argument after the one starting at `at` starts (past its comma), or -1.
qsizetype nextArgument(const QString &code, qsizetype at)
{
    // The scan starts inside the call's parentheses, so the call's own closing one takes depth to
    // -1 and means that no argument follows. In (f(a, b), "x") the comma between a and b is at
    // depth 1 and is passed over; the next one, at depth 0, ends the argument.
    int depth = 0;
    for (qsizetype i = at; i < code.size(); ++i) {
        const QChar c = code[i];
        if (c == QLatin1Char('"')) {
            // Strings are jumped over so that commas and brackets in them do not count.
            for (++i; i < code.size() && code[i] != QLatin1Char('"'); i += code[i] == QLatin1Char('\\') ? 2 : 1) {
            }
        } else if (c == QLatin1Char('(') || c == QLatin1Char('{') || c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(')') || c == QLatin1Char('}') || c == QLatin1Char(']')) {
            if (--depth < 0) {
                return -1;
            }
        } else if (c == QLatin1Char(',') && depth == 0) {
            return i + 1;
        } else if (c == QLatin1Char(';')) {
            // A semicolon at any depth stops the search, which keeps it from running on into later
            // statements.
            return -1;
        }
    }
    return -1;
}

// The named string constants of `code` ("kName[] = "...";", "*kName = "...";").
void collectConstants(const QString &code, QHash<QString, QString> &constants)
{
    // Only definitions made up wholly of literals up to the semicolon match, with names of a k and
    // a capital letter.
    static const QRegularExpression definition(
        QString::fromUtf8(R"(\bchar\s*(?:const\s*)?\*?\s*(?:const\s+)?(k[A-Z]\w*)\s*(?:\[\])?\s*=\s*((?:"(?:[^"\\\n]|\\.)*"\s*)+);)"));
    static const QRegularExpression one(QString::fromUtf8(R"re("((?:[^"\\\n]|\\.)*)")re"));
    for (auto it = definition.globalMatch(code); it.hasNext();) {
        const auto m = it.next();
        QString value;
        for (auto part = one.globalMatch(m.captured(2)); part.hasNext();) {
            value += unescaped(part.next().capturedView(1));
        }
        // A name met again replaces the earlier value.
        constants.insert(m.captured(1), value);
    }
}

// The literal keys of one source's text-table calls, with their lines.
std::vector<FoundKey> literalKeys(const QString &source, const QHash<QString, QString> &constants)
{
    // The word boundary keeps longer names that end in t out, such as set(.
    static const QRegularExpression call(QString::fromUtf8(R"(\b(t|tr_|productFormText|counted)\s*\()"));
    const QString code = withoutComments(source);
    const QString bare = withoutComments(source, true); // where calls are: not inside a literal
    std::vector<FoundKey> found;
    for (auto it = call.globalMatch(bare); it.hasNext();) {
        const auto m = it.next();
        const int line = int(code.left(m.capturedStart()).count(QLatin1Char('\n'))) + 1;
        std::vector<qsizetype> starts{m.capturedEnd()};
        if (m.captured(1) == QLatin1String("counted")) {
            // The count first, then one key (a phrase after the number) or two (one and other).
            starts.clear();
            // For counted(report.added, "added") the first step finds the start of "added" and the
            // second returns -1, so one start is kept.
            for (qsizetype at = nextArgument(code, m.capturedEnd()); at >= 0 && starts.size() < 2; at = nextArgument(code, at)) {
                starts.push_back(at);
            }
        }
        for (const qsizetype at : starts) {
            if (auto key = keyAt(code, at, constants)) {
                found.push_back({*key, line, QString()});
            }
        }
    }
    return found;
}

} // namespace

std::vector<TextKeyCase> textKeyReadingCases()
{
    std::vector<TextKeyCase> cases;
    cases.push_back({"wrapped and bare", R"(a(l10n.t(QStringLiteral("Close"))); b(tr_("Back")); t("Bill");)", QStringList{"Close", "Back", "Bill"}});
    cases.push_back({"literal on the next line, joined", "x(l10n.t(QStringLiteral(\n        \"The printers file \"\n        \"could not be read.\")));", QStringList{"The printers file could not be read."}});
    cases.push_back({"escapes", R"(l10n_.t(QStringLiteral("A\nB \u2014 \"C\" \\ D")))", QStringList{QStringLiteral("A\nB \u2014 \"C\" \\ D")}});
    cases.push_back({"named constant", "constexpr char kGone[] = \"Gone \" \"away\";\nf(tr_(QString::fromUtf8(kGone)));", QStringList{"Gone away"}});
    cases.push_back({"counted, one key and two keys", R"(counted(report.added, "added"); l10n.counted(n, QStringLiteral("{n} item"), QStringLiteral("{n} items"));)", QStringList{"added", "{n} item", "{n} items"}});
    // In turn: a plain variable, an expression behind the wrapper, a constant defined nowhere in
    // the snippet, and a function that is not a text-table call.
    cases.push_back({"keys built at run time are passed by", R"(l10n.t(key); tr_(QStringLiteral("a") + b); l10n.t(QString::fromUtf8(kUnknown)); set(QStringLiteral("x"));)", QStringList{}});
    cases.push_back({"comments and other literals are passed by", "// l10n.t(\"Commented\")\n/* tr_(\"Blocked\") */ s = \"tr_(\\\"Quoted\\\")\"; u = R\"(t(\"Raw\"))\"; l10n.t(\"Real\");", QStringList{"Real"}});
    return cases;
}

std::vector<FoundKey> literalKeysOf(const QString &code)
{
    // Comments are blanked first, so a commented-out definition gives no constant.
    QHash<QString, QString> constants;
    collectConstants(withoutComments(code), constants);
    return literalKeys(code, constants);
}

std::vector<FoundKey> literalKeysOfTree(const QHash<QString, QString> &sources)
{
    // Collecting needs a pass of its own: a source may use a constant from another, and the hash
    // may hand out the user before the definer.
    QHash<QString, QString> constants;
    for (const QString &code : sources) {
        collectConstants(withoutComments(code), constants);
    }
    std::vector<FoundKey> all;
    // Files come in the hash's order, which is not fixed; within a file the keys keep the order of
    // their calls.
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        for (FoundKey found : literalKeys(it.value(), constants)) {
            found.file = it.key();
            all.push_back(std::move(found));
        }
    }
    return all;
}

} // namespace corvane::test

