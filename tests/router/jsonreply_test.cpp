/*
 * Checks expectJSONObject from both sides: a JSON object is returned whatever the status, and any
 * other body raises a RouterError chosen by the status. Replies are built in memory by reply(),
 * and failureOf() turns the thrown error into a value the tables can compare.
 */
#include "router/jsonreply.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmora {
namespace {

RouterHTTP::Response reply(int status, const char* body) {
    RouterHTTP::Response response;
    response.status = status;
    response.data = QByteArray(body);
    response.body = QString::fromUtf8(response.data);
    return response;
}

// Only RouterError is caught, so another exception type fails the test by escaping. An accepted
// reply gives std::nullopt, which equals no expected error.
std::optional<RouterError> failureOf(const RouterHTTP::Response& response) {
    try {
        expectJSONObject(response);
    } catch (const RouterError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(JSONReplyTest, AnObjectIsTakenWhateverTheStatus) {
    for (const int status : {200, 401, 500}) {
        const QJsonObject object = expectJSONObject(reply(status, R"({"result":{"ok":1}})"));
        EXPECT_EQ(object.value("result").toObject().value("ok").toInt(), 1) << status;
    }
}

TEST(JSONReplyTest, AnythingElseIsJudgedByTheStatus) {
    const RouterError unexpected404 =
        RouterError::unexpected("Unexpected reply from the router (404).");
    const RouterError notHTTP = RouterError::unexpected("Unexpected reply from the router (0).");
    // An array and a string are valid JSON but still not objects, so with 404 they fail just as
    // HTML does.
    const struct {
        int status;
        const char* body;
        RouterError expected;
    } cases[] = {
        {401, "<html>Login</html>", RouterError::wrongPassword()},
        {403, "", RouterError::wrongPassword()},
        {404, "<html>Not found</html>", unexpected404},
        {404, "[1, 2]", unexpected404},
        {404, "\"text\"", unexpected404},
        {0, "{\"cut", notHTTP},
    };
    for (const auto& item : cases)
        EXPECT_EQ(failureOf(reply(item.status, item.body)), item.expected) << item.body;
}

}  // namespace
}  // namespace velmora
