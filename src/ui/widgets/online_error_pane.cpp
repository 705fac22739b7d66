/*
 * Shows a stored failure as a message and a button inside a scroll area, keeping the exception
 * itself rather than the words made from it. The constructor, setError and a language change all
 * go through render, which works the text out again from error_ and offlineKey_, so a new language
 * needs no new call from outside. The button only emits retryRequested: the pane neither retries
 * nor clears its error by itself.
 */
#include "ui/widgets/online_error_pane.h"

#include "data/remote/api_client.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kErrorPaneTopSpace = 80;
constexpr int kErrorPaneIconSize = 48;
} // namespace

OnlineErrorPane::OnlineErrorPane(QString offlineKey, QWidget *parent) : QWidget(parent), offlineKey_(std::move(offlineKey))
{
    setObjectName(QStringLiteral("onlineErrorPane"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    QScrollArea *scroll = verticalScrollArea(this);
    outer->addWidget(scroll);
    auto *column = new QWidget(scroll);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(16, 0, 16, 16);
    layout->setSpacing(0);
    layout->addSpacing(kErrorPaneTopSpace);
    layout->addWidget(iconLabel(appIcon(QStringLiteral("cloud_off"), palette::emptyIcon), kErrorPaneIconSize, column), 0,
                      Qt::AlignHCenter);
    layout->addSpacing(12);
    message_ = plainLabel(column);
    message_->setObjectName(QStringLiteral("errorPaneMessage"));
    message_->setAlignment(Qt::AlignCenter);
    message_->setContentsMargins(16, 16, 16, 16);
    layout->addWidget(message_);
    retry_ = filledButton(palette::primary, column);
    retry_->setObjectName(QStringLiteral("errorPaneRetry"));
    retry_->setIcon(appIcon(QStringLiteral("refresh"), Qt::white));
    connect(retry_, &QPushButton::clicked, this, &OnlineErrorPane::retryRequested);
    layout->addWidget(retry_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    scroll->setWidget(column);
    // Comes last because render writes to message_ and retry_. With no error set yet, the message
    // reads "error".
    render();
}

QString OnlineErrorPane::messageFor(const std::exception_ptr &error, const QString &offlineKey)
{
    if (!error) {
        return QStringLiteral("error");
    }
    try {
        // An exception_ptr can't be looked into, so the failure is thrown again and sorted by the
        // catch clauses. Rethrowing a null one is undefined, hence the check above.
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        return e.kind() == ApiErrorKind::network ? tr_(offlineKey) : e.text();
    } catch (...) {
        return describeException(error);
    }
}

void OnlineErrorPane::setError(std::exception_ptr error)
{
    error_ = std::move(error);
    render();
}

QString OnlineErrorPane::message() const
{
    return message_->text();
}

void OnlineErrorPane::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Both texts were translated when they were set, so they have to be made again in the new
    // language.
    if (event->type() == QEvent::LanguageChange) {
        render();
    }
}

void OnlineErrorPane::render()
{
    message_->setText(messageFor(error_, offlineKey_));
    retry_->setText(tr_(QStringLiteral("Retry")));
}

} // namespace corvane
