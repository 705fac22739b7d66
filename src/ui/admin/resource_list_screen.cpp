#include "ui/admin/resource_list_screen.h"

#include "core/task.h"
#include "data/admin/record_book.h"
#include "data/remote/record_landings.h"
#include "ui/admin/resource_detail_screen.h"
#include "ui/admin/resource_fields.h"
#include "ui/admin/resource_form_screen.h"
#include "ui/admin/resource_pages.h"
#include "ui/l10n/app_localizations.h"
#include "ui/l10n/failure_text.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/page_pieces.h"
#include "ui/widgets/pager.h"
#include "ui/widgets/register_style.h"

#include <QAction>
#include <QApplication>
#include <QTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>
#include <QScopeGuard>

namespace corvane {

namespace {

constexpr int kResourceRowIcon = 20;
constexpr int kResourceRowAvatar = 40;
const char *const kRecordPath = "recordPath";

// A line of text the row paints itself, placed by the row's layout where a label of one line
// would stand: as large as its text at least, and (unless fixed) taking the room it is given.
// It stands in no layout spacing while it has nothing to show. Moved, it repaints where it was
// and where it goes.
class RowTextItem : public QLayoutItem {
public:
    explicit RowTextItem(QWidget *row) : row_(row) {}
    // Whether its size changed.
    bool setSize(QSize size, bool shown, bool fixed = false)
    {
        const bool changed = size != size_ || shown != shown_ || fixed != fixed_;
        size_ = size;
        shown_ = shown;
        fixed_ = fixed;
        return changed;
    }
    QSize sizeHint() const override { return shown_ ? size_ : QSize(); }
    QSize minimumSize() const override { return sizeHint(); }
    QSize maximumSize() const override { return fixed_ || !shown_ ? sizeHint() : QSize(QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX); }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool isEmpty() const override { return !shown_; }
    void setGeometry(const QRect &rect) override
    {
        if (rect != rect_) {
            row_->update(rect_);
            row_->update(rect);
        }
        rect_ = rect;
    }
    QRect geometry() const override { return rect_; }
    // Where its text goes: the room given, or (fixed) its own size at the middle of it.
    QRect textRect() const
    {
        if (!fixed_) {
            return rect_;
        }
        const QSize size = size_.boundedTo(rect_.size());
        return {rect_.x() + (rect_.width() - size.width()) / 2, rect_.y() + (rect_.height() - size.height()) / 2, size.width(),
                size.height()};
    }

private:
    QWidget *row_;
    bool fixed_ = false;
    bool shown_ = true;
    QSize size_;
    QRect rect_;
};

// The size of one line of text in a font, as a label measures it, kept while the text and the
// font stay the same (a page's rows mostly keep their trailing state).
struct MeasuredText {
    QString text;
    QFont font;
    int room = 0;
    QSize size;
    QSize of(const QFont &inFont, const QString &line, int inRoom = 2000)
    {
        if (size.isValid() && line == text && inRoom == room && inFont == font) {
            return size;
        }
        text = line;
        font = inFont;
        room = inRoom;
        size = QFontMetrics(inFont).boundingRect(0, 0, inRoom, 2000, 0, line).size();
        return size;
    }
};

// One record of the list: icon, title, subtitle and the trailing element. Enter, Space and a
// click open it. A row takes the next page's record in its place (setRecord): a page read again
// or turned refills the rows it has, where rows made anew cost more than all the rest of a page.
// The row paints its texts and its chip itself, as labels of one line would show them: a child
// widget per text, styled one by one by the application's style sheet, made a page of new rows
// cost several times a table's. Its texts are its accessible name (the title) and description
// (the subtitle and the trailing text, a line each).
class ResourceRow : public QWidget {
public:
    ResourceRow(ProviderContainer &container, const ResourceDef &def, const QPixmap &iconPixmap, QWidget *parent)
        : QWidget(parent), container_(container), def_(def)
    {
        setObjectName(QStringLiteral("resourceRow"));
        // Its background, line, hover tint and focus ring are painted by the row itself: a style
        // sheet over the rows took every row and label through the style sheet engine.
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        line_ = new QHBoxLayout(this);
        line_->setContentsMargins(16, 8, 16, 8);
        line_->setSpacing(14);
        // The avatar is painted by the row (paintEvent): a widget of its own per row cost more
        // than the row's texts.
        icon_ = iconPixmap;
        // Its place holds the avatar whole, across and down: a row of a title alone is as tall
        // as the avatar and the row's margins, not as its one line of text. (The row's spacing
        // does not follow a spacer: the gap is part of it.)
        line_->addItem(new QSpacerItem(kResourceRowAvatar + line_->spacing(), kResourceRowAvatar, QSizePolicy::Fixed, QSizePolicy::Fixed));
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        titleItem_ = new RowTextItem(this);
        texts->addItem(titleItem_);
        if (def.rowSubtitle) {
            subtitleItem_ = new RowTextItem(this);
            texts->addItem(subtitleItem_);
        }
        texts_ = texts;
        line_->addLayout(texts, 1);
        trailingItem_ = new RowTextItem(this);
        trailingItem_->setSize({}, false);
        line_->addItem(trailingItem_);
    }

