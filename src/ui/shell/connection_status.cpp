/*
 * Turns four provider values, the manual-offline flag, the connectivity stream, the sync engine's
 * state and the pending push count, into what the chip and the dialog show. Each change leads to
 * refresh(), which reads all four again and derives one LinkStatus, so both views reach the same
 * link state. The dialog adds two flags of its own that runSync() sets around a run. The strip
 * goes a shorter way, from the sync state alone through describe(), and so can word things
 * differently from the chip. The row badge is filled once, in its constructor, and listens to
 * nothing.
 */
#include "ui/shell/connection_status.h"

#include "core/provider.h"
#include "data/locale/locale_store.h"
#include "data/sync/connectivity.h"
#include "data/sync/manual_offline.h"
#include "data/sync/sync_controller.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/dialog_result.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/register_style.h"
#include "ui/widgets/sync_badge.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvane {

namespace {

// A one-line label that cuts its text with an ellipsis instead of growing.
class ElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    // Keeps the whole string here and does not pass it to QLabel::setText(), so QLabel::text()
    // knows nothing of it and fullText() is the one to read. The tooltip carries the uncut text
    // for when the label is too narrow.
    void setFullText(const QString &text)
    {
        full_ = text;
        setToolTip(text);
        update();
    }
    const QString &fullText() const { return full_; }
    // A least width of 0 lets the row shrink the label however long the message is; only the
    // height is held.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
    // Asks for the width of the uncut text, so the ellipsis appears only where the layout gives
    // less.
    QSize sizeHint() const override { return QSize(fontMetrics().horizontalAdvance(full_), fontMetrics().height()); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        // Cut anew at each paint against the current width, so a resize needs no handling of its
        // own and full_ stays whole.
        p.drawText(rect(), int(alignment()), fontMetrics().elidedText(full_, Qt::ElideRight, width()));
    }

private:
    QString full_;
};

// One snapshot of the inputs, so that a refresh works on the same values from start to end. The
// optionals keep "not known yet" apart from a real value: an empty `connected` is not false, and
// an empty `pending` is not a count of 0.
struct ViewInputs {
    bool manualOffline = false;
    std::optional<bool> connected;
    SyncEngineState sync;
    std::optional<int> pending;
};

ViewInputs readInputs(ProviderContainer &c)
{
    ViewInputs in;
    in.manualOffline = c.read(manualOfflineProvider);
    in.connected = connectedOf(c.read(connectivityStreamProvider));
    in.sync = c.read(syncControllerProvider);
    const AsyncValue<int> pending = c.read(pendingPushCountProvider);
    // Without a value `pending` stays empty, and both views then show the same as for a count of
    // 0.
    if (pending.hasValue()) {
        in.pending = pending.value();
    }
    return in;
}

// Calls `refresh` whenever one of the four inputs changes, while `context` lives.
template <class F>
void watchInputs(ProviderContainer &c, QObject *context, F refresh)
{
    // The callbacks ignore the value they are handed, because what a view shows depends on all
    // four inputs together. `refresh` is copied into each lambda, so whatever it captures has to
    // live as long as `context`.
    c.listen(manualOfflineProvider, context, [refresh](const bool &) { refresh(); });
    c.listen(connectivityStreamProvider, context, [refresh](const AsyncValue<bool> &) { refresh(); });
    c.listen(syncControllerProvider, context, [refresh](const SyncEngineState &) { refresh(); });
    c.listen(pendingPushCountProvider, context, [refresh](const AsyncValue<int> &) { refresh(); });
}
} // namespace

// --- link state -------------------------------------------------------------------------------

