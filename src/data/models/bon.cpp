/*
 * Builds bons and their lines from JSON by two ways that end in the same code. A parsed document
 * goes through Bon::fromJson and readLine; raw text goes through jsontext::readBon, readLinesText
 * and readLineText, which gather scalars in a forward pass. Both hand their values by key to
 * bonData and lineData, so a new field needs, besides its member in Data, a key in the macro list
 * and one line there. The lines of a bon are read apart from its other fields. The remaining
 * methods make changed copies and answer what a display asks.
 */
#include "data/models/bon.h"

#include "data/models/bon_text.h"
#include "data/models/record_fields.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace orvento {

// Compares the whole trimmed text without regard to case: " Offen " gives offen, "offene" gives
// unknown. A missing text is unknown as well, not an error. statusOf repeats these words for its
// fast way, so a new status has to be added in both places.
LineStatus parseLineStatus(const std::optional<QString> &text)
{
    if (!text) {
        return LineStatus::unknown;
    }
    const QString t = text->trimmed();
    if (t.compare(QLatin1String("offen"), Qt::CaseInsensitive) == 0) {
        return LineStatus::offen;
    }
    if (t.compare(QLatin1String("fertig"), Qt::CaseInsensitive) == 0) {
        return LineStatus::fertig;
    }
    if (t.compare(QLatin1String("storno"), Qt::CaseInsensitive) == 0) {
        return LineStatus::storno;
    }
    return LineStatus::unknown;
}

// --- BonLine -------------------------------------------------------------------

