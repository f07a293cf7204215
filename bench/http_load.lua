-- wrk report for bench/http_load: one line "BRL rate p50 p99 errors requests".
-- A non-2xx status counts as an error. BRL_WRK_METHOD sets the method (default GET).
wrk.method = os.getenv("BRL_WRK_METHOD") or wrk.method
done = function(summary, latency, requests)
  local e = summary.errors
  local errors = e.connect + e.read + e.write + e.status + e.timeout
  local rate = summary.requests / (summary.duration / 1e6)
  io.write(string.format("BRL %.0f %.3f %.3f %d %d\n", rate, latency:percentile(50) / 1000,
                         latency:percentile(99) / 1000, errors, summary.requests))
end
