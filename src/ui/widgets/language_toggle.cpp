/*
 * Shows the current language on a tool button and opens the language dialog on a click; the click
 * handler sets no text itself, as the label and tooltip are written only in the localizations
 * callback.
 */
#include "ui/widgets/language_toggle.h"

#include "ui/l10n/app_localizations.h"
#include "ui/l10n/language.h"
#include "ui/l10n/language_icons.h"
#include "ui/widgets/language_dialog.h"

namespace corvane {

namespace {
constexpr int kLanguageToggleIconSize = 18;
}

LanguageToggle::LanguageToggle(ProviderContainer &container, QWidget *parent)
    : QToolButton(parent), container_(container)
{
    setObjectName(QStringLiteral("languageToggle"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(kLanguageToggleIconSize, kLanguageToggleIconSize));
    // The icon's colour is read from the palette once, at construction.
    setIcon(translateIcon(palette().color(QPalette::ButtonText)));

    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) {
        setText(languageOptionFor(l10n.lang()).nativeName);
        setToolTip(l10n.t(QStringLiteral("Language")));
    });
    // The returned task is dropped: the dialog saves and publishes the choice itself.
    connect(this, &QToolButton::clicked, this, [this] { showLanguageDialog(container_, this); });
}

} // namespace corvane
