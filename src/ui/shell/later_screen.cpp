/*
 * Builds a centred placeholder page from an icon, a translated title, a status line and an
 * untranslated screen name, with stretches above and below that hold the block in the middle at
 * greater heights.
 */
#include "ui/shell/later_screen.h"

#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"

#include <QLabel>
#include <QVBoxLayout>

namespace corvane {

LaterScreen::LaterScreen(ProviderContainer &container, const QString &title, const QString &screenName, QWidget *parent)
    : QWidget(parent), screenName_(screenName)
{
    setObjectName(QStringLiteral("later_screen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#later_screen { background: %1; }").arg(palette::pageBackground.name()));

    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(iconLabel(appIcon(QStringLiteral("construction"), palette::secondaryText), 48, this), 0,
                      Qt::AlignHCenter);
    auto *heading = plainLabel(this);
    heading->setObjectName(QStringLiteral("later_title"));
    heading->setAlignment(Qt::AlignCenter);
    heading->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700; color: %1;").arg(palette::secondary.name()));
    layout->addWidget(heading);
    auto *status = plainLabel(this);
    status->setAlignment(Qt::AlignCenter);
    status->setStyleSheet(QStringLiteral("font-size: 15px; color: %1;").arg(palette::secondaryText.name()));
    layout->addWidget(status);
    // The screen's own name, in its original spelling, so that nobody takes the page for a fault.
    auto *name = plainLabel(this);
    name->setObjectName(QStringLiteral("later_screen_name"));
    name->setText(screenName);
    name->setAlignment(Qt::AlignCenter);
    // The name is an identifier, not a translated text, so it keeps its left-to-right direction
    // even when the rest of the interface runs the other way.
    name->setLayoutDirection(Qt::LeftToRight);
    name->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; font-family: monospace;")
                            .arg(palette::secondaryText.name()));
    layout->addWidget(name);
    layout->addStretch();

    // The title is captured by value because the constructor's reference may be gone by the time
    // the language changes. It is a text key, looked up anew at each call, while the labels are
    // children of this page and can be captured as pointers.
    watchLocalizations(container, this, [heading, status, title](const AppLocalizations &l10n) {
        heading->setText(l10n.t(title));
        status->setText(l10n.t(QStringLiteral("Not available")));
    });
}

} // namespace corvane
