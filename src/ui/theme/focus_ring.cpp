#include "ui/theme/focus_ring.h"

#include "ui/theme/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QPainter>
#include <QPen>
#include <QRegularExpression>
#include <QStyleFactory>
#include <QTabBar>

#include <algorithm>

namespace corvane {

void paintFocusRing(QPainter &painter, const QRect &bounds, qreal radius)
{
    paintFocusRing(painter, bounds, radius, palette::secondary);
}

void paintFocusRing(QPainter &painter, const QRect &bounds, qreal radius, const QColor &colour, bool dashed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(colour, kFocusRingWidth);
    if (dashed) {
        pen.setDashPattern({2.0, 1.5}); // in pen widths: 4 px dashes, 3 px gaps
    }
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const qreal half = kFocusRingWidth / 2.0;
    const QRectF ring = QRectF(bounds).adjusted(half, half, -half, -half);
    const qreal r = std::clamp(radius, 0.0, std::min(ring.width(), ring.height()) / 2);
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

qreal focusRingRadius(const QWidget *widget)
{
    const QVariant radius = widget->property("focusRingRadius");
    if (!radius.isValid()) {
        // The corners of the control's own sheet, so that the ring follows its shape.
        static const QRegularExpression corners(QStringLiteral(R"(border-radius:\s*(\d+)px)"));
        const QRegularExpressionMatch match = corners.match(widget->styleSheet());
        return match.hasMatch() ? match.captured(1).toDouble() : 8;
    }
    const qreal value = radius.toReal();
    return value < 0 ? widget->height() / 2.0 : value;
}

QColor focusRingColour(const QWidget *widget)
{
    const QVariant colour = widget->property("focusRingColour");
    return colour.isValid() ? colour.value<QColor>() : palette::secondary;
}

bool sheetDrawsFocusBorder(const QWidget *widget)
{
    // A rule for the focused state ("…:focus { … border… }") in the widget's own sheet.
    static const QRegularExpression focusBorder(QStringLiteral(R"(:focus[^{}]*\{[^}]*\bborder)"));
    return focusBorder.match(widget->styleSheet()).hasMatch();
}

void FocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                   const QWidget *widget) const
{
    if (element == PE_FrameFocusRect && qobject_cast<const QTabBar *>(widget) && sheetDrawsFocusBorder(widget)) {
        return; // the tab bar's sheet marks its focused tab itself: no faint box inside it
    }
    if (element != PE_FrameFocusRect || !widget
        || !(qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget))) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    // A chip with its ring apart hides its own border while focused: the ring is its one outline.
    const bool apart = widget->property("focusRingDashed").toBool();
    if (!apart && sheetDrawsFocusBorder(widget)) {
        return;
    }
    paintFocusRing(*painter, widget->rect(), focusRingRadius(widget), focusRingColour(widget), apart);
}

void setRingApartSheet(QAbstractButton *chip, const QString &bodyDeclarations)
{
    chip->setProperty("focusRingRadius", -1);
    chip->setProperty("focusRingDashed", true);
    chip->setStyleSheet(QStringLiteral("QPushButton { %1 margin: %2px; } QPushButton:focus { border-color: transparent; }")
                            .arg(bodyDeclarations)
                            .arg(kFocusRingRoom));
}

void installFocusRingStyle(QApplication &app)
{
    if (app.property("corvaneFocusRing").toBool()) {
        return;
    }
    app.setProperty("corvaneFocusRing", true);
    // The application takes the new style; the proxy takes its base.
    const QString base = QApplication::style()->name();
    QApplication::setStyle(new FocusRingStyle(QStyleFactory::create(base.isEmpty() ? QStringLiteral("Fusion") : base)));
}

} // namespace corvane
