// The MongoDB C driver behind one call.
#include "platform/mongo/client.h"

#include <mongoc/mongoc.h>

#include <memory>
#include <mutex>
#include <stdexcept>

namespace vx::mongo {
namespace {

// mongoc_init runs once per process. The driver's own log lines are diagnostics for its
// developers; its failures reach callers as errors, so the log is silenced.
void ensure_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    mongoc_init();
    mongoc_log_set_handler(nullptr, nullptr);
  });
}

struct UriFree {
  void operator()(mongoc_uri_t* u) const { mongoc_uri_destroy(u); }
};
struct ClientFree {
  void operator()(mongoc_client_t* c) const { mongoc_client_destroy(c); }
};
// Destroys a document when the scope ends (bson_t's alignment keeps it out of unique_ptr).
struct BsonGuard {
  bson_t* doc;
  ~BsonGuard() { bson_destroy(doc); }
};

[[noreturn]] void fail(const bson_error_t& error) { throw std::runtime_error(error.message); }

}  // namespace

vx::json::Json run_admin_command(const std::string& uri_text, const ClientOptions& options, std::string_view command_name) {
  ensure_init();
  bson_error_t error;
  std::unique_ptr<mongoc_uri_t, UriFree> uri(mongoc_uri_new_with_error(uri_text.c_str(), &error));
  if (!uri) fail(error);
  if (options.auth_source && !mongoc_uri_set_auth_source(uri.get(), options.auth_source->c_str()))
    throw std::runtime_error("invalid authSource");
  if (options.auth_mechanism && !mongoc_uri_set_auth_mechanism(uri.get(), options.auth_mechanism->c_str()))
    throw std::runtime_error("invalid authMechanism");
  if (options.tls) mongoc_uri_set_option_as_bool(uri.get(), MONGOC_URI_TLS, true);

  std::unique_ptr<mongoc_client_t, ClientFree> client(mongoc_client_new_from_uri_with_error(uri.get(), &error));
  if (!client) fail(error);
  mongoc_client_set_error_api(client.get(), MONGOC_ERROR_API_VERSION_2);

  const std::string name(command_name);
  bson_t* command = bson_new();
  BsonGuard command_guard{command};
  BSON_APPEND_INT32(command, name.c_str(), 1);
  bson_t reply;
  const bool ok = mongoc_client_command_simple(client.get(), "admin", command, nullptr, &reply, &error);
  BsonGuard reply_guard{&reply};
  if (!ok) fail(error);
  std::size_t length = 0;
  char* text = bson_as_relaxed_extended_json(&reply, &length);
  if (!text) throw std::runtime_error("the server's reply could not be read");
  std::string json_text(text, length);
  bson_free(text);
  return vx::json::loads(json_text);
}

std::string driver_version() { return mongoc_get_version(); }

}  // namespace vx::mongo
