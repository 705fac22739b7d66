#pragma once

#include <QWidget>

namespace corvane {

// A screen that stands where a later step of the till will be: a title and one line.
class PlaceholderScreen : public QWidget {
    Q_OBJECT
public:
    PlaceholderScreen(const QString &objectName, const QString &titleKey, const QString &lineKey,
                      QWidget *parent = nullptr);
};

// A centred progress indicator on the page background.
class ProgressPage : public QWidget {
    Q_OBJECT
public:
    explicit ProgressPage(QWidget *parent = nullptr);
};

} // namespace corvane
