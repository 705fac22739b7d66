/*
 * Builds the receipt design screen: a column of settings on the left and, on the right, a preview
 * of a made-up bill or kitchen ticket. A control does not redraw anything itself; it hands a
 * changed design to the provider, whose listener brings the controls up to date and starts a new
 * preview. The preview is a PDF built from sample data mixed with the shop's own details, turned
 * into images and painted by PdfPagesView. Building runs in coroutines, so a generation counter
 * drops results that a newer request has overtaken. Changes are refused until the stored design
 * has been read once after the screen is shown. The test print sends the same document to the
 * printers of the matching role.
 */
#include "ui/printing/receipt_designer_screen.h"

#include "core/diagnostics.h"
#include "core/provider.h"
#include "core/task.h"
#include "data/branch/branch_store.h"
#include "data/printing/print_service.h"
#include "data/register/pos_api.h"
#include "data/remote/api_client.h"
#include "data/settings/settings_api.h"
#include "ui/l10n/app_localizations.h"
#include "ui/receipt/kitchen_ticket.h"
#include "ui/receipt/receipt_document.h"
#include "ui/theme/theme.h"
#include "ui/widgets/busy_spinner.h"
#include "ui/widgets/icons.h"
#include "ui/widgets/labels.h"
#include "ui/widgets/messenger.h"
#include "ui/widgets/register_style.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace corvane {

namespace {

constexpr int kSettingsWidth = 380;
// The width the preview is built for, and also the PDF for the print dialog when no printer is
// configured. Configured printers get a PDF built for the width the print service asks for.
constexpr int kPreviewWidthDots = 576;
// Dots per inch of the preview's raster: sharp on screen, quick to render.
constexpr double kPreviewDpi = 144;
// The text size sliders: 0.8 to 1.4 in 12 steps (bill) or 6 steps (kitchen).
constexpr double kScaleMin = 0.8;
constexpr double kScaleMax = 1.4;
// Twelve steps over the range of 0.6 make 0.05 each, so the bill moves in steps of 5%; the six
// kitchen steps make 0.1 each.
constexpr int kBillScaleSteps = 12;
constexpr int kKitchenScaleSteps = 6;
const QColor kPreviewBackground{0xED, 0xED, 0xED};

// Matches the bare code "ar" and nothing else: a code with a region added would be given the
// English texts.
bool arabic(const QString &language)
{
    return language == QLatin1String("ar");
}

QString pick(const QString &language, const char *en, const char *ar)
{
    return QString::fromUtf8(arabic(language) ? ar : en);
}

// The amount and its text are passed separately and nothing compares them, so a changed sample
// price has to be changed in both.
Json money(const char *text, double amount)
{
    return Json{{"original", {{"amount", amount}, {"formatted", text}}}, {"converted", {{"formatted", text}}}};
}

// Rounds instead of cutting off, because 1.15 * 100 comes out just below 115 in floating point and
// would otherwise read 114%.
QString percent(double scale)
{
    return QString::number(std::lround(scale * 100)) + QLatin1Char('%');
}

// Gives an empty string alike for no record, no value under the key and a value of blanks, so
// callers need one isEmpty() test to decide on their sample text.
QString trimmedText(const std::optional<Json> &record, const char *key)
{
    if (!record) {
        return {};
    }
    const Json *value = jsonValue(*record, key);
    return value ? jsonText(*value).trimmed() : QString();
}

// The fixed side is the thickness: a vertical line is one pixel wide and a horizontal one is one
// pixel high, while the layout stretches the other side.
QFrame *thinLine(Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QFrame(parent);
    if (orientation == Qt::Vertical) {
        line->setFixedWidth(1);
    } else {
        line->setFixedHeight(1);
    }
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(palette::divider.name()));
    return line;
}

} // namespace

