#pragma once

// Pieces shared by the register screen and the offline register panel: the layout that puts
// panels side by side on wide screens and stacks them in one scrolling column on narrow ones,
// the grid of square-ish tiles, the product tile, the search field, the empty-state picture and
// the amber offline-mode banner with its "Reconnect" action.

#include "core/json.h"
#include "ui/widgets/register_style.h"

#include <QAbstractButton>
#include <QFrame>
#include <QLayout>
#include <QPointer>
#include <QString>

#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace corvane {

class ProviderContainer;

// Panels side by side from `wideFrom` pixels of width, else one vertically scrolling column
// with a 1-pixel divider after the first panel. The arrangement is chosen again whenever the
// width crosses the threshold.
class ResponsivePanels : public QWidget {
    Q_OBJECT
public:
    struct Panel {
        QWidget *widget = nullptr;
        // Wide: share of the free width (0 with a fixed width).
        int stretch = 1;
        // Wide: a fixed width, or 0.
        int fixedWidth = 0;
        // Narrow: the panel's height in the column.
        int narrowHeight = 400;
    };

    ResponsivePanels(int wideFrom, std::vector<Panel> panels, QWidget *parent = nullptr);
    bool isWide() const { return wide_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void arrange(bool wide);

    int wideFrom_;
    std::vector<Panel> panels_;
    QWidget *holder_ = nullptr;
    bool wide_ = true;
};

// Lays its items out as a grid of equal tiles: `columns` a row when it is above 0, else as many
// columns as fit with tiles at most `maxTileWidth` wide; each tile's height is its width divided
// by `aspect` (width to height). Height follows width.
class TileGridLayout : public QLayout {
public:
    TileGridLayout(int columns, int maxTileWidth, double aspect, int spacing, QWidget *parent = nullptr);
    ~TileGridLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect &rect) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }

    int columnsFor(int width) const;

private:
    int place(const QRect &rect, bool apply) const;

    int columns_;
    int maxTileWidth_;
    double aspect_;
    int spacing_;
    std::vector<QLayoutItem *> items_;
};

// A product tile: picture (the cached photo of `photoUrl`, else a placeholder), name and price.
// The menu style shows the name bold on up to two lines and an "Options" badge when asked; the
// offline style shows one line of name and a grey price.
class ProductTile : public QAbstractButton {
    Q_OBJECT
public:
    enum class Look { Menu, Offline };
    ProductTile(Look look, QString name, QString price, QString photoUrl, bool hasOptions, QWidget *parent = nullptr);

    const QString &name() const { return name_; }
    const QString &price() const { return price_; }
    bool hasOptionsBadge() const { return hasOptions_; }
    // The badge's word (translated by the owner).
    void setBadgeText(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Look look_;
    QString name_;
    QString price_;
    QString badge_;
    bool hasOptions_;
    QPixmap photo_;
};

// Paints `text` in `rect` on at most `maxLines` lines, the last cut with an ellipsis; answers
// the height used.
int drawElidedLines(QPainter &painter, const QRect &rect, const QString &text, int maxLines, Qt::Alignment align);

// The search field of the register: search icon in front, white, rounded 10, no border.
QLineEdit *registerSearchField(QWidget *parent);

// A centred picture for an empty area: icon, bold title, optional grey body.
QWidget *emptyPicture(const QString &icon, int iconSize, const QString &title, const QString &body, QWidget *parent);

// What "Reconnect" does: manual offline off when it is on, a sync run started (not awaited),
// the register engine built again.
void reconnectRegister(ProviderContainer &container);

// The amber bar above the register while it sells offline: cloud-off icon, the offline text,
// the queued badge (count of local orders waiting for the push, from 1 on) and "Reconnect".
class OfflineModeBanner : public QFrame {
    Q_OBJECT
public:
    explicit OfflineModeBanner(ProviderContainer &container, QWidget *parent = nullptr);

    // The badge's text, empty while it is hidden.
    QString badgeText() const;
    QPushButton *reconnectButton() const { return reconnect_; }

private:
    void refresh();

    ProviderContainer &container_;
    QLabel *text_;
    QLabel *badge_;
    QPushButton *reconnect_;
};

} // namespace corvane
