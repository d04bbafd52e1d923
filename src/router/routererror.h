#pragma once

#include <QString>

#include <cstdint>
#include <exception>
#include <optional>

class QJsonParseError;

namespace velmora {

// The failure of router work: one of six cases with its payload. Thrown by router code (drivers,
// RouterHTTP, the crypto helpers) and caught by the monitor and the command-line modes, which
// show description() as it stands and branch on its case, and the monitor also on the mark of
// afterChangeTaken().
class RouterError : public std::exception {
public:
    enum class Kind {
        wrongPassword,
        lockedOut,
        unreachable,
        unexpected,
        unsupported,
        sessionExpired
    };

    // The router refused the sign-in; `message` is the router's own text when it gave one (an
    // empty text still counts as given).
    static RouterError wrongPassword(std::optional<QString> message = std::nullopt);
    // Too many attempts; `seconds` until the router accepts a sign-in again, when it said.
    static RouterError lockedOut(std::optional<std::int64_t> seconds = std::nullopt);
    // No HTTP exchange was possible; `description` is the transport's own text.
    static RouterError unreachable(QString description);
    // The router answered in a way the driver cannot use; `sentence` is shown as it stands.
    static RouterError unexpected(QString sentence);
    // This family or this operation is not supported.
    static RouterError unsupported();
    // The router ended the signed-in session; a change failing so is retried once.
    static RouterError sessionExpired();

    Kind kind() const { return m_kind; }
    // The payload text: the router's message (wrongPassword), the transport's description
    // (unreachable) or the sentence (unexpected); absent for the other cases.
    const std::optional<QString>& text() const { return m_text; }
    // The payload of lockedOut.
    std::optional<std::int64_t> seconds() const { return m_seconds; }

    // The same failure, marked as one that came after the router took a change request (it
    // answered without refusing, or its answer was lost): whatever went wrong after, the router
    // may hold the change, so a caller keeps its record of it. The case, payload and sentence
    // stay as they are; the mark is not compared by ==.
    RouterError afterChangeTaken() const;
    bool changeMayBeMade() const { return m_changeMayBeMade; }

    // The user-visible sentence.
    QString description() const;
    // description() in UTF-8, for code that only knows std::exception.
    const char* what() const noexcept override { return m_what.constData(); }

    bool operator==(const RouterError& other) const {
        return m_kind == other.m_kind && m_text == other.m_text && m_seconds == other.m_seconds;
    }

private:
    RouterError(Kind kind, std::optional<QString> text, std::optional<std::int64_t> seconds);

    Kind m_kind;
    std::optional<QString> m_text;
    std::optional<std::int64_t> m_seconds;
    bool m_changeMayBeMade = false;
    QByteArray m_what;
};

// The one failure of router work that is not a RouterError: a MikroTik REST reply that claims
// success but is not JSON. It carries the JSON reader's own complaint as a sentence.
class RouterJSONError : public std::exception {
public:
    explicit RouterJSONError(const QJsonParseError& error);

    QString description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_description;
    QByteArray m_what;
};

// The sentence to show for any failure caught from router work: a RouterError's or
// RouterJSONError's description, another exception's what(), or a general sentence for
// anything else. For `catch (...) { status = routerFailureSentence(std::current_exception()); }`.
QString routerFailureSentence(std::exception_ptr failure);

}  // namespace velmora
