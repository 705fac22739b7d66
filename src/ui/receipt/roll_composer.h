#pragma once

// The engine under every printed roll document (bill, kitchen ticket, session report): texts are
// laid out with QTextLayout at the PDF's resolution (so the PDF breaks lines exactly as the model
// says), placed top to bottom by a Composer that records paint steps and the placed texts, and
// the steps are painted on one QPdfWriter page as tall as the content.

#include "ui/receipt/print_theme.h"
#include "ui/receipt/receipt_document.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane::roll {

// The PDF is drawn at this resolution; text is laid out for it, so line breaks in the PDF are
// those of the layout model.
inline constexpr int kPdfDpi = 1200;
inline constexpr double kUnit = kPdfDpi / 72.0; // device units per point

// One laid-out paragraph, sizes in points.
struct Para {
    std::shared_ptr<QTextLayout> layout;
    QString text;
    double size = 0;
    bool bold = false;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    double height = 0;
    // The widest line's natural width.
    double natural = 0;
    // Where the glyphs stand inside the paragraph box.
    QRectF inkRect;
};

using PaintOp = std::function<void(QPainter &)>;

class Composer {
public:
    // `scale` multiplies the sizes given through fs() and gap().
    Composer(const PrintTheme &theme, double scale, Qt::LayoutDirection direction, double pageWidth, ReceiptLayout &model)
        : theme_(theme), scale_(scale), dir_(direction), left_(kRollMarginPt),
          width_(pageWidth - 2 * kRollMarginPt), model_(model)
    {
        measure_.open(QIODevice::WriteOnly);
        measureDevice_ = std::make_unique<QPdfWriter>(&measure_);
        measureDevice_->setResolution(kPdfDpi);
        y_ = kRollMarginPt;
    }

    double fs(double size) const { return size * scale_; }
    void gap(double points) { y_ += points * scale_; }
    void advance(double points) { y_ += points; }
    double y() const { return y_; }
    double left() const { return left_; }
    double width() const { return width_; }
    bool rtl() const { return dir_ == Qt::RightToLeft; }
    Qt::LayoutDirection dir() const { return dir_; }
    std::vector<PaintOp> &ops() { return ops_; }

    QFont font(double size, bool bold) const { return theme_.font(size, bold); }

    Para para(const QString &text, double size, bool bold, double width, Qt::Alignment align, Qt::LayoutDirection direction,
              const QList<QTextLayout::FormatRange> &formats = {}, double letterSpacing = 0, bool wrap = true)
    {
        Para p;
        p.text = text;
        p.size = size;
        p.bold = bold;
        p.direction = direction;
        QFont f = font(size, bold);
        if (letterSpacing != 0) {
            // The spacing scales with the font to the device like its size: given in points.
            f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
        }
        p.layout = std::make_shared<QTextLayout>(text, f, measureDevice_.get());
        // QTextLayout aligns visually only: leading and trailing are resolved here.
        Qt::Alignment visual = align;
        if (!(align & Qt::AlignAbsolute) && direction == Qt::RightToLeft && (align & (Qt::AlignLeft | Qt::AlignRight))) {
            visual ^= Qt::AlignLeft | Qt::AlignRight;
        }
        QTextOption option(visual);
        option.setTextDirection(direction);
        option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
        p.layout->setTextOption(option);
        p.layout->setFormats(formats);
        p.layout->beginLayout();
        double h = 0;
        QRectF ink;
        for (;;) {
            QTextLine line = p.layout->createLine();
            if (!line.isValid()) {
                break;
            }
            line.setLineWidth(std::max(1.0, width) * kUnit);
            line.setPosition(QPointF(0, h));
            h += line.height();
            p.natural = std::max(p.natural, line.naturalTextWidth() / kUnit);
            // Where the glyphs stand after alignment (naturalTextRect ignores it).
            const int start = line.textStart();
            const int end = start + line.textLength();
            const double x1 = line.cursorToX(start);
            const double x2 = line.cursorToX(end);
            const QRectF r(std::min(x1, x2), line.y(), std::abs(x2 - x1), line.height());
            ink = ink.isNull() ? r : ink.united(r);
        }
        p.layout->endLayout();
        p.height = h / kUnit;
        p.inkRect = QRectF(ink.x() / kUnit, ink.y() / kUnit, ink.width() / kUnit, ink.height() / kUnit);
        return p;
    }

