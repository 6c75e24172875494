// The demo application used by the routing, request, session, static and stream tests.
#include "demo_app.h"

#include <limits>
#include <stdexcept>

namespace vx::web::testing {

// Builds an App whose small routes mostly echo what the framework handed to their handlers, so
// that a test can read routing, parsing, session and flash results from the response body.
// make_demo_app completes the configuration, creates the App from it, registers the routes and
// then a prefixed group, and passes ownership to the caller. The handlers capture nothing: what
// they know comes from the Request or from free functions such as current_session and url_for.
std::filesystem::path demo_static_folder() {
  return std::filesystem::path(VX_FIXTURES_DIR) / "platform" / "web" / "static";
}

std::unique_ptr<App> make_demo_app(AppConfig config) {
  // Only empty fields are filled, so a test can bring its own key or folder. This has to come
  // before config is moved into the App.
  if (config.secret_key.empty()) config.secret_key = kDemoSecret;
  if (config.static_folder.empty()) config.static_folder = demo_static_folder();
  auto app = std::make_unique<App>(std::move(config));
  App& a = *app;

  a.route("/", {"GET"}, "index", [](Request&) { return text("index"); });
  a.route("/chart/<int:chart_id>", {"GET"}, "chart_detail", [](Request& r) {
    // The answer names the JSON type as well as the value: the number 7 reads "chart int 7", while
    // a string would read "chart other" with quotes around the 7.
    const Json& id = r.view_args["chart_id"];
    return text(std::string("chart ") + (id.is_number_integer() ? "int " : "other ") + id.dump());
  });
  a.route("/dashboard/<dashboard_id>", {"GET"}, "dashboard", [](Request& r) {
    // The plain /dashboard rule below has no such argument, so the lookup uses find and answers
    // "null" when it is absent.
    auto it = r.view_args.find("dashboard_id");
    return text("dashboard " + (it == r.view_args.end() ? std::string("null") : it->dump()));
  });
  // Gives the dashboard endpoint a second path without a handler of its own; the one registered
  // above answers both.
  a.add_rule("/dashboard", {"GET"}, "dashboard");
  a.route("/admin_health_checks/reports/<path:filename>", {"GET"}, "admin_health_check_report",
          [](Request& r) { return text("report " + r.view_args["filename"].get<std::string>()); });
  a.route("/download_pdf/<filename>", {"GET"}, "download_pdf",
          [](Request& r) { return text("pdf " + r.view_args["filename"].get<std::string>()); });
  a.route("/api/lock_session", {"POST"}, "lock_session", [](Request&) { return jsonify({{"success", true}}); });
  a.route("/api/delete_user_chart/<int:chart_id>", {"DELETE"}, "delete_user_chart",
          [](Request& r) { return text("deleted " + r.view_args["chart_id"].dump()); });
  a.route("/api/dashboard/images", {"GET", "POST", "DELETE"}, "manage_dashboard_images",
          [](Request& r) { return text("images " + r.method); });
  a.route("/help/", {"GET"}, "help_page", [](Request&) { return text("help"); });
  // This lambda and the next never return a value, so without the explicit Response their return
  // type would be deduced as void.
  a.route("/fail", {"GET"}, "fail", [](Request&) -> Response { throw std::runtime_error("boom"); });
  a.route("/teapot", {"GET"}, "teapot", [](Request&) -> Response { abort(418, "short and stout"); });

  a.route("/json", {"GET"}, "json_answer", [](Request&) {
    // The keys are deliberately out of alphabetical order, which makes the output order visible.
    // Infinity and NaN have no JSON form, so this route also shows what jsonify makes of them.
    return jsonify({{"zeta", 1}, {"alpha", "\xC5\x9F"}, {"list", {1.5, nullptr, true}},
                    {"odd", {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}}});
  });
  a.route("/echo_json", {"POST"}, "echo_json",
          [](Request& r) { return jsonify({{"got", r.get_json()}}); });
  a.route("/echo_json_silent", {"POST"}, "echo_json_silent",
          [](Request& r) { return jsonify({{"got", r.get_json(false, true)}}); });
  a.route("/form", {"POST"}, "echo_form", [](Request& r) {
    Json fields = Json::object();
    // push_back turns the null of a new key into an array, so a repeated field keeps all its
    // values: x=1&x=2 gives ["1","2"], and a single value is still an array.
    for (const auto& [k, v] : r.form()) fields[k].push_back(v);
    Json files = Json::array();
    // File contents can be any bytes, while JSON strings must be valid UTF-8, hence the base64url
    // form.
    for (const auto& f : r.files().items())
      files.push_back({{"field", f.name}, {"filename", f.filename}, {"type", f.content_type}, {"data", base64url_encode(f.data)}});
    Json args = Json::object();
    // Plain assignment overwrites, so of a repeated query argument only the value visited last
    // remains, unlike the form fields above.
    for (const auto& [k, v] : r.args()) args[k] = v;
    return jsonify({{"form", fields}, {"files", files}, {"args", args}});
  });
  a.route("/whoami", {"GET"}, "whoami", [](Request& r) {
    return jsonify({{"remote_addr", r.remote_addr}, {"test_client", r.from_test_client()},
                    {"query_string", r.query_string()}, {"path", r.path()}, {"endpoint", r.endpoint()}});
  });

  a.route("/session/set", {"POST"}, "session_set", [](Request& r) {
    for (const auto& [k, v] : r.form()) current_session().set(k, v);
    // The loop has already stored "permanent" as an ordinary session value; its presence, whatever
    // its value, also switches the flag on.
    if (r.form().contains("permanent")) current_session().set_permanent(true);
    return text("ok");
  });
  a.route("/session/get", {"GET"}, "session_get", [](Request&) { return jsonify(current_session().data()); });
  a.route("/session/clear", {"GET"}, "session_clear", [](Request&) {
    current_session().clear();
    return text("cleared");
  });
  a.route("/flash", {"POST"}, "flash_messages", [](Request& r) {
    flash(r.form().get("message"), r.form().get("category", "message"));
    // url_for runs when a request comes in, so it can name an endpoint that is registered further
    // down.
    return redirect(url_for("show_flashes"));
  });
  a.route("/flashes", {"GET"}, "show_flashes", [](Request& r) {
    // Without a category argument the filter list is empty. The second call passes no filter, so
    // both results can be compared in one answer.
    Json first = get_flashed_messages(true, r.args().contains("category")
                                                ? std::vector<std::string>{r.args().get("category")}
                                                : std::vector<std::string>{});
    Json again = get_flashed_messages();  // the same list within one request
    return jsonify({{"messages", first}, {"again", again}});
  });

  RouteGroup group("grp", "/grp");
  group.route("/hello/<name>", {"GET"}, "hello", [](Request& r) {
    // The leading dot leaves out the group's name, so url_for has to find it from the request
    // being served.
    return text("hello " + r.view_args["name"].get<std::string>() + " " + url_for(".hello", {{"name", "x"}}));
  });
  a.register_group(group);
  return app;
}

}  // namespace vx::web::testing