// The business name is the branch's, else the app's, else a sample, and it serves as both seller
// and branch name. The amounts are typed in, not computed: two lattes at 3,500 and a burger at
// 9,000 give 16,000, 15% of that is 2,400, and the total is 18,400. Whoever changes a price or
// quantity has to redo the sums and the texts.
Json sampleReceiptOrder(const QString &language, const QString &appName, const std::optional<Json> &branchDetail)
{
    const auto w = [&language](const char *en, const char *ar) { return toJson(pick(language, en, ar)); };
    QString business = trimmedText(branchDetail, "name");
    if (business.isEmpty()) {
        business = appName.trimmed();
    }
    if (business.isEmpty()) {
        business = pick(language, "Acme Diner", "مطعم أكمي");
    }
    // Falls back field by field: a branch that has just a phone number keeps it and takes samples
    // for the rest. The key is the branch record's, which can differ from the seller's, as with
    // registration_number and cr_number.
    const auto sellerValue = [&branchDetail](const char *key, const QString &sample) {
        const QString value = trimmedText(branchDetail, key);
        return toJson(value.isEmpty() ? sample : value);
    };
    Json seller = Json::object();
    seller["name"] = toJson(business);
    seller["legal_name"] = sellerValue("legal_name", pick(language, "Acme Restaurants Co.", "شركة أكمي للمطاعم"));
    seller["vat_tin"] = sellerValue("vat_tin", QStringLiteral("IQ-12928291"));
    seller["cr_number"] = sellerValue("registration_number", QStringLiteral("CRV-13272232"));
    seller["email"] = sellerValue("email", QStringLiteral("hello@acme-diner.example"));
    seller["phone"] = sellerValue("phone", QStringLiteral("+964 770 000 0000"));
    seller["address_line1"] = sellerValue("address_line1", pick(language, "12 Palestine Street", "12 شارع فلسطين"));
    seller["city"] = sellerValue("city", pick(language, "Baghdad", "بغداد"));
    seller["country_code"] = sellerValue("country_code", QStringLiteral("IQ"));

    Json order = Json::object();
    order["id"] = 49;
    order["order_number"] = "08";
    order["reference_no"] = "ORD-2026-0049";
    order["created_at"] = "2026-06-22 05:10 PM";
    order["branch"] = Json{{"name", toJson(business)}};
    order["type"] = Json{{"name", w("Dine-in", "تناول بالمطعم")}};
    order["table"] = Json{{"name", "5"}};
    order["floor"] = Json{{"name", w("Ground floor", "الطابق الأول")}};
    order["zone"] = Json{{"name", w("Indoor", "القسم الداخلي")}};
    order["cashier"] = Json{{"name", w("Sara Ahmed", "سارة أحمد")}};
    order["waiter"] = Json{{"name", w("Omar Khalil", "عمر خليل")}};
    order["customer"] = Json{{"name", w("Walk-in", "زبون عابر")}, {"phone", "+964 750 123 4567"}};
    order["seller"] = std::move(seller);
    order["invoices"] = Json::array({Json{{"invoice_number", "INV-01-00018"}, {"pdf_url", "https://acme-diner.example/invoices/INV-01-00018.pdf"}}});
    Json latte = Json::object();
    latte["quantity"] = 2;
    latte["product"] = Json{{"name", w("Latte", "لاتيه")}};
    latte["unit_price"] = money("IQD 3,500", 3500);
    latte["tax_total"] = money("IQD 525", 525);
    latte["total"] = money("IQD 7,000", 7000);
    latte["is_takeaway"] = true;
    latte["note"] = w("No sugar", "بدون سكر");
    // The choice is given in "values" while "value" is null, and the options are an array here;
    // the kitchen sample holds its options in an object keyed by "1".
    latte["options"] = Json::array({Json{{"name", w("Size", "الحجم")}, {"value", nullptr}, {"values", Json::array({Json{{"label", w("Large", "كبير")}}})}}});
    Json burger = Json::object();
    burger["quantity"] = 1;
    burger["product"] = Json{{"name", w("Grilled chicken burger", "برجر دجاج مشوي")}};
    burger["unit_price"] = money("IQD 9,000", 9000);
    burger["tax_total"] = money("IQD 0", 0);
    burger["total"] = money("IQD 9,000", 9000);
    burger["note"] = w("Extra spicy", "حار جداً");
    order["products"] = Json::array({latte, burger});
    order["subtotal"] = money("IQD 16,000", 16000);
    order["taxes"] = Json::array({Json{{"name", w("VAT 15%", "ضريبة 15%")}, {"amount", money("IQD 2,400", 2400)}}});
    order["total"] = money("IQD 18,400", 18400);
    order["payments"] = Json::array({Json{{"method", {{"name", w("Cash", "نقداً")}}}, {"amount", money("IQD 20,000", 20000)}}});
    return order;
}

// Kitchen lines have their own shape: "qty" and "item" where the bill's products have "quantity"
// and "product", and no prices. The two samples therefore cannot stand in for each other.
std::vector<Json> sampleKitchenItems(const QString &language)
{
    const auto w = [&language](const char *en, const char *ar) { return toJson(pick(language, en, ar)); };
    Json shawarma = Json::object();
    shawarma["qty"] = 2;
    shawarma["item"] = Json{{"name", w("Chicken Shawarma", "شاورما دجاج")}};
    shawarma["options"] = Json{{"1", {{"name", w("Size", "الحجم")}, {"values", Json::array({Json{{"label", w("Large", "كبير")}}})}}}};
    shawarma["note"] = w("No onion", "بدون بصل");
    shawarma["is_takeaway"] = true;
    Json fries = Json::object();
    fries["qty"] = 1;
    fries["item"] = Json{{"name", w("French Fries", "بطاطا مقلية")}};
    return {shawarma, fries};
}

// Handed to the ticket as otherItems, apart from the ticket's own lines, so that the preview
// covers that section as well.
std::vector<Json> sampleOtherKitchenItems(const QString &language)
{
    Json juice = Json::object();
    juice["qty"] = 1;
    juice["item"] = Json{{"name", toJson(pick(language, "Orange Juice", "عصير برتقال"))}};
    return {juice};
}

// The input is taken by value because this is a coroutine: the copy lives in its frame across the
// waits, and the language reference below points into that copy. Both the preview and the test
// print come through here, so what is printed is built just as what is shown, except for the
// width.
QCoro::Task<QByteArray> buildDesignPreview(DesignPreviewInput input, int widthDots)
{
    const QString &language = input.language;
    if (!input.kitchen) {
        auto building = buildReceiptPdf(sampleReceiptOrder(language, input.appName, input.branchDetail), input.design, language, widthDots);
        co_return co_await std::move(building);
    }
    KitchenTicketOptions options;
    options.orderNo = QStringLiteral("07");
    options.otherItems = sampleOtherKitchenItems(language);
    // A kitchen font left unset means the bill's font. Bold and text size have no such link: the
    // kitchen's own values are used as they stand.
    options.font = input.design.kitchenFont.value_or(input.design.font);
    options.bold = input.design.kitchenBold;
    options.textScale = input.design.kitchenTextScale;
    const Json *branchName = input.branchDetail ? jsonValue(*input.branchDetail, "name") : nullptr;
    // The branch name is taken as it is here, without the trimming and the app name fallback of
    // the bill; the translated word is used when the record or the name is absent.
    const QString heading = branchName ? jsonText(*branchName) : pick(language, "Kitchen", "المطبخ");
    auto building = buildKitchenTicketPdf(sampleKitchenItems(language), language, pick(language, "Dine-in", "محلي"),
                                          QStringLiteral("ORD-SAMPLE"), heading, widthDots, options);
    co_return co_await std::move(building);
}

