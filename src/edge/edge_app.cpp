#include "edge/edge_app.h"

#include "data/calls/incoming_call.h"
#include "edge/edge_pairing_qr.h"
#include "ui/l10n/app_localizations.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"

#include <QAction>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QTransform>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

namespace {
constexpr int kEdgeAppPadding = 24;
constexpr int kEdgeAppGap = 16;
constexpr int kEdgeFactLabelWidth = 150;
constexpr int kEdgePairButtonHeight = 52;
constexpr int kEdgeIconSize = 20;

QString edgeColourName(const QColor &colour)
{
    return colour.name(QColor::HexArgb);
}

QLabel *edgeText(const QString &text, QWidget *parent, const QString &style = {})
{
    QLabel *label = plainLabel(parent);
    label->setText(text);
    if (!style.isEmpty()) {
        label->setStyleSheet(style);
    }
    return label;
}

// A value that reads left to right whatever the window's direction, and can be selected.
QLabel *edgeValue(const QString &text, QWidget *parent, const QString &style = {})
{
    QLabel *label = edgeText(QChar(0x202A) + text + QChar(0x202C), parent, style);
    label->setLayoutDirection(Qt::LeftToRight);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

QString edgeMonospace()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

// A card: a bold title, an optional item at the end of the title row, the body under it.
QFrame *edgeCard(const QString &title, QWidget *trailing, QWidget *parent, QVBoxLayout **body)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("edgeCard"));
    card->setStyleSheet(QStringLiteral("QFrame#edgeCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(edgeColourName(palette::surface), edgeColourName(palette::outline)));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    auto *row = new QHBoxLayout();
    QLabel *heading = edgeText(title, card, QStringLiteral("font-weight: bold; font-size: 16px;"));
    row->addWidget(heading, 1);
    if (trailing) {
        trailing->setParent(card);
        row->addWidget(trailing);
    }
    layout->addLayout(row);
    *body = layout;
    return card;
}

// An amber (or other) notice: icon, bold title, text.
QFrame *edgeNotice(const QString &objectName, const QString &icon, const QString &title, const QString &text,
                   QWidget *parent)
{
    const QColor colour = palette::edgeNotice;
    auto *notice = new QFrame(parent);
    notice->setObjectName(objectName);
    notice->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 8px; }")
                              .arg(objectName, edgeColourName(withAlpha(colour, 0.08)),
                                   edgeColourName(withAlpha(colour, 0.4))));
    auto *layout = new QHBoxLayout(notice);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(iconLabel(appIcon(icon, colour), kEdgeIconSize, notice), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout();
    texts->addWidget(edgeText(title, notice, QStringLiteral("font-weight: bold; color: %1;").arg(colour.name())));
    texts->addWidget(edgeText(text, notice));
    layout->addLayout(texts, 1);
    return notice;
}

// A label and value row: the label grey in a fixed column, the value selectable, left to right.
QWidget *edgeFact(const QString &objectName, const QString &label, const QString &value, bool monospace,
                  QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(objectName);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    QLabel *name = edgeText(label, row, QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    name->setFixedWidth(kEdgeFactLabelWidth);
    layout->addWidget(name, 0, Qt::AlignTop);
    QLabel *shown = edgeValue(value, row,
                              monospace ? QStringLiteral("font-family: \"%1\"; font-size: 12px;").arg(edgeMonospace())
                                        : QString());
    shown->setObjectName(QStringLiteral("edgeFactValue"));
    shown->setWordWrap(false);
    // Next to its label on either side (a layout mirrors AlignLeft in Arabic).
    layout->addWidget(shown, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addStretch(1);
    return row;
}
} // namespace

EdgeApp::EdgeApp(const EdgeServer &server, const EdgeIdentity &identity, const EdgeTls &tls, EdgePairing &pairing,
                 std::optional<EdgeBranchConfig> branch, const EdgeDeviceStore &devices, const EdgeOrderStore *orders,
                 EdgePreferences preferences, AddressReader addressReader, QWidget *parent)
    : QWidget(parent), server_(server), identity_(identity), tls_(tls), pairing_(pairing), branch_(std::move(branch)),
      devices_(devices), orders_(orders), preferences_(std::move(preferences)),
      addressReader_(addressReader ? std::move(addressReader) : AddressReader(lanIpAddresses)),
      language_(preferences_.language)
{
    setObjectName(QStringLiteral("edgeApp"));
    setWindowTitle(QStringLiteral("Corvane Edge"));
    setStyleSheet(QStringLiteral("QWidget#edgeApp { background: %1; }").arg(palette::pageBackground.name()));
    setAttribute(Qt::WA_StyledBackground);
    resize(720, 760);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    layout->addWidget(scroll_, 1);
    readAddresses(true);
}

QString EdgeApp::shortId(const QString &id)
{
    return id.size() > 8 ? QStringLiteral("…") + id.right(6) : id;
}

QString EdgeApp::stamp(const QDateTime &time)
{
    const QDateTime local = time.toLocalTime();
    return QString::number(local.date().year()) + local.toString(QStringLiteral("-MM-dd HH:mm"));
}

bool EdgeApp::running() const
{
    return server_.boundPort().has_value();
}

int EdgeApp::port() const
{
    const auto bound = server_.boundPort();
    return bound ? int(*bound) : kDefaultPort;
}

std::optional<QString> EdgeApp::primaryAddress() const
{
    return currentAddresses_.isEmpty() ? std::nullopt : std::optional<QString>(currentAddresses_.first());
}

bool EdgeApp::addressChanged() const
{
    return !startAddresses_.isEmpty() && !currentAddresses_.isEmpty()
        && !currentAddresses_.contains(startAddresses_.first());
}

EdgePairingPayload EdgeApp::payloadFor(const EdgePairingCode &code) const
{
    return EdgePairingPayload{primaryAddress().value_or(QString()), port(), tls_.pin, code.code, identity_.edgeId};
}

void EdgeApp::readAddresses(bool first, std::function<void()> then)
{
    if (first) {
        currentAddresses_ = addressReader_();
        startAddresses_ = currentAddresses_;
        rebuild();
        return;
    }
    checking_ = true;
    rebuild();
    // The read runs after the "checking" state has been shown.
    QTimer::singleShot(0, this, [this, then = std::move(then)] {
        currentAddresses_ = addressReader_();
        checking_ = false;
        rebuild();
        if (then) {
            then();
        }
    });
}

void EdgeApp::issueCode()
{
    readAddresses(false, [this] {
        codeShown_ = pairing_.issue();
        rebuild();
    });
}

void EdgeApp::setLanguage(const QString &code)
{
    language_ = code;
    rebuild();
    preferences_.language = code;
    preferences_.save();
}

void EdgeApp::copyPayload()
{
    if (!codeShown_) {
        return;
    }
    QGuiApplication::clipboard()->setText(payloadFor(*codeShown_).encode());
    copied_ = true;
    rebuild();
}

void EdgeApp::rebuild()
{
    const AppLocalizations l10n(language_);
    setLayoutDirection(l10n.isRtl() ? Qt::RightToLeft : Qt::LeftToRight);
    const int scrolled = scroll_->verticalScrollBar()->value();
    if (header_) {
        delete header_;
    }
    header_ = buildHeader(l10n);
    static_cast<QVBoxLayout *>(layout())->insertWidget(0, header_);
    QWidget *old = scroll_->takeWidget();
    scroll_->setWidget(buildPage(l10n));
    if (old) {
        old->deleteLater();
    }
    scroll_->verticalScrollBar()->setValue(scrolled);
}

QWidget *EdgeApp::buildHeader(const AppLocalizations &l10n)
{
    auto *bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("edgeHeader"));
    bar->setStyleSheet(QStringLiteral("QFrame#edgeHeader { background: %1; border-bottom: 1px solid %2; }")
                           .arg(palette::surface.name(), palette::outline.name()));
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 8, 16, 8);
    layout->addWidget(iconLabel(appIcon(QStringLiteral("dns"), palette::secondary), 28, bar));
    auto *titles = new QVBoxLayout();
    titles->setSpacing(0);
    // Each line hugs its text at the leading side, whatever the script of the text.
    titles->addWidget(edgeText(l10n.t(QStringLiteral("edge.title")), bar,
                               QStringLiteral("font-weight: bold; font-size: 18px; color: %1;").arg(palette::secondary.name())),
                      0, Qt::AlignLeft);
    titles->addWidget(edgeText(l10n.t(QStringLiteral("edge.subtitle")), bar,
                               QStringLiteral("font-size: 12px; color: %1;").arg(palette::secondaryText.name())),
                      0, Qt::AlignLeft);
    layout->addLayout(titles);
    layout->addStretch(1);