namespace {

// The keys of a line in the order the server writes them, so that the
// one-pass lookup finds each at its first try.
#define ORVENTO_LINE_KEYS(X)                                                                                           \
    X(Id) X(Sort) X(CreatedAt) X(Quantity) X(SelectedQuantity) X(ArticleNumber) X(Description) X(DescriptionUnicode)    \
    X(Price) X(IsSideDish) X(Course) X(ArticleGroup) X(IsVisible) X(IsCombo) X(IsMenuItem) X(IsCourseHeader)           \
    X(IsCourseCalled) X(IsInPreparation) X(IsHiddenButPrintable) X(HasGraphicalSideDish) X(HasCustomColors)            \
    X(IsProductionAttribute) X(ProductionSideDishGroupId) X(ProductionSideDishGroupName)                               \
    X(ProductionSideDishGroupSort) X(ProductionSideDishSort) X(ParentLineId) X(CourseHeaderLineId) X(Status)           \
    X(InfoText) X(Background) X(Foreground) X(CourseCalledAt) X(CompletedAt)

// Lines is the one key here whose value is no scalar, and bonData leaves it out. Each name serves
// both as enumerator and as JSON key, so it has to be spelled as the server spells it, "IsArchiv"
// included.
#define ORVENTO_BON_KEYS(X)                                                                                            \
    X(Id) X(WorkstationId) X(SenderWorkstationId) X(Number) X(SubIndex) X(Sort) X(MenuSort) X(TableNumber)             \
    X(TableName) X(TableGroup) X(OperatorNumber) X(OperatorName) X(CreatedAt) X(GuestName) X(PagerNumber)              \
    X(PickupNumber) X(PickupAt) X(DeliveryAt) X(PickupImmediately) X(DeliveryImmediately) X(IsVip) X(IsDeferred)        \
    X(IsSpecialSender) X(IsHighlightNewCancel) X(IsArchiv) X(IsReorder) X(ReorderNumber) X(ReorderSubIndex)           \
    X(ElectronicCardId) X(BusIdentifier) X(DrinkStatus) X(Lines)

// The three uses of a key list. For X(Id) they give the enumerator Id, the text "Id" and +1, so
// enum, key texts and count come from one list and cannot drift apart.
#define ORVENTO_KEY_ENUM(name) name,
#define ORVENTO_KEY_TEXT(name) std::string_view(#name),
#define ORVENTO_KEY_COUNT(name) +1

// Enumerators count up from 0 in list order, the order in which lineKeys() and bonKeys() get their
// texts. The position of a matched key can therefore serve as a slot number and be read back by
// enumerator: Id is 0, Sort is 1.
enum class LineKey { ORVENTO_LINE_KEYS(ORVENTO_KEY_ENUM) };
enum class BonKey { ORVENTO_BON_KEYS(ORVENTO_KEY_ENUM) };
// Expands to 0 +1 +1 and so on, one for each key: 34 for a line, and 32 for a bon below.
constexpr std::size_t lineKeyCount = 0 ORVENTO_LINE_KEYS(ORVENTO_KEY_COUNT);
constexpr std::size_t bonKeyCount = 0 ORVENTO_BON_KEYS(ORVENTO_KEY_COUNT);

const JsonKeys &lineKeys()
{
    // Built on the first call and kept for the rest of the run; the language lets one thread build
    // it while others wait. bonKeys() works the same way.
    static const JsonKeys keys{ORVENTO_LINE_KEYS(ORVENTO_KEY_TEXT)};
    return keys;
}

const JsonKeys &bonKeys()
{
    static const JsonKeys keys{ORVENTO_BON_KEYS(ORVENTO_KEY_TEXT)};
    return keys;
}

#undef ORVENTO_KEY_COUNT
#undef ORVENTO_KEY_TEXT
#undef ORVENTO_KEY_ENUM
#undef ORVENTO_BON_KEYS
#undef ORVENTO_LINE_KEYS

// A line's status: a plain ASCII text is compared as it stands, anything
// else goes through the text rules of parseLineStatus.
template <typename Value>
LineStatus statusOf(const Value &value)
{
    // Saves making a QString for the status of each line. The result must stay the same as that of
    // parseLineStatus for the same text.
    if (value.isString()) {
        std::string_view text = value.stringView();
        bool ascii = true;
        for (const char c : text) {
            // The cast matters where char is signed: bytes from 0x80 up would be negative there
            // and pass for ASCII. A no-break space around "offen" is trimmed by QString but not by
            // the loops below, so such a text has to take the other way.
            if (static_cast<unsigned char>(c) >= 0x80) {
                ascii = false;
                break;
            }
        }
        if (ascii) {
            // The white space of QString::trimmed within ASCII.
            const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
            while (!text.empty() && space(text.front())) {
                text.remove_prefix(1);
            }
            while (!text.empty() && space(text.back())) {
                text.remove_suffix(1);
            }
            // Captures the view by value, so it has to stand after the trimming loops. The words
            // passed in must be in small letters, because only the text is folded.
            const auto is = [text](std::string_view word) {
                if (text.size() != word.size()) {
                    return false;
                }
                for (std::size_t i = 0; i < word.size(); ++i) {
                    // Folds A to Z by hand, independent of any locale: 'F' is 70, and 70 - 65 + 97
                    // = 102 is 'f'.
                    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
                    if (c != word[i]) {
                        return false;
                    }
                }
                return true;
            };
            if (is("offen")) {
                return LineStatus::offen;
            }
            if (is("fertig")) {
                return LineStatus::fertig;
            }
            if (is("storno")) {
                return LineStatus::storno;
            }
            return LineStatus::unknown;
        }
    }
    // Reached by values that are no string and by texts with a byte outside ASCII.
    return parseLineStatus(record::optText(value));
}

// The fields of a line from its values by key: nodes of a parsed document or
// scalars read straight from text.
template <typename Fields>
BonLine::Data lineData(const Fields &f, record::TextCache *texts)
{
    using K = LineKey;
    BonLine::Data d;
    // texts is handed on to each text field but the status, which is not kept as text. It may be
    // nullptr, as readLine passes it.
    d.id = record::text(f[K::Id], texts);
    d.sort = record::int64(f[K::Sort]);
    d.createdAt = JsonValue::toDate(f[K::CreatedAt]);
    d.quantity = record::real(f[K::Quantity]);
    d.selectedQuantity = record::real(f[K::SelectedQuantity]);
    d.articleNumber = record::int64(f[K::ArticleNumber]);
    d.description = record::text(f[K::Description], texts);
    d.descriptionUnicode = record::optText(f[K::DescriptionUnicode], texts);
    d.price = record::real(f[K::Price]);
    d.isSideDish = record::flag(f[K::IsSideDish]);
    d.course = record::int64(f[K::Course]);
    d.articleGroup = record::int64(f[K::ArticleGroup]);
    // The one flag here that is true when its key is missing, so a line does not vanish because
    // the server left the key out.
    d.isVisible = record::flag(f[K::IsVisible], true);
    d.isCombo = record::flag(f[K::IsCombo]);
    d.isMenuItem = record::flag(f[K::IsMenuItem]);
    d.isCourseHeader = record::flag(f[K::IsCourseHeader]);
    d.isCourseCalled = record::flag(f[K::IsCourseCalled]);
    d.isInPreparation = record::flag(f[K::IsInPreparation]);
    d.isHiddenButPrintable = record::flag(f[K::IsHiddenButPrintable]);
    d.hasGraphicalSideDish = record::flag(f[K::HasGraphicalSideDish]);
    d.hasCustomColors = record::flag(f[K::HasCustomColors]);
    d.isProductionAttribute = record::flag(f[K::IsProductionAttribute]);
    d.productionSideDishGroupId = record::optText(f[K::ProductionSideDishGroupId], texts);
    d.productionSideDishGroupName = record::optText(f[K::ProductionSideDishGroupName], texts);
    d.productionSideDishGroupSort = JsonValue::toInt(f[K::ProductionSideDishGroupSort]);
    d.productionSideDishSort = JsonValue::toInt(f[K::ProductionSideDishSort]);
    d.parentLineId = record::optText(f[K::ParentLineId], texts);
    d.courseHeaderLineId = record::optText(f[K::CourseHeaderLineId], texts);
    d.status = statusOf(f[K::Status]);
    d.infoText = record::optText(f[K::InfoText], texts);
    d.background = record::optText(f[K::Background], texts);
    d.foreground = record::optText(f[K::Foreground], texts);
    d.courseCalledAt = JsonValue::toDate(f[K::CourseCalledAt]);
    d.completedAt = JsonValue::toDate(f[K::CompletedAt]);
    return d;
}

// The JsonFields lives until the end of this statement, long enough for lineData to read from it.
BonLine readLine(const JsonNode &object) { return BonLine(lineData(JsonFields(object, lineKeys()), nullptr)); }

// Every field of a bon but its lines.
template <typename Fields>
Bon::Data bonData(const Fields &f, record::TextCache *texts)
{
    using K = BonKey;
    Bon::Data d;
    d.id = record::text(f[K::Id], texts);
    d.workstationId = record::int64(f[K::WorkstationId]);
    d.senderWorkstationId = record::int64(f[K::SenderWorkstationId]);
    d.number = record::int64(f[K::Number]);
    d.subIndex = record::int64(f[K::SubIndex]);
    d.sort = record::int64(f[K::Sort]);
    d.menuSort = record::int64(f[K::MenuSort]);
    d.tableNumber = record::real(f[K::TableNumber]);
    d.tableName = record::optText(f[K::TableName], texts);
    d.tableGroup = record::optText(f[K::TableGroup], texts);
    d.operatorNumber = record::int64(f[K::OperatorNumber]);
    d.operatorName = record::optText(f[K::OperatorName], texts);
    d.createdAt = JsonValue::toDate(f[K::CreatedAt]);
    d.guestName = record::optText(f[K::GuestName], texts);
    d.pagerNumber = record::int64(f[K::PagerNumber]);
    d.pickupNumber = record::optText(f[K::PickupNumber], texts);
    d.pickupAt = JsonValue::toDate(f[K::PickupAt]);
    d.deliveryAt = JsonValue::toDate(f[K::DeliveryAt]);
    d.pickupImmediately = record::flag(f[K::PickupImmediately]);
    d.deliveryImmediately = record::flag(f[K::DeliveryImmediately]);
    d.isVip = record::flag(f[K::IsVip]);
    d.isDeferred = record::flag(f[K::IsDeferred]);
    d.isSpecialSender = record::flag(f[K::IsSpecialSender]);
    d.isHighlightNewCancel = record::flag(f[K::IsHighlightNewCancel]);
    d.isArchiv = record::flag(f[K::IsArchiv]);
    d.isReorder = record::flag(f[K::IsReorder]);
    d.reorderNumber = record::int64(f[K::ReorderNumber]);
    d.reorderSubIndex = record::int64(f[K::ReorderSubIndex]);
    d.electronicCardId = record::optText(f[K::ElectronicCardId], texts);
    d.busIdentifier = record::optText(f[K::BusIdentifier], texts);
    d.drinkStatus = record::int64(f[K::DrinkStatus]);
    return d;
}

namespace od = jsontext::od;
using jsontext::error_code;

// Reads one line object and appends it to lines. The fields may come in any order, so their
// scalars are first gathered in slots and the record is built after the pass. On an error nothing
// is appended, and the error goes up to readBon, which then gives up the whole bon.
error_code readLineText(od::value &value, std::size_t depth, std::vector<BonLine> &lines, record::TextCache *texts)
{
    od::object object;
    // SUCCESS is 0 in simdjson, so an error tests as true; the readers below use the same form.
    if (const auto error = value.get_object().get(object)) {
        return error;
    }
    jsontext::ScalarFields<LineKey, lineKeyCount> f;
    jsontext::FieldMatch match(lineKeys());
    const error_code error = jsontext::eachField(object, [&](od::field &field) {
        // A number below 0 after the match means a key outside the list. Its value is skipped, so
        // an additional key does not end the reading.
        int i = -1;
        if (const auto error = jsontext::matchField(field, match, i)) {
            return error;
        }
        // A value lies one level below its object or array. With the bon at depth 1, its Lines
        // array is read at 2, a line at 3 and the line's own values at 4.
        return i < 0 ? jsontext::skip(field.value(), depth + 1)
                     : jsontext::readScalar(field.value(), depth + 1, f.slot(static_cast<std::size_t>(i)));
    });
    if (error) {
        return error;
    }
    lines.emplace_back(lineData(f, texts));
    return simdjson::SUCCESS;
}

// The object items of an array as lines; other items are passed by.
error_code readLinesInto(od::value &value, std::size_t depth, std::vector<BonLine> &lines, record::TextCache *texts)
{
    od::array array;
    if (const auto error = value.get_array().get(array)) {
        return error;
    }
    return jsontext::eachItem(array, [&](od::value &element) {
        // The type is looked at before reading, because get_object on a null or a number in the
        // array would be an error and cost the whole bon.
        od::json_type type;
        if (const auto error = element.type().get(type)) {
            return error;
        }
        return type == od::json_type::object ? readLineText(element, depth + 1, lines, texts)
                                             : jsontext::skip(element, depth + 1);
    });
}

// mostLines is an upper bound for the lines, 0 when none is known. It only sets the room taken
// beforehand: a bound too low would cost a reallocation, not a line. lines is expected to be
// empty, as readBon clears it before the call.
error_code readLinesText(od::value &value, std::size_t depth, std::vector<BonLine> &lines, record::TextCache *texts,
                         std::size_t mostLines)
{
    if (mostLines > 0) {
        // Read in place into room for as many lines as there can be; the
        // rare spare room is given back.
        lines.reserve(mostLines);
        const error_code error = readLinesInto(value, depth, lines, texts);
        // With room for 5 and 4 lines read, the spare place is given back. When the bound is met
        // exactly, this step and the moving of lines it can cause are saved.
        if (!error && lines.capacity() > lines.size()) {
            lines.shrink_to_fit();
        }
        return error;
    }
    // Read into a list kept for the next bon, then moved into one of the
    // exact size: no growing by steps, no spare room held by the record.
    thread_local std::vector<BonLine> scratch;
    // Normally empty already; this drops what an earlier call on this thread left behind if it
    // ended by an exception.
    scratch.clear();
    const error_code error = readLinesInto(value, depth, scratch, texts);
    if (!error) {
        // One allocation for the size now known. The lines are then moved over, and scratch keeps
        // its own block for the next bon.
        lines.reserve(scratch.size());
        std::move(scratch.begin(), scratch.end(), std::back_inserter(lines));
    }
    // Destroys the moved-from lines or, after an error, the partly read list, while the vector
    // keeps its room.
    scratch.clear();
    return error;
}

} // namespace

