/*
 * Declares the resources of the back office as data: for each one its endpoint, titles, icon, form
 * fields and row renderers. The small helpers build fields, value readers and renderers,
 * declared() puts them together, and adminResources() lists the results in a fixed order. A reader
 * is needed wherever the cloud returns a value in another shape or place than the form sends it,
 * such as a relation returned as a map but sent as an id. Nothing is cached: each call builds the
 * list anew, so a caller owns what it gets and adminResource() can move its match out.
 */
#include "data/admin/resource_registry.h"

#include <QStringList>

namespace corvane {

// The declarations' helpers, in a namespace of their own: the library is compiled in batches.
namespace admin_registry {

using S = QString;

// Text, number and boolean fields come through here. `required` is not touched and so keeps its
// default of true, and without a default value the field stays at none, which is not the same as
// an empty text or 0.
FieldDef registryField(const char *key, const char *label, FieldType type, std::optional<Json> defaultValue = std::nullopt)
{
    FieldDef field;
    field.key = S::fromLatin1(key);
    field.label = S::fromUtf8(label);
    field.type = type;
    field.defaultValue = std::move(defaultValue);
    return field;
}

FieldDef textField(const char *key, const char *label, std::optional<Json> defaultValue = std::nullopt)
{
    return registryField(key, label, FieldType::text, std::move(defaultValue));
}

FieldDef numberField(const char *key, const char *label, std::optional<Json> defaultValue = std::nullopt)
{
    return registryField(key, label, FieldType::number, std::move(defaultValue));
}

FieldDef toggleField(const char *key, const char *label, std::optional<Json> defaultValue = std::nullopt)
{
    return registryField(key, label, FieldType::boolean, std::move(defaultValue));
}

FieldDef activeField()
{
    return toggleField("is_active", "Active", true);
}

FieldDef nameField()
{
    return FieldDef::translatable(S("name"), S("Name"));
}

// The `id` of the record's map under `key`, when that map is present.
FieldReader idOf(const char *key)
{
    // The lambda keeps the pointer and not a copy of the text, so `key` must outlive the reader;
    // the string literals passed in this file do. The same holds for the other readers and
    // renderers below that capture a const char *.
    return [key](const Json &record) -> std::optional<Json> {
        const Json *nested = jsonFind(record, key);
        if (nested && nested->is_object()) {
            if (const Json *id = jsonFind(*nested, "id")) {
                return *id;
            }
        }
        // None is not an empty value: it lets the form fall back to the record's value under the
        // field's own key. With idOf("branch"), {"branch": {"id": 3}} gives 3, while a record with
        // only "branch_id": 3 gives none here and is read by that fallback.
        return std::nullopt;
    };
}

// The value under `inner` of the record's map under `outer`.
FieldReader innerOf(const char *outer, const char *inner)
{
    return [outer, inner](const Json &record) -> std::optional<Json> {
        const Json *nested = jsonFind(record, outer);
        // The type is checked first because the same key may hold a plain value. A record with
        // "cost_per_unit": 5 gives none here, and the fallback to the field's key then finds the
        // 5.
        if (nested && nested->is_object()) {
            if (const Json *value = jsonFind(*nested, inner)) {
                return *value;
            }
        }
        return std::nullopt;
    };
}

// The record's value under another key.
FieldReader valueOf(const char *key)
{
    return [key](const Json &record) -> std::optional<Json> {
        if (const Json *value = jsonFind(record, key)) {
            return *value;
        }
        return std::nullopt;
    };
}

FieldDef branchField()
{
    // The field is sent as `branch_id` but read from the `branch` map, so the two names differ on
    // purpose. The endpoint "branches" must stay that of a resource that can be listed, since its
    // first page gives the choices.
    return FieldDef::relation(S("branch_id"), S("Branch"), S("branches"), idOf("branch"));
}

FieldDef programField()
{
    return FieldDef::relation(S("loyalty_program_id"), S("Program"), S("loyalty-programs"), idOf("loyalty_program"));
}

FieldDef floorField()
{
    return FieldDef::relation(S("floor_id"), S("Floor"), S("floors"), idOf("floor"));
}

// The pairs are label first, value second. Swapping them still compiles, but would show the stored
// word to the user and send the label to the cloud.
std::vector<FieldOption> choices(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    std::vector<FieldOption> options;
    for (const auto &[label, value] : pairs) {
        options.push_back({S::fromUtf8(label), S::fromUtf8(value)});
    }
    return options;
}

// Shared by rewards, vouchers and discounts, which all take "percent" as their default; renaming
// that value here means changing those defaults too, as nothing checks that a default is among the
// choices.
std::vector<FieldOption> valueTypes()
{
    return choices({{"Percent", "percent"}, {"Fixed amount", "fixed"}});
}

QString joinedParts(const QString &first, const QString &second)
{
    QStringList parts;
    for (const QString &part : {first, second}) {
        // Empty parts are dropped before joining, so no separator is left hanging: a phone without
        // an email gives the phone alone, and two empty parts give an empty text.
        if (!part.isEmpty()) {
            parts << part;
        }
    }
    return parts.join(QStringLiteral(" · "));
}

// An empty `fields` makes the resource read-only, because canWrite() looks at nothing else.
// Deleting is separate: a resource that must not be deleted has to pass false for `deletable` as
// well.
ResourceDef declared(const char *endpoint, const char *title, const char *icon, std::vector<FieldDef> fields,
                     RecordText subtitle = {}, RecordTrailing trailing = {}, bool deletable = true)
{
    ResourceDef def;
    def.endpoint = S::fromLatin1(endpoint);
    def.title = S::fromUtf8(title);
    def.icon = S::fromLatin1(icon);
    // Every resource starts with the usual title. One whose records are better named by another
    // key replaces rowTitle after this call, before it is moved into the list.
    def.rowTitle = resourceRowTitle;
    def.rowSubtitle = std::move(subtitle);
    def.rowTrailing = std::move(trailing);
    def.fields = std::move(fields);
    def.deletable = deletable;
    return def;
}

RecordText nestedName(const char *key)
{
    return [key](const Json &record, const QString &lang) { return fnested(record, key, lang); };
}

RecordText plainValue(const char *key)
{
    return [key](const Json &record, const QString &lang) { return fstr(record, key, lang); };
}

RecordText twoParts(const char *first, const char *second)
{
    return [first, second](const Json &record, const QString &lang) {
        return joinedParts(fstr(record, first, lang), fstr(record, second, lang));
    };
}

} // namespace admin_registry

std::vector<ResourceDef> adminResources()
{
    using namespace admin_registry;
    std::vector<ResourceDef> defs;
    // activeTrailing fits here although its language parameter has a default: the stored function
    // is called with both arguments, and the chip ignores the language.
    defs.push_back(declared("menus", "Menus", "menu_book", {nameField(), branchField(), activeField()},
                            nestedName("branch"), activeTrailing));

    FieldDef optionPrice = numberField("price", "Extra price");
    defs.push_back(declared(
        "options", "Options", "tune",
        {nameField(), branchField(),
         FieldDef::select(S("type"), S("Type"),
                          choices({{"Select", "select"},
                                   {"Multiple select", "multiple_select"},
                                   {"Checkbox", "checkbox"},
                                   {"Radio", "radio"},
                                   {"Text", "text"},
                                   {"Textarea", "textarea"},
                                   {"Date", "date"},
                                   {"Time", "time"}}),
                          "select"),
         toggleField("is_required", "Required"),
         FieldDef::repeater({FieldDef::translatable(S("label"), S("Label")), optionPrice,
                             FieldDef::select(S("price_type"), S("Price type"),
                                              choices({{"Fixed", "fixed"}, {"Percent", "percent"}}), "fixed")})}));

    // The row ends with the `name` inside the record's `type` map; a record whose `type` is a
    // plain word shows an empty text there.
    defs.push_back(declared("units", "Units", "straighten",
                            {nameField(), FieldDef::translatable(S("symbol"), S("Symbol")),
                             FieldDef::select(S("type"), S("Type"),
                                              choices({{"Custom", "custom"}, {"Mass", "mass"}, {"Volume", "volume"}, {"Count", "count"}}),
                                              "custom")},
                            plainValue("symbol"), [](const Json &record, const QString &lang) { return textTrailing(fnested(record, "type", lang)); }));

    defs.push_back(declared("taxes", "Taxes", "percent",
                            {nameField(), textField("code", "Code"),
                             FieldDef::select(S("type"), S("Type"), choices({{"Exclusive", "exclusive"}, {"Inclusive", "inclusive"}}),
                                              "exclusive"),
                             numberField("rate", "Rate (%)"), toggleField("compound", "Compound"),
                             toggleField("is_global", "Global (all branches)", true), activeField()},
                            [](const Json &record, const QString &lang) {
                                // A rate of 16 and a code of VAT give "16% · VAT".
                                return fstr(record, "rate", lang) + QStringLiteral("% · ") + fstr(record, "code", lang);
                            },
                            activeTrailing));

    // The cost arrives as a money map (the list shows its formatted text); the form edits its amount.
    FieldDef costPerUnit = numberField("cost_per_unit", "Cost per unit");
    // Without this reader the form would be given the whole money map: {"amount": 2.5,
    // "formatted": "2.50"} has to become 2.5. It is set before the field is listed below, since
    // the field list takes a copy and would miss a later change.
    costPerUnit.reader = innerOf("cost_per_unit", "amount");
    ResourceDef ingredients = declared("ingredients", "Ingredients", "egg_alt",
                                       {nameField(), branchField(),
                                        FieldDef::relation(S("unit_id"), S("Unit"), S("units"), valueOf("unit_id")),
                                        costPerUnit, numberField("alert_quantity", "Alert quantity"),
                                        toggleField("is_returnable", "Returnable")},
                                       [](const Json &record, const QString &lang) {
                                           // The number and the unit are joined here and the
                                           // result goes into the sentence set below: 12 and "kg"
                                           // become "Stock: 12 kg". Only the sentence goes through
                                           // the text table, so the stock text must not carry
                                           // English words of its own.
                                           return fstr(record, "current_stock", lang) + QLatin1Char(' ') + fstr(record, "unit_name", lang);
                                       },
                                       [](const Json &record, const QString &) { return textTrailing(fmoney(record, "cost_per_unit")); });
    ingredients.rowSubtitleSentence = S("Stock: %1");
    defs.push_back(std::move(ingredients));

    // Movements have no fields and pass false for `deletable`, so they are neither added, edited
    // nor deleted from here.
    ResourceDef movements = declared("stock-movements", "Stock movements", "swap_vert", {}, nestedName("type"),
                                     [](const Json &record, const QString &lang) { return textTrailing(fstr(record, "quantity", lang)); }, false);
    // A movement is named by its ingredient, found one level down, which the usual title would not
    // look at: it reads only keys of the record itself.
    movements.rowTitle = nestedName("ingredient");
    defs.push_back(std::move(movements));

    // The name is a plain text here, unlike the translatable name of most resources, so it is sent
    // as one string and not as a map of languages. The subtitle also shows `email`, which the form
    // does not edit.
    defs.push_back(declared("customers", "Customers", "people",
                            {textField("name", "Name"),
                             FieldDef::select(S("customer_type"), S("Type"),
                                              choices({{"Regular", "regular"}, {"VIP", "vip"}, {"Corporate", "corporate"}}), "regular"),
                             textField("phone_country_iso_code", "Phone country (ISO)", "US"), textField("phone", "Phone"),
                             activeField()},
                            twoParts("phone", "email")));

    defs.push_back(declared("loyalty-programs", "Loyalty programs", "card_membership",
                            {nameField(), numberField("earning_rate", "Earning rate"),
                             numberField("redemption_rate", "Redemption rate"), numberField("min_redeem_points", "Min redeem points"),
                             activeField()}));

    // A tier names its program as a map, else by its id.
    FieldDef tierProgram = programField();
    // Replaces the reader that programField() set. Both {"loyalty_program": {"id": 4}} and
    // {"loyalty_program_id": 4} give 4, and the map wins when a record has both. Tiers, rewards
    // and promotions each take a copy of this field, so a change here reaches all three.
    tierProgram.reader = [](const Json &record) -> std::optional<Json> {
        if (auto id = idOf("loyalty_program")(record)) {
            return id;
        }
        return valueOf("loyalty_program_id")(record);
    };
    defs.push_back(declared("loyalty-tiers", "Loyalty tiers", "workspace_premium",
                            {nameField(), tierProgram, numberField("min_spend", "Min spend"), numberField("multiplier", "Multiplier"),
                             activeField()}));

    // A reward has two kinds of type: `type` says what is given and `value_type` how `value` is
    // counted. Vouchers and discounts have only the second and send it as `type`, so the two keys
    // are not interchangeable between these resources.
    defs.push_back(declared("loyalty-rewards", "Loyalty rewards", "redeem",
                            {nameField(), FieldDef::translatable(S("description"), S("Description")), tierProgram,
                             FieldDef::select(S("type"), S("Type"),
                                              choices({{"Discount", "discount"},
                                                       {"Voucher code", "voucher_code"},
                                                       {"Free item", "free_item"},
                                                       {"Tier upgrade", "tier_upgrade"}}),
                                              "discount"),
                             FieldDef::select(S("value_type"), S("Value type"), valueTypes(), "percent"), numberField("value", "Value"),
                             numberField("points_cost", "Points cost"), activeField()}));

    // "multiplier" is both a choice of `type` and the key of a number field. The two are
    // independent: the number is part of the form whatever type is chosen, and starts at 2.
    defs.push_back(declared("loyalty-promotions", "Loyalty promotions", "celebration",
                            {nameField(), tierProgram,
                             FieldDef::select(S("type"), S("Type"),
                                              choices({{"Multiplier", "multiplier"},
                                                       {"Bonus points", "bonus_points"},
                                                       {"Category boost", "category_boost"},
                                                       {"New member", "new_member"}}),
                                              "multiplier"),
                             numberField("multiplier", "Multiplier", 2), activeField()}));

    // With no fields, no subtitle and no trailing element, a row shows only its usual title, and
    // the cards can be neither edited nor deleted.
    defs.push_back(declared("gift-cards", "Gift cards", "card_giftcard", {}, {}, {}, false));

    defs.push_back(declared("gift-card-batches", "Gift card batches", "style",
                            {nameField(), numberField("quantity", "Quantity"), numberField("value", "Value")}));

    // The row shows `value_text` as the cloud gives it, while the form edits the bare `value` and
    // its type; discounts work the same way.
    defs.push_back(declared("vouchers", "Vouchers", "confirmation_num",
                            {nameField(), textField("code", "Code"),
                             FieldDef::select(S("type"), S("Value type"), valueTypes(), "percent"), numberField("value", "Value"),
                             activeField()},
                            plainValue("value_text"), activeTrailing));

    defs.push_back(declared("discounts", "Discounts", "local_offer",
                            {nameField(), FieldDef::select(S("type"), S("Value type"), valueTypes(), "percent"),
                             numberField("value", "Value"), activeField()},
                            plainValue("value_text"), activeTrailing));

    // Both password fields are createOnly, so editing a user neither shows nor sends them, and an
    // edit cannot overwrite the password with an empty text. Each needs both flags set before it
    // is copied into the field list.
    FieldDef password = textField("password", "Password");
    password.createOnly = true;
    password.obscure = true;
    FieldDef confirmation = textField("password_confirmation", "Confirm password");
    confirmation.createOnly = true;
    confirmation.obscure = true;
    // The role is sent under the same key it is read from, but in another shape: the record holds
    // a map and the form needs its id. Without idOf("role") the fallback would hand the form the
    // whole map. The subtitle reads the name from that same map.
    defs.push_back(declared("users", "Users", "badge",
                            {textField("name", "Name"), textField("username", "Username"), textField("email", "Email"), password,
                             confirmation,
                             FieldDef::select(S("gender"), S("Gender"), choices({{"Male", "male"}, {"Female", "female"}}), "male"),
                             branchField(), FieldDef::relation(S("role"), S("Role"), S("roles"), idOf("role")), activeField()},
                            [](const Json &record, const QString &lang) {
                                return joinedParts(fstr(record, "username", lang), fnested(record, "role", lang));
                            },
                            activeTrailing));

    FieldDef displayName = FieldDef::translatable(S("display_name"), S("Display name"));
    // The record holds under `name` what the form sends as `display_name`, so without this reader
    // an existing role would open with an empty field.
    displayName.reader = valueOf("name");
    defs.push_back(declared("roles", "Roles", "admin_panel_settings", {displayName}));

    FieldDef threshold = numberField("cash_difference_threshold", "Cash difference threshold", 0);
    // As with the ingredient's cost, the record may hold a money map of which the form edits the
    // amount. A new branch starts at 0.
    threshold.reader = innerOf("cash_difference_threshold", "amount");
    // `order_types` and `payment_methods` are sent as the values on the right of each pair, so a
    // label can be reworded freely but a value cannot. Neither has a default, unlike the single
    // selects. The subtitle's `city` is not among the form's fields.
    defs.push_back(declared(
        "branches", "Branches", "store",
        {nameField(), textField("legal_name", "Legal name"), textField("vat_tin", "VAT / TIN"),
         textField("registration_number", "Registration number"), textField("address_line1", "Address line 1"),
         textField("phone", "Phone"), textField("email", "Email"), textField("country_code", "Country code (ISO-2, e.g. JO)"),
         textField("timezone", "Timezone (e.g. Asia/Amman)"), textField("currency", "Currency (ISO, e.g. JOD)"), threshold,
         FieldDef::multiselect(S("order_types"), S("Order types"),
                               choices({{"Dine in", "dine_in"},
                                        {"Takeaway", "takeaway"},
                                        {"Pick up", "pick_up"},
                                        {"Drive thru", "drive_thru"},
                                        {"Pre-order", "pre_order"},
                                        {"Catering", "catering"}})),
         FieldDef::multiselect(S("payment_methods"), S("Payment methods"),
                               choices({{"Cash", "cash"},
                                        {"Card", "card"},
                                        {"Bank transfer", "bank_transfer"},
                                        {"Mobile wallet", "mobile_wallet"},
                                        {"Gift card", "gift_card"}})),
         activeField()},
        twoParts("city", "phone"), activeTrailing));

    defs.push_back(declared("floors", "Floors", "layers", {nameField(), branchField(), activeField()}));
    defs.push_back(declared("zones", "Zones", "grid_view", {nameField(), branchField(), floorField(), activeField()}));
    // Branch, floor and zone are three separate relations, each with its choices from the first
    // page of its own endpoint; nothing declared here narrows the zones to the chosen floor or the
    // floors to the chosen branch.
    defs.push_back(declared("tables", "Tables", "table_restaurant",
                            {nameField(), branchField(), floorField(),
                             FieldDef::relation(S("zone_id"), S("Zone"), S("zones"), idOf("zone")), numberField("capacity", "Capacity"),
                             FieldDef::select(S("shape"), S("Shape"),
                                              choices({{"Square", "square"}, {"Circle", "circle"}, {"Rectangle", "rectangle"}}), "square"),
                             activeField()}));

    ResourceDef rates = declared("currency-rates", "Currency rates", "currency_exchange", {}, plainValue("currency"),
                                 [](const Json &record, const QString &lang) { return textTrailing(fstr(record, "rate", lang)); }, false);
    // The usual title tries `code` before `currency_name`; naming the key directly makes the
    // currency's name the title whatever else the record holds.
    rates.rowTitle = plainValue("currency_name");
    defs.push_back(std::move(rates));

    FieldDef varnix = textField("options.varnix_id", "Varnix ID");
    // The dot in the key only shapes what is sent: "options.varnix_id" goes out as {"options":
    // {"varnix_id": ...}}. Reading it back needs the outer and inner names given again here, so
    // the key and the reader must be changed together.
    varnix.reader = innerOf("options", "varnix_id");
    FieldDef paper = FieldDef::select(S("options.paper_size"), S("Paper size"), choices({{"80mm", "80mm"}, {"58mm", "58mm"}}), "80mm");
    paper.reader = innerOf("options", "paper_size");
    ResourceDef printers = declared("printers", "Printers (back office)", "print", {nameField(), branchField(), varnix, paper, activeField()});
    // The title ends in ")" and so matches none of the plural endings; singular() would return
    // "Printers (back office)" unchanged without this name.
    printers.singularTitle = S("Printer");
    defs.push_back(std::move(printers));

    // The agent's key is a secret: typed hidden, masked in the detail view.
    FieldDef apiKey = textField("api_key", "API key");
    // Unlike the passwords, the key is not createOnly, so it stays on the edit form as well.
    apiKey.obscure = true;
    defs.push_back(declared("print-agents", "Print agents", "dns",
                            {nameField(), branchField(), apiKey, textField("host", "Host"), numberField("port", "Port"), activeField()}));
    return defs;
}

std::optional<ResourceDef> adminResource(const QString &endpoint)
{
    // The loop keeps the temporary list alive until it ends. Its elements are not const, so the
    // match can be moved out rather than copied with all its fields and functions. The endpoint
    // must match exactly, case included; an unknown one gives none.
    for (ResourceDef &def : adminResources()) {
        if (def.endpoint == endpoint) {
            return std::move(def);
        }
    }
    return std::nullopt;
}

} // namespace corvane
