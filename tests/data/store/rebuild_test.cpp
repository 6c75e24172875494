// Rebuilds through the shadow table and swap: success, forced failures at each step, chunked and
// streamed variants, and readers answering while a writer rebuilds.
#include <algorithm>
#include <filesystem>
#include <atomic>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <limits>
#include <string>
#include <thread>

#include "store_test_support.h"

#include "app/foundation/write_failure.h"
#include "support/small_disk.h"

namespace vx::store::testing {
namespace {

// substr clamps its length, so a statement shorter than the prefix compares unequal instead of
// throwing.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

TEST_F(StoreTest, ForcedFailureAtEachRebuildStepKeepsThePreviousTable) {
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(5), "sales"));
  struct Case {
    // statement_prefix picks the statement that is made to fail, and expect_result is what the
    // rebuild must then return. The temporary view's removal is the one failure here that a
    // rebuild survives: by then the seven new rows are in place.
    const char* statement_prefix;
    bool expect_result;
  } cases[] = {
      {"CREATE TABLE \"sales__rebuild\"", false},
      {"ALTER TABLE \"sales\" RENAME", false},
      {"ALTER TABLE \"sales__rebuild\" RENAME", false},
      {"DESCRIBE \"sales\"", false},  // the probe fails: no move aside, the rename onto sales fails
      {"DROP VIEW IF EXISTS temp_df_view", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement_prefix);
    // Puts back five rows with ids 0 to 4 before each case, so that no case depends on how the one
    // before it ended.
    ASSERT_TRUE(create_table_from_dataframe(numbers_frame(5), "sales"));
    std::string prefix = c.statement_prefix;
    // Returning true makes the matching statement fail. The hook sees the statements of reads too,
    // so it is removed before the checks below; otherwise the DESCRIBE case could also hit the
    // test's own look at the table.
    sql::set_fail_hook([prefix](std::string_view sql) { return starts_with(sql, prefix); });
    std::string out = captured_stdout([&] { EXPECT_EQ(create_table_from_dataframe(numbers_frame(7, 100), "sales"), c.expect_result); });
    sql::set_fail_hook({});
    if (!c.expect_result) {
      EXPECT_NE(out.find("DuckDB tablo oluşturma hatası: "), std::string::npos) << out;
      EXPECT_NE(out.find("Traceback"), std::string::npos);
      EXPECT_EQ(count("sales"), 5);
      // The old ids start at 0 and the replacement's at 100, so the minimum tells whose rows these
      // are, which the row count alone would not prove.
      EXPECT_EQ(read("SELECT MIN(id) AS m FROM sales").column("m").ints()[0], 0);
    } else {
      EXPECT_EQ(count("sales"), 7);
    }
    EXPECT_FALSE(table_exists("sales__rebuild"));
    EXPECT_FALSE(table_exists("sales__old"));
    EXPECT_FALSE(write_pending());
  }
  // Leftovers of a crash are cleared; an empty frame gives an empty table; a blank name fails.
  auto conn = get_connection(false);
  conn->execute("CREATE TABLE sales__rebuild AS SELECT 1 AS junk");
  conn->execute("CREATE TABLE sales__old AS SELECT 1 AS junk");
  _safe_close_connection(conn);
  // The table held seven rows from the last case, so a count of 0 shows that an empty frame really
  // replaces it. The chunked and streamed rebuilds differ: with no rows to write they succeed and
  // leave the table as it was.
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(0), "sales"));
  EXPECT_EQ(count("sales"), 0);
  EXPECT_FALSE(table_exists("sales__rebuild"));
  EXPECT_FALSE(table_exists("sales__old"));
  std::string out = captured_stdout([&] { EXPECT_FALSE(create_table_from_dataframe(numbers_frame(1), "  ")); });
  EXPECT_NE(out.find("DuckDB tablo oluşturma hatası: Table name is required"), std::string::npos);
}

TEST_F(StoreTest, RebuildInvalidatesTheTablesSchemaCacheOnly) {
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(1), "a"));
  auto token = _db_cache_token();
  // The three entries are planted by hand under one token, and the lookups below use that same
  // token. A miss on "a" therefore comes from the rebuild dropping that entry, not from a token
  // that moved on.
  schema_cache_store(token, "a", SchemaEntry{{"id"}, {}, {}});
  schema_cache_store(token, "main.a", SchemaEntry{{"id"}, {}, {}});
  schema_cache_store(token, "b", SchemaEntry{{"id"}, {}, {}});
  // Rebuilt under the name "A", yet the entry "a" must go: the name is matched without regard to
  // case. The entry "main.a" has a key of its own and stays.
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(2), "A"));
  EXPECT_FALSE(schema_cache_find(token, "a"));
  EXPECT_TRUE(schema_cache_find(token, "main.a"));
  EXPECT_TRUE(schema_cache_find(token, "b"));
  ASSERT_TRUE(drop_table("a"));
  // Dropping a table that is already gone counts as success, so a caller may repeat a drop.
  EXPECT_TRUE(drop_table("a"));
  EXPECT_FALSE(table_exists("a"));
  _invalidate_schema_cache("");
  EXPECT_EQ(schema_cache_size(), 0u);
}

