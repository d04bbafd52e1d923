/*
 * Turns router failures into exceptions that carry their own user-visible sentence. The factories
 * pair each case with the payload it may have, and the constructor renders the sentence once into
 * UTF-8 bytes for what(). At the catching end, routerFailureSentence() turns a captured exception
 * back into text.
 */
#include "router/routererror.h"

#include <QJsonParseError>

namespace velmora {

// description() reads the kind, text and seconds, so m_what must stay declared after them in the
// class: members are initialised in declaration order.
RouterError::RouterError(Kind kind, std::optional<QString> text, std::optional<std::int64_t> seconds)
    : m_kind(kind), m_text(std::move(text)), m_seconds(seconds), m_what(description().toUtf8()) {}

RouterError RouterError::wrongPassword(std::optional<QString> message) {
    return RouterError(Kind::wrongPassword, std::move(message), std::nullopt);
}

RouterError RouterError::lockedOut(std::optional<std::int64_t> seconds) {
    return RouterError(Kind::lockedOut, std::nullopt, seconds);
}

RouterError RouterError::unreachable(QString description) {
    return RouterError(Kind::unreachable, std::move(description), std::nullopt);
}

RouterError RouterError::unexpected(QString sentence) {
    return RouterError(Kind::unexpected, std::move(sentence), std::nullopt);
}

RouterError RouterError::unsupported() {
    return RouterError(Kind::unsupported, std::nullopt, std::nullopt);
}

RouterError RouterError::sessionExpired() {
    return RouterError(Kind::sessionExpired, std::nullopt, std::nullopt);
}

// Marks a copy and leaves this error as it was; the cached what() bytes stay right because the
// sentence does not depend on the mark.
RouterError RouterError::afterChangeTaken() const {
    RouterError marked = *this;
    marked.m_changeMayBeMade = true;
    return marked;
}

QString RouterError::description() const {
    switch (m_kind) {
        case Kind::wrongPassword:
            // Tests presence, not emptiness: an empty message still gives "The router said: " with
            // nothing after it.
            return m_text ? QStringLiteral("The router said: ") + *m_text
                          : QStringLiteral("The router rejected the user name or password.");
        case Kind::lockedOut: {
            const QString first =
                QStringLiteral("The router has locked sign-in after too many attempts");
            // With 30 seconds the text ends "Try again in 30 seconds."; a given 0 is also printed
            // as a number.
            return m_seconds ? first + QStringLiteral(". Try again in ") +
                                   QString::number(*m_seconds) + QStringLiteral(" seconds.")
                             : first + QStringLiteral(". Wait a few minutes and try again.");
        }
        case Kind::unreachable:
            return QStringLiteral("Couldn't reach the router: ") + m_text.value_or(QString());
        case Kind::unexpected:
            return m_text.value_or(QString());
        case Kind::unsupported:
            return QStringLiteral("This router model isn't supported yet.");
        case Kind::sessionExpired:
            return QStringLiteral("The router ended the session before the change was saved.");
    }
    return {};
}

RouterJSONError::RouterJSONError(const QJsonParseError& error)
    : m_description(QStringLiteral("The router's reply couldn't be read as JSON (") +
                    error.errorString() + QStringLiteral(").")),
      m_what(m_description.toUtf8()) {}

QString routerFailureSentence(std::exception_ptr failure) {
    // Rethrowing a null exception_ptr is undefined, so no failure gives an empty sentence.
    if (!failure)
        return {};
    try {
        // An exception_ptr cannot be inspected directly; the handlers below run from derived types
        // to std::exception, which would otherwise catch both router errors first.
        std::rethrow_exception(failure);
    } catch (const RouterError& error) {
        return error.description();
    } catch (const RouterJSONError& error) {
        return error.description();
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return QStringLiteral("The router conversation failed for an unknown reason.");
    }
}

}  // namespace velmora
