/*
 * Plays a small restaurant's cloud in memory: the fixed seed tables at the top become JSON answers
 * for the register, the back office, the customer display and the edge servers. The constructor
 * paints the pictures once; serveOn() then installs the routes, the generic back-office records
 * first because later routes take over paths they share. Signed-in routes go through
 * forSignedIn(), which checks the tenant in the path and then the token; tokens are computed from
 * the sign-in name, so no list of sign-ins is kept. Sales holds the state that changes while the
 * cloud runs, and the routes share it by shared pointer.
 */
#include "support/sample_restaurant.h"

#include "support/fake_admin_cloud.h"
#include "support/fake_customers_cloud.h"
#include "support/fake_display_cloud.h"
#include "support/fake_expenses_cloud.h"
#include "support/fake_suppliers_cloud.h"
#include "support/fake_notification_cloud.h"
#include "support/fake_edge_cloud.h"
#include "support/fake_orders_cloud.h"
#include "support/fake_products_cloud.h"
#include "support/fake_printer_cloud.h"
#include "support/fake_register_cloud.h"
#include "support/fake_sessions_cloud.h"
#include "support/fake_settings_cloud.h"
#include "support/fake_staff_cloud.h"
#include "support/fake_tables_cloud.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFont>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QUuid>

#include <array>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace corvane::test {