BonLine BonLine::fromJson(const JsonReader &json) { return readLine(json.node()); }

// Without an argument this is a plain copy. The test is for presence, not for value, so
// copyWith(0.0) does set the selected quantity to 0.
BonLine BonLine::copyWith(std::optional<double> selectedQuantity) const
{
    BonLine copy = *this;
    if (selectedQuantity) {
        copy.d_.selectedQuantity = *selectedQuantity;
    }
    return copy;
}

// Prefers the Unicode text when at least one character in it is not white space; none, an empty
// text and blanks alone fall back to the description. The result refers into the line and must not
// outlive it.
const QString &BonLine::displayDescription() const
{
    if (d_.descriptionUnicode) {
        const QString &text = *d_.descriptionUnicode;
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return !c.isSpace(); })) {
            return text;
        }
    }
    return d_.description;
}

// --- Bon -------------------------------------------------------------------------

Bon Bon::fromJson(const JsonReader &json)
{
    const JsonFields f(json, bonKeys());
    // Leaves d.lines empty, and it stays so when "Lines" is missing or no array.
    Data d = bonData(f, nullptr);
    if (const JsonNode &lines = f[BonKey::Lines]; lines.isArray()) {
        // Counts the items that are no objects too, so it is an upper bound: an array of an
        // object, a null and an object takes room for 3 and fills 2.
        d.lines.reserve(lines.size());
        for (const JsonNode &item : lines.items()) {
            if (item.isObject()) {
                d.lines.push_back(readLine(item));
            }
        }
    }
    return Bon(std::move(d));
}

