// Trigger construction and the next firing instant of each trigger kind.
#include "platform/scheduler/scheduler.h"

#include <ctime>
#include <stdexcept>

namespace vx::scheduler {

Trigger Trigger::every(std::chrono::seconds interval) {
  if (interval.count() <= 0) throw std::invalid_argument("The interval of a trigger must be positive");
  Trigger t;
  t.kind = Kind::Interval;
  t.interval = interval;
  return t;
}

Trigger Trigger::daily(int hour, int minute) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59)
    throw std::invalid_argument("The time of a daily trigger is out of range");
  Trigger t;
  t.kind = Kind::Daily;
  t.hour = hour;
  t.minute = minute;
  return t;
}

Trigger Trigger::weekly(int day_of_week, int hour, int minute) {
  if (day_of_week < 0 || day_of_week > 6) throw std::invalid_argument("The day of a weekly trigger is out of range");
  Trigger t = daily(hour, minute);
  t.kind = Kind::Weekly;
  t.day_of_week = day_of_week;
  return t;
}

namespace {

// The instant of `hour`:`minute` on the local day of `tm` shifted by `day_offset` days; the C
// library works out the offset of that day (summer or winter time).
std::chrono::system_clock::time_point local_time_on(std::tm day, int day_offset, int hour, int minute) {
  day.tm_mday += day_offset;
  day.tm_hour = hour;
  day.tm_min = minute;
  day.tm_sec = 0;
  day.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&day));
}

}  // namespace

std::chrono::system_clock::time_point next_fire_after(const Trigger& trigger,
                                                      std::chrono::system_clock::time_point scheduled,
                                                      std::chrono::system_clock::time_point now) {
  if (trigger.kind == Trigger::Kind::Interval) {
    // Runs missed while the clock moved past them are not made up: the next instant keeps the
    // phase of the first one.
    const auto period = std::chrono::duration_cast<std::chrono::system_clock::duration>(trigger.interval);
    if (scheduled > now) return scheduled;
    const auto missed = (now - scheduled) / period;
    return scheduled + (missed + 1) * period;
  }
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm today{};
  localtime_r(&t, &today);
  for (int offset = 0; offset <= 8; ++offset) {
    const auto candidate = local_time_on(today, offset, trigger.hour, trigger.minute);
    if (candidate <= now) continue;
    if (trigger.kind == Trigger::Kind::Weekly) {
      const std::time_t c = std::chrono::system_clock::to_time_t(candidate);
      std::tm local{};
      localtime_r(&c, &local);
      if ((local.tm_wday + 6) % 7 != trigger.day_of_week) continue;
    }
    return candidate;
  }
  throw std::logic_error("No firing instant within a week");
}

}  // namespace vx::scheduler