namespace {

// Shared by the register cloud, the branch records, the editor's meta, the expenses and the
// suppliers, so the amounts in their answers agree on one currency.
const QString kCurrency = QStringLiteral("SAR");
constexpr int kPrecision = 2;
// The register cloud, the products cloud, the back office's categories and the edge menu carry
// this one id; they would describe different menus if one of them used another.
constexpr int kMenuId = 1;
// The products the customer display advertises while its cart is empty.
constexpr std::array<int, 3> kPromotedProducts{9, 3, 8};
// Every product record was last changed at this time plus its id in minutes.
const QDateTime kCatalogueTime = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
// The namespace of the name-based product uuids. Changing it changes the uuid of each product, and
// a sale recorded with the old uuids would no longer find its product names in listPushedOrder().
const QUuid kUuidNamespace = QUuid(QStringLiteral("{6f1c7c52-3d0e-4b8e-9a51-2f0d1c8e7a10}"));

// A text in both languages, as UTF-8 literals. words() turns the pair into translation text for
// the till, while the editor answers nest the two as an object.
struct Words {
    const char *en;
    const char *ar;
};

// The price is a plain number in the restaurant's currency. The menu passes it through the
// register cloud's money(), the product editor gets it as it stands. Value ids are unique across
// the options, not just within one.
struct ValueSeed {
    int id;
    Words label;
    double price;
};

// `required` does double duty: it is sent as is_required and also picks the option's type in the
// product editor, radio when true and checkbox when false.
struct OptionSeed {
    int id;
    Words name;
    bool required;
    std::vector<ValueSeed> values;
};

// The colour is a "#RRGGBB" text: it is sent as it is to the edge and parsed into a QColor to
// paint the photos of the category and its products.
struct CategorySeed {
    int id;
    Words name;
    int parent; // 0 at the top
    const char *colour;
};

// A product sits in one category, and `options` holds ids of optionSeeds(). An id missing there
// makes optionById() throw while the menu is being built.
struct ProductSeed {
    int id;
    int category;
    Words name;
    double price;
    std::vector<int> options;
};

// The position in the list matters as much as the id: the first branch answers requests without a
// branch_id, and the registers are numbered in list order.
struct BranchSeed {
    int id;
    Words name;
    const char *address;
    const char *phone;
};

// The id is unique across both branches, because the tables cloud and the edge look a table up by
// its id alone and compare the branch afterwards.
struct TableSeed {
    int id;
    int branch;
    const char *name;
    const char *floor;
    const char *zone;
    int capacity;
    const char *shape;
};

// The seed lists are function statics: built on first use and kept for the whole run, so
// references and pointers into them, such as those optionById() and branchById() return, stay
// valid.
const std::vector<OptionSeed> &optionSeeds()
{
    static const std::vector<OptionSeed> seeds = {
        {1, {"Doneness", "درجة الطهي"}, true, {{101, {"Medium", "متوسط"}, 0}, {102, {"Well done", "مستوي جيداً"}, 0}}},
        {2, {"Extra", "إضافة"}, false,
         {{111, {"Extra cheese", "جبن إضافي"}, 3}, {112, {"Beef bacon", "لحم مقدد بقري"}, 5}, {113, {"Jalapeños", "هالبينو"}, 2}}},
        {3, {"Size", "الحجم"}, true, {{121, {"Small", "صغير"}, 0}, {122, {"Medium", "وسط"}, 8}, {123, {"Large", "كبير"}, 15}}},
        {4, {"Crust", "العجينة"}, false, {{131, {"Thin", "رقيقة"}, 0}, {132, {"Stuffed crust", "أطراف محشوة بالجبن"}, 6}}},
        {5, {"Sauce", "الصلصة"}, true,
         {{141, {"Buffalo", "بافلو"}, 0}, {142, {"Barbecue", "باربكيو"}, 0}, {143, {"Honey garlic", "عسل وثوم"}, 0}}},
        {6, {"Dressing", "التتبيلة"}, false,
         {{151, {"Lemon vinaigrette", "ليمون وزيت زيتون"}, 0}, {152, {"Caesar", "سيزر"}, 0}, {153, {"Balsamic", "بلسميك"}, 0}}},
        {7, {"Add protein", "إضافة بروتين"}, false, {{161, {"Grilled chicken", "دجاج مشوي"}, 10}, {162, {"Shrimp", "روبيان"}, 14}}},
        {8, {"Cup size", "حجم الكوب"}, true, {{171, {"Regular", "عادي"}, 0}, {172, {"Large", "كبير"}, 4}}},
        {9, {"Milk", "الحليب"}, false,
         {{181, {"Full-fat", "كامل الدسم"}, 0}, {182, {"Oat", "شوفان"}, 3}, {183, {"Almond", "لوز"}, 3}}},
        {10, {"Ice", "الثلج"}, false, {{191, {"No ice", "بدون ثلج"}, 0}, {192, {"Light ice", "ثلج قليل"}, 0}}},
        {11, {"Add a scoop", "إضافة كرة آيس كريم"}, false, {{201, {"Vanilla", "فانيلا"}, 6}, {202, {"Pistachio", "فستق"}, 7}}},
    };
    return seeds;
}

// Parents come before their children here because menuCategories() files a child into a parent it
// has already made. Categories 7 and 8 sit under 6, which leaves six at the top.
const std::vector<CategorySeed> &categorySeeds()
{
    static const std::vector<CategorySeed> seeds = {
        {1, {"Starters", "المقبلات"}, 0, "#E67E22"},      {2, {"Burgers", "البرجر"}, 0, "#C0392B"},
        {3, {"Pizza", "البيتزا"}, 0, "#D35400"},          {4, {"Salads", "السلطات"}, 0, "#27AE60"},
        {5, {"Desserts", "الحلويات"}, 0, "#8E44AD"},      {6, {"Drinks", "المشروبات"}, 0, "#2980B9"},
        {7, {"Hot drinks", "مشروبات ساخنة"}, 6, "#6D4C41"}, {8, {"Cold drinks", "مشروبات باردة"}, 6, "#16A085"},
    };
    return seeds;
}

// Ids run from 1 to 42 and feed the sku, the uuid, the photo path and the change time of a
// product, so renumbering one changes all four. Drinks are filed under the sub-categories 7 and 8,
// not under their parent 6.
const std::vector<ProductSeed> &productSeeds()
{
    static const std::vector<ProductSeed> seeds = {
        {1, 1, {"Garlic bread", "خبز بالثوم"}, 14, {}},
        {2, 1, {"Hummus with pita", "حمص مع خبز"}, 18, {}},
        {3, 1, {"Chicken wings", "أجنحة دجاج"}, 26, {5}},
        {4, 1, {"Mozzarella sticks", "أصابع موزاريلا"}, 22, {}},
        {5, 1, {"Soup of the day", "شوربة اليوم"}, 16, {}},
        {6, 1, {"Loaded fries", "بطاطس محملة"}, 20, {2}},
        {7, 2, {"Classic beef burger", "برجر لحم كلاسيك"}, 38, {1, 2}},
        {8, 2, {"Cheeseburger", "تشيز برجر"}, 42, {1, 2}},
        {9, 2, {"Double smash burger", "برجر سماش مزدوج"}, 52, {1, 2}},
        {10, 2, {"Mushroom Swiss burger", "برجر بالفطر والجبن السويسري"}, 46, {1, 2}},
        {11, 2, {"Crispy chicken burger", "برجر دجاج مقرمش"}, 36, {2}},
        {12, 2, {"Spicy chicken burger", "برجر دجاج حار"}, 38, {2}},
        {13, 2, {"Veggie burger", "برجر نباتي"}, 34, {2}},
        {14, 3, {"Margherita", "مارغريتا"}, 40, {3, 4}},
        {15, 3, {"Pepperoni", "بيبروني"}, 48, {3, 4}},
        {16, 3, {"Four cheese", "أربعة أجبان"}, 52, {3, 4}},
        {17, 3, {"Vegetarian", "خضار"}, 44, {3, 4}},
        {18, 3, {"BBQ chicken", "دجاج باربكيو"}, 50, {3, 4}},
        {19, 3, {"Truffle mushroom", "فطر بالكمأة"}, 56, {3, 4}},
        {20, 4, {"Caesar salad", "سلطة سيزر"}, 32, {7}},
        {21, 4, {"Greek salad", "سلطة يونانية"}, 30, {6}},
        {22, 4, {"Fattoush", "فتوش"}, 24, {}},
        {23, 4, {"Quinoa bowl", "وعاء الكينوا"}, 36, {6, 7}},
        {24, 4, {"Grilled chicken salad", "سلطة الدجاج المشوي"}, 38, {6}},
        {25, 5, {"Chocolate lava cake", "كيكة الشوكولاتة الذائبة"}, 28, {11}},
        {26, 5, {"Cheesecake", "تشيز كيك"}, 26, {}},
        {27, 5, {"Kunafa", "كنافة"}, 30, {11}},
        {28, 5, {"Tiramisu", "تيراميسو"}, 28, {}},
        {29, 5, {"Ice cream trio", "ثلاث كرات آيس كريم"}, 22, {}},
        {30, 5, {"Fruit salad", "سلطة فواكه"}, 20, {}},
        {31, 7, {"Espresso", "إسبريسو"}, 10, {}},
        {32, 7, {"Americano", "أمريكانو"}, 12, {8}},
        {33, 7, {"Cappuccino", "كابتشينو"}, 16, {8, 9}},
        {34, 7, {"Latte", "لاتيه"}, 17, {8, 9}},
        {35, 7, {"Arabic coffee", "قهوة عربية"}, 12, {}},
        {36, 7, {"Black tea", "شاي أسود"}, 8, {}},
        {37, 8, {"Fresh orange juice", "عصير برتقال طازج"}, 16, {10}},
        {38, 8, {"Lemon mint", "ليمون بالنعناع"}, 15, {10}},
        {39, 8, {"Iced latte", "آيس لاتيه"}, 18, {9}},
        {40, 8, {"Soft drink", "مشروب غازي"}, 8, {10}},
        {41, 8, {"Sparkling water", "مياه فوارة"}, 7, {}},
        {42, 8, {"Still water", "مياه معدنية"}, 5, {}},
    };
    return seeds;
}

// Adding a branch at the end keeps the register numbers of the others; inserting one earlier
// shifts them, and edgeBranchConfig() follows the same order.
const std::vector<BranchSeed> &branchSeeds()
{
    static const std::vector<BranchSeed> seeds = {
        {1, {"Downtown", "وسط المدينة"}, "12 King Fahd Road", "+966 11 000 0101"},
        {2, {"Corniche", "الكورنيش"}, "3 Corniche Walk", "+966 11 000 0202"},
    };
    return seeds;
}

// Tables 1 to 10 belong to the first branch and 11 to 18 to the second. Floors and zones are plain
// names here, with no records of their own.
const std::vector<TableSeed> &tableSeeds()
{
    static const std::vector<TableSeed> seeds = {
        {1, 1, "T1", "Ground floor", "Window", 2, "circle"},
        {2, 1, "T2", "Ground floor", "Window", 2, "circle"},
        {3, 1, "T3", "Ground floor", "Hall", 4, "rectangle"},
        {4, 1, "T4", "Ground floor", "Hall", 4, "rectangle"},
        {5, 1, "T5", "Ground floor", "Hall", 6, "rectangle"},
        {6, 1, "T6", "Ground floor", "Corner", 4, "circle"},
        {7, 1, "P1", "Terrace", "Garden", 2, "circle"},
        {8, 1, "P2", "Terrace", "Garden", 2, "circle"},
        {9, 1, "P3", "Terrace", "Garden", 4, "rectangle"},
        {10, 1, "P4", "Terrace", "Garden", 8, "rectangle"},
        {11, 2, "M1", "Main hall", "Sea view", 2, "circle"},
        {12, 2, "M2", "Main hall", "Sea view", 2, "circle"},
        {13, 2, "M3", "Main hall", "Sea view", 4, "rectangle"},
        {14, 2, "M4", "Main hall", "Centre", 4, "rectangle"},
        {15, 2, "M5", "Main hall", "Centre", 4, "rectangle"},
        {16, 2, "M6", "Main hall", "Centre", 6, "rectangle"},
        {17, 2, "M7", "Main hall", "Family", 8, "rectangle"},
        {18, 2, "M8", "Main hall", "Family", 10, "rectangle"},
    };
    return seeds;
}

// A translatable name as the till reads it: the text of a JSON object of translations.
Json words(const Words &w)
{
    // The result is a JSON string whose content is itself JSON. A reader gets the names by parsing
    // that string again, unlike the nested objects that editorProduct() sends.
    return dumpJson(Json{{"en", w.en}, {"ar", w.ar}}).toStdString();
}

// The time is converted to UTC before it is written, so the text ends in Z and does not depend on
// the machine's time zone: kCatalogueTime becomes 2026-12-01T09:00:00Z.
std::string iso(const QDateTime &time)
{
    return time.toUTC().toString(Qt::ISODate).toStdString();
}

// Gives the products distinct change times that rise with the id: product 7 changed at 09:07 and
// product 42 at 09:42.
QDateTime productTime(int id)
{
    return kCatalogueTime.addSecs(60LL * id);
}

// A version 5 uuid is computed from the namespace and the name, so the same id gives the same uuid
// in each run. listPushedOrder() relies on this to find a product from the uuid in a sale.
QString productUuid(int id)
{
    return QUuid::createUuidV5(kUuidNamespace, QStringLiteral("product-%1").arg(id)).toString(QUuid::WithoutBraces);
}

// Returns a pointer into the static seed list, which the caller must not delete, or null when no
// branch has the id.
const BranchSeed *branchById(qint64 id)
{
    for (const auto &branch : branchSeeds()) {
        if (branch.id == id) {
            return &branch;
        }
    }
    return nullptr;
}

// The path serves both as the key of the painted picture and as the end of its address, so the
// addresses and the stored photos match only while both sides call this function.
QString productPhoto(int id)
{
    return QStringLiteral("photos/product-%1.png").arg(id);
}

// Kept apart from the product paths because category and product ids overlap: both have a 1.
QString categoryPhoto(int id)
{
    return QStringLiteral("photos/category-%1.png").arg(id);
}

// --- painted pictures --------------------------------------------------------------------

QByteArray pngOf(const QImage &image)
{
    QByteArray bytes;
    // The buffer writes straight into `bytes`, which is declared first so that it outlives the
    // buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format has to be named, as a buffer has no file suffix from which it could be told.
    image.save(&buffer, "PNG");
    return bytes;
}

// Takes the first letters of the first two words, in upper case: "Double smash burger" gives "DS"
// and "Espresso" gives "E". Skipping empty parts is what makes front() valid on a doubled space;
// an empty title gives an empty text.
QString initialsOf(const QString &title)
{
    QString initials;
    for (const QString &word : title.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        initials += word.front().toUpper();
        if (initials.size() == 2) {
            break;
        }
    }
    return initials;
}

// A dish on a plate: the colour of its category, its initials on the plate, its name below.
QByteArray paintPhoto(const QColor &colour, const QString &title)
{
    constexpr int kWidth = 320;
    constexpr int kHeight = 240;
    // The picture is opaque, so a format without an alpha channel is enough here, unlike for the
    // logo.
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient background(0, 0, kWidth, kHeight);
    background.setColorAt(0, colour.lighter(135));
    background.setColorAt(1, colour.darker(115));
    // This fill covers the whole picture. It has to come first, since a new QImage holds undefined
    // pixels until something is drawn on them.
    painter.fillRect(image.rect(), background);

    // With its centre at 98 and a radius of 74 the plate spans 24 to 172 from the top, and its
    // shadow, 6 lower, ends at 178. Both stay clear of the name strip that starts at 184.
    const QPointF centre(kWidth / 2.0, 98);
    painter.setPen(Qt::NoPen);
    // The translucent shadow is drawn before the plate, which then covers it except at the lower
    // right edge.
    painter.setBrush(QColor(0, 0, 0, 40));
    painter.drawEllipse(centre + QPointF(4, 6), 74, 74);
    painter.setBrush(QColor(255, 255, 255, 240));
    painter.drawEllipse(centre, 74, 74);
    painter.setBrush(colour.lighter(160));
    painter.drawEllipse(centre, 52, 52);

    QFont font;
    font.setBold(true);
    font.setPixelSize(40);
    painter.setFont(font);
    painter.setPen(colour.darker(160));
    // The text box is the square around the inner circle, 104 being twice its radius of 52, so
    // centred text lands in the middle of the plate. Drawing text in an image needs a running
    // QGuiApplication for the fonts.
    painter.drawText(QRectF(centre.x() - 52, centre.y() - 52, 104, 104), Qt::AlignCenter, initialsOf(title));

    // A dark translucent strip from 184 down to the bottom edge, 56 high, keeps the white name
    // readable on light category colours.
    painter.fillRect(QRectF(0, 184, kWidth, kHeight - 184), QColor(0, 0, 0, 110));
    font.setPixelSize(22);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // Long names wrap inside the strip, with 12 pixels left free on both sides.
    painter.drawText(QRectF(12, 184, kWidth - 24, kHeight - 184), Qt::AlignCenter | Qt::TextWordWrap, title);
    // Painting ends before the pixels are read for encoding, so the painter no longer holds the
    // image.
    painter.end();
    return pngOf(image);
}

// Paints the restaurant's logo: a rounded badge with a ring, initials in the ring and the name
// below. The corners outside the badge stay transparent.
QByteArray paintLogo()
{
    constexpr int kSize = 256;
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    // The pixels of a new image are undefined, and the badge leaves the corners untouched, so they
    // are cleared here.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath badge;
    badge.addRoundedRect(QRectF(8, 8, kSize - 16, kSize - 16), 48, 48);
    QLinearGradient fill(0, 0, 0, kSize);
    fill.setColorAt(0, QColor(0xF5, 0x7C, 0x00));
    fill.setColorAt(1, QColor(0xC6, 0x28, 0x28));
    painter.fillPath(badge, fill);
    painter.setPen(QPen(QColor(255, 255, 255, 200), 6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(kSize / 2.0, 108), 62, 62);
    QFont font;
    font.setBold(true);
    font.setPixelSize(64);
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The box runs from 46 to 170, the top and bottom of the ring around 108 with its radius of
    // 62, so the initials are centred in the ring.
    painter.drawText(QRectF(0, 46, kSize, 124), Qt::AlignCenter, QStringLiteral("DB"));
    font.setPixelSize(30);
    painter.setFont(font);
    // The name takes 184 to 232, below the ring's lower edge at 170 and above the badge's at 248.
    painter.drawText(QRectF(0, 184, kSize, 48), Qt::AlignCenter, QStringLiteral("Demo Bistro"));
    painter.end();
    return pngOf(image);
}

// --- answers -----------------------------------------------------------------------------

FakeAnswer ok(Json body)
{
    // The successful answers built here put their data under "body"; refusals go through
    // FakeAnswer::refused() or are built by hand and do not pass here.
    return FakeAnswer::json(200, Json{{"body", std::move(body)}});
}

// The branch of `branch_id`: the first branch when the query has none, none for an unknown id.
const BranchSeed *branchOf(const RecordedRequest &request)
{
    if (!request.hasQueryItem(QStringLiteral("branch_id"))) {
        return &branchSeeds().front();
    }
    // A branch_id that is present but is not a number counts as unknown rather than as absent: "2"
    // finds the second branch, while "abc" or an empty value gives null, which forKnownBranch()
    // answers with 404.
    bool valid = false;
    const qint64 id = request.queryValue(QStringLiteral("branch_id")).toLongLong(&valid);
    return valid ? branchById(id) : nullptr;
}

// The name is translation text made by words(), as the register reads it; branchDetail() gives a
// plain English name instead.
Json branchRecord(const BranchSeed &branch)
{
    return Json{{"id", branch.id}, {"name", words(branch.name)}, {"currency", kCurrency.toStdString()}};
}

// The first two customers point at delivery zones 1 and 2 of sampleDeliveryZones(). The third has
// a null address and zone, so the case of a customer without them is covered too.
Json sampleCustomers()
{
    return {{{"id", 1}, {"name", "Layla Hassan"}, {"phone", "+966500000001"}, {"address", "8 Olaya Street"}, {"delivery_zone_id", 1}},
            {{"id", 2}, {"name", "Omar Khalid"}, {"phone", "+966500000002"}, {"address", "21 Tahlia Street"}, {"delivery_zone_id", 2}},
            {{"id", 3}, {"name", "Sara Nasser"}, {"phone", "+966500000003"}, {"address", nullptr}, {"delivery_zone_id", nullptr}}};
}

// Zones 1 and 2 belong to the first branch and zone 3 to the second. The ids are the ones
// sampleCustomers() refers to.
Json sampleDeliveryZones()
{
    return {{{"id", 1}, {"name", "City centre"}, {"fee", 10}, {"branch_id", 1}},
            {{"id", 2}, {"name", "North district"}, {"fee", 15}, {"branch_id", 1}},
            {{"id", 3}, {"name", "Seafront"}, {"fee", 12}, {"branch_id", 2}}};
}

// One discount of each kind, where `value` changes its meaning with the type: 10 is a percentage
// in the first, 5 is an amount of money in the second.
Json sampleDiscounts()
{
    return {{{"id", 1}, {"name", "Staff 10%"}, {"type", "percentage"}, {"value", 10}},
            {{"id", 2}, {"name", "SAR 5 off"}, {"type", "fixed"}, {"value", 5}}};
}

// The keys of the sample's register configuration beside those the register cloud makes
// itself (branch, register, session, cart, menu, currency, customers, zones, discounts).
Json configurationKeys()
{
    // The branches come from the seeds, so a new branch appears in the configuration without a
    // change here.
    Json branches = Json::array();
    for (const auto &seed : branchSeeds()) {
        branches.push_back(branchRecord(seed));
    }
    // Cash reasons are grouped under the ids of the directions, "out" and "in", so a new direction
    // needs its own group. The waiter ids are the user ids of SampleRestaurant::waiters(), and
    // Sales and the edge read the waiters from here as well.
    return Json{
        {"branches", branches},
        {"order_types",
         {{{"id", "takeaway"}, {"name", "Takeaway"}},
          {{"id", "dine_in"}, {"name", "Dine-in"}},
          {{"id", "pick_up"}, {"name", "Pick-up"}},
          {{"id", "delivery"}, {"name", "Delivery"}}}},
        {"waiters", {{{"id", 1}, {"name", "Yusuf"}}, {{"id", 2}, {"name", "Mona"}}}},
        {"countries",
         {{{"id", "SA"}, {"name", "Saudi Arabia"}},
          {{"id", "AE"}, {"name", "United Arab Emirates"}},
          {{"id", "EG"}, {"name", "Egypt"}},
          {{"id", "GB"}, {"name", "United Kingdom"}}}},
        {"country_code", "SA"},
        {"directions",
         {{{"id", "out"}, {"name", "Cash Out"}, {"color", "#E74C3C"}},
          {{"id", "in"}, {"name", "Cash In"}, {"color", "#2ECC71"}}}},
        {"reasons",
         {{"out", {{{"id", 1}, {"name", "Supplier payment"}}, {{"id", 2}, {"name", "Petty cash"}}}},
          {"in", {{{"id", 3}, {"name", "Float top-up"}}}}}},
    };
}

// An option as the menu lists it, its values' prices in the register cloud's money maps.
Json optionRecord(const OptionSeed &option, const FakeRegisterCloud &cloud)
{
    // Option names and value labels go out as translation text, like the other names of the menu.
    Json values = Json::array();
    for (const auto &value : option.values) {
        values.push_back(Json{{"id", value.id}, {"label", words(value.label)}, {"price", cloud.money(value.price)}});
    }
    return Json{{"id", option.id}, {"name", words(option.name)}, {"is_required", option.required}, {"values", values}};
}

// Returns a reference into the static seeds. An unknown id is a mistake in the seeds themselves,
// so it throws instead of leaving a product silently without its option.
const OptionSeed &optionById(int id)
{
    for (const auto &option : optionSeeds()) {
        if (option.id == id) {
            return option;
        }
    }
    throw std::logic_error("the sample restaurant names an option it does not have");
}

// The menu's categories at the top, each holding its sub-categories, with their photos.
Json menuCategories(const QString &origin)
{
    // Joins the origin and the stored path with one slash. The photo route later looks the picture
    // up by that path without the slash.
    const auto photo = [&origin](const QString &path) { return (origin + QLatin1Char('/') + path).toStdString(); };
    // The seeds list every parent before its children, and children have none of their own.
    std::map<int, Json> categories;
    for (const auto &seed : categorySeeds()) {
        // Assigning a fresh record gives the category an empty list of items. A parent listed
        // after its child would lose the child at this point, hence the rule on the order of the
        // seeds.
        categories[seed.id] = Json{{"id", seed.id}, {"name", words(seed.name)}, {"logo", photo(categoryPhoto(seed.id))},
                                   {"items", Json::array()}};
        if (seed.parent != 0) {
            // The child is copied into the parent as it is now, so Hot drinks (7) lands in the
            // items of Drinks (6). Something added to the child's own record later would not reach
            // that copy.
            categories[seed.parent]["items"].push_back(categories[seed.id]);
        }
    }
    // A second pass is needed because the top categories are copies too: they may be taken only
    // after their children have been filed. Walking the seeds again keeps the seed order.
    Json top = Json::array();
    for (const auto &seed : categorySeeds()) {
        if (seed.parent == 0) {
            top.push_back(categories[seed.id]);
        }
    }
    return top;
}

// A product as the menu lists it, priced in the register cloud's money maps.
Json menuProduct(const ProductSeed &seed, const QString &origin, const FakeRegisterCloud &cloud)
{
    // Throws through optionById() when the product names an option that does not exist. The sku
    // pads the id to three digits, so product 7 is DB-007, in the same way as editorProduct()
    // does.
    Json options = Json::array();
    for (int id : seed.options) {
        options.push_back(optionRecord(optionById(id), cloud));
    }
    return Json{{"id", seed.id},
                {"name", words(seed.name)},
                {"sku", QStringLiteral("DB-%1").arg(seed.id, 3, 10, QLatin1Char('0')).toStdString()},
                {"selling_price", cloud.money(seed.price)},
                {"thumbnail", (origin + QLatin1Char('/') + productPhoto(seed.id)).toStdString()},
                {"category_ids", {seed.category}},
                {"options", options}};
}

// A product as the back office's product editor reads it: names in both languages, the
// categories and options as records, the photo as {id, url}.
Json editorProduct(const ProductSeed &seed, const QString &origin)
{
    // Looks the category up by id to send its names along. The record has one category at most,
    // matching the single category of a seed.
    Json category = Json::object();
    for (const auto &c : categorySeeds()) {
        if (c.id == seed.category) {
            category = Json{{"id", c.id}, {"name", {{"en", c.name.en}, {"ar", c.name.ar}}}};
        }
    }
    Json options = Json::array();
    for (int id : seed.options) {
        const OptionSeed &option = optionById(id);
        Json values = Json::array();
        for (const auto &value : option.values) {
            values.push_back(Json{{"id", value.id},
                                  {"label", {{"en", value.label.en}, {"ar", value.label.ar}}},
                                  {"price", value.price},
                                  {"price_type", "fixed"}});
        }
        // The editor needs an input type that the seeds do not hold, so it follows from
        // `required`: Doneness becomes a radio, Extra a checkbox.
        options.push_back(Json{{"id", option.id},
                               {"name", {{"en", option.name.en}, {"ar", option.name.ar}}},
                               {"type", option.required ? "radio" : "checkbox"},
                               {"is_required", option.required},
                               {"values", values}});
    }
    // Here the names are nested objects and the price is a plain number, while the menu has
    // translation text and money maps. menuProductOf() converts from this form to that one, so the
    // two have to change together.
    return Json{{"id", seed.id},
                {"uuid", productUuid(seed.id).toStdString()},
                {"name", {{"en", seed.name.en}, {"ar", seed.name.ar}}},
                {"sku", QStringLiteral("DB-%1").arg(seed.id, 3, 10, QLatin1Char('0')).toStdString()},
                {"price", seed.price},
                {"is_active", true},
                {"categories", Json::array({category})},
                {"taxes", Json::array()},
                {"options", options},
                {"thumbnail", {{"id", seed.id}, {"url", (origin + QLatin1Char('/') + productPhoto(seed.id)).toStdString()}}},
                {"ingredients", Json::array()},
                {"created_at", iso(kCatalogueTime)},
                {"updated_at", iso(productTime(seed.id))}};
}

// What the product editor offers: the price and option types, the menu's categories, one tax
// and a few ingredients with their units.
Json editorMeta()
{
    // The list is flat, with sub-categories beside their parents and no link between them.
    Json categories = Json::array();
    for (const auto &c : categorySeeds()) {
        categories.push_back(Json{{"id", c.id}, {"name", {{"en", c.name.en}, {"ar", c.name.ar}}}});
    }
    // The option types must include the radio and checkbox that editorProduct() uses, and the
    // price types its "fixed", or the editor could not show the seeded options with a known type.
    return Json{{"currency", kCurrency.toStdString()},
                {"price_types", {{{"id", "fixed"}, {"name", "Fixed"}}, {{"id", "percentage"}, {"name", "Percentage"}}}},
                {"option_types",
                 {{{"id", "select"}, {"name", "Select"}},
                  {{"id", "multiple_select"}, {"name", "Multiple select"}},
                  {{"id", "checkbox"}, {"name", "Checkbox"}},
                  {{"id", "radio"}, {"name", "Radio"}},
                  {{"id", "text"}, {"name", "Text"}}}},
                {"categories", categories},
                {"taxes", {{{"id", 1}, {"name", "VAT 15%"}}}},
                {"ingredients",
                 {{{"id", 1}, {"name", "Beef patty"}, {"symbol", "pc"}},
                  {{"id", 2}, {"name", "Cheddar"}, {"symbol", "g"}},
                  {{"id", 3}, {"name", "Milk"}, {"symbol", "ml"}},
                  {{"id", 4}, {"name", "Coffee beans"}, {"symbol", "g"}}}}};
}

// A product saved in the editor as the register's menu lists it; none when it left the menu
// (deleted or unavailable).
std::optional<Json> menuProductOf(const Json &record, const FakeRegisterCloud &cloud)
{
    // A record without is_active counts as active. The caller takes an empty result as an order to
    // remove the product from the menu.
    if (jsonFind(record, "deleted_at") || !jsonBool(record, "is_active", true)) {
        return std::nullopt;
    }
    // The editor holds whole category records, but the menu wants their ids alone.
    Json categoryIds = Json::array();
    for (const Json &category : jsonMaps(jsonFind(record, "categories"))) {
        categoryIds.push_back(category["id"]);
    }
    Json options = Json::array();
    for (const Json &option : jsonMaps(jsonFind(record, "options"))) {
        Json values = Json::array();
        for (const Json &value : jsonMaps(jsonFind(option, "values"))) {
            // The nested label is written out as text, the form words() gives to the seeded
            // labels, so a saved product reads like a seeded one. A price that is not a number
            // becomes 0.
            values.push_back(Json{{"id", value["id"]}, {"label", dumpJson(value["label"]).toStdString()},
                                  {"price", cloud.money(jsonNumber(value["price"]).value_or(0))}});
        }
        options.push_back(Json{{"id", option["id"]}, {"name", dumpJson(option["name"]).toStdString()},
                               {"is_required", option.value("is_required", false)}, {"values", values}});
    }
    // Built from the saved record and not from the seeds, so products created in the editor work
    // as well as seeded ones.
    Json product{{"id", record["id"]},
                 {"name", dumpJson(record["name"]).toStdString()},
                 {"selling_price", cloud.money(jsonNumber(record.value("price", Json(0))).value_or(0))},
                 {"category_ids", categoryIds},
                 {"options", options}};
    // The sku and the thumbnail are set when the record has them; otherwise the key is left out
    // rather than sent as null.
    if (const Json *sku = jsonValue(record, "sku")) {
        product["sku"] = *sku;
    }
    if (const Json *thumbnail = jsonValue(record, "thumbnail"); thumbnail && thumbnail->is_object()) {
        // The editor's photo is an object with an id and an address; the menu's thumbnail is the
        // address alone.
        product["thumbnail"] = (*thumbnail)["url"];
    }
    return product;
}

// The branch's details for the back office, with plain texts: the name is the restaurant's name
// followed by the branch's English one, and no translations are sent.
Json branchDetail(const BranchSeed &branch)
{
    return Json{{"id", branch.id},
                {"name", std::string("Demo Bistro ") + branch.name.en},
                {"legal_name", "Demo Bistro Trading Co."},
                {"address_line1", branch.address},
                {"city", "Riyadh"},
                {"country_code", "SA"},
                {"phone", branch.phone},
                {"currency", kCurrency.toStdString()}};
}

// The closing slash is part of the prefix, so a longer restaurant code that merely begins with
// this one does not match.
const QByteArray kTenantRoot = QByteArray("/") + SampleRestaurant::kTenant + "/api/v1/";

// Only the sample restaurant's code is known here.
FakeCloud::Responder forTenant(FakeCloud::Responder route)
{
    // Wraps a route: the returned function owns the route and passes the request on unchanged once
    // the path has been checked.
    return [route = std::move(route)](const RecordedRequest &request) {
        if (!request.path.startsWith(kTenantRoot)) {
            return FakeAnswer::refused(404, "No restaurant with this code");
        }
        return route(request);
    };
}

// Compares the whole header with the token computed for each account and waiter. Nothing is
// remembered from a sign-in, so a test may use tokenFor() directly without signing in first.
bool holdsSampleToken(const RecordedRequest &request)
{
    const QByteArray authorization = request.header("authorization").value_or(QByteArray());
    for (const auto &account : SampleRestaurant::accounts()) {
        if (authorization == "Bearer " + SampleRestaurant::tokenFor(account.identifier).toUtf8()) {
            return true;
        }
    }
    for (const auto &waiter : SampleRestaurant::waiters()) {
        if (authorization == "Bearer " + SampleRestaurant::tokenFor(waiter.identifier).toUtf8()) {
            return true;
        }
    }
    return false;
}

// The tenant check is the outer one, so a request for another restaurant gets 404 even when its
// token is missing, and a known restaurant without a valid token gets 401.
FakeCloud::Responder forSignedIn(FakeCloud::Responder route)
{
    return forTenant([route = std::move(route)](const RecordedRequest &request) {
        if (!holdsSampleToken(request)) {
            return FakeAnswer::refused(401, "Unauthenticated.");
        }
        return route(request);
    });
}

// A `branch_id` the restaurant does not have is answered 404.
FakeCloud::Responder forKnownBranch(FakeCloud::Responder route)
{
    // Checks the branch and nothing more: the route still receives the original request and works
    // out its branch itself. A request without a branch_id passes, as branchOf() then gives the
    // first branch.
    return [route = std::move(route)](const RecordedRequest &request) {
        return branchOf(request) ? route(request) : FakeAnswer::refused(404, "Branch not found");
    };
}

// Selling: a register cloud seeded with the sample's branches (one register each, its session
// open), menu (categories and products with their photos), customers, delivery zones, discounts
// and the rest of its configuration, behind the sign-in; and the offline sales, customers and
// cash movements that the till pushes later, each kept once by its uuid.
struct Sales {
    explicit Sales(FakeCloud &cloud)
        : registerCloud(cloud, [](FakeCloud::Responder route) { return forSignedIn(forKnownBranch(std::move(route))); }),
          tables(cloud, registerCloud, [](FakeCloud::Responder route) { return forSignedIn(forKnownBranch(std::move(route))); }),
          sessionsCloud(cloud, registerCloud, [](FakeCloud::Responder route) { return forSignedIn(forKnownBranch(std::move(route))); }),
          ordersCloud(cloud, registerCloud, [](FakeCloud::Responder route) { return forSignedIn(forKnownBranch(std::move(route))); }),
          productsCloud(cloud, forSignedIn)
    {
        // Several hooks below capture `this`, so a Sales must stay at its address while they may
        // run. serveOn() keeps it behind a shared pointer, which sees to that.
        FakeRegisterCloud &r = registerCloud;
        // Lets the register cloud ask for a table's name, although the tables cloud is made after
        // it and itself holds the register cloud.
        registerCloud.tableName = [this](qint64 tableId) { return tables.nameOf(tableId); };
        // Currency and decimals are set before the menu is added, because menuProduct() below asks
        // this cloud's money() for each price.
        r.currency = kCurrency;
        r.precision = kPrecision;
        r.menuId = kMenuId;
        for (const auto &branch : branchSeeds()) {
            r.addBranch(branch.id, QString::fromUtf8(branch.name.en));
            // The registers are made in the order of the branches, one for each, and
            // edgeBranchConfig() counts on that order for its register ids. Each starts with an
            // open session, so selling can begin at once.
            r.openSession(r.addRegister(branch.id));
        }
        // The list holds the top categories; the sub-categories travel inside them.
        for (const Json &category : menuCategories(cloud.origin())) {
            r.addCategory(category);
        }
        for (const auto &seed : productSeeds()) {
            r.addProduct(menuProduct(seed, cloud.origin(), r));
        }
        // The editor's catalogue is filled from the same seeds as the menu, under the same ids, so
        // a product saved in the editor meets its counterpart on the menu.
        productsCloud.menuId = kMenuId;
        productsCloud.meta = editorMeta();
        for (const auto &seed : productSeeds()) {
            productsCloud.addProduct(editorProduct(seed, cloud.origin()));
        }
        // Carries a change in the catalogue over to the register's menu: a product still for sale
        // is added again from its saved record, one deleted or made inactive is removed. It is set
        // after the seeding, as the menu already has the seeded products by then.
        productsCloud.changed = [this](const Json &record) {
            // A record without a whole number as its id gives 0, which no seeded product has.
            const qint64 id = jsonWhole(record["id"]).value_or(0);
            if (const std::optional<Json> product = menuProductOf(record, registerCloud)) {
                registerCloud.addProduct(*product);
            } else {
                registerCloud.removeProduct(id);
            }
        };
        for (const Json &customer : sampleCustomers()) {
            r.addCustomer(customer);
        }
        for (const Json &zone : sampleDeliveryZones()) {
            r.addDeliveryZone(zone);
        }
        for (const Json &discount : sampleDiscounts()) {
            r.addDiscount(discount);
        }
        // The back office's voucher, as a cart takes it.
        r.addVoucher(Json{{"code", "WELCOME10"}, {"type", "percentage"}, {"value", 10}});
        // The keys need a name of their own: items() refers to the object it is called on, so
        // looping over the items of a temporary would read a destroyed one. The waiters are taken
        // from it below as well.
        const Json keys = configurationKeys();
        for (const auto &[key, value] : keys.items()) {
            r.setConfigurationKey(key, value);
        }
        // The floor plans of the branches, whose tables follow the orders made on them.
        for (const auto &seed : tableSeeds()) {
            tables.addTable(seed.id, seed.branch, QString::fromUtf8(seed.name), QString::fromUtf8(seed.floor), QString::fromUtf8(seed.zone),
                            seed.capacity, QString::fromUtf8(seed.shape));
        }
        // The tables cloud gets the waiters of the configuration, so a waiter has the same id on
        // the floor plan as in the register.
        for (const Json &waiter : keys["waiters"]) {
            tables.addWaiter(jsonWhole(waiter["id"]).value_or(0), jsonTextOf(waiter, "name"));
        }
    }

    // A push: the record's id, "created" false when its uuid came before.
    FakeAnswer push(const RecordedRequest &request)
    {
        // A till may send a record again when it missed the answer, so the uuid decides whether it
        // is new. Sent twice, the first sale gets 201 with id 1 and created true, the second 200
        // with id 1 and created false. A record without a uuid cannot be recognised and counts as
        // new each time.
        const QString uuid = jsonTextOf(request.json(), "uuid");
        // Uuids are kept apart by push path, so an order and a customer with the same uuid do not
        // stand in each other's way.
        auto &seen = pushed[request.apiPath];
        const auto earlier = uuid.isEmpty() ? seen.end() : seen.find(uuid);
        const bool created = earlier == seen.end();
        // The number is taken from the counter for new records alone; a repeated one gets its
        // first id back.
        const qint64 id = created ? nextPushed++ : earlier->second;
        // An empty uuid is not stored, or the next record without one would pass for a repeat.
        if (created && !uuid.isEmpty()) {
            seen[uuid] = id;
        }
        Json answer{{"id", id}, {"created", created}};
        if (request.apiPath == "sync/orders") {
            // The reference is derived from the id, so a repeated push is told the same one, for
            // example S-1.
            answer["reference_no"] = "S-" + std::to_string(id);
            // The order joins the lists on its first push and not on a repeat, which would show
            // the sale twice.
            if (created) {
                listPushedOrder(request.json());
            }
        }
        return FakeAnswer::json(created ? 201 : 200, Json{{"body", std::move(answer)}});
    }

    // A sale pushed after selling offline joins the order lists with its lines and payments.
    void listPushedOrder(const Json &sale)
    {
        Json lines = Json::array();
        for (const Json &item : sale.value("items", Json::array())) {
            // The sale names its products by uuid, so the name is found by computing each seed's
            // uuid and comparing. A line whose product is not among the seeds stays in the order
            // with an empty name.
            Json name = Json("");
            for (const auto &seed : productSeeds()) {
                if (productUuid(seed.id) == jsonTextOf(item, "product_uuid")) {
                    name = words(seed.name);
                }
            }
            lines.push_back(Json{{"name", name},
                                 {"quantity", item.value("quantity", Json(1))},
                                 {"unit_price", item.value("unit_price", Json(0))},
                                 {"total", item.value("total", Json(0))}});
        }
        std::vector<Json> payments;
        for (const Json &payment : sale.value("payments", Json::array())) {
            payments.push_back(payment);
        }
        // The sale is handed over whole, with its lines and payments rebuilt beside it in the form
        // the order list shows.
        ordersCloud.addOrder(sale, lines, payments);
    }

    // Declared before the other clouds because members are built in this order and the tables,
    // sessions and orders clouds take a reference to it in the constructor.
    FakeRegisterCloud registerCloud;
    FakeTablesCloud tables;
    // Opening and closing the registers' sessions, with figures from what was sold in them.
    FakeSessionsCloud sessionsCloud;
    // Holds the orders that were pushed after selling offline as well as those taken through an
    // edge.
    FakeOrdersCloud ordersCloud;
    // The catalogue the back office edits and the product pull lists; a change goes on the menu.
    FakeProductsCloud productsCloud;
    std::map<QByteArray, std::map<QString, qint64>> pushed; // push path -> uuid -> id
    // One counter serves the three push paths, so a customer pushed after order 1 gets the id 2.
    qint64 nextPushed = 1;
};

// The lines of an order or round an edge pushed ({product_id, qty}), named and priced from the menu.
Json edgeOrderLines(const Json &pushed)
{
    // A line takes its unit price from the product's seed, without options: two of product 7 at 38
    // make a total of 76. A missing quantity counts as 1, and an item whose product is not among
    // the seeds is left out.
    Json lines = Json::array();
    for (const Json &item : pushed.value("items", Json::array())) {
        const qint64 productId = jsonWhole(item.value("product_id", Json())).value_or(0);
        const double qty = jsonNumber(item.value("qty", Json(1))).value_or(1);
        for (const auto &seed : productSeeds()) {
            if (seed.id == productId) {
                lines.push_back(Json{{"name", words(seed.name)}, {"quantity", qty}, {"unit_price", seed.price},
                                     {"total", qty * seed.price}});
            }
        }
    }
    return lines;
}

FakeAnswer signIn(const RecordedRequest &request)
{
    const Json body = request.json();
    // The name is trimmed and compared without regard to case, the password exactly. tokenFor()
    // normalises the name as well, so the token does not depend on how it was typed.
    const QString identifier = jsonString(body, "identifier").trimmed();
    const QString password = jsonString(body, "password");
    for (const auto &account : SampleRestaurant::accounts()) {
        if (identifier.compare(account.identifier, Qt::CaseInsensitive) == 0 && password == account.password) {
            return ok(Json{{"token", SampleRestaurant::tokenFor(account.identifier).toStdString()},
                           {"user", {{"name", account.name.toStdString()}, {"identifier", account.identifier.toStdString()}}}});
        }
    }
    // A waiter's answer carries more than an account's: the user id, the branch and a role with
    // its permissions come with the sign-in itself, while an account learns its role from
    // accounts/me.
    for (const auto &waiter : SampleRestaurant::waiters()) {
        if (identifier.compare(waiter.identifier, Qt::CaseInsensitive) == 0 && password == waiter.password) {
            Json permissions = Json::array();
            for (const char *permission : {"admin.tables.index", "admin.tables.edit", "admin.orders.index", "admin.orders.edit"}) {
                // The id is the number of permissions listed so far plus one, giving 1 to 4 in the
                // order of the list.
                permissions.push_back(Json{{"id", permissions.size() + 1}, {"name", permission}});
            }
            return ok(Json{{"token", SampleRestaurant::tokenFor(waiter.identifier).toStdString()},
                           {"user", {{"id", waiter.userId},
                                     {"name", waiter.name.toStdString()},
                                     {"identifier", waiter.identifier.toStdString()},
                                     {"branch_id", waiter.branchId},
                                     {"role", {{"name", "Waiter"}, {"permissions", std::move(permissions)}}}}}});
        }
    }
    // The same 422 answers an unknown name and a wrong password. The message stands at the top and
    // again under the field, so a form can show it beside its input.
    const char *message = "These credentials do not match our records.";
    return FakeAnswer::json(422, Json{{"message", message}, {"errors", {{"identifier", {message}}}}});
}

// The role of each account, as accounts/me gives it: the manager may do everything, the cashier
// the selling side (register, orders, tables, register sessions and cash, customers).
Json roleOf(const QString &identifier)
{
    // Adds one permission for each action, named "admin." plus resource and action: "pos" with
    // "index" gives admin.pos.index.
    const auto grant = [](Json &list, const char *resource, std::initializer_list<const char *> actions) {
        for (const char *action : actions) {
            list.push_back(std::string("admin.") + resource + "." + action);
        }
    };
    Json permissions = Json::array();
    if (identifier == QLatin1String("manager")) {
        for (const char *resource :
             {"pos", "orders", "products", "categories", "menus", "options", "units", "taxes", "ingredients",
              "stock_movements", "suppliers", "purchases", "expenses", "customers", "loyalty_programs", "loyalty_tiers",
              "loyalty_rewards", "loyalty_promotions", "gift_cards", "gift_card_batches", "vouchers", "discounts", "users",
              "roles", "branches", "floors", "zones", "tables", "currency_rates", "printers", "print_agents", "settings",
              "pos_sessions", "cash_movements", "dashboards"}) {
            grant(permissions, resource, {"index", "show", "create", "edit", "destroy"});
        }
        // Actions beyond the five common ones are granted one by one, for the resources that have
        // them.
        grant(permissions, "orders", {"change_price"});
        grant(permissions, "pos_sessions", {"open", "close"});
        grant(permissions, "purchases", {"receive_payment"});
        grant(permissions, "expenses", {"receive_payment", "approve"});
        grant(permissions, "dashboards", {"view"});
        return Json{{"name", "Manager"}, {"permissions", std::move(permissions)}};
    }
    // Each name other than the manager's ends here, so an account added to accounts() has the
    // cashier's rights until it gets a case of its own.
    grant(permissions, "pos", {"index"});
    grant(permissions, "orders", {"index", "show", "create", "edit"});
    grant(permissions, "tables", {"index", "show"});
    grant(permissions, "pos_sessions", {"index", "show", "open", "close"});
    grant(permissions, "cash_movements", {"index", "create"});
    grant(permissions, "customers", {"index", "show", "create", "edit"});
    return Json{{"name", "Cashier"}, {"permissions", std::move(permissions)}};
}

// accounts/me: the account the bearer token names, with its role.
FakeAnswer currentAccount(const RecordedRequest &request)
{
    // The account is found by computing each one's token again and comparing it with the header,
    // as in holdsSampleToken().
    const QByteArray authorization = request.header("authorization").value_or(QByteArray());
    for (const auto &account : SampleRestaurant::accounts()) {
        if (authorization == "Bearer " + SampleRestaurant::tokenFor(account.identifier).toUtf8()) {
            return ok(Json{{"name", account.name.toStdString()},
                           {"identifier", account.identifier.toStdString()},
                           {"role", roleOf(account.identifier)}});
        }
    }
    return FakeAnswer::refused(401, "Unauthenticated.");
}

std::vector<Json> sampleNotifications()
{
    // Builds one notification. Unread ones have a null read_at. The age is a fixed text beside a
    // created_at that is the same for all, so the order of the list, newest first, cannot be won
    // back by sorting on the time.
    const auto note = [](const char *id, const char *type, const char *title, const char *content, const char *when,
                         bool read) {
        Json record{{"id", id}, {"type", type}, {"title", title}, {"content", content}, {"created_at_human", when},
                    {"created_at", "2026-12-14T09:00:00Z"}, {"read_at", nullptr}};
        if (read) {
            record["read_at"] = "2026-12-14T09:30:00Z";
        }
        return record;
    };
    // Four are unread and the last two read. The list also covers an Arabic title and content and
    // a notification with empty content.
    return {note("n-6", "order_created", "New online order #1042", "Table 4, 3 items, 27.50 SAR", "2 minutes ago", false),
            note("n-5", "invoice_due", "Your invoice INV-2026-12 is due",
                 "The subscription invoice is due on 20 December. Pay it from the back office to keep every branch running.",
                 "1 hour ago", false),
            note("n-4", "driver_assigned", "Driver assigned to order #1039", "Omar picks it up in 5 minutes.", "3 hours ago",
                 false),
            note("n-3", "pos_session_closed", "طلب جديد من التطبيق", "طاولة ٧، طلبان", "أمس", false),
            note("n-2", "kitchen_delay", "Kitchen is running late", "Average preparation time is 18 minutes.", "Yesterday",
                 true),
            note("n-1", "new_device_login", "New sign-in on another device", "", "2 days ago", true)};
}

} // namespace

// The painted pictures, kept behind a shared pointer. The routes of serveOn() hold it too, so they
// can go on serving photos after the SampleRestaurant is gone.
struct SampleRestaurant::State {
    std::map<QString, QByteArray> photos; // by path after the origin, without the leading "/"
    // The PNG bytes of paintLogo(), sent as a stored file of the settings and as base64 in
    // app/settings.
    QByteArray logo;
};

// Paints the pictures once, so several clouds can be served from one object without painting
// again. A QGuiApplication has to exist by then, since the pictures contain text.
SampleRestaurant::SampleRestaurant() : state_(std::make_shared<State>())
{
    std::map<int, QColor> colours;
    for (const auto &seed : categorySeeds()) {
        // The colours are collected in this first loop because the products below look theirs up
        // by category; an Espresso gets the brown of Hot drinks, not the blue of its parent.
        colours[seed.id] = QColor(QString::fromLatin1(seed.colour));
        state_->photos[categoryPhoto(seed.id)] = paintPhoto(colours[seed.id], QString::fromUtf8(seed.name.en));
    }
    for (const auto &seed : productSeeds()) {
        state_->photos[productPhoto(seed.id)] = paintPhoto(colours[seed.category], QString::fromUtf8(seed.name.en));
    }
    state_->logo = paintLogo();
}

SampleRestaurant::~SampleRestaurant() = default;

// Installs a filter that rewrites finished answers, so the fakes can write their labels in English
// and know nothing of languages. It walks the JSON and swaps known labels in a few keys for their
// Arabic wording.
void SampleRestaurant::wordLabelsInTheRequestedLanguage(FakeCloud &cloud)
{
    // Static, like the set of keys below, because the filter runs long after this call has
    // returned and uses both without capturing them.
    static const std::map<std::string, std::string> kArabic = {
        {"Scheduled", "مجدول"},       {"Confirmed", "مؤكد"},          {"Preparing", "قيد التحضير"},
        {"Ready", "جاهز"},            {"Served", "تم التقديم"},       {"Completed", "مكتمل"},
        {"Cancelled", "ملغى"},        {"Refunded", "مسترد"},          {"Paid", "مدفوع"},
        {"Unpaid", "غير مدفوع"},      {"Partially paid", "مدفوع جزئياً"}, {"Approved", "معتمد"},
        {"Takeaway", "سفري"},         {"Dine-in", "داخل المطعم"},     {"Pick-up", "استلام"},
        {"Delivery", "توصيل"},        {"Cash", "نقداً"},              {"Card", "بطاقة"},
        {"Bank transfer", "تحويل بنكي"}, {"Mobile wallet", "محفظة إلكترونية"}, {"Gift card", "بطاقة هدية"},
        {"Cashier drawer", "درج الكاشير"}, {"Administration", "الإدارة"}, {"Select", "قائمة منسدلة"},
        {"Multiple select", "اختيار متعدد"}, {"Checkbox", "مربع اختيار"}, {"Radio", "اختيار فردي"},
        {"Text", "نص"},               {"Fixed", "ثابت"},              {"Percentage", "نسبة مئوية"},
        {"Available", "متاحة"},       {"Occupied", "مشغولة"},         {"Reserved", "محجوزة"},
        {"Cleaning", "قيد التنظيف"},  {"Merged", "مدمجة"},            {"Combine tables", "دمج الطاولات"}, {"Join orders", "دمج الطلبات"},
        {"Open", "مفتوحة"},           {"Closed", "مغلقة"},
    };
    // Where the cloud puts a label of its own.
    static const std::set<std::string> kLabelKeys = {"name", "method_label", "source_label", "payment_method_label",
                                                     "status_label", "payment_status_label"};
    cloud.setAnswerFilter([](const RecordedRequest &request, FakeAnswer &answer) {
        // Requests that do not ask for exactly "ar" keep their answer as it was.
        if (request.header("X-Corvane-Locale").value_or(QByteArray()) != "ar" || answer.body.isEmpty()) {
            return;
        }
        // Parsing is told not to throw, so an answer that is not JSON, such as a photo, comes back
        // as discarded and passes through untouched.
        Json body = Json::parse(answer.body.toStdString(), nullptr, false);
        if (body.is_discarded()) {
            return;
        }
        bool changed = false;
        // The function calls itself for nested values, which is why it is a std::function that
        // captures its own name by reference.
        const std::function<void(Json &)> word = [&word, &changed](Json &value) {
            if (value.is_object()) {
                for (auto &[key, item] : value.items()) {
                    // The key must be a label key and the whole text must match an entry. "Cash"
                    // under "name" is translated, "Cash" under another key is not, and a name
                    // holding translation text matches no entry and stays as it is.
                    if (item.is_string() && kLabelKeys.count(key)) {
                        if (const auto found = kArabic.find(item.get<std::string>()); found != kArabic.end()) {
                            item = found->second;
                            changed = true;
                        }
                    } else {
                        // Goes down into objects and arrays; a string or number that arrives here
                        // is neither, so the call leaves it alone.
                        word(item);
                    }
                }
            } else if (value.is_array()) {
                for (Json &item : value) {
                    word(item);
                }
            }
        };
        word(body);
        // The body is written again just when a label was replaced, so other answers keep their
        // exact bytes.
        if (changed) {
            answer.body = QByteArray::fromStdString(body.dump());
        }
    });
}

// The manager has to stay first, because edgeBranchConfig() gives the edge the token of the first
// account. An identifier here also decides the role in roleOf().
std::vector<SampleAccount> SampleRestaurant::accounts()
{
    return {{QStringLiteral("manager"), QStringLiteral("demo1234"), QStringLiteral("Mariam (manager)")},
            {QStringLiteral("cashier"), QStringLiteral("demo5678"), QStringLiteral("Karim (cashier)")}};
}

// The user ids and names match the waiters in configurationKeys(), so the person who signs in is
// the one the register and the tables list. The first waiter works in branch 1, the second in
// branch 2.
std::vector<SampleWaiter> SampleRestaurant::waiters()
{
    return {{QStringLiteral("yusuf"), QStringLiteral("waiter1111"), QStringLiteral("Yusuf"), 1, 1},
            {QStringLiteral("mona"), QStringLiteral("waiter2222"), QStringLiteral("Mona"), 2, 2}};
}

// The token is "demo-" and the first 40 hex digits of a hash of the trimmed, lower-case name.
// Being computed, it is the same in each run and " Manager" gives the same one as "manager", which
// lets the token checks do without stored sign-ins.
QString SampleRestaurant::tokenFor(const QString &identifier)
{
    const QByteArray seed = "sample-restaurant:" + identifier.trimmed().toLower().toUtf8();
    return QStringLiteral("demo-") + QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex().left(40));
}

