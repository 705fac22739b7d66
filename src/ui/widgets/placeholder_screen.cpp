/*
 * Builds two plain full-page widgets that only display something: a centred title with an optional
 * line, and a centred busy bar. Each sets up its layout and style once, in its constructor, and
 * has no behaviour afterwards.
 */
#include "ui/widgets/placeholder_screen.h"

#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace corvane {

PlaceholderScreen::PlaceholderScreen(const QString &objectName, const QString &titleKey, const QString &lineKey,
                                     QWidget *parent)
    : QWidget(parent)
{
    setObjectName(objectName);
    // A QWidget subclass paints a style sheet's background only with this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The selector names this one widget, so the background does not spread to the labels inside.
    // The object name therefore has to be valid as a style sheet identifier.
    setStyleSheet(QStringLiteral("QWidget#%1 { background: %2; }").arg(objectName, palette::pageBackground.name()));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch();
    auto *title = new QLabel(tr_(titleKey), this);
    // Plain text keeps characters such as "<" in a translation from being read as markup.
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700; color: %1;").arg(palette::secondary.name()));
    layout->addWidget(title);
    // An empty key leaves the line out altogether, so the title alone is centred between the two
    // stretches.
    if (!lineKey.isEmpty()) {
        auto *line = new QLabel(tr_(lineKey), this);
        line->setTextFormat(Qt::PlainText);
        line->setAlignment(Qt::AlignCenter);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
        layout->addWidget(line);
    }
    layout->addStretch();
}

ProgressPage::ProgressPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("progress_page"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#progress_page { background: %1; }").arg(palette::pageBackground.name()));
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QProgressBar(this);
    bar->setRange(0, 0); // busy indicator
    bar->setTextVisible(false);
    bar->setFixedWidth(160);
    layout->addStretch();
    layout->addWidget(bar, 0, Qt::AlignCenter);
    layout->addStretch();
}

} // namespace corvane
