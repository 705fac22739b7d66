/*
 * Hands every key back unchanged as the text to show.
 */
#include "ui/app/texts.h"

namespace corvane {

QString uiText(const QString &key)
{
    return key;
}

} // namespace corvane