    const bool up = running();
    const QColor colour = up ? palette::edgeRunning : palette::edgeStopped;
    auto *chip = new QFrame(bar);
    chip->setObjectName(QStringLiteral("edgeStatusChip"));
    chip->setStyleSheet(QStringLiteral("QFrame#edgeStatusChip { background: %1; border: 1px solid %2; border-radius: 14px; }")
                            .arg(edgeColourName(withAlpha(colour, 0.1)), edgeColourName(withAlpha(colour, 0.1))));
    auto *chipLayout = new QHBoxLayout(chip);
    chipLayout->setContentsMargins(10, 4, 12, 4);
    chipLayout->addWidget(
        iconLabel(appIcon(up ? QStringLiteral("check_circle") : QStringLiteral("error"), colour), 16, chip));
    QLabel *chipText = edgeText(l10n.t(up ? QStringLiteral("edge.online") : QStringLiteral("edge.offline")), chip,
                                QStringLiteral("color: %1; font-weight: bold;").arg(colour.name()));
    chipText->setWordWrap(false);
    chipText->setObjectName(QStringLiteral("edgeStatusText"));
    chipLayout->addWidget(chipText);
    layout->addWidget(chip);

    auto *languageButton = new QToolButton(bar);
    languageButton->setObjectName(QStringLiteral("edgeLanguageButton"));
    languageButton->setIcon(appIcon(QStringLiteral("translate"), palette::secondary));
    languageButton->setToolTip(plainToolTip(l10n.t(QStringLiteral("language"))));
    languageButton->setAccessibleName(l10n.t(QStringLiteral("language")));
    languageButton->setPopupMode(QToolButton::InstantPopup);
    languageButton->setAutoRaise(true);
    auto *menu = new QMenu(languageButton);
    menu->setObjectName(QStringLiteral("edgeLanguageMenu"));
    menu->setLayoutDirection(layoutDirection());
    for (const auto &[key, code] : {std::pair{"english", "en"}, std::pair{"arabic", "ar"}}) {
        QAction *action = menu->addAction(l10n.t(QString::fromLatin1(key)));
        action->setObjectName(QStringLiteral("edgeLanguage_") + QString::fromLatin1(code));
        action->setCheckable(true);
        action->setChecked(language_ == QLatin1String(code));
        const QString chosen = QString::fromLatin1(code);
        connect(action, &QAction::triggered, this, [this, chosen] {
            // The menu belongs to the header that a rebuild replaces: switch after it closes.
            QTimer::singleShot(0, this, [this, chosen] { setLanguage(chosen); });
        });
    }
    languageButton->setMenu(menu);
    layout->addWidget(languageButton);
    return bar;
}