// --- PdfPagesView -------------------------------------------------------------------------------

PdfPagesView::PdfPagesView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("designPreview"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Pages shrink with the width, so the height follows from it; without this flag a layout would
    // not ask heightForWidth().
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Replaces all pages and arms fresh_, so that the next paint reports itself once through
// painted(). The geometry has to be announced too, since another number or size of pages changes
// the height. An empty list is allowed and leaves the view blank.
void PdfPagesView::setPages(std::vector<QImage> pages)
{
    pages_ = std::move(pages);
    fresh_ = true;
    updateGeometry();
    update();
}

// The widest page at full size sets the width, and the height is worked out for that width.
// Without pages both are 0.
QSize PdfPagesView::sizeHint() const
{
    int width = 0;
    for (const QImage &page : pages_) {
        width = std::max(width, page.width());
    }
    return {width, heightForWidth(width)};
}

int PdfPagesView::heightForWidth(int width) const
{
    int height = 0;
    for (const QImage &page : pages_) {
        const double scale = page.width() > 0 ? std::min(1.0, double(width) / page.width()) : 1.0;
        height += int(std::ceil(page.height() * scale)) + 12;
    }
    return height;
}

void PdfPagesView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    int top = 0;
    for (const QImage &page : pages_) {
        const double scale = page.width() > 0 ? std::min(1.0, double(width()) / page.width()) : 1.0;
        const QSizeF size(page.width() * scale, page.height() * scale);
        // A page narrower than the view is centred; one that was scaled down fills the width and
        // starts at 0.
        const QRectF target(QPointF((width() - size.width()) / 2, top), size);
        // White is laid under the image so that transparent parts of a page look like paper and
        // not like the grey pane.
        painter.fillRect(target, Qt::white);
        painter.drawImage(target, page);
        top += int(std::ceil(size.height())) + 12;
    }
    // The flag is cleared before the signal goes out, so later repaints of the same pages, such as
    // after scrolling or uncovering, stay silent.
    if (fresh_) {
        fresh_ = false;
        emit painted();
    }
}

// --- ReceiptDesignerScreen ----------------------------------------------------------------------

ReceiptDesignerScreen::ReceiptDesignerScreen(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("receiptDesignerScreen"));
    // A change of the design from elsewhere takes the same way as one made here: the controls
    // follow it and the preview is built again.
    container_.listen(receiptDesignProvider, this, [this](const ReceiptDesign &) {
        render();
        refreshPreview();
    });
    // The texts are made with the controls; a new language makes the screen again.
    watchLocalizations(container_, this, [this](const AppLocalizations &) {
        // The order matters: render() goes through the renderers that build() has just filled, and
        // the preview needs the spinner and page view that build() creates.
        build();
        render();
        refreshPreview();
    });
}

void ReceiptDesignerScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A show event comes each time the screen appears again; the stored design and the business
    // details are fetched for the first one only.
    if (loadStarted_) {
        return;
    }
    loadStarted_ = true;
    // The first read of the design file, after the screen is on show: the notes take the file's
    // texts and only then do the controls take changes.
    QPointer<ReceiptDesignerScreen> self = this;
    // Queued, so the read waits until control is back in the event loop and does not hold up the
    // show event. The guard covers a screen destroyed before its turn comes.
    QMetaObject::invokeMethod(
        this,
        [self]() {
            if (!self) {
                return;
            }
            const ReceiptDesign stored = ReceiptSettingsStore::load();
            // Filling the fields would otherwise fire textChanged and send the text just read back
            // as if the user had typed it. The blockers last until the end of the lambda.
            const QSignalBlocker headerBlock(self->header_);
            const QSignalBlocker footerBlock(self->footer_);
            self->header_->setText(stored.headerNote);
            self->footer_->setText(stored.footerNote);
            // From here on patch() lets changes through. It is set after both notes are filled, so
            // no change can go out with notes that did not come from the file.
            self->ready_ = true;
            self->settings_->setEnabled(true);
            self->render();
        },
        Qt::QueuedConnection);
    // Runs independently of the queued read above; whichever finishes first, the business details
    // ask for a new preview themselves.
    runDetached(loadBusinessInfo(), QStringLiteral("receipt-designer:business"));
}

// Takes a complete design, not a difference: callers read the current one, alter one field and
// pass it in. Nothing is redrawn here, as that follows from the provider's listener set up in the
// constructor.
void ReceiptDesignerScreen::patch(const ReceiptDesign &design)
{
    if (!ready_) {
        // Before the first read nothing is written: the defaults must never replace the file.
        return;
    }
    container_.notifier(receiptDesignProvider).update(design);
}