// Both edgeBranchConfig() and serveOn() get the token here, so the edge presents what the cloud
// has registered: demo-edge-2 for branch 2.
QString SampleRestaurant::edgeTokenFor(qint64 branchId)
{
    return QStringLiteral("demo-edge-%1").arg(branchId);
}

// The configuration an edge server of the branch starts with: where its cloud is, the manager's
// token for the cloud and the edge's own token.
QByteArray SampleRestaurant::edgeBranchConfig(const FakeCloud &cloud, qint64 branchId)
{
    // Each branch has one register, made in the order of the branches.
    std::optional<qint64> registerId;
    for (std::size_t i = 0; i < branchSeeds().size(); ++i) {
        if (branchSeeds()[i].id == branchId) {
            // The register id is the branch's place in the list counted from 1, so the branch at
            // index 1 has register 2. This holds while Sales adds one register for each branch in
            // the same order.
            registerId = qint64(i) + 1;
        }
    }
    Json config{{"tenant_slug", kTenant},
                {"branch_id", branchId},
                {"cloud_token", tokenFor(accounts().front().identifier).toStdString()},
                {"edge_token", edgeTokenFor(branchId).toStdString()}};
    // An unknown branch gets a configuration without a register_id instead of an invented number.
    if (registerId) {
        config["register_id"] = *registerId;
    }
    config["base_url_template"] = cloud.tenantUrlTemplate().toStdString();
    return dumpJson(config);
}