QWidget *EdgeApp::buildPage(const AppLocalizations &l10n)
{
    auto *page = new QWidget();
    page->setObjectName(QStringLiteral("edgePage"));
    page->setStyleSheet(QStringLiteral("QWidget#edgePage { background: %1; }").arg(palette::pageBackground.name()));
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(kEdgeAppPadding, kEdgeAppPadding, kEdgeAppPadding, kEdgeAppPadding);
    auto *column = new QWidget(page);
    column->setMaximumWidth(kPageMaxWidth);
    auto *cards = new QVBoxLayout(column);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(kEdgeAppGap);
    cards->addWidget(buildAddressCard(l10n));
    cards->addWidget(buildPairingCard(l10n));
    cards->addWidget(buildDevicesCard(l10n));
    cards->addWidget(buildHealthCard(l10n));
    cards->addWidget(buildAdvancedCard(l10n));
    cards->addStretch(1);
    row->addStretch(1);
    row->addWidget(column, 100);
    row->addStretch(1);
    return page;
}

QWidget *EdgeApp::buildAddressCard(const AppLocalizations &l10n)
{
    auto *refresh = new QToolButton();
    refresh->setObjectName(QStringLiteral("edgeRefreshAddress"));
    refresh->setToolTip(plainToolTip(l10n.t(QStringLiteral("edge.refresh_address"))));
    refresh->setAccessibleName(l10n.t(QStringLiteral("edge.refresh_address")));
    refresh->setAutoRaise(true);
    refresh->setEnabled(!checking_);
    QWidget *trailing = refresh;
    if (checking_) {
        auto *holder = new QWidget();
        auto *holderLayout = new QHBoxLayout(holder);
        holderLayout->setContentsMargins(0, 0, 0, 0);
        holderLayout->addWidget(new BusySpinner(18, palette::secondary, holder));
        refresh->setParent(holder);
        refresh->hide();
        holderLayout->addWidget(refresh);
        trailing = holder;
    } else {
        refresh->setIcon(appIcon(QStringLiteral("refresh"), palette::secondary));
        connect(refresh, &QToolButton::clicked, this, [this] { readAddresses(false); });
    }
    QVBoxLayout *body = nullptr;
    QFrame *card = edgeCard(l10n.t(QStringLiteral("edge.address")), trailing, nullptr, &body);
    const auto primary = primaryAddress();
    QLabel *address = edgeValue(primary ? *primary + QLatin1Char(':') + QString::number(port()) : QStringLiteral("—"),
                                card, QStringLiteral("font-size: 26px; font-weight: bold; color: %1;").arg(palette::secondary.name()));
    address->setObjectName(QStringLiteral("edgeAddress"));
    address->setAlignment(Qt::AlignCenter);
    body->addWidget(address);
    QLabel *hint = edgeText(l10n.t(running() ? QStringLiteral("edge.online_hint") : QStringLiteral("edge.offline_hint")),
                            card, QStringLiteral("color: %1;").arg(palette::secondaryText.name()));
    hint->setObjectName(QStringLiteral("edgeAddressHint"));
    hint->setAlignment(Qt::AlignCenter);
    body->addWidget(hint);
    if (addressChanged()) {
        body->addWidget(edgeNotice(QStringLiteral("edgeAddressChanged"), QStringLiteral("wifi_off"),
                                   l10n.t(QStringLiteral("edge.address_changed")),
                                   l10n.t(QStringLiteral("edge.address_changed_hint")), card));
    }
    return card;
}