// Makes all the controls and, for each that shows a part of the design, adds a function to
// renderers_ that brings it up to date. The lambdas below are helpers for this one run, while the
// renderers and slots outlive it and so capture widgets and values by copy.
void ReceiptDesignerScreen::build()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const auto t = [&l10n](const char *key) { return l10n.t(QString::fromUtf8(key)); };
    // No renderer fills the two note fields, so their text has to be carried over to the new ones
    // by hand. Having no layout marks the first run, when there are no fields to read yet.
    const QString headerText = layout() ? header_->text() : QString();
    const QString footerText = layout() ? footer_->text() : QString();
    if (QLayout *old = layout()) {
        // A language change: the whole screen is made again in the new language.
        for (QObject *child : children()) {
            if (child->isWidgetType()) {
                // Deleting at once would change the list of children while the loop walks it, so
                // the old widgets go later, from the event loop.
                static_cast<QWidget *>(child)->deleteLater();
            }
        }
        // A widget holds one layout at a time: the new row at the end of this method could not be
        // installed while the old one is in place.
        delete old;
    }
    // The old renderers hold plain pointers to the widgets just given up, so they must be gone
    // before the next render().
    renderers_.clear();
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#receiptDesignerScreen, QWidget#designSettings { background: %1; }"
                                 " QWidget#designPreviewPane { background: %2; }")
                      .arg(palette::surface.name(), kPreviewBackground.name()));

    QScrollArea *scroll = verticalScrollArea(this);
    scroll->setFixedWidth(kSettingsWidth);
    settings_ = new QWidget(scroll);
    settings_->setObjectName(QStringLiteral("designSettings"));
    // A rebuild before the first read of the design leaves the column disabled, and one after it
    // enables it at once; otherwise a change of language would lock the settings.
    settings_->setEnabled(ready_);
    settingsLayout_ = new QVBoxLayout(settings_);
    settingsLayout_->setContentsMargins(18, 16, 18, 24);
    settingsLayout_->setSpacing(10);
    scroll->setWidget(settings_);
    QWidget *column = settings_;
    QVBoxLayout *list = settingsLayout_;

    // 1: title row with the test print.
    auto *titleRow = new QHBoxLayout();
    titleRow->addWidget(iconLabel(appIcon(QStringLiteral("receipt_long"), palette::primary), 26, column));
    QLabel *title = styledLabel(column, 20, QFont::ExtraBold, palette::onSurface, false);
    title->setText(t("Receipt design"));
    titleRow->addWidget(title, 1);
    auto *print = new QToolButton(column);
    print->setObjectName(QStringLiteral("designTestPrint"));
    print->setIcon(appIcon(QStringLiteral("print"), palette::primary));
    print->setIconSize(QSize(24, 24));
    print->setAutoRaise(true);
    print->setToolTip(plainToolTip(t("Test print")));
    connect(print, &QToolButton::clicked, this, [this]() { runDetached(testPrint(), QStringLiteral("receipt-designer:test")); });
    titleRow->addWidget(print);
    list->addLayout(titleRow);

    // A section heading doubles as a switch: tapping it shows that section's document in the
    // preview. Its renderer colours the icon and text of the heading whose document is showing.
    const auto heading = [this, column, list](const QString &text, const QString &icon, bool kitchen) {
        auto *button = new QPushButton(column);
        button->setObjectName(kitchen ? QStringLiteral("headingKitchen") : QStringLiteral("headingBill"));
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(0, 8, 0, 4);
        QLabel *iconMark = new QLabel(button);
        QLabel *label = styledLabel(button, 15, QFont::ExtraBold, palette::onSurface, false);
        label->setText(text);
        row->addWidget(iconMark);
        row->addWidget(label);
        row->addWidget(thinLine(Qt::Horizontal, button), 1);
        // The button has no text of its own and its size hint does not count the layout inside it,
        // so the height is set here to leave room for the label.
        button->setMinimumHeight(36);
        connect(button, &QPushButton::clicked, this, [this, kitchen]() { setPreviewKitchen(kitchen); });
        list->addWidget(button);
        renderers_.push_back([this, kitchen, iconMark, label, icon](const ReceiptDesign &, const AppLocalizations &) {
            const bool current = previewKitchen_ == kitchen;
            iconMark->setPixmap(appIcon(icon, current ? palette::primary : palette::greyLight).pixmap(20, 20));
            label->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 800; color: %1;")
                                     .arg((current ? palette::primary : palette::onSurface).name()));
        });
    };
    const auto caption = [column, list](const QString &text) {
        QLabel *label = styledLabel(column, 14, QFont::Bold, palette::onSurface);
        label->setText(text);
        list->addWidget(label);
    };
    // One radio row per entry; a tap chooses that entry.
    const auto choices = [this, column, list](const QString &name, const std::vector<std::pair<QString, QString>> &entries,
                                              std::function<QString(const ReceiptDesign &)> current,
                                              std::function<ReceiptDesign(ReceiptDesign, const QString &)> apply, QWidget *box = nullptr) {
        QWidget *holder = box ? box : column;
        // A given box must already have a QVBoxLayout, because the cast does not check it; logoBox
        // is set up that way before it is passed in.
        QVBoxLayout *rows = box ? static_cast<QVBoxLayout *>(box->layout()) : list;
        // Radio buttons with the same parent exclude one another, and several sets share the
        // column. Without a group per set, choosing a font would clear the language.
        auto *group = new QButtonGroup(holder);
        std::vector<std::pair<QRadioButton *, QString>> buttons;
        for (const auto &[value, label] : entries) {
            auto *radio = new QRadioButton(label, holder);
            radio->setObjectName(name + QLatin1Char('_') + value);
            radio->setMinimumHeight(32);
            group->addButton(radio);
            rows->addWidget(radio, 0, Qt::AlignLeading);
            buttons.emplace_back(radio, value);
            // clicked answers the user and not setChecked(), so a render cannot be taken for a
            // choice. The design is read at the time of the tap, which keeps changes made since
            // the controls were built.
            connect(radio, &QRadioButton::clicked, this, [this, apply, value]() {
                patch(apply(container_.read(receiptDesignProvider), value));
            });
        }
        renderers_.push_back([buttons, current](const ReceiptDesign &design, const AppLocalizations &) {
            const QString chosen = current(design);
            for (const auto &[radio, value] : buttons) {
                const QSignalBlocker block(radio);
                radio->setChecked(value == chosen);
            }
        });
    };
    // A switch card: icon, title, explanation and the switch.
    const auto switchCard = [this, column, list](const QString &name, const QString &icon, const QString &titleText, const QString &explanation,
                                                 std::function<bool(const ReceiptDesign &)> current,
                                                 std::function<ReceiptDesign(ReceiptDesign, bool)> apply) {
        // The name goes to the switch and not to the card, and current and apply are a pair: the
        // one reads the same field of the design that the other writes.
        auto *card = new QFrame(column);
        card->setObjectName(QStringLiteral("switchCard"));
        card->setStyleSheet(QStringLiteral("QFrame#switchCard { border: 1px solid %1; border-radius: 10px; }").arg(palette::outline.name()));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(10);
        row->addWidget(iconLabel(appIcon(icon, palette::primary), 22, card), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(2);
        QLabel *head = styledLabel(card, 14, QFont::Bold, palette::onSurface);
        head->setText(titleText);
        QLabel *body = styledLabel(card, 11, QFont::Normal, palette::secondaryText);
        body->setText(explanation);
        texts->addWidget(head);
        texts->addWidget(body);
        row->addLayout(texts, 1);
        auto *toggle = new QCheckBox(card);
        toggle->setObjectName(name);
        // The title is a separate label and the box has no text, so a screen reader would have
        // nothing to say for it without this name.
        toggle->setAccessibleName(titleText);
        row->addWidget(toggle);
        connect(toggle, &QCheckBox::clicked, this, [this, apply](bool on) { patch(apply(container_.read(receiptDesignProvider), on)); });
        list->addWidget(card);
        renderers_.push_back([toggle, current](const ReceiptDesign &design, const AppLocalizations &) {
            const QSignalBlocker block(toggle);
            toggle->setChecked(current(design));
        });
    };
    // Positions are whole steps from 0 to steps, and the text size is worked out from them and
    // back again. With 12 steps, position 7 gives 0.8 + 0.6 * 7 / 12 = 1.15, shown as 115%.
    const auto slider = [this, column, list](const QString &name, const QString &label, int steps, bool rounded,
                                             std::function<double(const ReceiptDesign &)> current,
                                             std::function<ReceiptDesign(ReceiptDesign, double)> apply) {
        auto *row = new QHBoxLayout();
        QLabel *caption = styledLabel(column, 14, QFont::Bold, palette::onSurface, false);
        caption->setText(label);
        QLabel *value = styledLabel(column, 14, QFont::Bold, palette::primary, false);
        value->setObjectName(name + QStringLiteral("_value"));
        row->addWidget(caption, 1);
        row->addWidget(value);
        list->addLayout(row);
        auto *bar = new QSlider(Qt::Horizontal, column);
        bar->setObjectName(name);
        // The wheel scrolls the column unless the slider has the focus: passing over it never
        // changes the text size.
        bar->setFocusPolicy(Qt::StrongFocus);
        // Sends the slider's wheel events through eventFilter() first, which passes them on to the
        // column while the slider has no focus.
        bar->installEventFilter(this);
        bar->setRange(0, steps);
        // Qt's default page step of 10 would cross nearly the whole range in one press.
        bar->setPageStep(1);
        bar->setMinimumHeight(32);
        list->addWidget(bar);
        // Unlike the clicked signals of the other controls, valueChanged also fires when code
        // moves the slider, which is why the renderer below has to block it.
        connect(bar, &QSlider::valueChanged, this, [this, apply, steps, rounded](int position) {
            // As a slider of `steps` divisions gives it; the bill's is rounded to two decimals.
            double scale = kScaleMin + (kScaleMax - kScaleMin) * position / steps;
            if (rounded) {
                scale = std::round(scale * 100) / 100;
            }
            patch(apply(container_.read(receiptDesignProvider), scale));
        });
        renderers_.push_back([bar, value, current, steps](const ReceiptDesign &design, const AppLocalizations &) {
            // Without the blocker, showing a design could change it. A stored bill size of 0.93
            // works out at 2.6 and lands on step 3, whose own value is 0.95; the signal would
            // write that back over the stored 0.93.
            const QSignalBlocker block(bar);
            // The reverse of the sum above: a size of 1.0 is step 4 of 12 on the bill and step 2
            // of 6 for the kitchen. Rounding catches results that fall just short of a whole step,
            // and the slider holds values outside its range at the nearest end.
            bar->setValue(int(std::lround((current(design) - kScaleMin) / (kScaleMax - kScaleMin) * steps)));
            // Shows the stored size and not the slider's step, so 0.93 reads 93% even though the
            // handle stands at 0.95.
            value->setText(percent(current(design)));
        });
    };

    heading(t("Bill"), QStringLiteral("receipt_long"), false);
    caption(t("Receipt language"));
    // The first of each pair is the id kept in the design and the second the text on screen. The
    // two languages are named in their own script, so they can be found whatever language the app
    // is in.
    choices(QStringLiteral("language"), {{"auto", t("Follow app")}, {"ar", QStringLiteral("العربية")}, {"en", QStringLiteral("English")}},
            [](const ReceiptDesign &d) { return d.language; },
            [](ReceiptDesign d, const QString &v) { d.language = v; return d; });
    caption(t("Font"));
    choices(QStringLiteral("font"),
            {{"system", t("System")}, {"arial", QStringLiteral("Arial")}, {"tajawal", t("Tajawal (clean sans)")}, {"plex", t("IBM Plex (clean sans)")},
             {"amiri", t("Amiri (classic)")}},
            [](const ReceiptDesign &d) { return d.font.id(); },
            [](ReceiptDesign d, const QString &v) { d.font = ReceiptFont::byId(v); return d; });
    slider(QStringLiteral("textScale"), t("Text size"), kBillScaleSteps, true,
           [](const ReceiptDesign &d) { return d.textScale; }, [](ReceiptDesign d, double v) { d.textScale = v; return d; });
    switchCard(QStringLiteral("bold"), QStringLiteral("format_bold"), t("Bold"),
               t("Print the whole receipt in a heavier weight (clearer on thermal paper)."), [](const ReceiptDesign &d) { return d.bold; },
               [](ReceiptDesign d, bool v) { d.bold = v; return d; });
    switchCard(QStringLiteral("italic"), QStringLiteral("format_italic"), t("Italic"),
               t("Slanted text. Applies to English/Latin receipts only — Arabic has no italic form."),
               [](const ReceiptDesign &d) { return d.italic; }, [](ReceiptDesign d, bool v) { d.italic = v; return d; });
    switchCard(QStringLiteral("taxInvoice"), QStringLiteral("verified"), t("Tax invoice"),
               t("Full tax invoice (seller VAT/CR, buyer, invoice number, per-line tax). Off = plain receipt."),
               [](const ReceiptDesign &d) { return d.taxInvoice; }, [](ReceiptDesign d, bool v) { d.taxInvoice = v; return d; });
    switchCard(QStringLiteral("showLogo"), QStringLiteral("image"), t("Show logo"), t("Print the restaurant logo at the top."),
               [](const ReceiptDesign &d) { return d.showLogo; }, [](ReceiptDesign d, bool v) { d.showLogo = v; return d; });
    // The sizes sit in a widget of their own so that one call can hide them all while the logo is
    // switched off. The chosen size stays in the design meanwhile.
    auto *logoBox = new QWidget(column);
    auto *logoRows = new QVBoxLayout(logoBox);
    logoRows->setContentsMargins(24, 0, 0, 0);
    choices(QStringLiteral("logoSize"), {{"small", t("Small")}, {"medium", t("Medium")}, {"large", t("Large")}},
            [](const ReceiptDesign &d) { return d.logoSize; }, [](ReceiptDesign d, const QString &v) { d.logoSize = v; return d; }, logoBox);
    list->addWidget(logoBox);
    renderers_.push_back([logoBox](const ReceiptDesign &d, const AppLocalizations &) { logoBox->setVisible(d.showLogo); });
    switchCard(QStringLiteral("showQr"), QStringLiteral("qr_code"), t("Show QR code"), t("Print the invoice QR (tax invoice only)."),
               [](const ReceiptDesign &d) { return d.showQr; }, [](ReceiptDesign d, bool v) { d.showQr = v; return d; });

    caption(t("Header note"));
    // The text is set on creation, before textChanged is connected below, so a rebuild does not
    // write the note again.
    header_ = new QLineEdit(headerText, column);
    header_->setObjectName(QStringLiteral("headerNote"));
    header_->setPlaceholderText(t("e.g. a tagline or phone number"));
    list->addWidget(header_);
    caption(t("Footer note"));
    footer_ = new QLineEdit(footerText, column);
    footer_->setObjectName(QStringLiteral("footerNote"));
    footer_->setPlaceholderText(t("Shown at the bottom (blank = \"Thank you!\")"));
    list->addWidget(footer_);
    // Each keystroke goes through patch() and so starts a new preview. The field is not set again
    // by render(), so the cursor stays where the user is typing.
    connect(header_, &QLineEdit::textChanged, this, [this](const QString &text) {
        ReceiptDesign d = container_.read(receiptDesignProvider);
        d.headerNote = text;
        patch(d);
    });
    connect(footer_, &QLineEdit::textChanged, this, [this](const QString &text) {
        ReceiptDesign d = container_.read(receiptDesignProvider);
        d.footerNote = text;
        patch(d);
    });

    heading(t("Kitchen ticket"), QStringLiteral("kitchen"), true);
    QLabel *explanation = styledLabel(column, 12, QFont::Normal, palette::greyText);
    explanation->setText(t("Prep tickets are read across a hot line, so they get their own type settings. No logo, QR or prices are printed on them."));
    list->addWidget(explanation);
    caption(t("Font"));
    choices(QStringLiteral("kitchenFont"),
            {{"inherit", t("Same as bill")}, {"system", t("System")}, {"arial", QStringLiteral("Arial")}, {"tajawal", QStringLiteral("Tajawal")},
             {"plex", QStringLiteral("IBM Plex")}, {"amiri", QStringLiteral("Amiri")}},
            [](const ReceiptDesign &d) { return d.kitchenFont ? d.kitchenFont->id() : QStringLiteral("inherit"); },
            [](ReceiptDesign d, const QString &v) {
                // "inherit" exists on this screen only: the design holds no font for it, and
                // buildDesignPreview() then takes the bill's.
                d.kitchenFont = v == QLatin1String("inherit") ? std::nullopt : std::optional<ReceiptFont>(ReceiptFont::byId(v));
                return d;
            });
    slider(QStringLiteral("kitchenTextScale"), t("Text size"), kKitchenScaleSteps, false,
           [](const ReceiptDesign &d) { return d.kitchenTextScale; }, [](ReceiptDesign d, double v) { d.kitchenTextScale = v; return d; });
    switchCard(QStringLiteral("kitchenBold"), QStringLiteral("format_bold"), t("Bold"), t("Heavier type — easier to read at a glance on the line."),
               [](const ReceiptDesign &d) { return d.kitchenBold; }, [](ReceiptDesign d, bool v) { d.kitchenBold = v; return d; });
    // Takes up spare height at the bottom, so that the rows stay together at the top in a tall
    // window.
    list->addStretch(1);

    // The preview pane: the document switch over the pages.
    auto *pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("designPreviewPane"));
    pane->setAttribute(Qt::WA_StyledBackground);
    auto *paneLayout = new QVBoxLayout(pane);
    paneLayout->setContentsMargins(16, 12, 16, 12);
    paneLayout->setSpacing(10);
    segments_ = new QWidget(pane);
    auto *segmentRow = new QHBoxLayout(segments_);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    for (const bool kitchen : {false, true}) {
        auto *segment = new QPushButton(kitchen ? t("Kitchen ticket") : t("Bill"), segments_);
        segment->setObjectName(kitchen ? QStringLiteral("segmentKitchen") : QStringLiteral("segmentBill"));
        segment->setIcon(appIcon(kitchen ? QStringLiteral("kitchen") : QStringLiteral("receipt_long")));
        segment->setMinimumHeight(40);
        segment->setCursor(Qt::PointingHandCursor);
        connect(segment, &QPushButton::clicked, this, [this, kitchen]() { setPreviewKitchen(kitchen); });
        segmentRow->addWidget(segment);
        renderers_.push_back([this, segment, kitchen](const ReceiptDesign &, const AppLocalizations &) {
            const bool on = previewKitchen_ == kitchen;
            // Rounds the outer ends of the pair. Left to right, the bill is on the left, and false
            // == false picks the left corners; right to left the row is mirrored, so the kitchen
            // is on the left, and true == true picks them for it.
            const QString corner = kitchen == (layoutDirection() == Qt::RightToLeft) ? QStringLiteral("border-top-left-radius: 20px; border-bottom-left-radius: 20px;")
                                                                                   : QStringLiteral("border-top-right-radius: 20px; border-bottom-right-radius: 20px;");
            segment->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 6px 18px; %4 }")
                                       .arg(on ? palette::chosenTint.name() : palette::surface.name(), palette::onSurface.name(),
                                            palette::outline.name(), corner));
        });
    }
    paneLayout->addWidget(segments_, 0, Qt::AlignHCenter);
    QScrollArea *previewScroll = verticalScrollArea(pane);
    previewScroll->setStyleSheet(QStringLiteral("background: transparent;"));
    preview_ = new PdfPagesView(previewScroll);
    previewScroll->setWidget(preview_);
    building_ = new BusySpinner(28, palette::primary, pane);
    building_->setObjectName(QStringLiteral("designPreviewBusy"));
    paneLayout->addWidget(building_, 0, Qt::AlignHCenter);
    paneLayout->addWidget(previewScroll, 1);
    // Pages can be painted after a newer design has been asked for. The keys differ then, and the
    // signal waits for the paint that shows the latest request.
    connect(preview_, &PdfPagesView::painted, this, [this]() {
        if (shownKey_ == pendingKey_) {
            emit previewPainted();
        }
    });

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(scroll);
    row->addWidget(thinLine(Qt::Vertical, this));
    row->addWidget(pane, 1);
    // The new page view is still empty, so the key of the pages shown in the old one no longer
    // holds; rebuildPreview() sets it again.
    shownKey_.clear();
}

