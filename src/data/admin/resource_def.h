#pragma once

// How the generic back office knows a resource: where it lives on the tenant's cloud API, how a
// record is shown as a list row, and which fields its create and edit form has. The list, detail
// and form screens work on any ResourceDef without knowing which resource it is. Records are
// server maps (Json objects); every renderer here copes with missing keys.
//
// Row renderers are pure: the "text form" of a value is jsonText (texts unchanged, 7 -> "7",
// maps "{en: Tea}").

#include "core/json.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace corvane {

enum class FieldType {
    text,
    translatable,
    number,
    boolean,
    select,
    relation,
    multiselect,
    repeater,
};

struct FieldOption {
    QString label; // shown through the text table
    QString value; // stored and sent
};

// Reads a field's value from a record that does not hold it under the field's key; none falls
// back to the record's value under the key.
using FieldReader = std::function<std::optional<Json>(const Json &record)>;

struct FieldDef {
    QString key;   // a key with "." is sent nested: "options.paper_size" -> options.paper_size
    QString label; // English; shown through the text table
    FieldType type = FieldType::text;
    std::vector<FieldOption> options;        // select and multiselect choices, in display order
    std::optional<QString> relationEndpoint; // relation: whose first page gives the choices
    std::optional<Json> defaultValue;        // when the record gives none, or when creating
    FieldReader reader;                      // may be empty
    bool required = true;
    bool createOnly = false; // shown and sent only when creating
    bool obscure = false;    // a text input that hides what is typed
    std::vector<FieldDef> subfields; // a repeater's row columns

    static FieldDef translatable(QString key, QString label);
    static FieldDef relation(QString key, QString label, QString endpoint, FieldReader reader);
    static FieldDef select(QString key, QString label, std::vector<FieldOption> options, Json defaultValue);
    static FieldDef multiselect(QString key, QString label, std::vector<FieldOption> options);
    static FieldDef repeater(std::vector<FieldDef> subfields);
};

// What stands at the end of a list row: nothing, the Active/Inactive chip, or a short text.
struct RowTrailing {
    enum class Kind { none, activeChip, text };
    Kind kind = Kind::none;
    bool active = false;
    QString text;
};

struct ResourceDef {
    QString endpoint; // "loyalty-programs": lists at /<endpoint>, one record at /<endpoint>/<id>
    QString title;    // plural English title; shown through the text table
    QString icon;     // icon name of the till's set
    std::function<QString(const Json &)> rowTitle;
    std::function<QString(const Json &)> rowSubtitle;      // may be empty
    std::function<RowTrailing(const Json &)> rowTrailing; // may be empty
    std::vector<FieldDef> fields;                          // empty for a read-only resource
    bool deletable = true;

    // The title without a final "s" (only that rule: "Taxes" gives "Taxe").
    QString singular() const;
    // Add and Edit are offered only for a resource with fields.
    bool canWrite() const { return !fields.empty(); }
};

// The text form of the value under `key`; empty when absent or null.
QString fstr(const Json &record, const char *key);
// The text form of the `name` of the map under `key`; empty when the value is not a map.
QString fnested(const Json &record, const char *key);
// A money map's `formatted`, else its `amount`; a plain value's text form; empty when absent.
QString fmoney(const Json &record, const char *key);
// Whether `is_active` is the boolean true.
bool fbool(const Json &record);
// The usual row title: the first non-empty of name, reference_no, order_number, code,
// currency_name, username; else "#" and the id ("#" alone without one).
QString resourceRowTitle(const Json &record);
// The usual trailing element: the Active/Inactive chip of fbool.
RowTrailing activeTrailing(const Json &record);
// A trailing short text.
RowTrailing textTrailing(QString text);

} // namespace corvane