LinkStatus LinkStatus::of(bool manualOffline, std::optional<bool> connected, SyncPhase phase)
{
    // Several tests can hold at once, so their order decides. With manualOffline true, connected
    // true and phase syncing the result is manualOffline, not syncing.
    if (manualOffline) {
        return {Link::manualOffline, QStringLiteral("cloud_off"), palette::secondary, QStringLiteral("Working offline"),
                QStringLiteral("You chose to work without syncing")};
    }
    // Tested before the link, so an unauthorized phase shows as signed out even while `connected`
    // is empty or false.
    if (phase == SyncPhase::unauthorized) {
        return {Link::signedOut, QStringLiteral("lock_outline"), palette::error, QStringLiteral("Signed out"),
                QStringLiteral("Sign in again to sync")};
    }
    // Has to stay above the tests below, which dereference `connected`.
    if (!connected) {
        return {Link::connecting, QStringLiteral("cloud_sync"), palette::primary, QStringLiteral("Connecting…"),
                QStringLiteral("Checking your internet connection")};
    }
    // A running sync counts only on a live link: with connected false and phase syncing, this test
    // and the next two fail and the result is offline.
    if (*connected && phase == SyncPhase::syncing) {
        return {Link::syncing, QStringLiteral("sync"), palette::primary, QStringLiteral("Syncing…"),
                QStringLiteral("Updating your data with the cloud")};
    }
    if (*connected && phase == SyncPhase::offline) {
        return {Link::unstable, QStringLiteral("cloud_sync"), palette::primary, QStringLiteral("Connecting…"),
                QStringLiteral("The connection is not stable right now")};
    }
    // The error phase ends here too: a failed run leaves the link online, and the panel's sync
    // line tells of the failure instead.
    if (*connected) {
        return {Link::online, QStringLiteral("cloud_done"), palette::success, QStringLiteral("Connected"),
                QStringLiteral("Internet connection is available")};
    }
    return {Link::offline, QStringLiteral("cloud_off"), palette::error, QStringLiteral("Offline"),
            QStringLiteral("You can keep working offline")};
}

std::optional<bool> connectedOf(const AsyncValue<bool> &value)
{
    // An error without a value is already an answer and goes on to isConnected(). Only a stream
    // that has delivered neither gives nullopt, which LinkStatus::of() can show as connecting.
    if (!value.hasValue() && !value.hasError()) {
        return std::nullopt;
    }
    return isConnected(value);
}

// --- ConnectivityChip -------------------------------------------------------------------------

ConnectivityChip::ConnectivityChip(ProviderContainer &container, QWidget *parent)
    : QAbstractButton(parent), container_(container), status_(LinkStatus::of(false, std::nullopt, SyncPhase::idle))
{
    setObjectName(QStringLiteral("connectivity_chip"));
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 10, 4);
    row->setSpacing(6);
    icon_ = new QLabel(this);
    icon_->setFixedSize(15, 15);
    spinner_ = new BusySpinner(13, palette::primary, this);
    label_ = plainLabel(this, false);
    badge_ = plainLabel(this, false);
    badge_->setObjectName(QStringLiteral("connectivity_badge"));
    badge_->setAlignment(Qt::AlignCenter);
    for (QWidget *w : {static_cast<QWidget *>(icon_), static_cast<QWidget *>(spinner_), static_cast<QWidget *>(label_),
                       static_cast<QWidget *>(badge_)}) {
        // The mouse goes straight through the children to the button, so the whole chip is one
        // target.
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(w);
    }
    watchInputs(container_, this, [this]() { refresh(); });
    watchLocalizations(container_, this, [this](const AppLocalizations &) { refresh(); });
    connect(this, &QAbstractButton::clicked, this, [this]() {
        ProviderContainer *c = &container_;
        // A QCoro task starts running when it is called, so this line already sets the dialog
        // going. QCoro::connect() then takes the task over, with the chip as context and nothing
        // left to do at its end.
        auto open = showConnectionStatusPanel(*c, this);
        QCoro::connect(std::move(open), this, []() {});
    });
}

QString ConnectivityChip::labelText() const
{
    return label_->text();
}

QString ConnectivityChip::badgeText() const
{
    // isHidden() tells whether the badge itself was hidden, not whether it is on screen, so the
    // answer also holds while the chip's window is not shown.
    return badge_->isHidden() ? QString() : badge_->text();
}

