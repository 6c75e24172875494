// One alarm check on a stopped server's installation, as the scheduler's quarter-hourly job runs
// it, with the alarm service wired as the server wires it (its stores, the user store, the SMTP
// settings and the mail sender): for the walks, which cannot wait a quarter of an hour. Run
// between a server's stop and its restart on the same base directory (the store file is the
// server's while it runs).
//
//   browser_alarm_check <base dir>
#include "data/store/store.h"
#include "delivery/alerts/service.h"
#include "server/wiring.h"

#include "installation.h"

#include <iostream>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: browser_alarm_check <base dir>\n";
    return 2;
  }
  init_installation(argv[1]);
  vx::alerts::init_alert_service(vx::server::build_alert_service_deps());
  vx::alerts::check_alarms();
  vx::store::close_thread_connection();
  return 0;
}