// The number of seeded products, so a test can compare what it received without writing the figure
// down. Products added in the editor later are not counted.
int SampleRestaurant::productCount() const
{
    return static_cast<int>(productSeeds().size());
}

// Counts the top categories, as the menu lists them: eight seeds less the two under Drinks give 6.
int SampleRestaurant::categoryCount() const
{
    int count = 0;
    for (const auto &seed : categorySeeds()) {
        count += seed.parent == 0 ? 1 : 0;
    }
    return count;
}

int SampleRestaurant::branchCount() const
{
    return static_cast<int>(branchSeeds().size());
}

namespace {

// The form's lists come first, and the expenses after them refer to their ids: category 3 is
// Supplies and supplier 1 Fresh Farms. The supplier names are those seedSampleSuppliers() adds, in
// the same order.
void seedSampleExpenses(FakeExpensesCloud &expenses)
{
    expenses.setMeta("categories", Json::array({Json{{"id", 1}, {"name", "Rent"}}, Json{{"id", 2}, {"name", "Utilities"}},
                                                Json{{"id", 3}, {"name", "Supplies"}}, Json{{"id", 4}, {"name", "Maintenance"}},
                                                Json{{"id", 5}, {"name", "Salaries"}}}));
    expenses.setMeta("suppliers", Json::array({Json{{"id", 1}, {"name", "Fresh Farms"}}, Json{{"id", 2}, {"name", "Gulf Dairy"}},
                                               Json{{"id", 3}, {"name", "Riyadh Power Co."}}}));
    Json branches = Json::array();
    for (const auto &branch : branchSeeds()) {
        branches.push_back(Json{{"id", branch.id}, {"name", branch.name.en}});
    }
    expenses.setMeta("branches", branches);
    expenses.setMeta("payment_methods", Json::array({Json{{"id", "cash"}, {"name", "Cash"}}, Json{{"id", "card"}, {"name", "Card"}},
                                                     Json{{"id", "bank_transfer"}, {"name", "Bank transfer"}},
                                                     Json{{"id", "cheque"}, {"name", "Cheque"}}}));
    expenses.setMeta("payment_statuses", Json::array({Json{{"id", "unpaid"}, {"name", "Unpaid"}},
                                                      Json{{"id", "partially_paid"}, {"name", "Partially paid"}},
                                                      Json{{"id", "paid"}, {"name", "Paid"}}}));
    expenses.setMeta("payment_sources", Json::array({Json{{"id", "cashier_drawer"}, {"name", "Cashier drawer"}},
                                                     Json{{"id", "administration"}, {"name", "Administration"}}}));
    // The sample expenses are booked on the first branch, so the second one shows the case of a
    // branch without expenses.
    const int branch = branchSeeds().front().id;
    expenses.add(Json{{"amount", 8000}, {"category_id", 1}, {"branch_id", branch}, {"expense_date", "2026-12-01"},
                      {"payment_method", "bank_transfer"}, {"reference", "RENT-DEC"}, {"payment_status", "paid"},
                      {"source", "administration"}});
    // Half paid: 500 of 1250.5 is settled. The tax is 15% of the amount rounded to two decimals,
    // 187.575 becoming 187.58.
    expenses.add(Json{{"amount", 1250.5}, {"tax_amount", 187.58}, {"category_id", 3}, {"supplier_id", 1}, {"branch_id", branch},
                      {"expense_date", "2026-12-08"}, {"due_date", "2026-12-22"}, {"payment_method", "cash"},
                      {"reference", "FF-2291"}, {"notes", "Vegetables and herbs"}, {"payment_status", "partially_paid"},
                      {"paid_amount", 500}, {"source", "cashier_drawer"}});
    // Nothing is paid yet, so it has a due date but no payment method or source. The tax is again
    // 15%: 940 gives 141.
    expenses.add(Json{{"amount", 940}, {"tax_amount", 141}, {"category_id", 2}, {"supplier_id", 3}, {"branch_id", branch},
                      {"expense_date", "2026-12-10"}, {"due_date", "2026-12-31"}, {"reference", "ELEC-1126"},
                      {"payment_status", "unpaid"}});
    // The barest record: no supplier, tax, due date or reference, which shows how a screen copes
    // without them.
    expenses.add(Json{{"amount", 350}, {"category_id", 4}, {"branch_id", branch}, {"expense_date", "2026-12-12"},
                      {"notes", "Fryer thermostat repair"}, {"payment_status", "unpaid"}});
}

// Purchases are added under the id that addSupplier() returns, so a supplier has to come before
// its purchases. The set covers received, partly received and draft purchases as well as paid,
// part-paid and unpaid ones.
void seedSampleSuppliers(FakeSuppliersCloud &suppliers)
{
    Json branches = Json::array();
    for (const auto &branch : branchSeeds()) {
        branches.push_back(Json{{"id", branch.id}, {"name", branch.name.en}});
    }
    suppliers.setBranches(branches);
    const int branch = branchSeeds().front().id;
    const qint64 farms = suppliers.addSupplier(Json{{"name", "Fresh Farms"}, {"phone", "+966 11 555 0101"},
                                                    {"email", "orders@freshfarms.example"}, {"address", "Al Olaya, Riyadh"},
                                                    {"branch_id", branch}});
    suppliers.addPurchase(farms, Json{{"reference_number", "PO-1001"}, {"status", "received"}, {"total", 1840}, {"paid", 1840},
                                      {"created_at", "2026-11-28 10:15:00"}, {"branch_id", branch}});
    // Received in full but paid in part: 1250.5 less 500 leaves 750.5 owed.
    suppliers.addPurchase(farms, Json{{"reference_number", "PO-1007"}, {"status", "received"}, {"total", 1250.5}, {"paid", 500},
                                      {"created_at", "2026-12-08 09:40:00"}, {"branch_id", branch}});
    // Goods still on their way: it has an expected date and no paid amount.
    suppliers.addPurchase(farms, Json{{"reference_number", "PO-1012"}, {"status", "partially_received"}, {"total", 960},
                                      {"expected_at", "2026-12-18"}, {"created_at", "2026-12-12 14:05:00"}, {"branch_id", branch}});
    suppliers.addPurchase(farms, Json{{"reference_number", "PO-1015"}, {"status", "draft"}, {"total", 420},
                                      {"created_at", "2026-12-14 11:00:00"}, {"branch_id", branch}});
    // This supplier has no email or address, and its one purchase is fully paid.
    const qint64 dairy = suppliers.addSupplier(Json{{"name", "Gulf Dairy"}, {"phone", "+966 12 555 0202"}, {"branch_id", branch}});
    suppliers.addPurchase(dairy, Json{{"reference_number", "GD-220"}, {"status", "received"}, {"total", 615.75}, {"paid", 615.75},
                                      {"created_at", "2026-12-05 08:30:00"}, {"branch_id", branch}});
    // No purchases follow, and there is no phone number either, so the empty history has an
    // example too.
    suppliers.addSupplier(Json{{"name", "Riyadh Power Co."}, {"email", "billing@riyadhpower.example"}, {"branch_id", branch}});
}

} // namespace

