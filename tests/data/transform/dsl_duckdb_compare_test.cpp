// A DuckDB table read as a dataset is, run through a script with all six statements and
// windows, gives cell by cell what the same transformation written by hand in SQL gives.
#include "dsl_eval_support.h"

#include "data/store/result_frame.h"
#include "platform/sql/duckdb_connection.h"
#include "platform/sql/duckdb_database.h"

#include <cmath>

namespace vx::transform::testing {
namespace {

using namespace vx::sql::duckdb;

// The upper bound of `range` is excluded, so this makes 400 rows. Every fourth region and every
// fifth discount is NULL. Days repeat after 40 ids, and ids 40 apart share a region, so each
// region has ties in `day` that only `id` can break.
constexpr const char* kTable = R"(
CREATE TABLE sales AS SELECT
  i AS id,
  CASE i % 4 WHEN 0 THEN 'Kuzey' WHEN 1 THEN 'Güney' WHEN 2 THEN 'Doğu' ELSE NULL END AS region,
  CAST(((i * 37) % 23 + 1) * 1.25 AS DOUBLE) AS price,
  CAST((i * 7) % 9 AS INTEGER) AS qty,
  CASE WHEN i % 5 = 0 THEN NULL ELSE (i % 3) * 0.5 END::DOUBLE AS discount,
  TIMESTAMP '2024-01-01' + to_days(CAST(i % 40 AS INTEGER)) AS day,
  'note ' || (i % 7) AS note
FROM range(1, 401) t(i))";

// The order of the statements matters: both windows are computed over all rows, before the filter
// removes any. The sort uses `net` and `id` while they are still there, and ends in `id` so that
// the order is unique.
constexpr const char* kScript = R"(
column net = price * qty - coalesce(discount, 0)
column size = case when net >= 100 then 'large'
    when net >= 30 then 'medium'
    else 'small' end
column running = sum(net) over (partition by region order by day, id)
column rank_in_region = row_number() over (partition by region order by net desc, id)
filter net > 0 and region != 'Kuzey'
sort by region, net desc, id
drop discount, note
keep id, region, size, net, running, rank_in_region, day
)";

constexpr const char* kGroup = R"(
group by region, size:
    metric total = sum(net)
    metric orders = count()
    metric best = max(running)
    metric avg_net = avg(net)
    metric top_rank = min(rank_in_region)
    metric days = count_distinct(day)
)";

// The same steps as the script, one stage each. `b` computes the windows before `c` filters, as
// the script does. `IS DISTINCT FROM` keeps rows without a region, which a plain `<>` would drop.
// `pos` carries the sort order out of the CTE, because a CTE does not promise any.
constexpr const char* kRowsSql = R"(
WITH a AS (SELECT *, price * qty - coalesce(discount, 0) AS net FROM sales),
b AS (
  SELECT *,
    CASE WHEN net >= 100 THEN 'large' WHEN net >= 30 THEN 'medium' ELSE 'small' END AS size,
    sum(net) OVER (PARTITION BY region ORDER BY day, id ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW) AS running,
    row_number() OVER (PARTITION BY region ORDER BY net DESC, id) AS rank_in_region
  FROM a),
c AS (
  SELECT id, region, size, net, running, rank_in_region, day,
    row_number() OVER (ORDER BY region NULLS LAST, net DESC, id) AS pos
  FROM b
  WHERE net > 0 AND region IS DISTINCT FROM 'Kuzey')
)";

// The SQL value of the same cell: numbers within a relative 1e-9, the rest exactly.
void expect_same_cells(const Frame& ours, const Frame& theirs) {
  // The loops below index both frames with the shape of the first, so a difference in columns or
  // rows has to stop the comparison here.
  ASSERT_EQ(ours.columns(), theirs.columns());
  ASSERT_EQ(ours.num_rows(), theirs.num_rows());
  for (std::size_t c = 0; c < ours.num_columns(); ++c) {
    const Column& a = ours.column_at(c);
    const Column& b = theirs.column_at(c);
    for (std::size_t r = 0; r < ours.num_rows(); ++r) {
      const Json x = a.json_at(r), y = b.json_at(r);
      if (x.is_number() && y.is_number()) {
        const double u = x.get<double>(), v = y.get<double>();
        // Sums added up in another order may differ in their last bits. The tolerance grows with
        // the value, 1e-6 at 1000, and does not fall below 1e-9 near zero.
        EXPECT_LE(std::fabs(u - v), 1e-9 * std::max(1.0, std::fabs(v)))
            << ours.columns()[c] << " row " << r << ": " << u << " vs " << v;
      } else {
        EXPECT_EQ(x, y) << ours.columns()[c] << " row " << r;
      }
    }
  }
}

class DslAgainstDuckDb : public ::testing::Test {
 protected:
  void SetUp() override {
    con.execute(kTable);
    Result r = con.query("SELECT * FROM sales ORDER BY id");
    dataset = vx::store::result_to_frame(r);
  }
  Frame sql(const std::string& text) {
    Result r = con.query(text);
    return vx::store::result_to_frame(r);
  }
  Database db = Database::in_memory();
  // Built on `db`, so it has to be declared after it; it is then also destroyed first.
  Connection con{db};
  Frame dataset;
};

TEST_F(DslAgainstDuckDb, RowsMatchCellByCell) {
  const Frame ours = execute_dsl(dataset, kScript);
  const Frame theirs =
      sql(std::string(kRowsSql) + "SELECT id, region, size, net, running, rank_in_region, day FROM c ORDER BY pos");
  // Guards against two nearly empty frames agreeing. Without 'Kuzey' 300 rows are left; `qty` is 0
  // for every ninth id, which makes `net` 0 and removes 33 more, leaving 267.
  ASSERT_GT(ours.num_rows(), 150u);
  // The data holds what the comparison is about: missing regions and discounts, ties in the
  // window order, every size.
  EXPECT_GT(dataset.column("region").null_count(), 0u);
  EXPECT_GT(dataset.column("discount").null_count(), 0u);
  expect_same_cells(ours, theirs);
}

TEST_F(DslAgainstDuckDb, GroupsMatchCellByCell) {
  const Frame ours = execute_dsl(dataset, std::string(kScript) + kGroup);
  // Groups come in the order of their first row in the sorted frame.
  const Frame theirs = sql(std::string(kRowsSql) +
                           "SELECT region, size, sum(net) AS total, count(*) AS orders, max(running) AS best, "
                           "avg(net) AS avg_net, min(rank_in_region) AS top_rank, count(DISTINCT day) AS days "
                           "FROM c GROUP BY region, size ORDER BY min(pos)");
  // Three regions, counting the missing one as a group of its own, times three sizes.
  ASSERT_EQ(ours.num_rows(), 9u);
  expect_same_cells(ours, theirs);
}

}  // namespace
}  // namespace vx::transform::testing
