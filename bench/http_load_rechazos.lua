-- wrk report for bench/http_load: one line "BRL_RECHAZOS refused requests", where a
-- refusal is the dispatcher's 503 (every module instance busy).
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init(args) rechazos = 0 end
function response(status, headers, body)
  if status == 503 then rechazos = rechazos + 1 end
end
done = function(summary, latency, requests)
  local total = 0
  for _, t in ipairs(threads) do total = total + t:get("rechazos") end
  io.write(string.format("BRL_RECHAZOS %d %d\n", total, summary.requests))
end
