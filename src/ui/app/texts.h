#pragma once

#include <QString>

namespace corvane {

// The text of `key` in the till's current language (the text table's lookup).
QString uiText(const QString &key);

} // namespace corvane