TEST_F(StoreTest, ChunkedRebuildReportsSlicesAndLeavesTheSourceUnchanged) {
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> calls;
  auto record = [&](std::int64_t a, std::int64_t b, const std::string& m) { calls.emplace_back(a, b, m); };
  // Names with a space and a hyphen give the rebuild a reason to rename columns for the table. The
  // check on df.columns() below holds it to leaving the caller's frame with its own names.
  frame::Frame df = numbers_frame(25000).with_names({"Order ID", "Net-Amount"});
  ASSERT_TRUE(create_table_from_dataframe_chunked(df, "c", 10000, record));
  // Progress gives the rows done so far, the total and a text. The text's total agrees with rows /
  // slice size + 1 in whole numbers: 25000 / 10000 + 1 is 3, and 20000 / 10000 + 1 is 3 as well,
  // so the exact multiple below ends at 2/3 after two calls.
  EXPECT_EQ(calls, (decltype(calls){{10000, 25000, "Chunk 1/3"}, {20000, 25000, "Chunk 2/3"}, {25000, 25000, "Chunk 3/3"}}));
  EXPECT_EQ(count("c"), 25000);
  EXPECT_EQ(df.columns()[0], "Order ID");
  calls.clear();
  ASSERT_TRUE(create_table_from_dataframe_chunked(numbers_frame(20000), "c", 10000, record));
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_EQ(std::get<2>(calls.back()), "Chunk 2/3");
  calls.clear();
  // An empty frame is a success that reports no progress and keeps the 20000 rows already there.
  ASSERT_TRUE(create_table_from_dataframe_chunked(numbers_frame(0), "c", 10000, record));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(count("c"), 20000);
  // A failing second slice fails the whole rebuild.
  sql::set_fail_hook([](std::string_view sql) { return starts_with(sql, "INSERT INTO \"c__rebuild\""); });
  // 15000 rows make slices of 10000 and 5000. The first one creates the shadow table and the
  // second is the INSERT that the hook fails, so the shadow already holds rows when the rebuild
  // gives up.
  std::string out = captured_stdout([&] { EXPECT_FALSE(create_table_from_dataframe_chunked(numbers_frame(15000), "c", 10000)); });
  sql::set_fail_hook({});
  EXPECT_NE(out.find("DuckDB chunked create hatası: "), std::string::npos);
  EXPECT_EQ(count("c"), 20000);
  // A slice size of 0 could never advance through the frame; the call returns false and the table
  // keeps its rows.
  out = captured_stdout([&] { EXPECT_FALSE(create_table_from_dataframe_chunked(numbers_frame(5), "c", 0)); });
  EXPECT_EQ(count("c"), 20000);
}

TEST_F(StoreTest, StreamedRebuildCountsRowsAndFailsWholeOnABadChunk) {
  auto stream = [](std::vector<std::optional<frame::Frame>> chunks) {
    // The position sits behind a shared pointer, so the lambda can advance it without being
    // mutable, and copies of the generator carry on from one common place instead of starting
    // over.
    auto pos = std::make_shared<std::size_t>(0);
    return FrameGenerator([chunks, pos](std::optional<frame::Frame>& out) {
      // The return value says whether the stream goes on, and the optional whether this step
      // brought a frame. An empty optional with true is a step without rows, not the end.
      if (*pos >= chunks.size()) return false;
      out = chunks[(*pos)++];
      return true;
    });
  };
  std::vector<std::pair<std::int64_t, std::string>> calls;
  auto record = [&](std::int64_t n, const std::string& m) { calls.emplace_back(n, m); };
  // Four steps but two reports: the missing chunk and the one with no rows are passed over. The
  // count is a running total, 4000 and then 4000 + 2500 = 6500.
  ASSERT_TRUE(create_table_from_chunks(stream({numbers_frame(4000), std::nullopt, numbers_frame(0), numbers_frame(2500)}),
                                       "s", {}, record));
  EXPECT_EQ(calls, (decltype(calls){{4000, "İşlenen satır: 4,000"}, {6500, "İşlenen satır: 6,500"}}));
  EXPECT_EQ(count("s"), 6500);

  calls.clear();
  // With no chunks at all, or with the transform dropping the one there is, nothing is left to
  // write. Both calls succeed, report nothing and keep the 6500 rows, so true does not mean that
  // the table was replaced.
  ASSERT_TRUE(create_table_from_chunks(stream({}), "s", {}, record));
  ASSERT_TRUE(create_table_from_chunks(stream({numbers_frame(3)}), "s",
                                       [](frame::Frame&) { return std::optional<frame::Frame>(); }, record));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(count("s"), 6500);
  EXPECT_FALSE(table_exists("s__rebuild"));

  // A later chunk that does not fit the shadow fails the rebuild; the table stays.
  frame::Frame other = frame::Frame::from_columns({{"x", frame::Column::strings({"a"})}});
  // The first chunk fixes the shadow's columns, and a frame with just a column x cannot be matched
  // to them. The streamed rebuild reports this in the log, where the other two print to standard
  // output.
  EXPECT_FALSE(create_table_from_chunks(stream({numbers_frame(10), other}), "s"));
  EXPECT_TRUE(logs_->contains("[DuckDB] create_table_from_chunks hatası: "));
  EXPECT_EQ(count("s"), 6500);
  EXPECT_FALSE(table_exists("s__rebuild"));
  EXPECT_EQ(group_thousands(1234567), "1,234,567");
}

