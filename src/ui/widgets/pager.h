#pragma once

// The pager under the back office's paged lists (resources, suppliers, purchases, expenses): a
// white bar holding a previous arrow, "Page n of m" and a next arrow. It shows nothing while the
// list has one page or fewer. The arrows follow the reading direction (in Arabic the previous
// arrow stands on the right and points right).

#include <QWidget>

class QLabel;
class QToolButton;

namespace corvane {

class Pager : public QWidget {
    Q_OBJECT
public:
    explicit Pager(QWidget *parent = nullptr);

    // Shows page `page` of `lastPage`; an arrow is enabled only when its move is offered.
    void setPage(int page, int lastPage, bool canGoBack, bool canGoOn);
    // The usual offer: back from page 2 on, on while below the last page.
    void setPage(int page, int lastPage) { setPage(page, lastPage, page >= 2, page < lastPage); }

    int page() const { return page_; }
    int lastPage() const { return lastPage_; }
    QString text() const;

signals:
    void previousRequested();
    void nextRequested();

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void render();

    int page_ = 1;
    int lastPage_ = 1;
    QToolButton *previous_;
    QToolButton *next_;
    QLabel *label_;
};

} // namespace corvane