QSize ConnectivityChip::sizeHint() const
{
    return layout()->sizeHint();
}

void ConnectivityChip::refresh()
{
    const ViewInputs in = readInputs(container_);
    status_ = LinkStatus::of(in.manualOffline, in.connected, in.sync.phase);
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const bool syncing = status_.link == Link::syncing;
    icon_->setPixmap(appIcon(status_.icon, status_.colour).pixmap(15, 15));
    // Icon and spinner share one place in the row: exactly one of them is visible after a refresh.
    icon_->setVisible(!syncing);
    spinner_->setVisible(syncing);
    label_->setText(l10n.t(status_.label));
    label_->setStyleSheet(QStringLiteral("color: %1; font-weight: 700;").arg(status_.colour.name()));
    // An unknown count and a count of 0 both hide the badge; a count of 3 shows "3". A hidden
    // badge keeps its old number, which is why badgeText() looks at the hidden state first.
    const bool showCount = in.pending && *in.pending > 0;
    badge_->setVisible(showCount);
    if (showCount) {
        badge_->setText(QString::number(*in.pending));
        badge_->setStyleSheet(QStringLiteral("background: %1; color: white; border-radius: 8px; padding: 0 6px;"
                                             " font-size: 11px; font-weight: 700;")
                                  .arg(status_.colour.name()));
    }
    setAccessibleName(l10n.t(QStringLiteral("Connection status")) + QStringLiteral(": ") + label_->text());
    // The size hint follows the label and the badge, so the layout around the chip is told to ask
    // again. update() is for the pill, whose colour paintEvent() takes from status_.
    updateGeometry();
    update();
}

void ConnectivityChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes the ends round: a chip 24 high gives a rectangle 23 high
    // and a radius of 11.5.
    path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    p.fillPath(path, withAlpha(status_.colour, isDown() ? 0.24 : 0.14));
    if (hasFocus()) {
        // The keyboard's ring, in the status colour like the session chip's.
        const QRectF ring = QRectF(rect()).adjusted(1, 1, -1, -1);
        // A pen 2 wide reaches 1 to each side of its line. With the rectangle drawn in by 1, the
        // ring's outer edge falls on the widget's edge and is not cut off.
        p.setPen(QPen(status_.colour, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
}

// --- ConnectionStatusPanel --------------------------------------------------------------------

ConnectionStatusPanel::ConnectionStatusPanel(ProviderContainer &container, QWidget *parent)
    : DialogFrame(parent, Placement::centre, true), container_(container)
{
    setObjectName(QStringLiteral("connection_panel"));
    card()->setMaximumWidth(kMaxWidth);
    auto *scroll = new QScrollArea(this);
    // The scroll area would otherwise be a keyboard stop of its own before the buttons.
    scroll->setFocusPolicy(Qt::NoFocus); // no Tab stop: the controls inside take the keyboard
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content keeps to the viewport's width, so longer texts make it taller rather than wider,
    // and that height is what fitToContent() measures.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("connection_content"));
    // The selector names this one widget, so the white background does not spread to the labels
    // and buttons inside it.
    content->setStyleSheet(QStringLiteral("QWidget#connection_content { background: white; }"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(22, 20, 22, 14);
    column->setSpacing(12);

    title_ = plainLabel(content);
    title_->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: %1;").arg(palette::onSurface.name()));
    column->addWidget(title_);

    header_ = new QFrame(content);
    header_->setObjectName(QStringLiteral("connection_header"));
    auto *headerRow = new QHBoxLayout(header_);
    headerRow->setContentsMargins(14, 12, 14, 12);
    headerRow->setSpacing(10);
    dot_ = new QLabel(header_);
    dot_->setFixedSize(18, 18);
    headerIcon_ = new QLabel(header_);
    headerIcon_->setFixedSize(22, 22);
    auto *headerText = new QVBoxLayout;
    headerText->setSpacing(2);
    headerLabel_ = plainLabel(header_);
    headerDetail_ = plainLabel(header_);
    headerDetail_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    headerText->addWidget(headerLabel_);
    headerText->addWidget(headerDetail_);
    headerRow->addWidget(dot_);
    headerRow->addWidget(headerIcon_);
    headerRow->addLayout(headerText, 1);
    column->addWidget(header_);

    column->addWidget(divider(content));
    syncHeading_ = plainLabel(content);
    syncHeading_->setStyleSheet(QStringLiteral("font-weight: 700; color: %1;").arg(palette::onSurface.name()));
    column->addWidget(syncHeading_);
    auto *syncRow = new QHBoxLayout;
    syncIcon_ = new QLabel(content);
    syncIcon_->setFixedSize(20, 20);
    syncText_ = plainLabel(content);
    syncText_->setObjectName(QStringLiteral("connection_sync_line"));
    syncRow->addWidget(syncIcon_);
    syncRow->addWidget(syncText_, 1);
    column->addLayout(syncRow);
    lastSync_ = plainLabel(content);
    lastSync_->setStyleSheet(QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    column->addWidget(lastSync_);

    column->addWidget(divider(content));
    syncNow_ = new QPushButton(content);
    syncNow_->setObjectName(QStringLiteral("connection_sync_now"));
    syncNow_->setFixedHeight(54);
    syncNow_->setCursor(Qt::PointingHandCursor);
    connect(syncNow_, &QPushButton::clicked, this, [this]() {
        auto run = runSync();
        QCoro::connect(std::move(run), this, []() {});
    });
    column->addWidget(syncNow_);
    workOffline_ = new QPushButton(content);
    workOffline_->setObjectName(QStringLiteral("connection_work_offline"));
    // Two lines of text: at least 56 high, taller when the language's lines are (Arabic).
    workOffline_->setMinimumHeight(56);
    workOffline_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    workOffline_->setCursor(Qt::PointingHandCursor);
    workOffline_->setProperty("outlined", true);
    connect(workOffline_, &QPushButton::clicked, this, &ConnectionStatusPanel::toggleOffline);
    column->addWidget(workOffline_);
    note_ = plainLabel(content);
    note_->setObjectName(QStringLiteral("connection_note"));
    note_->setAlignment(Qt::AlignCenter);
    note_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(palette::secondaryText.name()));
    column->addWidget(note_);
    column->addStretch();
    scroll->setWidget(content);
    // Set only once the column is complete, as fitToContent() takes a non-null content_ to mean
    // that it can be measured.
    content_ = content;

    // Close stays under the content, outside the scroll, so it always shows.
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("connection_footer"));
    auto *closeRow = new QVBoxLayout(footer);
    closeRow->setContentsMargins(22, 0, 22, 12);
    closeRow->setSpacing(8);
    closeRow->addWidget(divider(footer));
    close_ = new QPushButton(footer);
    close_->setObjectName(QStringLiteral("connection_close"));
    close_->setStyleSheet(textButtonStyle());
    // Closing by this button rejects the dialog while toggleOffline() accepts it;
    // showConnectionStatusPanel() makes no difference between the two.
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    closeRow->addWidget(close_, 0, Qt::AlignRight);
    footer_ = footer;

    auto *layout = cardLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(scroll, 1);
    layout->addWidget(footer);

    // Registered last, because refresh() writes to nearly all the labels and buttons above, and
    // those pointers have no initial value in the class. A widget that refresh() is to touch must
    // be created before this line.
    watchInputs(container_, this, [this]() { refresh(); });
    watchLocalizations(container_, this, [this](const AppLocalizations &) { refresh(); });
    syncNow_->setFocus();
}

void ConnectionStatusPanel::showEvent(QShowEvent *event)
{
    // Mapped, the texts have their final fonts: fit again.
    fitToContent();
    DialogFrame::showEvent(event);
}

void ConnectionStatusPanel::fitToContent()
{
    // Styles set the fonts; the wrapped texts take their height for the dialog's width. As
    // tall as that, scrolling only when the window is shorter.
    if (!content_ || !footer_) {
        // The card can be measured only when both of its parts exist; until then its size is left
        // alone.
        return;
    }
    // Applies pending style sheets now, since their font sizes decide how tall the texts are.
    ensurePolished();
    const QLayout *column = content_->layout();
    // Wrapped labels have no fixed height, only one for a given width, so the column is asked for
    // its height at the card's width. A column without such labels gives its plain size hint.
    const int contentHeight =
        column->hasHeightForWidth() ? column->totalHeightForWidth(kMaxWidth) : column->totalSizeHint().height();
    const int wanted = contentHeight + footer_->sizeHint().height();
    const QWidget *window = parentWidget() ? parentWidget()->window() : nullptr;
    const int room = window ? window->height() - kWindowRoom : wanted;
    // The content's wish is cut to the room and then raised to the minimum. If 480 is wanted, a
    // window 600 high leaves 552 and the card gets 480; one 400 high leaves 352, so the card gets
    // 352 and scrolls; one 220 high leaves 172, and the minimum of 200 wins.
    card()->setFixedSize(kMaxWidth, std::max(kMinHeight, std::min(wanted, room)));
}

QString ConnectionStatusPanel::syncLine() const
{
    return syncText_->text();
}

bool ConnectionStatusPanel::noteShown() const
{
    return !note_->isHidden();
}

// Sets the texts, icons and styles anew from the inputs and the two flags. The steps do not build
// on what was shown before, so it can be called after any change, also in the middle of a sync
// run.
void ConnectionStatusPanel::refresh()
{
    const ViewInputs in = readInputs(container_);
    const LinkStatus status = LinkStatus::of(in.manualOffline, in.connected, in.sync.phase);
    const AppLocalizations l10n = AppLocalizations::of(container_);
    setWindowTitle(l10n.t(QStringLiteral("Connection")));
    title_->setText(l10n.t(QStringLiteral("Connection")));

    header_->setStyleSheet(QStringLiteral("QFrame#connection_header { background: %1; border: 1px solid %2;"
                                          " border-radius: 12px; }")
                               .arg(cssRgba(withAlpha(status.colour, 0.08)), cssRgba(withAlpha(status.colour, 0.22))));
    // Drawn at twice the size and marked with a pixel ratio of 2 below, so 36 pixels fill the
    // label's 18. The pale disc becomes 18 across, and the solid one, 24 pixels set in by 6,
    // becomes 12 and sits in its centre.
    QPixmap dot(36, 36);
    dot.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is changed and handed to the label; a
        // pixmap should not be copied while it is being painted on.
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(status.colour, 0.30));
        p.drawEllipse(QRectF(0, 0, 36, 36));
        p.setBrush(status.colour);
        p.drawEllipse(QRectF(6, 6, 24, 24));
    }
    dot.setDevicePixelRatio(2);
    dot_->setPixmap(dot);
    headerIcon_->setPixmap(appIcon(status.icon, status.colour).pixmap(22, 22));
    headerLabel_->setText(l10n.t(status.label));
    headerLabel_->setStyleSheet(QStringLiteral("font-weight: 700; font-size: 15px; color: %1;").arg(status.colour.name()));
    headerDetail_->setText(l10n.t(status.detail));

    syncHeading_->setText(l10n.t(QStringLiteral("Synchronization")));
    // busy_ covers the panel's own run for its whole length, whatever phase the controller reports
    // meanwhile; the phase covers runs started elsewhere.
    const bool busy = busy_ || in.sync.phase == SyncPhase::syncing;
    QString icon;
    QColor colour;
    QString line;
    // Hidden first, so only the "Synced" branch has to bring it back.
    lastSync_->hide();
    if (busy) {
        line = l10n.t(QStringLiteral("Syncing…"));
        icon = QStringLiteral("sync");
        colour = palette::primary;
    } else if (in.sync.phase == SyncPhase::error || in.sync.phase == SyncPhase::unauthorized) {
        line = l10n.t(QStringLiteral("Some data could not be synced"));
        icon = QStringLiteral("sync_problem");
        colour = palette::error;
    } else if ((!in.pending || *in.pending < 1) && !in.sync.lastSynced) {
        // Nothing is known to wait, yet no run has finished either. This case also keeps an empty
        // lastSynced away from the next branch, which dereferences it.
        line = l10n.t(QStringLiteral("Not synced yet"));
        icon = QStringLiteral("cloud");
        colour = palette::greySlate;
    } else if (!in.pending || *in.pending < 1) {
        line = l10n.t(QStringLiteral("Synced"));
        icon = QStringLiteral("cloud_done");
        colour = palette::success;
        lastSync_->setText(l10n.t(QStringLiteral("Last sync:")) + QLatin1Char(' ') +
                           in.sync.lastSynced->toLocalTime().toString(QStringLiteral("HH:mm")));
        lastSync_->show();
    } else {
        // Reached with at least one waiting operation, whether or not there was an earlier sync.
        // The offline phase has no line of its own: with 1 pending it reads "1 operation waiting
        // to sync", with 4 "4 operations waiting to sync".
        line = QString::number(*in.pending) + QLatin1Char(' ') +
               l10n.t(*in.pending == 1 ? QStringLiteral("operation waiting to sync")
                                       : QStringLiteral("operations waiting to sync"));
        icon = QStringLiteral("cloud_upload");
        colour = palette::primary;
    }
    syncIcon_->setPixmap(appIcon(icon, colour).pixmap(20, 20));
    syncText_->setText(line);
    syncText_->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;").arg(colour.name()));

    // "Sync now": filled while a run can reach the cloud; outlined (still pressable) otherwise.
    const bool canReach = !in.manualOffline && in.connected == std::optional<bool>(true) && status.link != Link::signedOut;
    if (busy_) {
        syncNow_->setIcon(QIcon());
        syncNow_->setText(l10n.t(QStringLiteral("Syncing…")));
    } else if (synced_) {
        syncNow_->setIcon(appIcon(QStringLiteral("check_circle"), palette::success));
        syncNow_->setText(l10n.t(QStringLiteral("Synced successfully")));
    } else {
        syncNow_->setIcon(appIcon(QStringLiteral("sync"), canReach ? Qt::white : palette::secondary));
        syncNow_->setText(l10n.t(QStringLiteral("Sync now")));
    }
    // A finished run takes the green look even while the cloud is in reach. A run in progress
    // keeps the look that canReach gives it, filled or outlined.
    if (canReach && !synced_) {
        syncNow_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 10px;"
                                               " font-size: 15px; font-weight: 700; }")
                                    .arg(palette::primary.name()));
        syncNow_->setProperty("look", QStringLiteral("filled"));
    } else if (synced_) {
        syncNow_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1.5px solid %1;"
                                               " border-radius: 10px; font-size: 15px; font-weight: 700; }")
                                    .arg(palette::success.name()));
        syncNow_->setProperty("look", QStringLiteral("green"));
    } else {
        syncNow_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1.5px solid %2;"
                                               " border-radius: 10px; font-size: 15px; font-weight: 700; }")
                                    .arg(palette::secondary.name(), palette::outline.name()));
        syncNow_->setProperty("look", QStringLiteral("outlined"));
    }
    // synced_ is not set back to false once it is true, so after a successful run the button stays
    // off for as long as this panel lives. A newly opened panel starts with both flags clear.
    syncNow_->setEnabled(!busy_ && !synced_);

    const bool offline = in.manualOffline;
    workOffline_->setIcon(appIcon(offline ? QStringLiteral("cloud") : QStringLiteral("cloud_off"), palette::secondary));
    workOffline_->setText(offline ? l10n.t(QStringLiteral("Go online")) + QLatin1Char('\n') +
                                        l10n.t(QStringLiteral("Resume syncing with the cloud"))
                                  : l10n.t(QStringLiteral("Work offline")) + QLatin1Char('\n') +
                                        l10n.t(QStringLiteral("Keep working without an internet connection")));
    // Icon and caption at the start of the line (the right in Arabic), clear of the border.
    workOffline_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2;"
                                               " border-radius: 10px; font-weight: 600; padding: 6px 14px; text-align: left; }")
                                    .arg(palette::secondary.name(), palette::outline.name()));

    note_->setText(l10n.t(QStringLiteral("Sales are always saved on this device")));
    // Shown in the four states without a steady link; signed out, syncing and online leave it
    // hidden.
    note_->setVisible(status.link == Link::offline || status.link == Link::connecting ||
                      status.link == Link::unstable || status.link == Link::manualOffline);
    close_->setText(l10n.t(QStringLiteral("Close")));
    // The note and the texts change with the state and the language.
    fitToContent();
}

