#pragma once

// How the generic back office knows a resource: where it lives on the tenant's cloud API, how a
// record is shown as a list row, and which fields its create and edit form has. The list, detail
// and form screens work on any ResourceDef without knowing which resource it is. Records are
// server maps (Json objects); every renderer here copes with missing keys.
//
// Row renderers are pure and take the language the screen shows ("en" or "ar"): a value is shown
// by localizedText (a name given as a map of languages in that language; texts unchanged,
// 7 -> "7").

#include "core/json.h"
#include "core/localized_text.h"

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

// A text of a record shown in the language `lang` ("en" or "ar").
using RecordText = std::function<QString(const Json &record, const QString &lang)>;
using RecordTrailing = std::function<RowTrailing(const Json &record, const QString &lang)>;

struct ResourceDef {
    QString endpoint; // "loyalty-programs": lists at /<endpoint>, one record at /<endpoint>/<id>
    QString title;    // plural English title; shown through the text table
    QString icon;     // icon name of the till's set
    RecordText rowTitle;
    RecordText rowSubtitle;     // may be empty
    // The English sentence the subtitle stands in ("Stock: %1"), shown through the text table;
    // empty: the subtitle alone.
    QString rowSubtitleSentence;
    RecordTrailing rowTrailing; // may be empty
    std::vector<FieldDef> fields; // empty for a read-only resource
    bool deletable = true;
    QString singularTitle; // the English name of one record, when the title's rule does not give it

    // The English name of one record ("Tax", "Branch", "Category"): singularTitle when set, else
    // the title made singular ("-ies" -> "-y", "-ches", "-shes", "-sses", "-xes" lose "es",
    // else a final "s" goes). Shown through the text table, like the title.
    QString singular() const;
    // Add and Edit are offered only for a resource with fields.
    bool canWrite() const { return !fields.empty(); }
};

// The value under `key` shown in `lang` (localizedText); empty when absent or null.
QString fstr(const Json &record, const char *key, const QString &lang);
// The `name` of the map under `key` shown in `lang`; empty when the value is not a map.
QString fnested(const Json &record, const char *key, const QString &lang);
// A money map's `formatted`, else its `amount`; a plain value's text form; empty when absent.
QString fmoney(const Json &record, const char *key);
// Whether `is_active` is the boolean true.
bool fbool(const Json &record);
// The usual row title: the first non-empty of name, reference_no, order_number, code,
// currency_name, username shown in `lang`; else "#" and the id ("#" alone without one).
QString resourceRowTitle(const Json &record, const QString &lang);
// The usual trailing element: the Active/Inactive chip of fbool.
RowTrailing activeTrailing(const Json &record, const QString &lang = {});
// A trailing short text.
RowTrailing textTrailing(QString text);

} // namespace corvane