namespace jsontext {

// Reads one bon from text and appends it to bons only when everything in it could be read, so a
// reading error leaves bons as it was. objects is a count that includes the bon itself; it becomes
// the bound for the number of its lines.
error_code readBon(od::object object, std::size_t depth, std::vector<Bon> &bons, record::TextCache *texts,
                   std::size_t objects)
{
    ScalarFields<BonKey, bonKeyCount> f;
    FieldMatch match(bonKeys());
    // Kept apart from f, whose slots take scalars only, and moved into the record at the end.
    std::vector<BonLine> lines;
    const error_code error = eachField(object, [&](od::field &field) {
        int i = -1;
        if (const auto error = matchField(field, match, i)) {
            return error;
        }
        if (i < 0) {
            return skip(field.value(), depth + 1);
        }
        if (i != static_cast<int>(BonKey::Lines)) {
            return readScalar(field.value(), depth + 1, f.slot(static_cast<std::size_t>(i)));
        }
        // A later "Lines" replaces what an earlier one gave.
        lines.clear();
        od::json_type type;
        // A "Lines" that is null or of another type gives a bon without lines, as in
        // Bon::fromJson, instead of an error.
        if (const auto error = field.value().type().get(type)) {
            return error;
        }
        // One object is the bon itself: 6 objects leave at most 5 lines. With 1 or 0 the bound is
        // 0, which also keeps the unsigned subtraction from wrapping round; readLinesText then
        // takes the way through scratch.
        return type == od::json_type::array
                   ? readLinesText(field.value(), depth + 1, lines, texts, objects > 1 ? objects - 1 : 0)
                   : skip(field.value(), depth + 1);
    });
    if (error) {
        return error;
    }
    // Has to wait for the end of the pass, since a key may stand anywhere in the object, even
    // after "Lines".
    Bon::Data d = bonData(f, texts);
    d.lines = std::move(lines);
    bons.emplace_back(std::move(d));
    return simdjson::SUCCESS;
}

} // namespace jsontext

// Replaces the whole list without merging by id; the other fields are copied unchanged, and this
// bon stays as it was.
Bon Bon::copyWith(std::vector<BonLine> lines) const
{
    Data d = d_;
    d.lines = std::move(lines);
    return Bon(std::move(d));
}

QString Bon::tableDisplay() const
{
    // -0.0 shows as 0 like any other zero.
    const double value = d_.tableNumber == 0.0 ? 0.0 : d_.tableNumber;
    QString text = formatReal(value);
    // Takes off only a closing ".0": "10.0" becomes "10" and "12.5" stays. This has to come before
    // the comma is put in, or the ending would not be found.
    if (text.endsWith(QLatin1String(".0"))) {
        text.chop(2);
    }
    // The decimal comma of German number writing: "12.5" is shown as "12,5".
    text.replace(QLatin1Char('.'), QLatin1Char(','));
    return text;
}

// Stops at the first open line. Course headers and info lines do not count even with the status
// offen, and neither does a line of unknown status. A bon without lines has none open.
bool Bon::hasOpenLines() const
{
    for (const auto &line : d_.lines) {
        if (line.status() == LineStatus::offen && !line.isCourseHeader() && !line.isInfoLine()) {
            return true;
        }
    }
    return false;
}

} // namespace orvento
