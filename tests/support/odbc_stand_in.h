// The stand-in for a SQL Server ODBC driver: Debian's SQLite ODBC driver registered under the
// SQL Server driver's name in a private odbcinst.ini, so the ODBC path runs for real against an
// SQLite file. ODBCSYSINI points the driver manager at it for the rest of the process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vx::testing {

inline constexpr const char* kStandInDriverLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// Writes odbcinst.ini into `dir` and points ODBCSYSINI at it.
inline void register_odbc_stand_in(const std::filesystem::path& dir, const std::string& driver_name) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "odbcinst.ini") << "[" << driver_name << "]\n"
                                      << "Description=SQLite ODBC driver standing in for the SQL Server driver\n"
                                      << "Driver=" << kStandInDriverLibrary << "\n";
  ::setenv("ODBCSYSINI", dir.c_str(), 1);
}

}  // namespace vx::testing