QWidget *EdgeApp::buildPairingCard(const AppLocalizations &l10n)
{
    QVBoxLayout *body = nullptr;
    QFrame *card = edgeCard(l10n.t(QStringLiteral("edge.pair_title")), nullptr, nullptr, &body);
    if (!codeShown_) {
        auto *button = new QPushButton(appIcon(QStringLiteral("qr_code"), Qt::white),
                                       l10n.t(QStringLiteral("edge.pair_button")), card);
        button->setObjectName(QStringLiteral("edgePairButton"));
        button->setProperty("variant", QStringLiteral("primary"));
        button->setMinimumHeight(kEdgePairButtonHeight);
        // Icon and text stay together in the middle in both directions.
        button->setLayoutDirection(Qt::LeftToRight);
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; font-weight: bold; }")
                                  .arg(palette::secondary.name()));
        connect(button, &QPushButton::clicked, this, [this] { issueCode(); });
        body->addWidget(button);
        return card;
    }
    const auto primary = primaryAddress();
    if (!primary) {
        body->addWidget(edgeNotice(QStringLiteral("edgeNoNetworkNotice"), QStringLiteral("wifi_off"),
                                   l10n.t(QStringLiteral("edge.offline")), l10n.t(QStringLiteral("edge.offline_hint")),
                                   card));
        return card;
    }
    const QString grey = QStringLiteral("color: %1; font-size: 12px;").arg(palette::secondaryText.name());
    const EdgePairingPayload payload = payloadFor(*codeShown_);
    QLabel *hint = edgeText(l10n.t(QStringLiteral("edge.pair_hint")), card);
    hint->setAlignment(Qt::AlignCenter);
    body->addWidget(hint);
    auto *frame = new QFrame(card);
    frame->setObjectName(QStringLiteral("edgeQrFrame"));
    frame->setStyleSheet(QStringLiteral("QFrame#edgeQrFrame { background: white; border: 1px solid %1; border-radius: 12px; }")
                             .arg(palette::outline.name()));
    auto *frameLayout = new QVBoxLayout(frame);
    frameLayout->setContentsMargins(16, 16, 16, 16);
    frameLayout->addWidget(new EdgePairingQr(payload.encode(), frame));
    body->addWidget(frame, 0, Qt::AlignHCenter);
    QLabel *orCode = edgeText(l10n.t(QStringLiteral("edge.pair_or_code")), card, grey);
    orCode->setAlignment(Qt::AlignCenter);
    body->addWidget(orCode);
    QLabel *code = edgeValue(codeShown_->code, card,
                             QStringLiteral("font-size: 28px; font-weight: bold; letter-spacing: 6px; color: %1;")
                                 .arg(palette::secondary.name()));
    code->setObjectName(QStringLiteral("edgePairingCode"));
    code->setAlignment(Qt::AlignCenter);
    body->addWidget(code);
    QLabel *expiry = edgeText(l10n.t(QStringLiteral("edge.pair_expiry")), card, grey);
    expiry->setAlignment(Qt::AlignCenter);
    body->addWidget(expiry);

    auto *buttons = new QWidget(card);
    auto *flow = new QHBoxLayout(buttons);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(8);
    flow->addStretch(1);
    auto *copy = new QPushButton(appIcon(copied_ ? QStringLiteral("check") : QStringLiteral("content_copy"), palette::secondary),
                                 l10n.t(copied_ ? QStringLiteral("edge.pair_copied") : QStringLiteral("edge.pair_copy")),
                                 buttons);
    copy->setObjectName(QStringLiteral("edgeCopyButton"));
    copy->setProperty("variant", QStringLiteral("outlined"));
    connect(copy, &QPushButton::clicked, this, [this] { copyPayload(); });
    flow->addWidget(copy);
    auto *again = new QPushButton(l10n.t(QStringLiteral("edge.pair_new")), buttons);
    again->setObjectName(QStringLiteral("edgeNewCodeButton"));
    again->setFlat(true);
    again->setStyleSheet(textButtonStyle());
    connect(again, &QPushButton::clicked, this, [this] { issueCode(); });
    flow->addWidget(again);
    flow->addStretch(1);
    body->addWidget(buttons);
    return card;
}

