#pragma once

// The error pane of the back office's online-only lists and pages (expenses, suppliers): a
// cloud-off icon, the failure and a Retry button, in a scrolling column so that a pull still
// refreshes. A network failure reads as the screen's own "online-only" sentence; any other
// failure as its text form.

#include <QString>
#include <QWidget>

#include <exception>

class QLabel;
class QPushButton;

namespace corvane {

class OnlineErrorPane : public QWidget {
    Q_OBJECT
public:
    // `offlineKey`: the text-table key of the sentence shown for a network failure.
    OnlineErrorPane(QString offlineKey, QWidget *parent = nullptr);

    void setError(std::exception_ptr error);
    QString message() const;
    // The pane's text for `error`: the offline sentence's key for a network failure (through
    // the text table), else the failure's text form ("error" for none).
    static QString messageFor(const std::exception_ptr &error, const QString &offlineKey);

signals:
    void retryRequested();

protected:
    void changeEvent(QEvent *event) override;

private:
    void render();

    QString offlineKey_;
    std::exception_ptr error_;
    QLabel *message_;
    QPushButton *retry_;
};

} // namespace corvane