// A slider without the focus loses the wheel event to the scroll area around the settings, so
// scrolling past it leaves the text size alone. Once it has the focus, the wheel moves it as
// usual.
bool ReceiptDesignerScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        auto *slider = qobject_cast<QSlider *>(watched);
        if (slider && !slider->hasFocus()) {
            // The settings widget sits in the scroll area's viewport, so the scroll area is its
            // parent's parent.
            if (auto *scroll = qobject_cast<QScrollArea *>(settings_->parentWidget() ? settings_->parentWidget()->parentWidget() : nullptr)) {
                QCoreApplication::sendEvent(scroll->viewport(), event);
            }
            // Reports the event as handled even if no scroll area was found, which keeps it from
            // the slider in either case.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Reads the design once and passes that one copy to all the renderers, so the controls cannot show
// a mix of two states. It may run at any time after build(), as the renderers of controls that
// signal on change block those signals.
void ReceiptDesignerScreen::render()
{
    const AppLocalizations l10n = AppLocalizations::of(container_);
    const ReceiptDesign design = container_.read(receiptDesignProvider);
    for (const auto &renderer : renderers_) {
        renderer(design, l10n);
    }
}

// Which document is showing belongs to the screen and not to the design, so the provider's
// listener does not fire and the redraw is started here. Tapping the current one again returns
// early and saves building the same PDF.
void ReceiptDesignerScreen::setPreviewKitchen(bool kitchen)
{
    if (previewKitchen_ == kitchen) {
        return;
    }
    previewKitchen_ = kitchen;
    render();
    refreshPreview();
}

// The design's own language setting decides, with the app's language passed in for it to fall back
// on, so the receipt can be in Arabic while the screen is in English.
QString ReceiptDesignerScreen::previewLanguage() const
{
    return container_.read(receiptDesignProvider).resolveLang(AppLocalizations::of(container_).lang());
}

void ReceiptDesignerScreen::refreshPreview()
{
    const ReceiptDesign design = container_.read(receiptDesignProvider);
    const QString language = previewLanguage();
    // The key is the design as JSON, the language and the kitchen flag, joined by bars, so it ends
    // in "|ar|true" for an Arabic kitchen ticket. It tells whether the pages on show match the
    // last request; it does not skip a rebuild when it is unchanged, which loadBusinessInfo()
    // needs, as the business details are not part of it.
    const QString key = QString::fromUtf8(dumpJson(design.toJson())) + QLatin1Char('|') + language + QLatin1Char('|')
        + (previewKitchen_ ? QStringLiteral("true") : QStringLiteral("false"));
    pendingKey_ = key;
    // The input is a snapshot: changes made while the PDF is being built do not reach into it but
    // start a run of their own.
    runDetached(rebuildPreview(key, DesignPreviewInput{design, language, previewKitchen_, appName_, branchDetail_}),
                QStringLiteral("receipt-designer:preview"));
}

QCoro::Task<> ReceiptDesignerScreen::rebuildPreview(QString key, DesignPreviewInput input)
{
    QPointer<ReceiptDesignerScreen> self = this;
    // Each run takes its number before its first wait. If three slider steps start runs 5, 6 and
    // 7, just run 7 finds its number still current and shows its pages, in whatever order they
    // finish.
    const quint64 generation = ++generation_;
    building_->show();
    std::vector<QImage> pages;
    try {
        auto building = buildDesignPreview(std::move(input), kPreviewWidthDots);
        const QByteArray pdf = co_await std::move(building);
        pages = renderPdfPages(pdf, kPreviewDpi);
    } catch (...) {
        // A failed build is recorded and the method goes on with no pages, so the spinner still
        // disappears and the preview is left empty instead of showing an outdated design.
        Diagnostics::record(std::current_exception(), QStringLiteral("receipt-designer:preview"));
    }
    // The guard is tested first because the screen may have been destroyed during the wait, and
    // reading its counter would then touch freed memory. An overtaken run also leaves the spinner
    // on for the newer one.
    if (!self || generation != self->generation_) {
        // A newer preview has been asked for meanwhile.
        co_return;
    }
    // Spinner and view are looked up again through the screen, as a change of language during the
    // wait may have replaced those that were there at the start.
    self->building_->hide();
    // Set before the pages, so that the key already fits them when painted() arrives and is
    // compared.
    self->shownKey_ = key;
    self->preview_->setPages(std::move(pages));
}

// Fetches the app name and the selected branch's details for the samples. The results are kept in
// locals and stored together at the end, so a failure of either request leaves both members as
// they were, even if the settings had already arrived.
QCoro::Task<> ReceiptDesignerScreen::loadBusinessInfo()
{
    QPointer<ReceiptDesignerScreen> self = this;
    // Held apart from the screen, because after a wait the screen may be gone while the container
    // is still there; each has its own guard.
    ProviderContainer *container = &container_;
    const QPointer<QObject> containerAlive = container->guard();
    std::optional<Json> settings;
    std::optional<Json> branch;
    try {
        auto reading = container->read(settingsApiProvider).appSettings();
        settings = co_await std::move(reading);
        // The container is used again for the branch below, so it has to be checked after this
        // wait. After the second wait it is not touched any more.
        if (!containerAlive) {
            co_return;
        }
        // With no branch selected the detail stays empty, and the samples fall back to the app
        // name and the made-up seller.
        if (const std::optional<qint64> branchId = container->read(selectedBranchProvider)) {
            auto detail = PosApi(container->read(apiClientProvider), PosApi::Answers::showOnly).branchDetail(*branchId);
            branch = co_await std::move(detail);
        }
    } catch (...) {
        // The samples keep their own names.
        co_return;
    }
    if (!self) {
        co_return;
    }
    const Json *name = settings ? jsonValue(*settings, "app_name") : nullptr;
    self->appName_ = name ? jsonText(*name) : QString();
    self->branchDetail_ = branch;
    // The new details do not pass through the design provider, so nothing else would start a
    // preview with them.
    self->refreshPreview();
}

// Prints the document that the preview is set to, on the printers of its role, or through the
// system's print dialog if that role has none. Texts, design and printers are all taken before the
// first wait, so switching the preview meanwhile does not change what is printed or which message
// appears.
QCoro::Task<> ReceiptDesignerScreen::testPrint()
{
    QPointer<ReceiptDesignerScreen> self = this;
    ProviderContainer *container = &container_;
    const QPointer<QObject> containerAlive = container->guard();
    const AppLocalizations l10n = AppLocalizations::of(*container);
    try {
        const ReceiptDesign design = container->read(receiptDesignProvider);
        const bool kitchen = previewKitchen_;
        const DesignPreviewInput input{design, previewLanguage(), kitchen, appName_, branchDetail_};
        const std::vector<ReceiptPrinter> printers =
            printersForRole(container->read(printersProvider), kitchen ? PrinterRole::kitchen : PrinterRole::cashier);
        const PrintServices services = printServices(*container);
        if (printers.empty()) {
            auto building = buildDesignPreview(input, kPreviewWidthDots);
            const QByteArray pdf = co_await std::move(building);
            auto dialog = services.system->printWithDialog(pdf, kDialogJobName);
            co_await std::move(dialog);
            // Messages need the container as well as the screen, and either may have gone while
            // the dialog was open. What the dialog returned is not looked at: the message says
            // that it was opened, not that something was printed.
            if (self && containerAlive) {
                showFloatingMessage(*container,
                                    l10n.t(kitchen ? QStringLiteral("No kitchen printer configured — opened the print dialog instead")
                                                   : QStringLiteral("No cashier printer configured — opened the print dialog instead")),
                                    palette::primary);
            }
            co_return;
        }
        // Lets the print service ask for the PDF at a width of its choosing. The builder keeps its
        // own copy of the input, and each call passes a further copy into the coroutine, so no
        // build depends on this method's locals.
        PdfBuilder builder = [input](int widthDots) { return buildDesignPreview(input, widthDots); };
        auto printing = printBuiltPdfToAll(services, builder, printers);
        const PrintCount count = co_await std::move(printing);
        if (self && containerAlive) {
            // There are three outcomes: none accepted gives the error, at least one sent gives the
            // success message, and accepted without sent, say 1 and 0, gives no message at all.
            if (count.accepted == 0) {
                showFloatingMessage(*container, l10n.t(QStringLiteral("No printer accepted the job")), palette::error);
            } else if (count.sent > 0) { // not when the only takers were print dialogs the user cancelled
                showFloatingMessage(*container, l10n.t(QStringLiteral("Test sent to the printer")), palette::success);
            }
        }
    } catch (const std::exception &error) {
        // The error's own text is shown untranslated. If the screen or the container has gone, the
        // error ends here without a message.
        if (self && containerAlive) {
            showFloatingMessage(*container, QString::fromUtf8(error.what()), palette::error);
        }
    }
}

} // namespace corvane