    // Shows `record`; `open` opens it.
    void setRecord(const Json &record, std::function<void()> open)
    {
        open_ = std::move(open);
        const QString path = recordPathOf(def_.endpoint, record);
        if (path != path_) {
            // Its checking line named the record before.
            delete checking_;
            checking_ = nullptr;
        }
        path_ = path;
        setProperty(kRecordPath, path_);
        const AppLocalizations l10n = AppLocalizations::of(container_);
        const QString &lang = l10n.lang();
        const struct {
            QString title;
            QString subtitle;
            RowTrailing trailing;
        } before{title_, subtitle_, trailing_};
        title_ = def_.rowTitle(record, lang);
        if (subtitleItem_) {
            const QString text = def_.rowSubtitle(record, lang);
            // The quantity and its unit keep their own order inside an Arabic sentence.
            subtitle_ = def_.rowSubtitleSentence.isEmpty() ? text : l10n.t(def_.rowSubtitleSentence).arg(isolatedText(text));
        }
        trailing_ = def_.rowTrailing ? def_.rowTrailing(record, lang) : RowTrailing{};
        if (trailing_.kind == RowTrailing::Kind::activeChip) {
            trailing_.text = l10n.t(trailing_.active ? QStringLiteral("Active") : QStringLiteral("Inactive"));
        }
        setAccessibleName(title_);
        QStringList described;
        for (const QString &text : {subtitle_, trailing_.kind == RowTrailing::Kind::none ? QString() : trailing_.text}) {
            if (!text.isEmpty()) {
                described.append(text);
            }
        }
        setAccessibleDescription(described.join(QLatin1Char('\n')));
        // What changed is painted again (a text that moves repaints as its place changes).
        if (title_ != before.title) {
            update(titleItem_->geometry());
        }
        if (subtitle_ != before.subtitle) {
            update(subtitleItem_->geometry());
        }
        if (trailing_.kind != before.trailing.kind || trailing_.active != before.trailing.active || trailing_.text != before.trailing.text) {
            update(trailingItem_->geometry());
        }
        measure();
        showChecking();
    }

