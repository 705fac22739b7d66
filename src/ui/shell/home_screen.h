#pragma once

#include "ui/shell/nav_registry.h"

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

class QLabel;
class QScrollArea;

namespace corvane {

class ProviderContainer;
class ShellScope;

// One service tile of the home screen.
struct HomeTile {
    QString label;    // text-table key
    QString navTitle; // the title of the navigation entry it opens
    QString icon;
    QColor accent;
    bool primary = false;
};

// The eight tiles, in order.
const std::vector<HomeTile> &homeTiles();

class HomeTileCard : public QAbstractButton {
    Q_OBJECT
public:
    HomeTileCard(HomeTile tile, NavItemPtr item, QWidget *parent = nullptr);

    const HomeTile &tile() const { return tile_; }
    const NavItemPtr &item() const { return item_; }
    // The subtitle shown under the label; empty when the text table has none for it.
    const QString &subtitle() const { return subtitle_; }
    void retranslate();

    QSize sizeHint() const override { return QSize(220, 152); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    HomeTile tile_;
    NavItemPtr item_;
    QString subtitle_;
    bool hovered_ = false;
};

// The landing screen of every new shell: a greeting and the tiles of the entries the user may
// see, found through the shell's scope (no scope: no tiles).
class HomeScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTileSpacing = 18;
    static constexpr double kTileAspect = 1.45;
    // The least height of a card: its picture, name and subtitle.
    static constexpr int kTileLeastHeight = 144;

    explicit HomeScreen(ProviderContainer &container, QWidget *parent = nullptr);

    // Columns of the grid for an available width: 4 from 1100, 3 from 760, else 2.
    static int columnsFor(int width);
    QList<HomeTileCard *> cards() const;
    int columns() const { return columns_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuildTiles();
    void layoutTiles();

    ProviderContainer &container_;
    QScrollArea *scroll_ = nullptr;
    QWidget *grid_;
    QLabel *heading_;
    QLabel *subheading_;
    int columns_ = 2;
};

} // namespace corvane
