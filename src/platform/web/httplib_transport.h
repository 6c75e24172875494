// The one place that includes cpp-httplib, with the options Debian's library was built with, so
// that every file of the transport sees the same class layouts.
#pragma once

#define CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_ZLIB_SUPPORT
#define CPPHTTPLIB_BROTLI_SUPPORT
#include <httplib.h>