    // Says "Checking with the cloud…" under its texts while its record has a write out; the
    // line is made the first time it is needed.
    void showChecking()
    {
        const bool checking = recordWriteChecking(container_, path_);
        if (checking && !checking_) {
            checking_ = recordCheckingLabel(container_, path_, this);
            texts_->addWidget(checking_);
        }
        if (checking_) {
            showRecordsChecking(this, container_);
        }
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        // Only what lies in the part to paint (a text that changed is painted alone).
        const QRegion &dirty = event->region();
        // The row's ground (tinted under the mouse, deeper with the keyboard), its line under it,
        // and the ring round it while it has the keyboard.
        painter.fillRect(rect(), hasFocus() ? palette::pressedTint : underMouse() ? palette::rowTint : palette::surface);
        if (hasFocus()) {
            painter.setPen(QPen(palette::primary, 2));
            painter.setBrush(Qt::NoBrush);
            painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
        } else {
            painter.fillRect(QRect(0, height() - 1, width(), 1), palette::outline);
        }
        const Qt::Alignment lineStart = (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | Qt::AlignVCenter;
        if (dirty.intersects(titleItem_->geometry())) {
            paintText(painter, titleItem_->geometry(), textFont(15, QFont::Normal), palette::darkText, lineStart, title_);
        }
        if (subtitleItem_ && dirty.intersects(subtitleItem_->geometry())) {
            paintText(painter, subtitleItem_->geometry(), textFont(13, QFont::Normal), palette::secondaryText, lineStart, subtitle_);
        }
        const QRect trailing = trailingItem_->textRect();
        if (trailing_.kind == RowTrailing::Kind::text && dirty.intersects(trailing)) {
            paintText(painter, trailing, textFont(13, QFont::Normal), palette::onSurface, Qt::AlignLeft | Qt::AlignVCenter, trailing_.text);
        }
        painter.setRenderHint(QPainter::Antialiasing);
        if (trailing_.kind == RowTrailing::Kind::activeChip && dirty.intersects(trailing)) {
            // A rounded band in the state's colour round its word.
            const QColor colour = trailing_.active ? palette::activeGreen : palette::emptyIcon;
            painter.setPen(QPen(withAlpha(colour, 0.4), 1));
            painter.setBrush(withAlpha(colour, 0.12));
            painter.drawRoundedRect(QRectF(trailing).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
            painter.setRenderHint(QPainter::Antialiasing, false);
            paintText(painter, trailing.marginsRemoved(kChipMargins), chipFont(), colour, Qt::AlignCenter, trailing_.text);
            painter.setRenderHint(QPainter::Antialiasing);
        }
        const int start = layoutDirection() == Qt::RightToLeft ? width() - 16 - kResourceRowAvatar : 16;
        const QRect avatar(start, (height() - kResourceRowAvatar) / 2, kResourceRowAvatar, kResourceRowAvatar);
        if (!dirty.intersects(avatar)) {
            return;
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(palette::primary, 0.12));
        painter.drawEllipse(avatar);
        const QSize icon = icon_.deviceIndependentSize().toSize();
        painter.drawPixmap(avatar.center() - QPoint(icon.width() / 2, icon.height() / 2) + QPoint(1, 1), icon_);
    }
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::FontChange) {
            measure();
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            open_();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) {
            open_();
            return;
        }
        if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) {
            focusNeighbour(event->key() == Qt::Key_Down ? 1 : -1);
            return;
        }
        QWidget::keyPressEvent(event);
    }

private:
    static constexpr QMargins kChipMargins{9, 3, 9, 3};

    // The row's font at `pixelSize` and `weight`.
    QFont textFont(int pixelSize, int weight) const
    {
        QFont text = font();
        text.setPixelSize(pixelSize);
        text.setWeight(static_cast<QFont::Weight>(weight));
        return text;
    }
    QFont chipFont() const { return textFont(11, QFont::DemiBold); }

    // `text` in `rect`, laid out in its own direction (as a label lays out a plain text) and
    // placed by `alignment`; cut at the rect's edges.
    static void paintText(QPainter &painter, const QRect &rect, const QFont &font, const QColor &colour, Qt::Alignment alignment,
                          const QString &text)
    {
        if (text.isEmpty() || rect.isEmpty()) {
            return;
        }
        const Qt::LayoutDirection direction = text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
        const int flags = int(QStyle::visualAlignment(direction, alignment))
                          | (direction == Qt::LeftToRight ? Qt::TextForceLeftToRight : Qt::TextForceRightToLeft);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(rect, flags, text);
    }