// Rows of every column type with missing values, empty texts and mixed objects.
frame::Frame every_type_frame(std::size_t n) {
  using frame::Column;
  using frame::Json;
  using frame::NullKind;
  std::vector<std::int64_t> ids, times;
  std::vector<double> floats;
  std::vector<std::uint8_t> bools;
  frame::StringArena text;
  std::vector<NullKind> text_kinds;
  std::vector<Json> ob, oi, ot;
  // The remainders differ from column to column, so missing values fall on different rows: every
  // 7th for f, 5th for s, 4th for t and 3rd for the object columns. A value shifted by a row or
  // put in the wrong column then shows up in the comparison.
  for (std::size_t r = 0; r < n; ++r) {
    const auto i = static_cast<std::int64_t>(r);
    ids.push_back(i);
    floats.push_back(r % 7 == 0 ? std::numeric_limits<double>::quiet_NaN() : i * 0.25);
    bools.push_back(r % 2);
    // Text is empty on every 6th row and marked missing on every 5th, so rows such as 0 and 30 are
    // both. The expected NULL count in the streamed test is worked out from these two steps.
    text.push_back(r % 6 == 0 ? "" : "çay " + std::to_string(r % 50));
    text_kinds.push_back(r % 5 == 0 ? NullKind::none : NullKind::present);
    // Row 0 is missing, rows 1 and 2 lie before the epoch and row 3 exactly on it, so negative and
    // zero times are stored as well as positive ones.
    times.push_back(r % 4 == 0 ? frame::kNaT : (i - 3) * 86400000000123LL);
    ob.push_back(r % 3 == 0 ? Json(nullptr) : Json(r % 2 == 0));
    oi.push_back(r % 3 == 0 ? Json(nullptr) : Json(i - 100));
    // This column mixes kinds: row 1 holds the text "t1", row 2 the list [2, "x"] and row 3 is
    // missing. Unlike ob and oi, its present values share no single type.
    ot.push_back(r % 3 == 0 ? Json(nullptr) : r % 3 == 1 ? Json("t" + std::to_string(r)) : Json::array({i, "x"}));
  }
  // The column i has to stay first: the streamed test replaces it by position, with
  // set_column_at(0, ...).
  return frame::Frame::from_columns({
      {"i", Column::int64(std::move(ids))},
      {"f", Column::float64(std::move(floats))},
      {"b", Column::boolean(std::move(bools))},
      {"s", Column::string(std::move(text), std::move(text_kinds))},
      {"t", Column::datetime(std::move(times))},
      {"ob", Column::object(std::move(ob))},
      {"oi", Column::object(std::move(oi))},
      {"ot", Column::object(std::move(ot))},
  });
}

// The chunks one after the other.
FrameGenerator chunk_stream(std::vector<frame::Frame> chunks) {
  // The closure owns its chunks and its position, so it outlives the caller's vector. It can be
  // run through once; a second pass needs a new generator.
  return [chunks = std::move(chunks), next = std::size_t{0}](std::optional<frame::Frame>& out) mutable {
    if (next >= chunks.size()) return false;
    out = chunks[next++];
    return true;
  };
}

TEST_F(StoreTest, StreamedRebuildStoresEveryColumnTypeAsTheWholeFrameRebuildDoes) {
  const frame::Frame whole = every_type_frame(7000);
  ASSERT_TRUE(create_table_from_dataframe(whole, "whole"));
  // Chunks across DuckDB's vector size; the third arrives with its columns in another order and
  // the fourth with its integers as numbers: both are matched to the first chunk's table.
  const frame::Frame third = whole.slice(5000, 6000);
  std::vector<std::pair<std::string, frame::Column>> reordered;
  // The same eight columns under their own names, in another order. Matching by position would put
  // the values of ot into the integer column i.
  for (const char* name : {"ot", "t", "i", "s", "b", "f", "oi", "ob"}) reordered.emplace_back(name, third.column(name));
  const frame::Frame fourth = whole.slice(6000, 7000);
  std::vector<double> as_numbers;
  // The values 6000 to 6999 are exact as doubles, so casting them back to the table's integer type
  // loses nothing and the comparison can ask for equality.
  for (std::int64_t v : fourth.column("i").ints()) as_numbers.push_back(static_cast<double>(v));
  frame::Frame fourth_numbers = fourth;
  fourth_numbers.set_column_at(0, frame::Column::float64(std::move(as_numbers)));
  std::vector<frame::Frame> chunks = {whole.slice(0, 2100), whole.slice(2100, 5000),
                                      frame::Frame::from_columns(std::move(reordered)), fourth_numbers};
  ASSERT_TRUE(create_table_from_chunks(chunk_stream(chunks), "streamed"));
  auto streamed_info = get_table_info("streamed");
  ASSERT_TRUE(streamed_info.has_value());
  EXPECT_EQ(streamed_info->types, get_table_info("whole")->types);
  EXPECT_EQ(streamed_info->row_count, 7000);
  // Both tables are read in the order of i, so the columns can be compared row by row whatever
  // order the rows are stored in.
  const frame::Frame expected = read("SELECT * FROM whole ORDER BY i");
  const frame::Frame back = read("SELECT * FROM streamed ORDER BY i");
  ASSERT_EQ(back.columns(), expected.columns());
  for (std::size_t c = 0; c < expected.num_columns(); ++c)
    EXPECT_TRUE(back.column_at(c).equals(expected.column_at(c))) << "column " << expected.columns()[c];
  // Of rows 0 to 6999, 1167 are multiples of 6 (empty), 1400 are multiples of 5 (missing) and 234
  // are multiples of 30, counted in both: 1167 + 1400 - 234 = 2333. Empty texts are thus stored as
  // NULL.
  EXPECT_EQ(read("SELECT COUNT(*) AS n FROM streamed WHERE s IS NULL").column("n").ints()[0], 2333);  // missing and empty texts
  EXPECT_FALSE(table_exists("streamed__rebuild"));

  // A value a later chunk cannot cast to the table's type fails the rebuild; the table stays.
  frame::Frame bad = whole.slice(0, 10);
  frame::StringArena words;
  for (int r = 0; r < 10; ++r) words.push_back("kelime");
  bad.set_column_at(0, frame::Column::string(std::move(words), {}));
  // The first chunk fits, so the shadow is created and has 3000 rows on their way before the word
  // meets the integer column. The 7000 rows checked afterwards can only be the old table's.
  chunks = {whole.slice(0, 3000), bad};
  EXPECT_FALSE(create_table_from_chunks(chunk_stream(chunks), "streamed"));
  EXPECT_EQ(get_table_info("streamed")->row_count, 7000);
  EXPECT_FALSE(table_exists("streamed__rebuild"));
}