    // Draws the paragraph with its box's top-left corner at (x, y) points.
    void place(const Para &p, double x, double y, const QColor &color)
    {
        const auto layout = p.layout;
        ops_.push_back([layout, x, y, color](QPainter &painter) {
            painter.setPen(color);
            layout->draw(&painter, QPointF(x * kUnit, y * kUnit));
        });
        model_.texts.push_back({p.text, p.inkRect.translated(x, y), p.size, p.bold, color, p.direction});
    }

    // A paragraph over the full width at the current height; advances past it.
    void line(const QString &text, double size, bool bold, const QColor &color, Qt::Alignment align,
              std::optional<Qt::LayoutDirection> direction = std::nullopt, double letterSpacing = 0)
    {
        const Para p = para(text, size, bold, width_, align, direction.value_or(dir_), {}, letterSpacing);
        place(p, left_, y_, color);
        y_ += p.height;
    }

    void centred(const QString &text, double size, bool bold, const QColor &color,
                 std::optional<Qt::LayoutDirection> direction = std::nullopt, double letterSpacing = 0)
    {
        line(text, size, bold, color, Qt::AlignHCenter, direction, letterSpacing);
    }

    void fill(const QRectF &rect, const QColor &color)
    {
        ops_.push_back([rect, color](QPainter &painter) {
            painter.fillRect(QRectF(rect.x() * kUnit, rect.y() * kUnit, rect.width() * kUnit, rect.height() * kUnit), color);
        });
    }

    // A horizontal rule of `height` points across the width.
    void rule(double height, const QColor &color = Qt::black)
    {
        fill(QRectF(left_, y_, width_, height), color);
        y_ += height;
    }

    // A divider: a band `box` points high with a line of `thickness` points across its middle.
    void divider(double thickness, double box = 16)
    {
        advance((box - thickness) / 2);
        rule(thickness);
        advance((box - thickness) / 2);
    }

    // The outline of a rounded box, the pen centred on the rectangle's edges.
    void outline(const QRectF &rect, double penWidth, double radius, const QColor &color = Qt::black)
    {
        ops_.push_back([rect, penWidth, radius, color](QPainter &painter) {
            painter.save();
            QPen pen(color);
            pen.setWidthF(penWidth * kUnit);
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect.x() * kUnit, rect.y() * kUnit, rect.width() * kUnit, rect.height() * kUnit),
                                    radius * kUnit, radius * kUnit);
            painter.restore();
        });
    }

    // The label at the start side and the value at the end side.
    void sideBySide(const QString &label, const QString &value, double size, bool bold, const QColor &color,
                    double pad, bool valueLeftToRight)
    {
        const Qt::LayoutDirection valueDir = valueLeftToRight ? Qt::LeftToRight : dir_;
        const Qt::Alignment valueAlign = Qt::AlignAbsolute | (rtl() ? Qt::AlignLeft : Qt::AlignRight);
        const Para v = para(value, size, bold, width_, valueAlign, valueDir);
        const double labelWidth = std::max(width_ / 3, width_ - v.natural - 4);
        const Para l = para(label, size, bold, labelWidth, Qt::AlignLeading, dir_);
        const double top = y_ + pad;
        place(l, rtl() ? left_ + width_ - labelWidth : left_, top, color);
        if (!value.isEmpty()) {
            place(v, left_, top, color);
        }
        y_ = top + std::max(l.height, v.height) + pad;
    }

private:
    const PrintTheme &theme_;
    double scale_;
    Qt::LayoutDirection dir_;
    double left_;
    double width_;
    double y_ = 0;
    ReceiptLayout &model_;
    QBuffer measure_;
    std::unique_ptr<QPdfWriter> measureDevice_;
    std::vector<PaintOp> ops_;
};

// The recorded paint steps on one PDF page of `page` points (QPdfWriter writes whole points).
QByteArray paintRollPdf(const QSizeF &page, const std::vector<PaintOp> &ops);

} // namespace corvane::roll