    // Gives each text the room of its line; the layout is asked again only when one changed.
    void measure()
    {
        bool changed = titleItem_->setSize(titleSize_.of(textFont(15, QFont::Normal), title_), true);
        if (subtitleItem_) {
            changed = subtitleItem_->setSize(subtitleSize_.of(textFont(13, QFont::Normal), subtitle_), true) || changed;
        }
        if (trailing_.kind == RowTrailing::Kind::activeChip) {
            const int across = kChipMargins.left() + kChipMargins.right();
            const QSize chip = trailingSize_.of(chipFont(), trailing_.text, 2000 - across) + QSize(across, kChipMargins.top() + kChipMargins.bottom());
            changed = trailingItem_->setSize(chip, true, true) || changed;
        } else if (trailing_.kind == RowTrailing::Kind::text) {
            changed = trailingItem_->setSize(trailingSize_.of(textFont(13, QFont::Normal), trailing_.text), true) || changed;
        } else {
            changed = trailingItem_->setSize({}, false) || changed;
        }
        if (changed) {
            texts_->invalidate();
            line_->invalidate();
            updateGeometry();
        }
    }

    // Up and Down move to the row above or below, scrolled into view; the ends stay put.
    void focusNeighbour(int step)
    {
        QLayout *rows = parentWidget() ? parentWidget()->layout() : nullptr;
        if (!rows) {
            return;
        }
        for (int index = rows->indexOf(this) + step; index >= 0 && index < rows->count(); index += step) {
            auto *row = dynamic_cast<ResourceRow *>(rows->itemAt(index)->widget());
            if (row && row->isVisible()) {
                row->setFocus(Qt::TabFocusReason);
                for (QWidget *up = parentWidget(); up; up = up->parentWidget()) {
                    if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                        scroll->ensureWidgetVisible(row, 0, 8);
                        break;
                    }
                }
                return;
            }
        }
    }

    ProviderContainer &container_;
    const ResourceDef &def_; // the list's, which outlives its rows
    std::function<void()> open_;
    QPixmap icon_;
    QString path_;
    QString title_;
    QString subtitle_;
    RowTrailing trailing_;
    QHBoxLayout *line_ = nullptr;
    QVBoxLayout *texts_ = nullptr;
    RowTextItem *titleItem_ = nullptr;    // owned by texts_
    RowTextItem *subtitleItem_ = nullptr; // owned by texts_
    RowTextItem *trailingItem_ = nullptr; // owned by line_
    MeasuredText titleSize_;
    MeasuredText subtitleSize_;
    MeasuredText trailingSize_;
    QLabel *checking_ = nullptr;
};

