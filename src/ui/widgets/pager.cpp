/*
 * Draws a bar with two arrows and a page text, and reports clicks without turning the page itself.
 * An arrow only emits its signal; the owner loads the page and calls setPage, which stores the
 * numbers, enables the arrows and shows or hides the bar. render makes icons and texts from that
 * stored state, so a change of language or direction can repeat it without the owner.
 */
#include "ui/widgets/pager.h"

#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace corvane {

namespace {

QToolButton *pagerArrow(const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setIconSize(QSize(24, 24));
    button->setFixedSize(kTouchTarget, kTouchTarget);
    // A tool button takes focus by Tab alone unless told otherwise; this lets a click focus it
    // too.
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

Pager::Pager(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pager"));
    // White, with a soft shade along its top edge, painted by the bar itself (paintEvent): a
    // blurred drop shadow was worked out again at every paint of the list above it, and cost as
    // much as the list's rows.

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->addStretch();
    previous_ = pagerArrow(QStringLiteral("pagerPrevious"), this);
    label_ = plainLabel(this, false);
    label_->setObjectName(QStringLiteral("pagerText"));
    next_ = pagerArrow(QStringLiteral("pagerNext"), this);
    row->addWidget(previous_);
    row->addWidget(label_);
    row->addWidget(next_);
    row->addStretch();
    connect(previous_, &QToolButton::clicked, this, &Pager::previousRequested);
    connect(next_, &QToolButton::clicked, this, &Pager::nextRequested);
    // Needs the arrows and the label made above. One page of one disables both arrows and hides
    // the bar until a longer list is set.
    setPage(1, 1);
}

// The numbers are taken as given, with no clamping. Through the two-number overload, page 1 of 3
// enables only next, 2 of 3 both and 3 of 3 only previous.
void Pager::setPage(int page, int lastPage, bool canGoBack, bool canGoOn)
{
    page_ = page;
    lastPage_ = lastPage;
    previous_->setEnabled(canGoBack);
    next_->setEnabled(canGoOn);
    render();
    setVisible(lastPage > 1);
}

QString Pager::text() const
{
    const AppLocalizations l10n = AppLocalizations::current();
    return l10n.t(QStringLiteral("Page")) + QLatin1Char(' ') + QString::number(page_) + QLatin1Char(' ')
           + l10n.t(QStringLiteral("of")) + QLatin1Char(' ') + QString::number(lastPage_);
}

void Pager::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The chevrons depend on the direction and the words on the language, so either change means
    // rendering again.
    if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::LanguageChange)
        render();
}

void Pager::render()
{
    // The row layout mirrors the buttons' places by itself from right to left, but not their
    // icons, so the chevrons are swapped here.
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const QString back = rtl ? QStringLiteral("chevron_right") : QStringLiteral("chevron_left");
    const QString on = rtl ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right");
    previous_->setIcon(appIcon(back, palette::secondary));
    next_->setIcon(appIcon(on, palette::secondary));
    // The arrows carry no text, so a screen reader needs these names.
    previous_->setAccessibleName(tr_(QStringLiteral("Previous")));
    next_->setAccessibleName(tr_(QStringLiteral("Next")));
    label_->setText(text());
}

void Pager::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.fillRect(rect(), palette::surface);
    // The shade fades from 0.14 at the edge through 0.07 at 2 pixels to nothing at 4, within the
    // row's top margin of 6, so it stays clear of the arrows and the text.
    constexpr int kShade = 4;
    QLinearGradient shade(0, 0, 0, kShade);
    shade.setColorAt(0, withAlpha(Qt::black, 0.14));
    shade.setColorAt(1, withAlpha(Qt::black, 0.0));
    painter.fillRect(QRect(0, 0, width(), kShade), shade);
}

} // namespace corvane