// Large streamed rebuilds are written in segments side by side, each committed on its own.
TEST_F(StoreTest, StreamedRebuildKeepsTheStreamsRowOrderAndFailsWholeAfterSegmentsAreCommitted) {
  constexpr std::int64_t rows = 600000, chunk = 50000;
  auto numbers_stream = [&](std::int64_t offset) {
    // Each call of numbers_stream makes a generator with its own position, starting at id offset.
    // The 600000 rows come as twelve chunks, long enough for segments to be committed while the
    // stream is still running.
    return [offset, at = std::int64_t{0}](std::optional<frame::Frame>& out) mutable {
      if (at >= rows) return false;
      out = numbers_frame(chunk, offset + at);
      at += chunk;
      return true;
    };
  };
  ASSERT_TRUE(create_table_from_chunks(numbers_stream(0), "ordered"));
  EXPECT_EQ(count("ordered"), rows);
  // The table's own row order is the stream's: what readers without an ORDER BY, and the
  // dataset profile's sample, see first.
  EXPECT_EQ(read("SELECT COUNT(*) AS n FROM ordered WHERE id <> rowid").column("n").ints()[0], 0);

  // A failure once the shadow holds committed segments still fails the whole rebuild: the live
  // table stays as it was and the shadow is dropped.
  frame::Frame bad = numbers_frame(10);
  frame::StringArena words;
  for (int r = 0; r < 10; ++r) words.push_back("kelime");
  bad.set_column_at(0, frame::Column::string(std::move(words), {}));
  struct Case {
    const char* name;
    bool source_fails;  // the stream itself throws; otherwise a chunk does not fit the table
  } cases[] = {{"a chunk that does not fit", false}, {"the source", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These ids start at 1000000, so a single row of the failed rebuild reaching the live table
    // would show in its count, and a swapped table in its minimum.
    auto inner = numbers_stream(1000000);
    std::int64_t delivered = 0;
    // Hands out the twelve good chunks first and fails on the next call. In the case of the bad
    // chunk it goes on offering that chunk without end, so it is the failure that has to stop the
    // rebuild, not the end of the stream.
    auto generator = [&](std::optional<frame::Frame>& out) {
      if (delivered < rows) {
        delivered += chunk;
        return inner(out);
      }
      // Waits until a first segment is visible, committed, in the shadow.
      for (int i = 0; i < 2000 && read("SELECT COUNT(*) AS n FROM ordered__rebuild").column("n").ints()[0] == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (c.source_fails) throw std::runtime_error("the source went away");
      out = bad;
      return true;
    };
    EXPECT_GT(read("SELECT COUNT(*) AS n FROM ordered").column("n").ints()[0], 0);
    EXPECT_FALSE(create_table_from_chunks(generator, "ordered"));
    // The log has to name the cause itself: the text of the stream's exception, or the value that
    // could not be cast.
    EXPECT_TRUE(logs_->contains(c.source_fails ? "the source went away" : "kelime"));
    EXPECT_EQ(count("ordered"), rows);
    EXPECT_EQ(read("SELECT MIN(id) AS m FROM ordered").column("m").ints()[0], 0);
    EXPECT_FALSE(table_exists("ordered__rebuild"));
    EXPECT_FALSE(write_pending());
  }
}

// The segments' boundaries fall between chunks and within them; the writers' queue fills up and
// drains. Every row arrives once, in the stream's order, whatever the stream's length.
TEST_F(StoreTest, StreamedRebuildsAroundRowGroupAndQueueBoundariesKeepEveryRowInOrder) {
  constexpr std::int64_t group = 122880, chunk = 50000;
  // Chunks of 50000 do not divide a group of 122880: the first boundary falls 22880 rows into the
  // third chunk. At 2 * group the last chunk has 45760 rows and ends exactly on a boundary. The
  // two longest lengths give the writers more groups than the short ones do, to fill their queue.
  const std::int64_t lengths[] = {group - 1, group + 1, 2 * group, 9 * group + 1, 10 * group + 7};
  for (const std::int64_t rows : lengths) {
    SCOPED_TRACE(rows);
    std::int64_t at = 0;
    auto stream = [&](std::optional<frame::Frame>& out) {
      if (at >= rows) return false;
      // The last chunk takes what is left: 122879 rows come as 50000, 50000 and 22879. The
      // position is captured by reference, so copies of the lambda share it.
      out = numbers_frame(std::min(chunk, rows - at), at);
      at += chunk;
      return true;
    };
    ASSERT_TRUE(create_table_from_chunks(stream, "bounded"));
    // The count alone would miss one row lost and another doubled. Comparing each id with its
    // rowid and each value with half its id, which is exact in a double, pins down place and
    // content together.
    const frame::Frame got = read(
        "SELECT COUNT(*) AS n, COUNT(*) FILTER (WHERE id <> rowid OR value <> id * 0.5) AS misplaced, "
        "MAX(id) AS last FROM bounded");
    EXPECT_EQ(got.column("n").ints()[0], rows);
    EXPECT_EQ(got.column("misplaced").ints()[0], 0);
    EXPECT_EQ(got.column("last").ints()[0], rows - 1);
    EXPECT_FALSE(table_exists("bounded__rebuild"));
  }
}

TEST_F(StoreTest, ReadersAnswerWhileAWriterRebuildsALargeTable) {
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(1000), "small"));
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(1000000), "big"));
  std::atomic<bool> writing{true};
  std::atomic<int> answers{0}, failures{0};
  std::thread writer([&] {
    // The two rebuilds start at ids 0 and 1, so the minimum of 1 at the end shows that the second
    // one landed. Both have a million rows, which lets readers demand that count at whatever
    // moment they look.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(create_table_from_dataframe(numbers_frame(1000000, i), "big"));
    writing = false;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r)
    readers.emplace_back([&] {
      while (writing) {
        auto info = get_table_info("small");
        if (info && info->row_count == 1000) ++answers;
        else ++failures;
        auto big = get_table_info("big");
        if (!big || big->row_count != 1000000) ++failures;
      }
      // The kept connection belongs to the thread, so each reader closes its own before it ends.
      close_thread_connection();
    });
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_GT(answers.load(), 0);
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(read("SELECT MIN(id) AS m FROM big").column("m").ints()[0], 1);
}