QCoro::Task<> ConnectionStatusPanel::runSync()
{
    // The button is disabled in these states as well; this check holds the rule of one run at a
    // time for any other caller.
    if (busy_ || synced_) {
        co_return;
    }
    // Set before the first suspension, so the refresh disables the button before a second click
    // can arrive.
    busy_ = true;
    refresh();
    // The panel can be closed and deleted, and the container can go away, while the run is
    // awaited. Both are therefore watched from the coroutine's own locals, which outlive the
    // panel.
    QPointer<ConnectionStatusPanel> self(this);
    ProviderContainer *c = &container_;
    const QPointer<QObject> containerAlive = c->guard();
    auto run = c->notifier(syncControllerProvider).syncNow();
    co_await std::move(run);
    // Nothing of the panel or the container may be touched between the await and this check.
    if (!self || !containerAlive) {
        co_return;
    }
    // A run that ends is not always a success: only the idle phase counts. After offline, error or
    // unauthorized synced_ stays false, and the button returns to "Sync now" for another try.
    synced_ = c->read(syncControllerProvider).phase == SyncPhase::idle;
    busy_ = false;
    refresh();
}

void ConnectionStatusPanel::toggleOffline()
{
    // The panel closes right after the switch; the chip listens to the same provider and shows the
    // new state.
    container_.notifier(manualOfflineProvider).toggle();
    accept();
}