QWidget *EdgeApp::buildDevicesCard(const AppLocalizations &l10n)
{
    QList<EdgeDevice> devices = devices_.devices();
    std::stable_sort(devices.begin(), devices.end(),
                     [](const EdgeDevice &a, const EdgeDevice &b) { return a.pairedAt > b.pairedAt; });
    const auto live = std::count_if(devices.begin(), devices.end(), [](const EdgeDevice &d) { return !d.isRevoked(); });
    QLabel *count = edgeText(QString::number(live), nullptr, QStringLiteral("font-weight: bold;"));
    count->setObjectName(QStringLiteral("edgeDeviceCount"));
    QVBoxLayout *body = nullptr;
    QFrame *card = edgeCard(l10n.t(QStringLiteral("edge.devices")), count, nullptr, &body);
    if (devices.isEmpty()) {
        body->addWidget(edgeText(l10n.t(QStringLiteral("edge.devices_none")), card));
        body->addWidget(edgeText(l10n.t(QStringLiteral("edge.devices_none_hint")), card,
                                 QStringLiteral("color: %1;").arg(palette::secondaryText.name())));
        return card;
    }
    for (const EdgeDevice &device : devices) {
        const bool revoked = device.isRevoked();
        const QColor colour = revoked ? palette::greyLight : palette::edgeRunning;
        auto *row = new QWidget(card);
        row->setObjectName(QStringLiteral("edgeDeviceRow"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(iconLabel(appIcon(revoked ? QStringLiteral("block") : QStringLiteral("smartphone"), colour),
                                    kEdgeIconSize, row));
        auto *texts = new QVBoxLayout();
        texts->setSpacing(0);
        QLabel *name = edgeText(device.name.isEmpty() ? l10n.t(QStringLiteral("edge.devices")) : device.name, row);
        name->setObjectName(QStringLiteral("edgeDeviceName"));
        texts->addWidget(name, 0, Qt::AlignLeft);
        QLabel *line = edgeValue(stamp(device.pairedAt) + QStringLiteral(" · ") + shortId(device.deviceId), row,
                                 QStringLiteral("color: %1; font-size: 12px;").arg(palette::secondaryText.name()));
        line->setObjectName(QStringLiteral("edgeDeviceLine"));
        line->setWordWrap(false);
        // The line reads left to right but sits under the name, at the leading side.
        line->setAlignment((l10n.isRtl() ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
        texts->addWidget(line);
        layout->addLayout(texts, 1);
        QLabel *state = edgeText(l10n.t(revoked ? QStringLiteral("edge.device_revoked") : QStringLiteral("edge.device_paired")),
                                 row, QStringLiteral("color: %1;").arg(colour.name()));
        state->setWordWrap(false);
        state->setObjectName(QStringLiteral("edgeDeviceState"));
        layout->addWidget(state);
        body->addWidget(row);
    }
    return card;
}

QWidget *EdgeApp::buildHealthCard(const AppLocalizations &l10n)
{
    QVBoxLayout *body = nullptr;
    QFrame *card = edgeCard(l10n.t(QStringLiteral("edge.health")), nullptr, nullptr, &body);
    if (!branch_) {
        body->addWidget(edgeNotice(QStringLiteral("edgeNotConfigured"), QStringLiteral("settings"),
                                   l10n.t(QStringLiteral("edge.not_configured")),
                                   l10n.t(QStringLiteral("edge.not_configured_hint")), card));
        return card;
    }
    body->addWidget(edgeFact(QStringLiteral("edgeFactBranch"), l10n.t(QStringLiteral("edge.health_branch")),
                             QString::number(branch_->branchId), false, card));
    if (branch_->registerId) {
        body->addWidget(edgeFact(QStringLiteral("edgeFactRegister"), l10n.t(QStringLiteral("edge.health_register")),
                                 QString::number(*branch_->registerId), false, card));
    }
    const QString unknown = l10n.t(QStringLiteral("edge.health_unknown"));
    body->addWidget(edgeFact(QStringLiteral("edgeFactPending"), l10n.t(QStringLiteral("edge.health_pending")),
                             orders_ ? QString::number(orders_->drainable().size()) : unknown, false, card));
    body->addWidget(edgeFact(QStringLiteral("edgeFactStore"), l10n.t(QStringLiteral("edge.health_store")),
                             orders_ ? QString::number(orders_->orders().size()) : unknown, false, card));
    return card;
}

QWidget *EdgeApp::buildAdvancedCard(const AppLocalizations &l10n)
{
    auto *card = new QFrame();
    card->setObjectName(QStringLiteral("edgeCard"));
    card->setStyleSheet(QStringLiteral("QFrame#edgeCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(edgeColourName(palette::surface), edgeColourName(palette::outline)));
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 8, 16, 8);
    auto *toggle = new QToolButton(card);
    toggle->setObjectName(QStringLiteral("edgeAdvancedToggle"));
    toggle->setText(l10n.t(QStringLiteral("edge.advanced")));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A chevron toward the reading direction when folded, turned down when open.
    QPixmap chevron = appIcon(l10n.isRtl() ? QStringLiteral("chevron_left") : QStringLiteral("chevron_right"),
                              palette::secondary)
                          .pixmap(18, 18);
    if (advancedOpen_) {
        chevron = chevron.transformed(QTransform().rotate(l10n.isRtl() ? -90 : 90));
    }
    toggle->setIcon(QIcon(chevron));
    toggle->setCheckable(true);
    toggle->setChecked(advancedOpen_);
    toggle->setAutoRaise(true);
    toggle->setStyleSheet(QStringLiteral("QToolButton { font-weight: bold; border: none; }"));
    connect(toggle, &QToolButton::clicked, this, [this] {
        advancedOpen_ = !advancedOpen_;
        QTimer::singleShot(0, this, [this] { rebuild(); });
    });
    layout->addWidget(toggle);
    if (!advancedOpen_) {
        return card;
    }
    layout->addWidget(edgeFact(QStringLiteral("edgeFactVersion"), l10n.t(QStringLiteral("edge.version")),
                               QString::fromLatin1(kVersionText), false, card));
    layout->addWidget(edgeFact(QStringLiteral("edgeFactEdgeId"), l10n.t(QStringLiteral("edge.edge_id")), identity_.edgeId,
                               true, card));
    layout->addWidget(edgeFact(QStringLiteral("edgeFactPort"), l10n.t(QStringLiteral("edge.port")),
                               QString::number(port()), false, card));
    for (const QString &address : currentAddresses_) {
        layout->addWidget(edgeFact(QStringLiteral("edgeFactAddress"), l10n.t(QStringLiteral("edge.address")), address,
                                   true, card));
    }
    layout->addWidget(edgeFact(QStringLiteral("edgeFactFingerprint"), l10n.t(QStringLiteral("edge.fingerprint")),
                               tls_.pin, true, card));
    return card;
}

} // namespace corvane
