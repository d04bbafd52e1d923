#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QLatin1StringView>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora {

// Strict reader of stored JSON, straight from its UTF-8 bytes into the records: no document tree
// is built, so a history of tens of megabytes is read at the pace of the bytes and holds no
// second copy of itself. It takes the documents the platform's JSON parser (QJsonDocument) takes
// and refuses the same: a byte-order mark before the document is skipped; numbers may be written
// ".5", "-.5" or "5."; at most 1024 levels of nesting; invalid UTF-8, numbers beyond a double's
// range and anything after the value are refused. Of members of the same name the last one counts,
// whatever the earlier ones hold. Texts are read exactly as written, U+FEFF included, where the
// platform's parser drops one that starts a string raw.
//
// The first problem (bad JSON, a missing required key, a value of the wrong type) is kept, with
// the path to it, and every later read returns an empty value, so a decoder reads on and checks
// ok() once at the end. null counts as absent for optional values.
class JsonReader {
public:
    explicit JsonReader(QByteArrayView json);

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    // Records a problem found by the caller (an unknown enumeration text, say) at `what`.
    void fail(const QString& what, const QString& problem);

    // An object member's name, as it stands in the text.
    class Key {
    public:
        bool operator==(QLatin1StringView name) const;
        // The same name, however each is written.
        bool operator==(const Key& other) const;
        QString toString() const;

    private:
        friend class JsonReader;
        QByteArrayView m_raw;  // between the quotes
        bool m_escaped = false;
    };

    // Walks the object that comes next, calling member(key) for each member; member must read
    // its value with one of the calls below. False (and a failure) when no object comes next.
    template <typename Member>
    bool object(QLatin1StringView what, Member&& member);
    // The same for an array: element() reads one element each time.
    template <typename Element>
    bool array(QLatin1StringView what, Element&& element);

    // The next value is null: consumes it.
    bool skipNull();
    // Reads and drops the next value, whatever it is.
    void skip();
    // Reads and drops a whole document with an object or an array at the top, as the platform's
    // parser wants it: true when it is JSON and nothing follows.
    bool skipDocument();

    // Each reads the next value; a value of another type fails the reader.
    QString string(QLatin1StringView what);
    bool boolean(QLatin1StringView what);
    std::int64_t integer(QLatin1StringView what);
    std::uint64_t unsignedInteger(QLatin1StringView what);
    double number(QLatin1StringView what);
    QDateTime date(QLatin1StringView what);
    // The same where null or a missing member means absent.
    std::optional<QString> optionalString(QLatin1StringView what);
    std::optional<QDateTime> optionalDate(QLatin1StringView what);
    std::optional<double> optionalNumber(QLatin1StringView what);
    std::optional<std::uint64_t> optionalUnsigned(QLatin1StringView what);

    // Only white space is left after the value.
    bool atEnd();

private:
    struct Number {
        bool isInteger = false;
        std::int64_t integer = 0;
        double value = 0;
    };

    bool beginContainer(char open, QLatin1StringView what);
    // Right after the opening bracket: the container is empty (and now closed).
    bool closes(char close);
    // After a member or element: true when another follows, false at the closing bracket.
    bool next(char close);
    bool readKey(Key& key);
    // A member whose value failed to read. The platform's parser keeps only the last of members
    // of the same name, so the failure waits: a later member of that name drops it, else it
    // stands at the end of the object.
    struct SetAside {
        Key key;
        QString error;
    };
    // After a member failed: true when its failure is set aside (it is not one of syntax); the
    // reader then stands after the member's value, which is still checked as JSON.
    bool setAside(const Key& key, qsizetype valueAt, int depth, std::vector<SetAside>& failures);
    static void replaces(const Key& key, std::vector<SetAside>& failures);
    bool endObject(std::vector<SetAside>& failures);
    void wrongType(QLatin1StringView what, const char* expected);
    void failSyntax(const char* problem);
    char peek();
    // The string token that comes next; its raw bytes and whether they hold escapes.
    bool stringToken(QByteArrayView& raw, bool& escaped);
    std::optional<Number> numberToken();
    // The next value's token when it is of the type asked for; else a failure.
    bool stringValue(QLatin1StringView what, QByteArrayView& raw, bool& escaped);
    std::optional<Number> numberValue(QLatin1StringView what, const char* expected);

    QByteArrayView m_json;
    qsizetype m_pos = 0;
    int m_depth = 0;
    QString m_error;
    bool m_syntaxError = false;
};

// The text of a string token's raw bytes, escapes resolved.
QString decodeJsonString(QByteArrayView raw, bool escaped);

template <typename Member>
bool JsonReader::object(QLatin1StringView what, Member&& member) {
    if (!beginContainer('{', what))
        return false;
    if (closes('}'))
        return true;
    std::vector<SetAside> failures;
    do {
        Key key;
        if (!readKey(key))
            return false;
        if (!failures.empty())
            replaces(key, failures);
        const qsizetype valueAt = m_pos;
        const int depth = m_depth;
        member(key);
        if (!ok() && !setAside(key, valueAt, depth, failures))
            return false;
    } while (next('}'));
    return endObject(failures);
}

template <typename Element>
bool JsonReader::array(QLatin1StringView what, Element&& element) {
    if (!beginContainer('[', what))
        return false;
    if (closes(']'))
        return true;
    do {
        element();
        if (!ok())
            return false;
    } while (next(']'));
    return ok();
}

}  // namespace velmora