QCoro::Task<> showConnectionStatusPanel(ProviderContainer &container, QWidget *parent)
{
    // Parented to the caller, so that it goes with the shell (sign-out, lock) like every page.
    auto shown = dialogAnswer(new ConnectionStatusPanel(container, parent), [](ConnectionStatusPanel &) { return true; });
    // The answer is a constant that is thrown away: the panel acts through the providers itself,
    // so a caller can only wait for the end.
    co_await std::move(shown);
}

// --- SyncStatusBar ----------------------------------------------------------------------------

SyncStatusBar::Description SyncStatusBar::describe(const SyncEngineState &state, const AppLocalizations &l10n)
{
    const QColor green(0x4C, 0xAF, 0x50);
    const QColor blue(0x21, 0x96, 0xF3);
    const QColor grey(0x9E, 0x9E, 0x9E);
    const QColor red(0xF4, 0x43, 0x36);
    switch (state.phase) {
    case SyncPhase::idle:
        // The report names just two of its numbers, orders pushed and products pulled: 3 and 12
        // give "Synced · pushed 3, pulled 12". Without a report the idle text is used.
        if (state.report) {
            return {green, QStringLiteral("cloud_done"),
                    l10n.t(QStringLiteral("Synced · pushed %1, pulled %2"))
                        .arg(state.report->orders.pushed)
                        .arg(state.report->products.pulled)};
        }
        return {green, QStringLiteral("cloud_done"), l10n.t(QStringLiteral("Idle"))};
    case SyncPhase::syncing:
        // The empty icon name is the signal for show() to put the spinner in its place.
        return {blue, QString(), l10n.t(QStringLiteral("Syncing…"))};
    case SyncPhase::offline:
        return {grey, QStringLiteral("cloud_off"), l10n.t(QStringLiteral("Offline — will retry when back online"))};
    case SyncPhase::unauthorized:
        return {red, QStringLiteral("lock"), l10n.t(QStringLiteral("Session expired — please sign in again"))};
    case SyncPhase::error:
        // The controller's message is appended as it comes, untranslated; only the lead-in and the
        // fallback word go through the text table.
        return {red, QStringLiteral("error"),
                l10n.t(QStringLiteral("Sync error:")) + QLatin1Char(' ') +
                    state.message.value_or(l10n.t(QStringLiteral("unknown")))};
    }
    // For a phase value outside the cases above. The switch has no default, so a compiler can warn
    // when a new phase is added without a case.
    return {green, QStringLiteral("cloud_done"), l10n.t(QStringLiteral("Idle"))};
}