QWidget *resourceScrollingPane(QWidget *content, QWidget *parent)
{
    QScrollArea *scroll = verticalScrollArea(parent);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

ResourceListScreen::ResourceListScreen(ProviderContainer &container, ResourceDef def, QWidget *parent)
    : QWidget(parent), container_(container), def_(std::move(def))
{
    setObjectName(QStringLiteral("resourceList"));
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto *top = new QHBoxLayout();
    top->setContentsMargins(12, 12, 12, 12);
    searchField_ = new QLineEdit(this);
    searchField_->setObjectName(QStringLiteral("resourceSearch"));
    searchField_->setMinimumHeight(40);
    searchField_->setClearButtonEnabled(true);
    typeFromLineStart(searchField_);
    searchField_->addAction(appIcon(QStringLiteral("search"), palette::secondaryText), QLineEdit::LeadingPosition);
    connect(searchField_, &QLineEdit::returnPressed, this, [this]() { submitSearch(searchField_->text()); });
    top->addWidget(searchField_, 1);
    auto *refresh = new QToolButton(this);
    refresh_ = refresh;
    refresh->setObjectName(QStringLiteral("resourceRefresh"));
    refresh->setIcon(appIcon(QStringLiteral("refresh"), palette::onSurface));
    refresh->setMinimumSize(40, 40);
    refresh->setAutoRaise(true);
    connect(refresh, &QToolButton::clicked, this, &ResourceListScreen::refresh);
    top->addWidget(refresh);
    page->addLayout(top);

    body_ = new QStackedWidget(this);
    auto *loading = new QWidget(body_);
    auto *loadingLine = new QVBoxLayout(loading);
    loadingLine->addWidget(new BusySpinner(32, palette::primary, loading), 0, Qt::AlignCenter);
    loading_ = loading;
    loading_->setObjectName(QStringLiteral("resourceLoading"));
    body_->addWidget(loading_);

    auto *errorContent = new QWidget();
    auto *errorColumn = new QVBoxLayout(errorContent);
    errorColumn->setContentsMargins(16, 80, 16, 16);
    errorColumn->setSpacing(12);
    errorColumn->addWidget(iconLabel(appIcon(QStringLiteral("cloud_off"), palette::emptyIcon), 48, errorContent), 0, Qt::AlignHCenter);
    errorText_ = styledLabel(errorContent, 14, QFont::Normal, palette::onSurface);
    errorText_->setObjectName(QStringLiteral("resourceErrorText"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorColumn->addWidget(errorText_);
    QPushButton *retry = filledButton(palette::primary, errorContent);
    retry_ = retry;
    retry->setObjectName(QStringLiteral("resourceRetry"));
    retry->setIcon(appIcon(QStringLiteral("refresh"), Qt::white));
    connect(retry, &QPushButton::clicked, this, &ResourceListScreen::refresh);
    errorColumn->addWidget(retry, 0, Qt::AlignHCenter);
    errorColumn->addStretch(1);
    errorPane_ = resourceScrollingPane(errorContent, body_);
    errorPane_->setObjectName(QStringLiteral("resourceError"));
    body_->addWidget(errorPane_);

    // The rows' holder of each page lies in one frame that stays in the view: taking a holder out
    // of the view (QScrollArea::takeWidget) gave it, and every row in it, the style of a widget
    // without a window once more, the dearest step of a page.
    rowsFrame_ = new QWidget();
    rowsFrame_->setObjectName(QStringLiteral("resourceRowsFrame"));
    auto *frameLayout = new QVBoxLayout(rowsFrame_);
    frameLayout->setContentsMargins(0, 0, 0, 0);
    frameLayout->setSpacing(0);
    rowsPage_ = resourceScrollingPane(rowsFrame_, body_);

    rowsLayout_ = newRowsPage();
    body_->addWidget(rowsPage_);
    page->addWidget(body_, 1);
    addBand_ = new QWidget(this);
    addBand_->setObjectName(QStringLiteral("resourceAddBand"));
    addBand_->hide();
    page->addWidget(addBand_);

    pager_ = new Pager(this);
    connect(pager_, &Pager::previousRequested, this, [this]() { goToPage(page_ - 1); });
    connect(pager_, &Pager::nextRequested, this, [this]() { goToPage(page_ + 1); });
    pager_->hide();
    page->addWidget(pager_);

    add_ = filledButton(palette::primary, this);
    add_->setObjectName(QStringLiteral("resourceAdd"));
    add_->setIcon(appIcon(QStringLiteral("add"), Qt::white));
    add_->setMinimumHeight(48);
    add_->hide();
    connect(add_, &QPushButton::clicked, this, [this]() {
        runDetached(
            [](ProviderContainer *container, QPointer<QWidget> screen, ResourceDef def) -> QCoro::Task<> {
                auto opening = openResourceForm(*container, screen, std::move(def), std::nullopt);
                co_await std::move(opening);
            }(&container_, QPointer<QWidget>(this), def_),
            QStringLiteral("resource-list:add"));
    });
    renderAdd(currentPermissions(container_.watch(
        userPermissionsProvider, this, [this](const AsyncValue<PermissionSet> &value) { renderAdd(currentPermissions(value)); })));

    setTabOrder(searchField_, refresh);
    watchLocalizations(container_, this, [this](const AppLocalizations &l10n) { retranslate(l10n); });
    watchCurrent();
    // A record with a write out says so on its row, from whichever page the write was sent.
    followRecordWrites(container_, this, [this]() {
        for (QWidget *widget : rowsLayout_->parentWidget()->findChildren<QWidget *>(QStringLiteral("resourceRow"), Qt::FindDirectChildrenOnly)) {
            if (auto *row = dynamic_cast<ResourceRow *>(widget)) {
                row->showChecking();
            }
        }
    });
    // A write on one of its records seen landing late (from whichever page): what the cloud holds.
    readAgainWhenLanded(container_, this, def_.endpoint + QLatin1Char('/'), [this]() { this->refresh(); });
    offerToSaveLaterValuesAgain(container_, this, def_, def_.endpoint + QLatin1Char('/'));
}

void ResourceListScreen::retranslate(const AppLocalizations &l10n)
{
    searchField_->setPlaceholderText(resourceSentence(l10n, QStringLiteral("Search %1…"), def_.title));
    refresh_->setToolTip(plainToolTip(l10n.t(QStringLiteral("Refresh"))));
    retry_->setText(l10n.t(QStringLiteral("Retry")));
    add_->setText(resourceSentence(l10n, QStringLiteral("Add %1"), def_.singular()));
    if (auto *none = findChild<QLabel *>(QStringLiteral("resourceEmpty"))) {
        none->setText(emptyText(l10n));
    }
    placeAdd();
}

QString ResourceListScreen::emptyText(const AppLocalizations &l10n) const
{
    return resourceSentence(l10n, QStringLiteral("No %1 found"), def_.title);
}

void ResourceListScreen::watchCurrent()
{
    delete watching_;
    watching_ = new QObject(this);
    keeper_.park(this, {pager_, rowsPage_});
    body_->setCurrentWidget(loading_);
    render(container_.watch(resourcePageProvider(currentKey()), watching_, [this](const AsyncValue<Page> &value) { render(value); }));
}

void ResourceListScreen::submitSearch(const QString &text)
{
    returnTo_.clear();
    search_ = text.trimmed();
    page_ = 1;
    watchCurrent();
}

void ResourceListScreen::goToPage(qint64 page)
{
    returnTo_.clear();
    page_ = std::max<qint64>(1, page);
    watchCurrent();
}

void ResourceListScreen::refresh()
{
    container_.invalidate(resourcePageProvider(currentKey()));
}

void ResourceListScreen::render(const AsyncValue<Page> &value)
{
    const Page *page = value.valueOrNull();
    if (value.hasError() && !value.isLoading()) {
        errorText_->setText(cloudFailureText(value.errorPtr()));
        keeper_.park(this, {pager_, rowsPage_});
        body_->setCurrentWidget(errorPane_);
        pager_->hide();
        keeper_.restore({retry_});
        return;
    }
    if (!page) {
        keeper_.park(this, {pager_, rowsPage_});
        body_->setCurrentWidget(loading_);
        pager_->hide();
        return;
    }
    renderRows(*page);
    body_->setCurrentWidget(rowsPage_);
    pager_->setPage(static_cast<int>(page->page), static_cast<int>(page->lastPage));
    pager_->setVisible(page->lastPage > 1);
    placeAdd();
    // Back on the arrow it left, else the other one (the last page has no Next), else the
    // row at its place, else the search.
    keeper_.restore({pager_->findChild<QWidget *>(QStringLiteral("pagerNext")),
                     pager_->findChild<QWidget *>(QStringLiteral("pagerPrevious")), searchField_});
    if (backOnTop_) {
        returnToRecord();
    }
}

void ResourceListScreen::returnToRecord()
{
    if (returnTo_.isEmpty() || !isVisible()) {
        return;
    }
    if (body_->currentWidget() != rowsPage_) {
        backOnTop_ = true; // still loading: the rows it shows take it
        return;
    }
    const QString path = std::exchange(returnTo_, QString());
    backOnTop_ = false;
    // Only a keyboard the closing page handed to the list's first stop (its row was hidden or
    // made anew) moves; one the user put elsewhere stays.
    QWidget *focused = QApplication::focusWidget();
    if (focused && focused != searchField_ && focused != this && focused->objectName() != QLatin1String("resourceRow")) {
        return;
    }
    for (QWidget *row : rowsLayout_->parentWidget()->findChildren<QWidget *>(QStringLiteral("resourceRow"), Qt::FindDirectChildrenOnly)) {
        // A row just made is shown once the event loop runs; the ones it replaced are hidden.
        if (row->property(kRecordPath).toString() == path && FocusKeeper::canTakeFocus(row)) {
            row->setFocus(Qt::TabFocusReason);
            if (auto *scroll = qobject_cast<QScrollArea *>(rowsPage_)) {
                scroll->ensureWidgetVisible(row, 0, 8);
            }
            return;
        }
    }
}

QVBoxLayout *ResourceListScreen::newRowsPage()
{
    // The rows of the page before go with their holder, out of view: one deletion that repaints
    // nothing, where thirty rows hidden and deleted one by one each marked the view for a paint.
    if (QWidget *before = rowsLayout_ ? rowsLayout_->parentWidget() : nullptr) {
        rowsFrame_->layout()->removeWidget(before);
        before->hide();
        before->deleteLater();
    }
    // Made in the view already (not shown until it is placed): its rows take the view's style
    // as they are made, where a holder brought in later would restyle every row.
    auto *content = new QWidget(rowsFrame_);
    content->setObjectName(QStringLiteral("resourceRows"));
    content->hide();
    auto *rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 8);
    rows->setSpacing(0);
    return rows;
}

void ResourceListScreen::renderRows(const Page &page)
{
    // The rows shown now, in their order (none under "No … found").
    std::vector<QWidget *> shown;
    for (int i = 0; i < rowsLayout_->count(); ++i) {
        if (auto *row = dynamic_cast<ResourceRow *>(rowsLayout_->itemAt(i)->widget())) {
            shown.push_back(row);
        }
    }
    if (!shown.empty() && !page.items.empty()) {
        refillRows(page, shown);
        return;
    }
    // A row that has the keyboard hands it to the row at its place in the new page (render()
    // restores it once the rows are made): hidden, it would give it to the next control of the
    // window's chain (Add), and a row just made takes it only once it is shown.
    keeper_.park(this, {rowsPage_});
    auto *scroll = static_cast<QScrollArea *>(rowsPage_);
    const int scrolled = scroll->verticalScrollBar()->value();
    // The new rows are made in a holder not yet shown, which is then shown once with all of them:
    // one layout and one paint, not one per row.
    rowsLayout_ = newRowsPage();
    QWidget *content = rowsLayout_->parentWidget();
    const auto place = qScopeGuard([this, scroll, content, scrolled]() {
        rowsFrame_->layout()->addWidget(content);
        content->show();
        // The view measures its frame anew at once (it would on its next layout request), so
        // the page keeps its place.
        scroll->setWidgetResizable(true);
        scroll->verticalScrollBar()->setValue(scrolled);
    });
    if (page.items.empty()) {
        const AppLocalizations l10n = AppLocalizations::of(container_);
        QLabel *none = styledLabel(content, 14, QFont::Normal, palette::secondaryText);
        none->setObjectName(QStringLiteral("resourceEmpty"));
        none->setAlignment(Qt::AlignCenter);
        none->setText(emptyText(l10n));
        rowsLayout_->addSpacing(120);
        rowsLayout_->addWidget(none);
        rowsLayout_->addStretch(1);
        return;
    }
    const QPixmap icon = appIcon(def_.icon, palette::primary).pixmap(kResourceRowIcon, kResourceRowIcon);
    QWidget *last = nullptr;
    for (const Json &record : page.items) {
        auto *row = new ResourceRow(container_, def_, icon, content);
        row->setRecord(record, openerOf(record));
        rowsLayout_->addWidget(row);
        last = row;
    }
    // Tab goes from the search and its refresh through the rows, then to the pager and Add. The
    // new rows come last in the focus chain: the pager's arrows and Add are moved after them
    // (three moves; moving thirty rows instead cost a third of the list's paint).
    // Rows made once the screen is in the window come at the end of the window's chain, after
    // screens and entries that are not this list's: the search and its refresh go right before
    // them and their holder (unless they are there already; placed after the holder, Qt would
    // put them after its last row).
    if (QWidget *before = content->previousInFocusChain(); before != refresh_) {
        QWidget::setTabOrder(before, searchField_);
        QWidget::setTabOrder(searchField_, refresh_);
    }
    chainAfterRows(last);
    rowsLayout_->addStretch(1);
}

void ResourceListScreen::refillRows(const Page &page, const std::vector<QWidget *> &shownRows)
{
    std::vector<ResourceRow *> shown;
    for (QWidget *row : shownRows) {
        shown.push_back(static_cast<ResourceRow *>(row));
    }
    const size_t kept = std::min(shown.size(), page.items.size());
    // Rows beyond the new page's go: one that has the keyboard hands it to the row at its place
    // (render() restores it), the others keep it.
    QList<QWidget *> going;
    for (size_t i = kept; i < shown.size(); ++i) {
        going.append(shown[i]);
    }
    if (!going.isEmpty()) {
        keeper_.park(this, going);
    }
    for (QWidget *row : going) {
        rowsLayout_->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
    for (size_t i = 0; i < kept; ++i) {
        shown[i]->setRecord(page.items[i], openerOf(page.items[i]));
    }
    if (page.items.size() <= kept) {
        chainAfterRows(shown[kept - 1]);
        return;
    }
    // More records than rows: new rows after the last one, before the stretch that ends the page,
    // and after it in the Tab chain.
    const QPixmap icon = appIcon(def_.icon, palette::primary).pixmap(kResourceRowIcon, kResourceRowIcon);
    QWidget *last = shown.back();
    QWidget *content = rowsLayout_->parentWidget();
    for (size_t i = kept; i < page.items.size(); ++i) {
        auto *row = new ResourceRow(container_, def_, icon, content);
        row->setRecord(page.items[i], openerOf(page.items[i]));
        rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
        QWidget::setTabOrder(last, row);
        row->show();
        last = row;
    }
    chainAfterRows(last);
}

std::function<void()> ResourceListScreen::openerOf(const Json &record)
{
    return [this, record]() {
        returnTo_ = recordPathOf(def_.endpoint, record);
        backOnTop_ = false;
        openResourceDetail(container_, this, def_, record);
    };
}

void ResourceListScreen::chainAfterRows(QWidget *lastRow)
{
    std::vector<QWidget *> after;
    for (QToolButton *arrow : pager_->findChildren<QToolButton *>()) {
        after.push_back(arrow);
    }
    after.push_back(add_);
    chainTabOrder(lastRow, after);
}

void ResourceListScreen::renderAdd(const PermissionSet &permissions)
{
    add_->setVisible(def_.canWrite() && allowed(permissions, def_.endpoint, QStringLiteral("create")));
    placeAdd();
}

void ResourceListScreen::placeAdd()
{
    // The rows end above the Add button's band: it never covers the last row shown (its
    // trailing text), scrolled or not.
    addBand_->setVisible(add_->isVisibleTo(this));
    addBand_->setFixedHeight(add_->sizeHint().height() + 2 * 12);
    placeFloatingButton(add_, height() - (pager_->isVisible() ? pager_->height() : 0));
}

void ResourceListScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAdd();
}

void ResourceListScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeAdd();
    if (!event->spontaneous() && container_.read(openWritesProvider).leftOpenOn(def_.endpoint + QLatin1Char('/'))) {
        // A write that may still land since the list was read: what the cloud holds now.
        container_.invalidate(resourcePageProvider(currentKey()));
    }
    if (!event->spontaneous() && !returnTo_.isEmpty()) {
        // After the closing page has handed the keyboard back (to its row, or to the first stop
        // when the row is hidden or gone).
        QTimer::singleShot(0, this, [this]() { returnToRecord(); });
    }
}

void ResourceListScreen::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && backOnTop_) {
        // Left again before its rows came: the next visit starts afresh.
        returnTo_.clear();
        backOnTop_ = false;
    }
}

} // namespace corvane
