// The MongoDB provider: the form, and a test that opens one client and asks the server for its
// build information.
#pragma once

#include "data/sources/providers/provider.h"
#include "platform/mongo/client.h"

namespace vx::sources::providers {

std::string mongodb_form_html(const Json& config = Json::object(), std::string_view lang = "tr");
ProviderTestResult mongodb_test_connection(const Json& params, std::string_view lang = "tr");

// What the test hands the client: the URI ("mongodb://[user:password@]server:port/", the
// credentials percent-encoded, only when both are given) and the options that go with it.
struct MongoTarget {
  std::string uri;
  mongo::ClientOptions options;
};
// Throws for a port that is not a whole number.
MongoTarget mongodb_target(const Json& params);

}  // namespace vx::sources::providers
