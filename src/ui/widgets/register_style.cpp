/*
 * Builds the ready-made widgets and display texts that the register's dialogs are put together
 * from. The factories return a styled widget owned by the given parent, and the caller sets texts
 * and connects signals. Button colours travel as style sheet text, while labels get theirs through
 * font and palette. The text helpers turn a JSON value into something to show and answer with an
 * empty string when there is nothing. The scroll helpers work on geometry, so they need content
 * that has already been laid out to give useful positions.
 */
#include "ui/widgets/register_style.h"

#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/labels.h"

#include <QLabel>
#include <QEvent>
#include <QPushButton>
#include <QScrollArea>

#include <algorithm>

namespace corvane {

QPushButton *filledButton(const QColor &colour, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setMinimumHeight(kTouchTarget);
    button->setCursor(Qt::PointingHandCursor);
    // The first sheet's arg() calls are resolved before the focus rule is appended. The 0, 8 and
    // 18 handed to focusRing() repeat this sheet's border and padding, so change both together.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                         " padding: 8px 18px; font-weight: 700; }"
                                         " QPushButton:disabled { background: %2; color: white; }")
                              .arg(colour.name(), cssRgba(withAlpha(colour, 0.38)))
                          + focusRing(QStringLiteral("QPushButton"), 0, 8, 18, palette::secondary));
    return button;
}

QPushButton *textButton(const QColor &colour, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setMinimumHeight(kTouchTarget);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; padding: 6px 14px; color: %1;"
                                         " font-weight: 600; border-radius: 10px; }"
                                         " QPushButton:pressed { background: %2; }"
                                         " QPushButton:disabled { color: #B0B0B0; }")
                              .arg(colour.name(), cssRgba(withAlpha(colour, 0.12))));
    return button;
}

QPushButton *closeButton(QWidget *parent, const QColor &colour)
{
    auto *button = new QPushButton(QStringLiteral("\u2715"), parent);
    button->setFixedSize(kTouchTarget, kTouchTarget);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1; font-size: 18px;"
                                         " border-radius: 24px; padding: 0; }"
                                         " QPushButton:pressed { background: #ECEDF0; }")
                              .arg(colour.name()));
    // Half of the 48 pixel side is 24, the same radius as in the sheet above; the property has to
    // follow if the sheet's radius changes.
    button->setProperty("focusRingRadius", kTouchTarget / 2);
    return button;
}

QLabel *styledLabel(QWidget *parent, int pixelSize, int weight, const QColor &colour, bool wrap)
{
    return styleLabel(plainLabel(parent, wrap), pixelSize, weight, colour, wrap);
}

// Works on a label that already exists, so styledLabel() and callers with their own label end up
// with the same look. Size, weight and colour go through QFont and the palette's WindowText role,
// which leaves the label's style sheet untouched.
QLabel *styleLabel(QLabel *label, int pixelSize, int weight, const QColor &colour, bool wrap)
{
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

// A map is first written out as JSON text, so a map and a string holding the same map go through
// the one l10n.name() lookup. Numbers and other kinds skip the lookup and are shown as plain text.
QString displayName(const Json &value, const AppLocalizations &l10n)
{
    if (value.is_null()) {
        return {};
    }
    if (value.is_object()) {
        return l10n.name(QString::fromUtf8(dumpJson(value)));
    }
    if (value.is_string()) {
        return l10n.name(toQString(value.get<std::string>()));
    }
    return jsonText(value);
}

QString displayNameOf(const Json &object, const char *key, const AppLocalizations &l10n)
{
    const Json *value = jsonFind(object, key);
    return value ? displayName(*value, l10n) : QString();
}

QString dialogCardStyle(const QString &objectName, int radius)
{
    return QStringLiteral("QDialog#%1 { background: white; border-radius: %2px; }").arg(objectName).arg(radius);
}

QString cssRgba(const QColor &c)
{
    // The channels run from 0 to 255 but alpha is a fraction from 0 to 1: opaque white gives
    // "rgba(255,255,255,1)".
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF());
}

QString moneyText(const Json *value)
{
    if (!value || value->is_null()) {
        return {};
    }
    if (value->is_object()) {
        return jsonTextOf(*value, "formatted");
    }
    return jsonText(*value);
}

QScrollArea *verticalScrollArea(QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    // The page scrolls to the control that has the keyboard; the area itself is no Tab stop (it
    // shows no focus).
    area->setFocusPolicy(Qt::NoFocus);
    area->setFrameShape(QFrame::NoFrame);
    // The area resizes its widget to the viewport's width, which is what makes it workable to
    // switch the horizontal bar off: texts wrap instead of running out of reach.
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

namespace {

class ContentHighArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

    // QScrollArea limits its own hint, so only the width is taken from it and the height comes
    // from the content. Content that wraps is measured at its present width, and the result is not
    // allowed below its minimum. With a 600 pixel form and no frame the hint is 600 + 2 * 0 = 600.
    QSize sizeHint() const override
    {
        QSize size = QScrollArea::sizeHint();
        if (const QWidget *content = widget()) {
            const int width = content->width();
            const int height = content->hasHeightForWidth() ? content->heightForWidth(width) : content->sizeHint().height();
            size.setHeight(std::max(height, content->minimumSizeHint().height()) + 2 * frameWidth());
        }
        return size;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Content posts a LayoutRequest when its layout changes. updateGeometry() makes the
        // surrounding layout ask for sizeHint() again; without it the area would keep the old
        // height. The event still goes on to the base class, which follows its widget through the
        // same filter.
        if (watched == widget() && event->type() == QEvent::LayoutRequest) {
            updateGeometry();
        }
        return QScrollArea::eventFilter(watched, event);
    }
};

} // namespace

QScrollArea *contentHighScrollArea(QWidget *content, QWidget *parent)
{
    auto *area = new ContentHighArea(parent);
    area->setFocusPolicy(Qt::NoFocus);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidget(content);
    content->installEventFilter(area);
    return area;
}

void showWholeIn(QScrollArea *area, QWidget *child, int margin)
{
    // mapTo() needs an ancestor of the child, so a child from elsewhere, or an area without a
    // widget, is left alone.
    if (!area->widget() || !area->widget()->isAncestorOf(child)) {
        return;
    }
    const QPoint at = child->mapTo(area->widget(), QPoint(0, 0));
    const int halfWidth = child->width() / 2;
    const int halfHeight = child->height() / 2;
    // ensureVisible() takes a point and the distance to keep around it, so the child's centre is
    // passed with half its size plus the margin. A child at y 300 with height 40 and margin 12
    // gives centre 320 and distance 32, which covers 288 to 352.
    area->ensureVisible(at.x() + halfWidth, at.y() + halfHeight, halfWidth + margin, halfHeight + margin);
}

void tabAfter(QWidget *anchor, const QList<QWidget *> &widgets)
{
    QWidget *previous = anchor;
    for (QWidget *widget : widgets) {
        // Each widget is chained to the one before it. Placing every one after the anchor instead
        // would reverse their order. An empty list changes nothing.
        QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

} // namespace corvane