TEST_F(StoreTest, AStreamedRebuildHoldsWriteModeOnlyForItsSwap) {
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(1000), "live"));
  // A reader that waited for write mode would hang on this setting.
  set_write_mode_wait(std::chrono::milliseconds(600000));
  std::mutex m;
  std::condition_variable cv;
  int stage = 0;  // 1: the first chunk is in the shadow table; 2: go on
  bool pending_at_swap = false;
  std::thread writer([&] {
    int produced = 0;
    // The second call stops the writer halfway through its stream until the main thread has looked
    // at the live table. The chunks start at ids 10000 and 10500, and the third call ends the
    // stream.
    auto generator = [&](std::optional<frame::Frame>& out) {
      if (produced == 2) return false;
      if (produced == 1) {
        std::unique_lock lock(m);
        stage = 1;
        cv.notify_all();
        cv.wait(lock, [&] { return stage == 2; });
      }
      out = numbers_frame(500, 10000 + 500 * produced++);
      return true;
    };
    // This hook only watches: it returns false, so no statement fails, and notes whether a write
    // is pending when the shadow is renamed. It writes to a local of the test, which is read after
    // the join, and it must be removed before that local goes away.
    sql::set_fail_hook([&](std::string_view sql) {
      if (sql.starts_with("ALTER TABLE \"live__rebuild\" RENAME")) pending_at_swap = write_pending();
      return false;
    });
    EXPECT_TRUE(create_table_from_chunks(generator, "live"));
    close_thread_connection();
  });
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return stage == 1; });
  }
  // The writer is waiting with its first chunk in the shadow: no write is pending and readers
  // still get ids from 0. The old and the new table both have 1000 rows, so it is the minimum that
  // tells them apart.
  EXPECT_FALSE(write_pending());
  EXPECT_EQ(count("live"), 1000);
  EXPECT_EQ(read("SELECT MIN(id) AS m FROM live").column("m").ints()[0], 0);
  {
    std::lock_guard lock(m);
    stage = 2;
  }
  cv.notify_all();
  writer.join();
  sql::set_fail_hook({});
  EXPECT_TRUE(pending_at_swap);
  EXPECT_FALSE(write_pending());
  EXPECT_EQ(count("live"), 1000);
  EXPECT_EQ(read("SELECT MIN(id) AS m FROM live").column("m").ints()[0], 10000);
  EXPECT_FALSE(table_exists("live__rebuild"));
}

