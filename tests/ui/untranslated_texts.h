#pragma once

// Reading the sources for the text keys they hand to the text table as literals: the calls
// t(...), tr_(...), productFormText(...) and counted(...) whose key is a string literal (adjacent
// literals joined, escapes read) or a named string constant. Keys built at run time are passed by.
// Kept apart from the test class: the code generator of QObject classes misreads raw literals
// that hold quotes.

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

namespace corvane::test {

struct FoundKey {
    QString key;
    int line = 0;
    QString file; // set by literalKeysOfTree
};

// The keys of one piece of code, with the string constants it defines itself.
std::vector<FoundKey> literalKeysOf(const QString &code);
// The keys of a tree of sources (path -> text), with the string constants of all of them.
std::vector<FoundKey> literalKeysOfTree(const QHash<QString, QString> &sources);

// Small pieces of code and the keys read from them.
struct TextKeyCase {
    const char *name;
    QString code;
    QStringList keys;
};
std::vector<TextKeyCase> textKeyReadingCases();

} // namespace corvane::test
