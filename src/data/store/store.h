// The local analytical store: every dataset as a table of one DuckDB file, written under
// per-table locks while request threads keep reading. This header is what other areas call; the
// writer protocol, the connection tracking and the schema cache are the store's own
// (data/store/internal/), for its writers, the store query building and the store's tests.
// The SQL builders behind the filtered reads are in data/store/query_building.h.
#pragma once

#include "data/store/append.h"
#include "data/store/catalogue.h"
#include "data/store/chunked_rebuild.h"
#include "data/store/frame_prep.h"
#include "data/store/frame_source.h"
#include "data/store/maintenance.h"
#include "data/store/query_export.h"
#include "data/store/rebuild.h"
#include "data/store/result_frame.h"
#include "data/store/shared_read.h"
#include "data/store/store_connection.h"
#include "data/store/store_query.h"
#include "data/store/store_settings.h"
#include "data/store/table_reference.h"
#include "data/store/upsert.h"
#include "data/store/write_safety.h"