TEST_F(StoreTest, ReadersDuringRebuildsSeeWholeOldOrWholeNewData) {
  constexpr std::int64_t rows = 200000;
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(rows), "big"));
  std::atomic<bool> writing{true};
  std::atomic<int> answers{0}, mixed{0}, errors{0};
  std::thread writer([&] {
    for (int i = 1; i <= 3; ++i) {
      EXPECT_TRUE(create_table_from_dataframe_chunked(numbers_frame(rows, i * 1000000), "big", 25000));
      EXPECT_TRUE(create_table_from_chunks(
          [&, n = 0](std::optional<frame::Frame>& out) mutable {
            if (n == 4) return false;
            // For i = 1 the four chunks start at 1500000, 1550000, 1600000 and 1650000, one
            // unbroken range of 200000 ids. The chunked rebuild before it started at 1000000, so
            // versions lie 500000 apart and do not overlap.
            out = numbers_frame(rows / 4, i * 1000000 + 500000 + n++ * (rows / 4));
            return true;
          },
          "big"));
    }
    writing = false;
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 8; ++r)
    readers.emplace_back([&] {
      while (writing) {
        try {
          // The three values come from one statement and so from one view of the table. Separate
          // queries could fall on either side of a swap and look mixed when nothing was.
          frame::Frame f = read("SELECT COUNT(*) AS n, MIN(id) AS lo, MAX(id) AS hi FROM big");
          const std::int64_t n = f.column("n").ints()[0], lo = f.column("lo").ints()[0], hi = f.column("hi").ints()[0];
          // Every version holds `rows` consecutive ids starting at a multiple of 500000.
          if (n != rows || hi - lo != rows - 1 || lo % 500000 != 0) ++mixed;
          ++answers;
        } catch (...) {
          ++errors;
        }
      }
      close_thread_connection();
    });
  writer.join();
  for (auto& t : readers) t.join();
  EXPECT_GT(answers.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(errors.load(), 0);
  EXPECT_EQ(read("SELECT MIN(id) AS m FROM big").column("m").ints()[0], 3500000);
}

// Dashboard load at full size: 32 readers of a 2-million-row table while it is rebuilt three
// times by streamed rebuilds, as dataset builds do. Only correctness is asserted here; the
// readers' latency before and during the rebuilds is measured by bench_store_rebuild.
TEST_F(StoreTest, ThirtyTwoReadersThroughThreeStreamedRebuildsOfTwoMillionRowsSeeOneVersionEach) {
  // The step is larger than the row count, so versions have disjoint ids and lo / version_step is
  // the version's number, 0 for the first table.
  constexpr std::int64_t rows = 2000000, chunk = 100000, version_step = 10000000;
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(rows), "big"));
  std::atomic<bool> writing{true};
  std::atomic<int> answers{0}, mixed{0}, errors{0};
  std::set<std::int64_t> versions_seen;
  std::mutex seen_lock;
  std::vector<std::thread> readers;
  for (int r = 0; r < 32; ++r)
    readers.emplace_back([&] {
      // Each reader gathers its versions in a set of its own and merges it under the lock once it
      // is done, so the readers do not wait for each other while they load the table.
      std::set<std::int64_t> mine;
      while (writing) {
        try {
          frame::Frame f = read("SELECT COUNT(*) AS n, MIN(id) AS lo, MAX(id) AS hi, SUM(value) AS s FROM big");
          const std::int64_t n = f.column("n").ints()[0], lo = f.column("lo").ints()[0], hi = f.column("hi").ints()[0];
          const double sum = f.column("s").floats()[0];
          // Version v holds ids v*step .. v*step + rows - 1, each with value id / 2.
          const double expected_sum = (static_cast<double>(lo) + static_cast<double>(hi)) * static_cast<double>(rows) / 4;
          // The sum may be compared exactly: the values are multiples of one half and the totals
          // stay far below where a double loses such steps, whatever order they are added in. For
          // version 1 it is (10000000 + 11999999) * 2000000 / 4 = 10999999500000.
          if (n != rows || hi - lo != rows - 1 || lo % version_step != 0 || sum != expected_sum) ++mixed;
          mine.insert(lo / version_step);
          ++answers;
        } catch (...) {
          ++errors;
        }
      }
      close_thread_connection();
      std::lock_guard g(seen_lock);
      versions_seen.insert(mine.begin(), mine.end());
    });
  for (std::int64_t version = 1; version <= 3; ++version) {
    const frame::Frame next = numbers_frame(rows, version * version_step);
    std::int64_t at = 0;
    // This has to remain an EXPECT: an ASSERT would return from the test while the readers are
    // still joinable, and destroying such threads ends the process.
    EXPECT_TRUE(create_table_from_chunks(
        [&](std::optional<frame::Frame>& out) {
          if (at >= rows) return false;
          out = next.slice(static_cast<std::size_t>(at), static_cast<std::size_t>(std::min(at + chunk, rows)));
          at += chunk;
          return true;
        },
        "big"));
  }
  writing = false;
  for (auto& t : readers) t.join();
  EXPECT_GT(answers.load(), 0);
  EXPECT_EQ(mixed.load(), 0);
  EXPECT_EQ(errors.load(), 0);
  // Two versions are enough, since nothing guarantees that a reader catches each of the four while
  // it is live.
  EXPECT_GE(versions_seen.size(), 2u) << "the readers should have seen the table before and after its rebuilds";
  EXPECT_EQ(read("SELECT MIN(id) AS m FROM big").column("m").ints()[0], 3 * version_step);
}

