#pragma once

// A row of the register's lists (customers, countries): a leading mark, a bold title, up to two
// lines under it and an optional trailing text. Selected rows are tinted in the primary colour
// with a thicker border. At least kTouchTarget high; Enter, Return and Space press it.

#include <QPushButton>

class QLabel;

namespace corvane {

class SelectableTile : public QPushButton {
    Q_OBJECT
public:
    explicit SelectableTile(QWidget *parent = nullptr);

    void setLeading(const QString &glyph);
    void setTitle(const QString &title);
    // Empty hides the line; `leftToRight` keeps numbers and dial codes in their order.
    void setSubtitle(const QString &text, bool leftToRight = false);
    void setDetail(const QString &text);
    void setTrailing(const QString &text, const QColor &colour, bool bold, bool leftToRight = false);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }

    QLabel *leadingLabel() const { return leading_; }
    QLabel *detailLabel() const { return detail_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void restyle();

    bool selected_ = false;
    QLabel *leading_;
    QLabel *title_;
    QLabel *subtitle_;
    QLabel *detail_;
    QLabel *trailing_;
};

} // namespace corvane
