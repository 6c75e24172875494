// The alarm service: the services start-up hands over (AlertServiceDeps), the two stores
// alarms.json and notifications.json with their pruning, the periodic alarm check and the alarm
// mail. Every load-change-save cycle of a store runs under that file's lock, so the check and
// the routes never lose each other's changes.
#pragma once

#include "app/server/wiring_deps.h"
#include "platform/json/json.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace vx::alerts {

using vx::json::Json;

inline constexpr int NOTIFICATION_RETENTION_DAYS = 30;
inline constexpr int NOTIFICATION_MAX_PER_USER = 100;

// Replaces the services as a whole.
void init_alert_service(server::AlertServiceDeps deps);

// The documents, {"alarms": []} / {"notifications": []} when there is no file. Throw
// std::runtime_error "alerts.service dependency is not initialized: <name>" before
// init_alert_service.
Json load_alarms();
bool save_alarms(const Json& data);
Json load_notifications();
bool save_notifications(const Json& data);

// Drops notifications older than 30 days (created_at parsed as local ISO time; unreadable,
// offset-carrying or missing stamps stay), then keeps each user's 100 first. Null gives
// {"notifications": []}; other top-level entries stay.
Json prune_notifications(Json data);

// The unread count of the user with `user_id` in the store as pruning would leave it (records
// older than 30 days left out, the user's first 100 kept), read from the shared parse of the
// file without copying or writing it: the bell of every page.
int unread_notifications_of(const Json& user_id);

// Load, change, save under the file's lock; the save's result. An exception from `change`
// saves nothing and passes on.
bool update_alarms(const std::function<void(Json& alarms_document)>& change);
// The same on the pruned notifications document.
bool update_notifications(const std::function<void(Json& notifications_document)>& change);
// The same, saving only when `change` returns true: nullopt when it did not, else the save's
// result.
std::optional<bool> update_notifications_if(const std::function<bool(Json& notifications_document)>& change);

// The ids (text form) of the datasets of `subjects` (SubjectRecords with their "etl" lists).
std::set<std::string> dataset_ids(const Json& subjects);

// One run over every stored alarm: the aggregate of each due alarm's dataset column against its
// threshold; a hit adds a notification at the head, mails the owner when asked and keeps the
// alarm quiet for 24 hours. Alarms whose owner may no longer see the dataset are skipped.
void check_alarms();

// Whether the user with `user_id` has an address the alarm mail can go to (an address holding a
// line break counts as none).
bool has_mail_address(const Json& user_id);

// The alarm mail to the alarm's owner; never throws, each outcome is one printed line.
void send_alarm_email(const Json& alarm, const Json& etl_name, const Json& current_value, double threshold_value);

}  // namespace vx::alerts