TEST_F(StoreTest, RebuildsOnAFullDiskFailWithTheirCauseKeepTheLiveTableAndWorkOnceThereIsRoom) {
  const std::filesystem::path data = dir_ / "DataSet";
  const test_support::SmallDisk disk(data, "96m");
  if (!disk.mounted()) GTEST_SKIP() << disk.why_not();
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(1000), "live"));
  constexpr std::int64_t rows = 2000000;
  const frame::Frame big = numbers_frame(rows, 5000000);
  struct Case {
    const char* name;
    std::function<bool()> rebuild;
  } cases[] = {
      {"frame", [&] { return create_table_from_dataframe(big, "live"); }},
      {"chunked", [&] { return create_table_from_dataframe_chunked(big, "live", 250000); }},
      {"streamed",
       [&] {
         // The position is local to the call because each case runs its rebuild twice, on the full
         // disk and again with room. Kept outside, the second run would begin where the first one
         // broke off.
         std::int64_t at = 0;
         return create_table_from_chunks(
             [&](std::optional<frame::Frame>& out) {
               if (at >= rows) return false;
               out = big.slice(static_cast<std::size_t>(at), static_cast<std::size_t>(std::min<std::int64_t>(at + 250000, rows)));
               at += 250000;
               return true;
             },
             "live");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The filler takes the space for this block only. Its end gives the room back, which the
      // repeated rebuild below relies on.
      const test_support::DiskFiller full(data, 2 * 1024 * 1024);
      const std::string out = captured_stdout([&] { EXPECT_FALSE(c.rebuild()); });
      // The cause may arrive on either way out: the frame and chunked rebuilds print it, the
      // streamed one logs it.
      EXPECT_TRUE(out.find("No space left on device") != std::string::npos || logs_->contains("No space left on device")) << out;
      EXPECT_TRUE(foundation::last_write_lacked_space());
      // The live table reads as it was, with the disk still full.
      EXPECT_EQ(count("live"), 1000);
      EXPECT_FALSE(table_exists("live__rebuild"));
    }
    // Once there is room again the same rebuild works, and so does the next write.
    ASSERT_TRUE(c.rebuild());
    EXPECT_FALSE(foundation::last_write_lacked_space());
    EXPECT_EQ(count("live"), rows);
    // Puts the 1000 rows back, which the next case expects to find in the live table while the
    // disk is full.
    ASSERT_TRUE(create_table_from_dataframe(numbers_frame(1000), "live"));
    EXPECT_EQ(count("live"), 1000);
  }
  // A failure whose text names no cause (as a rollback the engine could not make says) is the
  // full disk when the disk has next to no room left, and is not when it has room.
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full ? "a failure naming no cause on a full disk" : "the same failure with room");
    std::optional<test_support::DiskFiller> filler;
    // Without the filler the same forced failure happens on a disk with room. The hook's failure
    // does not mention space, as the check on the output confirms, so the verdict has to come from
    // the disk and must follow full.
    if (full) filler.emplace(data, 1024 * 1024);
    sql::set_fail_hook([](std::string_view sql) { return starts_with(sql, "CREATE TABLE \"live__rebuild\""); });
    const std::string out = captured_stdout([&] { EXPECT_FALSE(create_table_from_dataframe(numbers_frame(10), "live")); });
    sql::set_fail_hook({});
    EXPECT_EQ(out.find("No space left on device"), std::string::npos) << out;
    EXPECT_EQ(foundation::last_write_lacked_space(), full);
    EXPECT_EQ(count("live"), 1000);
  }
  // The store lets go of its connection and database here, while the small disk is still mounted;
  // disk itself is destroyed when the test returns.
  close_thread_connection();
  release_store_database();
}

TEST_F(StoreTest, AStopInterruptsRebuildsAndLeavesTheLiveTable) {
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(5), "sales"));
  struct Case {
    const char* name;
    std::function<bool()> rebuild;
  } cases[] = {
      {"frame", [] { return create_table_from_dataframe(numbers_frame(9, 100), "sales"); }},
      {"chunked", [] { return create_table_from_dataframe_chunked(numbers_frame(9, 100), "sales", 4); }},
      {"streamed",
       [] {
         int n = 0;
         return create_table_from_chunks(
             [&](std::optional<frame::Frame>& out) {
               // The stop comes while the second chunk is produced.
               if (n == 1) interrupt_store_writes();
               if (n == 3) return false;
               out = numbers_frame(3, 100 + 3 * n++);
               return true;
             },
             "sales");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two rebuilds start with the stop already set. The streamed one sets it from its
    // own generator, so that it comes with three of the nine rows already delivered.
    if (std::string_view(c.name) != "streamed") interrupt_store_writes();
    std::string out = captured_stdout([&] { EXPECT_FALSE(c.rebuild()); });
    // The stop holds until it is lifted, so it has to be lifted before the next case and before
    // the rebuild at the end, which must succeed.
    resume_store_writes();
    EXPECT_TRUE(out.find(kInterruptedByStop) != std::string::npos || logs_->contains(kInterruptedByStop)) << out;
    EXPECT_EQ(count("sales"), 5);
    EXPECT_EQ(read("SELECT MIN(id) AS m FROM sales").column("m").ints()[0], 0);
    EXPECT_FALSE(table_exists("sales__rebuild"));
    EXPECT_FALSE(write_pending());
  }
  EXPECT_TRUE(create_table_from_dataframe(numbers_frame(9, 100), "sales"));
  EXPECT_EQ(count("sales"), 9);
}

TEST_F(StoreTest, LeftoverShadowTablesAreDroppedAndOtherTablesKept) {
  ASSERT_TRUE(create_table_from_dataframe(numbers_frame(5), "sales"));
  auto conn = get_connection(false);
  conn->execute("CREATE TABLE sales__rebuild AS SELECT 1 AS junk");
  // The dot is part of this table's name. The drop has to quote the name as a whole, or it would
  // be read as a table in a schema called odd.
  conn->execute("CREATE TABLE \"odd.name__rebuild\" AS SELECT 1 AS junk");
  conn->execute("CREATE TABLE __rebuild AS SELECT 1 AS junk");  // only the suffix: a table of its own
  conn->execute("CREATE TABLE rebuild_log AS SELECT 1 AS junk");
  _safe_close_connection(conn);
  std::vector<std::string> dropped = drop_leftover_shadow_tables();
  std::sort(dropped.begin(), dropped.end());
  EXPECT_EQ(dropped, (std::vector<std::string>{"odd.name__rebuild", "sales__rebuild"}));
  EXPECT_TRUE(logs_->contains("[Startup] Dropped leftover shadow table sales__rebuild"));
  std::vector<std::string> left = list_all_tables();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"__rebuild", "rebuild_log", "sales"}));
  EXPECT_EQ(count("sales"), 5);
  EXPECT_TRUE(drop_leftover_shadow_tables().empty());
}