// Installs the routes on the cloud. What the handlers written here need afterwards, namely the
// pictures, the settings and the sales, they hold through shared pointers, so the cloud can
// outlive this object.
void SampleRestaurant::serveOn(FakeCloud &cloud) const
{
    const std::shared_ptr<const State> state = state_;
    // Read once and built into the photo addresses, so the cloud must already have its final
    // origin when this is called.
    const QString origin = cloud.origin();
    // The back office's generic records. Installed first: the selling routes added after it keep
    // the paths they share with it (the customer search, the printer import, a branch's detail).
    FakeAdminCloud backOffice(cloud, forSignedIn);
    // The sample records have to be there before the loop below, which reads the name of the menu
    // from them.
    backOffice.seedSample();
    // The menu's categories as the categories screen edits them: both names, a slug, the menu and
    // the parent of a sub-category.
    for (const auto &seed : categorySeeds()) {
        // The slug is the English name in lower case with hyphens for spaces: "Hot drinks" becomes
        // hot-drinks.
        const QString slug = QString::fromUtf8(seed.name.en).toLower().replace(QLatin1Char(' '), QLatin1Char('-'));
        backOffice.add(QStringLiteral("categories"),
                       Json{{"id", seed.id}, {"name", {{"en", seed.name.en}, {"ar", seed.name.ar}}}, {"slug", slug.toStdString()},
                            {"menu_id", kMenuId}, {"menu", {{"id", kMenuId}, {"name", backOffice.record(QStringLiteral("menus"), kMenuId)["name"]}}},
                            {"parent_id", seed.parent == 0 ? Json() : Json(seed.parent)}, {"is_active", true}});
    }

    // Signing in checks the restaurant's code alone, since the caller has no token yet.
    cloud.on("POST", QStringLiteral("auth/login"), forTenant(signIn));
    cloud.on("GET", QStringLiteral("accounts/me"), forSignedIn(currentAccount));
    // The back office's settings: six sections with their option lists; the logo is a stored
    // file. The application settings follow what is saved there (name and money decimals).
    const auto settings = std::make_shared<FakeSettingsCloud>(cloud, forSignedIn);
    const qint64 logoId = settings->addMedia(state->logo, "image/png");
    // The section is read, its logo changed and the whole put back, so its other settings are
    // kept.
    Json branding = settings->settings(QStringLiteral("logo"));
    branding["logo"] = Json{{"id", logoId}, {"url", settings->mediaUrl(logoId).toStdString()}};
    settings->setSection(QStringLiteral("logo"), branding);
    // The route needs no sign-in. It reads the settings on each request, so a name or a number of
    // decimals saved in the back office shows in the next answer.
    cloud.on("GET", QStringLiteral("app/settings"), forTenant([state, settings](const RecordedRequest &) {
                 const Json application = settings->settings(QStringLiteral("application"));
                 const Json currency = settings->settings(QStringLiteral("currency"));
                 const Json *name = jsonValue(application, "app_name");
                 const Json *precision = jsonValue(currency, "currency_precision");
                 // The restaurant's name and kPrecision stand in when nothing is saved, and also
                 // when the saved precision is not a whole number.
                 return ok(Json{{"app_name", name ? *name : Json("Demo Bistro")},
                                {"currency_precision", precision && precision->is_number_integer() ? *precision : Json(kPrecision)},
                                {"logo_data_base64", state->logo.toBase64().toStdString()}});
             }));
    // The register cloud's routes use it by address: the push routes hold it for as long as they live.
    const auto sales = std::make_shared<Sales>(cloud);
    // One handler serves the three paths. Sales::push() tells them apart by the request's path,
    // which also keeps their uuids separate.
    for (const char *path : {"sync/orders", "sync/customers", "sync/cash-movements"}) {
        cloud.on("POST", QString::fromLatin1(path),
                 forSignedIn([sales](const RecordedRequest &request) { return sales->push(request); }));
    }
    // Customers searched and created by the register (and the incoming-call card) join the
    // register configuration's customers.
    FakeCustomersCloud customers(cloud, sales->registerCloud, forSignedIn);
    // The customer display's cart viewer (no token, as the real one): the carts the register
    // builds, live, and three promotion slides of the menu's products.
    FakeDisplayCloud display(cloud, sales->registerCloud);
    std::vector<Json> slides;
    // The outer loop runs over the promoted ids, so the slides come in that order (9, 3, 8) and
    // not in the order of the menu. An id without a seed gives no slide.
    for (const int id : kPromotedProducts) {
        for (const auto &seed : productSeeds()) {
            if (seed.id == id) {
                slides.push_back(Json{{"id", id},
                                      {"name", words(seed.name)},
                                      {"thumbnail", (origin + QLatin1Char('/') + productPhoto(seed.id)).toStdString()},
                                      {"selling_price", sales->registerCloud.money(seed.price)}});
            }
        }
    }
    display.setPromotions(std::move(slides));
    cloud.onRegex("GET", QRegularExpression(QStringLiteral("^branches/[0-9]+$")), forSignedIn([](const RecordedRequest &request) {
                      // The pattern admits digits alone after the slash, so the text behind the
                      // last slash is the id: branches/2 gives 2. A number too large to convert
                      // becomes 0, which no branch has, and ends in the 404 below.
                      const BranchSeed *branch = branchById(request.apiPath.mid(request.apiPath.lastIndexOf('/') + 1).toLongLong());
                      return branch ? ok(branchDetail(*branch)) : FakeAnswer::refused(404, "Branch not found");
                  }));
    // The back office starts without printers: what a till uploads ("Sync to back-office") is
    // what the next import finds. One kitchen station, the grill, prepares starters, burgers
    // and pizza; it names no printer, so the printer editor links it.
    FakePrinterCloud printers(cloud, forSignedIn);
    printers.addKitchen(Json{{"id", "1"}, {"name", "Grill"}, {"category_ids", {1, 2, 3}}});
    // The signed-in user's notifications: a few unread and read ones of several kinds.
    FakeNotificationCloud notifications(cloud, forSignedIn);
    for (const Json &record : sampleNotifications()) {
        notifications.add(record);
    }
    // The restaurant's expenses: rent paid, a supplier's delivery half paid, utilities and a
    // repair still owed, with the form meta of a new expense.
    FakeExpensesCloud expenses(cloud, forSignedIn, kCurrency, kPrecision);
    seedSampleExpenses(expenses);
    // The restaurant's suppliers with their purchases: one received and paid, one half paid, one
    // still owed and one draft of the farm, a paid dairy delivery, and a supplier without any.
    FakeSuppliersCloud suppliers(cloud, forSignedIn, kCurrency, kPrecision);
    seedSampleSuppliers(suppliers);
    // The central cloud's version check (the sample cloud stands for both clouds): no newer build.
    cloud.on("GET", QStringLiteral("app/version/check"), [](const RecordedRequest &request) {
        // This route takes neither a restaurant code nor a token. The build is sent back as it
        // came, and a missing one reads as 0.
        const qint64 build = request.queryValue(QStringLiteral("build")).toLongLong();
        return ok(Json{{"update_available", false}, {"current_build", build}, {"mandatory", false}});
    });
    // What an edge server of a branch reads.
    FakeEdgeCloud edge(cloud, forSignedIn);
    for (const auto &branch : branchSeeds()) {
        edge.addEdge(edgeTokenFor(branch.id), branch.id);
    }
    // The rows are made on each request because the status is live: it comes from the tables
    // cloud, which follows the orders, while the rest of the row is fixed.
    edge.setTables([sales](qint64 branchId) {
        Json rows = Json::array();
        for (const auto &seed : tableSeeds()) {
            if (seed.branch == branchId) {
                rows.push_back(Json{{"id", seed.id},
                                    {"name", seed.name},
                                    {"floor", seed.floor},
                                    {"zone", seed.zone},
                                    {"capacity", seed.capacity},
                                    {"shape", seed.shape},
                                    {"status", sales->tables.statusOf(seed.id).toStdString()}});
            }
        }
        return rows;
    });
    // The edge gets a flat list in which a sub-category names its parent, null at the top; the
    // register's menu nests them instead.
    Json categories = Json::array();
    for (const auto &seed : categorySeeds()) {
        Json category{{"id", seed.id}, {"name", words(seed.name)}, {"color", seed.colour}};
        category["parent_id"] = seed.parent == 0 ? Json() : Json(seed.parent);
        categories.push_back(std::move(category));
    }
    edge.setCategories(std::move(categories));
    // The branch is ignored, as the branches share one menu. The prices go through the register
    // cloud's money(), in the same form as on the register.
    edge.setMenu([sales, origin](qint64) {
        Json products = Json::array();
        for (const auto &seed : productSeeds()) {
            products.push_back(menuProduct(seed, origin, sales->registerCloud));
        }
        return Json{{"id", kMenuId}, {"categories", menuCategories(origin)}, {"products", std::move(products)}};
    });
    edge.setWaiters(configurationKeys()["waiters"]);
    edge.setSessions([sales](qint64 branchId) {
        Json sessions = Json::array();
        for (const qint64 registerId : sales->registerCloud.registersOf(branchId)) {
            // A register whose session is closed is left out, so an empty list means that nothing
            // is open in the branch.
            if (const auto session = sales->registerCloud.openSessionOf(registerId)) {
                sessions.push_back(Json{{"session_id", *session}, {"register_id", registerId}, {"register_name", "Register"}});
            }
        }
        return sessions;
    });
    edge.setActiveOrder([sales](qint64 branchId, qint64 tableId) -> std::optional<Json> {
        const auto order = sales->tables.orderOn(tableId);
        for (const auto &seed : tableSeeds()) {
            // The table has to belong to the asking branch. Branch 1 asking for table 11, which is
            // in branch 2, gets no order even when one is open there.
            if (seed.id == tableId && seed.branch == branchId && order) {
                return sales->ordersCloud.row(*order);
            }
        }
        return std::nullopt;
    });
    // Orders and rounds pushed by an edge join the order lists of its branch.
    edge.setOrderTaker([sales](qint64 branchId, const Json &pushed) {
        Json body = pushed;
        // The branch of the edge replaces whatever the pushed body names, so the order lands in
        // the branch it came from. The change is made on a copy, as the pushed record is read
        // again for its lines.
        body["branch_id"] = branchId;
        const qint64 id = sales->ordersCloud.addOrder(body, edgeOrderLines(pushed), {});
        // The answer is read back from the stored order, which supplies the reference and the
        // total.
        const Json row = sales->ordersCloud.row(id);
        return Json{{"order_id", id}, {"reference_no", row["reference_no"]}, {"total", row["total"]}};
    });
    edge.setRoundTaker([sales](const Json &parent, const Json &round) {
        const qint64 id = jsonWhole(parent.value("order_id", Json())).value_or(0);
        if (FakeRegisterCloud::Order *order = sales->registerCloud.order(id)) {
            // A round extends the existing order instead of making a new one, so the order keeps
            // its id and reference while its cart grows.
            ++order->rounds;
            for (const Json &line : edgeOrderLines(round)) {
                // The line id joins the order's id and the line's place in the cart: the third
                // line of order 5 is R5-3. The product id is 0 because edgeOrderLines() keeps the
                // name and the prices but not the id.
                order->cart["items"].push_back(Json{{"id", "R" + std::to_string(id) + "-" + std::to_string(order->cart["items"].size() + 1)},
                                                    {"item", {{"id", 0}, {"name", line["name"]}}},
                                                    {"qty", line["quantity"]},
                                                    {"unitPrice", sales->registerCloud.money(line["unit_price"].get<double>())},
                                                    {"total", sales->registerCloud.money(line["total"].get<double>())}});
            }
        }
        // Read after the round's lines have been added, so the answer describes the order with
        // them.
        const Json row = sales->ordersCloud.row(id);
        return Json{{"order_id", id}, {"reference_no", row["reference_no"]}, {"total", row["total"]}};
    });
    // What a waiter does through an edge beyond the tables, orders and payments above.
    FakeStaffCloud staff(cloud, sales->registerCloud, forSignedIn);
    // Photos are plain files of the origin, fetched without any header.
    cloud.onPrefix("GET", QStringLiteral("photos/"), [state](const RecordedRequest &request) {
        // The request's path is the key under which the constructor stored the picture,
        // photos/product-7.png for example. The route asks for no token, so a plain image loader
        // can fetch it.
        const auto found = state->photos.find(QString::fromUtf8(request.apiPath));
        if (found == state->photos.end()) {
            return FakeAnswer::text(404, "Not found");
        }
        // The photo may be cached for a day, 86400 seconds, as the pictures do not change once
        // painted.
        return FakeAnswer::text(200, found->second, "image/png").withHeader("Cache-Control", "max-age=86400");
    });
}

} // namespace corvane::test