SyncStatusBar::SyncStatusBar(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("sync_status_bar"));
    // A plain QWidget subclass does not paint its style sheet's background without this attribute,
    // and the tint would be missing.
    setAttribute(Qt::WA_StyledBackground);
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(6);
    icon_ = new QLabel(this);
    icon_->setFixedSize(14, 14);
    spinner_ = new BusySpinner(12, palette::busyBlue, this);
    text_ = new ElidedLabel(this);
    text_->setObjectName(QStringLiteral("sync_status_text"));
    row->addWidget(icon_);
    row->addWidget(spinner_);
    row->addWidget(text_, 1);
    container.listen(syncControllerProvider, this, [this](const SyncEngineState &state) { show(state); }, true);
    // The locale callback brings no sync state, so the current one is read again to translate the
    // line.
    container.listen(localeProvider, this, [this](const QString &) { show(container_.read(syncControllerProvider)); });
}

QString SyncStatusBar::text() const
{
    // The member is declared as a QLabel because ElidedLabel exists only in this source file. The
    // cast is valid as long as the constructor creates text_ as an ElidedLabel.
    return static_cast<ElidedLabel *>(text_)->fullText();
}

// Puts one state on the strip: tint, icon or spinner, and text all come from a single describe()
// result, so they cannot disagree. Inside this class the name hides QWidget::show(), so making the
// strip visible through a SyncStatusBar takes setVisible(true).
void SyncStatusBar::show(const SyncEngineState &state)
{
    const Description d = describe(state, AppLocalizations::of(container_));
    setStyleSheet(QStringLiteral("QWidget#sync_status_bar { background: %1; }").arg(cssRgba(withAlpha(d.colour, 0.15))));
    icon_->setVisible(!d.icon.isEmpty());
    spinner_->setVisible(d.icon.isEmpty());
    if (!d.icon.isEmpty()) {
        icon_->setPixmap(appIcon(d.icon, d.colour).pixmap(14, 14));
    }
    static_cast<ElidedLabel *>(text_)->setFullText(d.text);
    text_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(d.colour.name()));
}

// --- SyncBadge --------------------------------------------------------------------------------

SyncBadge::SyncBadge(SyncStatus status, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sync_badge"));
    setAttribute(Qt::WA_StyledBackground);
    // One colour serves the whole badge: at 0.12 for the fill, at 0.40 for the border, and in full
    // for icon and text.
    const SyncBadgeLook look = syncBadgeLook(status);
    const QColor &colour = look.colour;
    setStyleSheet(QStringLiteral("QWidget#sync_badge { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(cssRgba(withAlpha(colour, 0.12)), cssRgba(withAlpha(colour, 0.40))));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(4);
    row->addWidget(iconLabel(appIcon(look.icon, colour), 14, this));
    label_ = plainLabel(this, false);
    // Translated once, here. A changed status or language needs a new badge.
    label_->setText(tr_(look.key));
    label_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(colour.name()));
    row->addWidget(label_);
}

QString SyncBadge::text() const
{
    return label_->text();
}

} // namespace corvane