TEST_F(StoreTest, UnrecordedTablesOfTheWritersNamingAreDroppedAndEveryOtherKept) {
  auto conn = get_connection(false);
  for (const char* name : {"etl_1_kept", "etl_1_orphan", "\"ETL_1_Upper\"", "pg_0123abcd_kept", "pg_0123abcd_orphan", "ai_etl_statistics", "sales"})
    conn->execute(std::string("CREATE TABLE ") + name + " AS SELECT 1 AS x");
  _safe_close_connection(conn);
  // The lookup in this set respects case, and the record for ETL_1_Upper is in lower case. That
  // table must be kept under its own spelling. The name ai_etl_statistics has no record but holds
  // "etl_" in the middle, not at the start, so it is kept too.
  const std::set<std::string> recorded = {"etl_1_kept", "etl_1_upper", "pg_0123abcd_kept"};
  std::vector<std::string> dropped =
      drop_unrecorded_tables({"etl_", "pg_"}, [&](const std::string& name) { return recorded.count(name) > 0; });
  std::sort(dropped.begin(), dropped.end());
  EXPECT_EQ(dropped, (std::vector<std::string>{"etl_1_orphan", "pg_0123abcd_orphan"}));
  EXPECT_TRUE(logs_->contains("[Startup] Dropped unrecorded table etl_1_orphan"));
  std::vector<std::string> left = list_all_tables();
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"ETL_1_Upper", "ai_etl_statistics", "etl_1_kept", "pg_0123abcd_kept", "sales"}));
}

// Rebuilding one dataset again and again reuses the old table's space, with a reader reading
// along: the file holds the live version and the one being written (two and a half versions at
// most); without the reuse the third version would outgrow that.
TEST_F(StoreTest, RepeatedRebuildsOfOneTableReuseTheOldTablesSpace) {
  constexpr std::int64_t rows = 2000000, chunk = 250000;
  std::atomic<bool> writing{true};
  std::thread reader([&] {
    while (writing) {
      // What the reader gets, or whether it fails, is not checked here. It is there so that
      // rebuilds have to reuse space while the table is being read.
      try {
        (void)read("SELECT COUNT(*) AS n, SUM(value) AS s FROM big");
      } catch (...) {
      }
    }
    close_thread_connection();
  });
  std::int64_t live = 0;
  for (int version = 0; version < 16; ++version) {
    // Values that do not compress away, a new set each time.
    std::vector<std::int64_t> ids(rows);
    std::vector<double> values(rows);
    // The + 1 matters: a state of 0 would stay 0 through the shifts below, and the first version
    // would be a run of equal values that compresses to almost nothing.
    std::uint64_t x = 0x9e3779b97f4a7c15ull * static_cast<std::uint64_t>(version + 1);
    for (std::int64_t i = 0; i < rows; ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      // Dropping the lowest bit leaves 63, so the id fits a signed integer and is not negative.
      ids[i] = static_cast<std::int64_t>(x >> 1);
      values[i] = static_cast<double>(x % 1000003) / 7;
    }
    const frame::Frame next = frame::Frame::from_columns({{"id", frame::Column::int64(std::move(ids))},
                                                          {"value", frame::Column::float64(std::move(values))}});
    std::int64_t at = 0;
    ASSERT_TRUE(create_table_from_chunks(
        [&](std::optional<frame::Frame>& out) {
          if (at >= rows) return false;
          out = next.slice(static_cast<std::size_t>(at), static_cast<std::size_t>(std::min(at + chunk, rows)));
          at += chunk;
          return true;
        },
        "big"));
    const StoreFileStats stats = get_duckdb_file_stats();
    // The first version's file and log together are the measure for the rest. If they took 32 MB,
    // the bound would be 5 * 32 / 2 = 80 MB: two versions side by side and half a version to
    // spare.
    if (version == 0) live = stats.db_size_bytes + stats.wal_size_bytes;
    SCOPED_TRACE("rebuild " + std::to_string(version));
    EXPECT_LE(stats.db_size_bytes + stats.wal_size_bytes, 5 * live / 2) << "one version takes " << live << " bytes";
  }
  writing = false;
  reader.join();
  EXPECT_EQ(count("big"), rows);
}

}  // namespace
}  // namespace vx::store::testing
